#include "AudioIntelligence/LocalCaptionError.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Export/AudioTrackMixer.hpp"
#include "Export/ExportJob.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/X11/X11Error.hpp"
#include "RecorderEngine/FallbackMicrophoneRecorder.hpp"
#include "RecorderEngine/RecordingTypes.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace clipvane {
namespace {

// Every layer's failure reaches the user through the one description of its base type: the
// text shown is the error's own sentence in the interface language of the moment it is shown,
// not the text it was made with.
TEST(DescribeErrorTest, ShowsEachLayersSentenceInTheLanguageOfTheMoment) {
    struct Case {
        const char* layer;
        std::function<std::exception_ptr()> make;
    };
    const Case cases[] = {
        {"recorder",
         [] {
             return std::make_exception_ptr(
                 ScreenRecorderError(ScreenRecorderError::Code::sourceNotFound, "display 2"));
         }},
        {"microphone",
         [] {
             return std::make_exception_ptr(
                 MicrophoneRecorderError(MicrophoneRecorderError::Code::noUsableInputFormat));
         }},
        {"store",
         [] {
             return std::make_exception_ptr(ProjectStoreError(
                 ProjectStoreError::Code::projectFileMissing, "/tmp/Demo.clipvane"));
         }},
        {"json",
         [] {
             return std::make_exception_ptr(
                 JsonCodingError(JsonCodingError::Code::keyNotFound, "recording.videoSize"));
         }},
        {"captions",
         [] {
             return std::make_exception_ptr(
                 LocalCaptionError(LocalCaptionError::Code::permissionDenied));
         }},
        {"export",
         [] {
             return std::make_exception_ptr(
                 VideoExporterError(VideoExporterError::Code::encodingFailed, "x264"));
         }},
        {"mixer",
         [] { return std::make_exception_ptr(AudioMixError::audioFormatCreationFailed(-50)); }},
        {"media",
         [] {
             return std::make_exception_ptr(
                 platform::MediaError(platform::MediaError::Code::noVideoTrack, "a.mov"));
         }},
        {"desktop",
         [] {
             return std::make_exception_ptr(
                 platform::DesktopError(platform::DesktopError::Code::trashFailed, "a.mov"));
         }},
        {"x11",
         [] {
             return std::make_exception_ptr(
                 platform::X11Error(platform::X11Error::Code::extensionMissing, "MIT-SHM"));
         }},
    };
    for (const Case& c : cases) {
        const std::exception_ptr error =
            CoreL10n::withLanguageOverride(std::string("en"), [&] { return c.make(); });
        const auto [shown, expected] = CoreL10n::withLanguageOverride(std::string("de"), [&] {
            std::string sentence;
            try {
                std::rethrow_exception(error);
            } catch (const platform::Error& e) {
                sentence = e.description();
            } catch (...) {
                ADD_FAILURE() << c.layer << ": not a platform::Error";
            }
            return std::pair(describeError(error).toStdString(), sentence);
        });
        EXPECT_EQ(shown, expected) << c.layer;
        EXPECT_FALSE(shown.empty()) << c.layer;
    }
    // The recorder's sentence is translated: shown in German although made in English.
    const std::exception_ptr english = CoreL10n::withLanguageOverride(std::string("en"), [] {
        return std::make_exception_ptr(
            ScreenRecorderError(ScreenRecorderError::Code::sourceNotFound, "display 2"));
    });
    const QString german =
        CoreL10n::withLanguageOverride(std::string("de"), [&] { return describeError(english); });
    EXPECT_FALSE(german.startsWith(QStringLiteral("The recording target was not found")))
        << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("display 2"))) << german.toStdString();
}

}  // namespace
}  // namespace clipvane
