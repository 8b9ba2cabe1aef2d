#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace clipvane {

// The inspector's tabs, in the order of its tab bar.
enum class InspectorTab { appearance, camera, voice };

inline constexpr std::array<InspectorTab, 3> allInspectorTabs{
    InspectorTab::appearance, InspectorTab::camera, InspectorTab::voice};

// "appearance", "camera", "voice": the stored form and identity of a tab.
std::string_view rawValue(InspectorTab tab);
// The tab of a stored form; anything else is no tab.
std::optional<InspectorTab> inspectorTabFromRawValue(std::string_view raw);
// The localised tab title.
QString title(InspectorTab tab);
// The name of the symbol drawn before the title.
const char* symbolName(InspectorTab tab);

}  // namespace clipvane
