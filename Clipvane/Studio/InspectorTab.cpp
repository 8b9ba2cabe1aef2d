#include "Clipvane/Studio/InspectorTab.hpp"

#include "Clipvane/AppState/AppL10n.hpp"

namespace clipvane {

std::string_view rawValue(InspectorTab tab) {
    switch (tab) {
        case InspectorTab::appearance:
            return "appearance";
        case InspectorTab::camera:
            return "camera";
        case InspectorTab::voice:
            return "voice";
    }
    return "appearance";
}

std::optional<InspectorTab> inspectorTabFromRawValue(std::string_view raw) {
    for (InspectorTab tab : allInspectorTabs) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

QString title(InspectorTab tab) {
    switch (tab) {
        case InspectorTab::appearance:
            return AppL10n::text("Appearance");
        case InspectorTab::camera:
            return AppL10n::text("Camera");
        case InspectorTab::voice:
            return AppL10n::text("Voice");
    }
    return {};
}

const char* symbolName(InspectorTab tab) {
    switch (tab) {
        case InspectorTab::appearance:
            return "paintbrush";
        case InspectorTab::camera:
            return "scope";
        case InspectorTab::voice:
            return "waveform.and.mic";
    }
    return "";
}

}  // namespace clipvane
