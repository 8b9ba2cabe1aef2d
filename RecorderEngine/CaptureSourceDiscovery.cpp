#include "RecorderEngine/CaptureSourceDiscovery.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/Hashing.hpp"

#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

namespace clipvane {

std::string CaptureDisplay::pixelSizeLabel() const {
    const auto width = static_cast<std::int64_t>(static_cast<double>(widthPoints) * scaleFactor);
    const auto height = static_cast<std::int64_t>(static_cast<double>(heightPoints) * scaleFactor);
    return std::to_string(width) + "×" + std::to_string(height);
}

std::string CaptureWindow::displayTitle() const {
    if (title.empty()) return appName;
    return appName + " — " + title;
}

namespace {

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

bool contains(const ScreenRect& rect, double x, double y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

constexpr double minimumWindowWidth = 160.0;
constexpr double minimumWindowHeight = 100.0;
// Without a known screen a display is taken to be a Retina one, as the platform it was made for
// does; on X11 every monitor is known.
constexpr double unknownScreenScale = 2.0;

}  // namespace

namespace CaptureSourceDiscovery {

const std::vector<std::string>& systemBundleIdentifiers() {
    static const std::vector<std::string> identifiers{
        "com.apple.dock", "com.apple.WindowManager", "com.apple.controlcenter",
        "com.apple.notificationcenterui", "com.apple.Spotlight"};
    return identifiers;
}

std::vector<MicrophoneDevice> microphonesFrom(const platform::PulseSourceList& sources) {
    std::vector<MicrophoneDevice> microphones;
    for (const platform::PulseSource& source : sources.sources) {
        microphones.push_back(
            {source.name, source.description,
             !sources.defaultSourceName.empty() && source.name == sources.defaultSourceName});
    }
    std::stable_sort(microphones.begin(), microphones.end(),
                     [](const MicrophoneDevice& a, const MicrophoneDevice& b) {
                         if (a.isDefault != b.isDefault) return a.isDefault;
                         return a.name < b.name;
                     });
    return microphones;
}

namespace {

// XWayland calls its monitors "XWAYLAND0", "XWAYLAND1"…: a name that tells people nothing, and
// would become the title of every recording, so such a monitor is named as one without a name.
bool isXWaylandPlaceholderName(std::string_view name) {
    constexpr std::string_view prefix = "XWAYLAND";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

DiscoveredCaptureSources sourcesFrom(const platform::ShareableContent& content,
                                     const platform::PulseSourceList& sources,
                                     const std::optional<std::string>& excludingBundleIdentifier) {
    // The screen table: every monitor the server lists, with its name when it has one.
    struct ScreenEntry {
        std::string name;
        double scale = 1.0;
    };
    std::map<std::uint32_t, ScreenEntry> screens;
    for (const platform::ShareableDisplay& display : content.displays) {
        screens[display.id] = {
            isXWaylandPlaceholderName(display.name) ? std::string() : display.name,
            display.scaleFactor};
    }

    DiscoveredCaptureSources result;
    for (const platform::ShareableDisplay& display : content.displays) {
        CaptureDisplay item;
        item.id = display.id;
        item.isMain = display.isPrimary;
        const auto screen = screens.find(display.id);
        item.scaleFactor = screen != screens.end() ? screen->second.scale : unknownScreenScale;
        if (screen != screens.end() && !screen->second.name.empty()) {
            item.name = screen->second.name;
        } else if (item.isMain) {
            item.name = CoreL10n::localized("Main display");
        } else {
            item.name = CoreL10n::localized("Display %@", {std::to_string(display.id)});
        }
        item.widthPoints = static_cast<std::int64_t>(display.frame.width);
        item.heightPoints = static_cast<std::int64_t>(display.frame.height);
        item.frame = display.frame;
        result.displays.push_back(std::move(item));
    }
    std::stable_sort(result.displays.begin(), result.displays.end(),
                     [](const CaptureDisplay& a, const CaptureDisplay& b) {
                         if (a.isMain != b.isMain) return a.isMain;
                         return a.name < b.name;
                     });
    std::map<std::uint32_t, const CaptureDisplay*> displaysByID;
    for (const CaptureDisplay& display : result.displays) {
        displaysByID.emplace(display.id, &display);
    }

    const auto& system = systemBundleIdentifiers();
    for (const platform::ShareableWindow& window : content.windows) {
        if (!window.isOnScreen || window.windowLayer != 0) continue;
        if (window.frame.width < minimumWindowWidth || window.frame.height < minimumWindowHeight) {
            continue;
        }
        if (!window.owningApplication) continue;
        const platform::ShareableApplication& application = *window.owningApplication;
        if (excludingBundleIdentifier &&
            application.bundleIdentifier == *excludingBundleIdentifier) {
            continue;
        }
        if (std::find(system.begin(), system.end(), application.bundleIdentifier) != system.end()) {
            continue;
        }
        const std::string appName = trimmed(application.applicationName);
        if (appName.empty()) continue;

        CaptureWindow item;
        item.id = window.id;
        item.title = trimmed(window.title.value_or(""));
        item.appName = appName;
        item.bundleIdentifier = application.bundleIdentifier;
        item.ownerPID = application.processID;
        item.frame = window.frame;

        const double centerX = item.frame.x + item.frame.width / 2.0;
        const double centerY = item.frame.y + item.frame.height / 2.0;
        const auto home = std::find_if(result.displays.begin(), result.displays.end(),
                                       [&](const CaptureDisplay& display) {
                                           return contains(display.frame, centerX, centerY);
                                       });
        if (home != result.displays.end()) {
            item.displayID = home->id;
        } else if (!result.displays.empty()) {
            item.displayID = result.displays.front().id;
        } else {
            item.displayID = platform::mainDisplayID(content.displays);
        }
        const auto display = displaysByID.find(item.displayID);
        item.scaleFactor =
            display != displaysByID.end() ? display->second->scaleFactor : unknownScreenScale;
        result.windows.push_back(std::move(item));
    }
    std::stable_sort(result.windows.begin(), result.windows.end(),
                     [](const CaptureWindow& a, const CaptureWindow& b) {
                         if (a.appName != b.appName) return a.appName < b.appName;
                         return a.title < b.title;
                     });

    result.microphones = microphonesFrom(sources);
    return result;
}

DiscoveredCaptureSources discover(const std::optional<std::string>& excludingBundleIdentifier) {
    const platform::ShareableContent content = platform::queryShareableContent(true);
    return sourcesFrom(content, platform::listPulseSources(), excludingBundleIdentifier);
}

std::vector<MicrophoneDevice> discoverMicrophones() {
    return microphonesFrom(platform::listPulseSources());
}

}  // namespace CaptureSourceDiscovery

namespace CaptureGeometryHelper {

PixelSize outputPixelSize(double widthPoints, double heightPoints, double scale,
                          std::int64_t maxWidth, std::int64_t maxHeight) {
    const double s = scale >= 1.0 ? scale : 1.0;  // NaN fails the test too
    double w = std::max(widthPoints * s, 2.0);
    double h = std::max(heightPoints * s, 2.0);
    // Points that are not a number count as the smallest side rather than poisoning the size.
    if (!std::isfinite(w)) w = std::isinf(w) ? static_cast<double>(maxWidth) : 2.0;
    if (!std::isfinite(h)) h = std::isinf(h) ? static_cast<double>(maxHeight) : 2.0;
    const double f =
        std::min({static_cast<double>(maxWidth) / w, static_cast<double>(maxHeight) / h, 1.0});
    auto evenAtLeastTwo = [](double value) {
        auto whole = static_cast<std::int64_t>(std::round(value));  // halves away from zero
        whole -= whole % 2;
        return whole < 3 ? std::int64_t{2} : whole;
    };
    return {evenAtLeastTwo(w * f), evenAtLeastTwo(h * f)};
}

ScreenRect displayLocalRect(const ScreenRect& globalRect, const ScreenRect& displayFrame) {
    const double x = std::max(globalRect.x - displayFrame.x, 0.0);
    const double y = std::max(globalRect.y - displayFrame.y, 0.0);
    const double width =
        std::min(std::max(displayFrame.width - x, 2.0), std::max(globalRect.width, 2.0));
    const double height =
        std::min(std::max(displayFrame.height - y, 2.0), std::max(globalRect.height, 2.0));
    return {x, y, width, height};
}

}  // namespace CaptureGeometryHelper

}  // namespace clipvane

std::size_t std::hash<clipvane::CaptureDisplay>::operator()(
    const clipvane::CaptureDisplay& value) const noexcept {
    return clipvane::hashFields(value.id, value.name, value.widthPoints, value.heightPoints,
                                value.frame, value.scaleFactor, value.isMain);
}

std::size_t std::hash<clipvane::CaptureWindow>::operator()(
    const clipvane::CaptureWindow& value) const noexcept {
    return clipvane::hashFields(value.id, value.title, value.appName, value.bundleIdentifier,
                                value.ownerPID, value.frame, value.displayID, value.scaleFactor);
}

std::size_t std::hash<clipvane::MicrophoneDevice>::operator()(
    const clipvane::MicrophoneDevice& value) const noexcept {
    return clipvane::hashFields(value.id, value.name, value.isDefault);
}
