#include "RecorderEngine/RecordingTypes.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/Hashing.hpp"

namespace clipvane {

CaptureSourceSelection CaptureSourceSelection::display(CaptureDisplay display) {
    return CaptureSourceSelection(DisplaySource{std::move(display)});
}

CaptureSourceSelection CaptureSourceSelection::window(CaptureWindow window) {
    return CaptureSourceSelection(WindowSource{std::move(window)});
}

CaptureSourceSelection CaptureSourceSelection::region(CaptureDisplay display,
                                                      ScreenRect globalRect) {
    return CaptureSourceSelection(RegionSource{std::move(display), globalRect});
}

std::string CaptureSourceSelection::title() const {
    if (const auto* source = asDisplay()) return source->display.name;
    if (const auto* source = asWindow()) return source->window.appName;
    return CoreL10n::localized("Region recording");
}

std::string ScreenRecorderError::describe(Code code, const std::optional<std::string>& detailText) {
    const std::string detail = detailText.value_or("");
    switch (code) {
        case Code::sourceNotFound:
            return CoreL10n::localized("The recording target was not found: %@", {detail});
        case Code::writerSetupFailed:
            return CoreL10n::localized("Could not set up the video writer: %@", {detail});
        case Code::videoWritingFailed:
            return CoreL10n::localized("Writing the recording failed (check free disk space): %@",
                                       {detail});
        case Code::videoWritingFailedNothingKept:
            return CoreL10n::localized(
                "Writing the recording failed (check free disk space): %@. Nothing of the "
                "recording could be kept, so it was removed.",
                {detail});
        case Code::alreadyRecording:
            return CoreL10n::localized("A recording is already in progress.");
        case Code::notRecording:
            return CoreL10n::localized("No recording is in progress.");
        case Code::screenRecordingPermissionDenied:
            return CoreL10n::localized("The X server did not let Clipvane read the screen.");
        case Code::screenCastUnavailable:
            return CoreL10n::localized(
                "No screen-sharing portal answers on the session bus. A Wayland session needs "
                "xdg-desktop-portal and a portal backend for this desktop (such as "
                "xdg-desktop-portal-gnome, xdg-desktop-portal-kde or xdg-desktop-portal-wlr), "
                "and PipeWire.");
        case Code::screenCastWindowUnavailable:
            return CoreL10n::localized(
                "This desktop's screen-sharing portal cannot record a single window. Record the "
                "display or a region instead.");
        case Code::screenCastCancelled:
            return CoreL10n::localized(
                "Screen sharing was cancelled in the desktop's dialog, so nothing was recorded.");
        case Code::screenCastTimedOut:
            return CoreL10n::localized(
                "The desktop's screen-sharing portal did not answer in time, so nothing was "
                "recorded. Try again; if it keeps happening, log out and back in to restart "
                "xdg-desktop-portal.");
        case Code::screenCastFailed:
            return CoreL10n::localized(
                "The screen could not be shared through the desktop portal: %@", {detail});
        case Code::screenStreamEnded:
            return CoreL10n::localized(
                "The desktop stopped sharing the screen (the compositor, the portal or PipeWire "
                "went away, or the monitor was unplugged). What was recorded until then is "
                "saved.");
        case Code::noVideoFramesCaptured:
            return CoreL10n::localized(
                "No video frames were captured. Check that the target window is visible and not "
                "minimized.");
    }
    return {};
}

}  // namespace clipvane

std::size_t std::hash<clipvane::CaptureSourceSelection>::operator()(
    const clipvane::CaptureSourceSelection& value) const noexcept {
    std::size_t seed = 0;
    clipvane::hashInto(seed, static_cast<int>(value.kind()));
    if (const auto* display = value.asDisplay()) {
        clipvane::hashInto(seed, display->display);
    } else if (const auto* window = value.asWindow()) {
        clipvane::hashInto(seed, window->window);
    } else if (const auto* region = value.asRegion()) {
        clipvane::hashInto(seed, region->display);
        clipvane::hashInto(seed, region->globalRect);
    }
    return seed;
}
