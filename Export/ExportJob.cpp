#include "Export/ExportJob.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "Platform/Log/MessageText.hpp"

namespace clipvane {

std::string VideoExporterError::describe(Code code, const std::string& detail) {
    switch (code) {
        case Code::sourceVideoMissing:
            return CoreL10n::localized("The original recording file was not found: %@", {detail});
        case Code::readerSetupFailed:
            return CoreL10n::localized("Could not read the source video: %@", {detail});
        case Code::writerSetupFailed:
            return CoreL10n::localized("Could not set up the video encoder: %@", {detail});
        case Code::encodingFailed:
            return CoreL10n::localized("The export failed: %@", {detail});
        case Code::noVideoTrackFound:
            return CoreL10n::localized("The original recording has no usable video track.");
        case Code::pixelBufferPoolUnavailable:
            return CoreL10n::localized("Could not set up the pixel buffer pool.");
    }
    return {};
}

VideoExporterError VideoExporterError::sourceVideoMissing(const std::filesystem::path& url) {
    return VideoExporterError(Code::sourceVideoMissing, platform::messagePath(url));
}

VideoExporterError VideoExporterError::withLocalizedDetail(Code code,
                                                           std::string_view englishDetail) {
    return VideoExporterError(code, CoreL10n::localized(englishDetail));
}

CancellationError::CancellationError() : std::runtime_error("The export was cancelled.") {}

}  // namespace clipvane
