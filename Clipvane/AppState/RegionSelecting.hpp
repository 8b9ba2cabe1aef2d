#pragma once

#include "ClipvaneModels/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace clipvane {

// A region dragged out on one display: the display's id and the rectangle in global screen
// points, origin at the top left of the primary display.
struct PickedRegion {
    std::uint32_t displayID = 0;
    ScreenRect rect;

    bool operator==(const PickedRegion&) const = default;
};

// The region selector the app state holds. The shell's overlay covers every display and
// reports the dragged rectangle; headless code and tests use RegionSelectionController, which
// keeps the completion without opening any window.
class RegionSelecting {
  public:
    // Receives the picked region, or none when the pick was cancelled.
    using Completion = std::function<void(std::optional<PickedRegion>)>;

    virtual ~RegionSelecting() = default;

    // Closes a running selection without calling its completion, then starts a new one that
    // will hand its result to `completion`.
    virtual void beginRegionSelection(Completion completion) = 0;
    // Closes the overlays; the completion is not called.
    virtual void dismissRegionOverlays() = 0;
    // Closes the overlays and hands the result to the stored completion, once: a second
    // finish of the same selection reaches nothing.
    virtual void finishRegionSelection(std::optional<PickedRegion> result) = 0;
};

// The bookkeeping every selector shares: one stored completion, replaced by a do-nothing action
// when taken. Overlays subclass it and open or close their windows in the two hooks.
class RegionSelectionController : public RegionSelecting {
  public:
    void beginRegionSelection(Completion completion) override;
    void dismissRegionOverlays() override;
    void finishRegionSelection(std::optional<PickedRegion> result) override;

    // True between a begin and the end of that selection.
    bool isSelecting() const { return selecting_; }

  protected:
    virtual void openOverlays() {}
    virtual void closeOverlays() {}

  private:
    Completion completion_ = [](std::optional<PickedRegion>) {};
    bool selecting_ = false;
};

}  // namespace clipvane
