#include "Clipvane/AppState/RegionSelecting.hpp"

#include <utility>

namespace clipvane {

void RegionSelectionController::beginRegionSelection(Completion completion) {
    dismissRegionOverlays();
    completion_ = completion ? std::move(completion) : [](std::optional<PickedRegion>) {};
    selecting_ = true;
    openOverlays();
}

void RegionSelectionController::dismissRegionOverlays() {
    if (!selecting_) {
        return;
    }
    selecting_ = false;
    closeOverlays();
}

void RegionSelectionController::finishRegionSelection(std::optional<PickedRegion> result) {
    Completion taken = std::exchange(completion_, [](std::optional<PickedRegion>) {});
    dismissRegionOverlays();
    taken(result);
}

}  // namespace clipvane
