// A saved recording whose movie was cut short later, as an interrupted copy or sync leaves it:
// the whole fragments before the cut open, play and export, the Studio's line says once how much
// is kept, and the user's file is never changed.

#include "AppStateFixtures.hpp"
#include "Platform/Media/FragmentedMovie.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "support/MediaProbe.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace clipvane {
namespace {

namespace fs = std::filesystem;
using testing::BoxPlace;
using testing::settle;
using testing::TempDir;
using testing::waitUntil;

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records a 320×240 region of the test display for a little over three seconds through the app
// state's own recording flow, and answers the saved package.
fs::path recordPackage(const fs::path& library) {
    AppState recorder{ProjectStore(library)};
    settle(recorder);
    recorder.setCaptureMicrophone(false);
    recorder.setTargetFPS(30);
    recorder.setCountdownEnabled(false);
    recorder.setSourceMode(SourcePickerMode::region);
    recorder.refreshSources();
    EXPECT_TRUE(waitUntil([&] { return !recorder.discoveredSources().displays.empty(); }));
    if (recorder.discoveredSources().displays.empty()) return {};
    recorder.regionSelector().beginRegionSelection(
        [&](std::optional<PickedRegion> region) { recorder.applyPickedRegion(region); });
    recorder.regionSelector().finishRegionSelection(PickedRegion{
        recorder.discoveredSources().displays.front().id, ScreenRect{40, 30, 320, 240}});
    recorder.startRecordingFlow();
    EXPECT_TRUE(waitUntil([&] { return recorder.recordingPhase() == RecordingPhase::recording(); },
                          std::chrono::seconds(60)));
    // Three whole fragments of a second each and part of a fourth, at least.
    EXPECT_TRUE(waitUntil([&] { return recorder.liveMetrics().videoFrames >= 100; },
                          std::chrono::seconds(60)));
    recorder.toggleRecording();
    EXPECT_TRUE(
        waitUntil([&] { return recorder.recordingPhase().isIdle() && recorder.activeProject(); },
                  std::chrono::seconds(60)));
    if (!recorder.activeProject()) return {};
    const fs::path bundle = recorder.activeProject()->bundleURL;
    recorder.waitForSaves();
    return bundle;
}

TEST(AppStateDamagedMovie, AMovieCutInsideAFragmentPlaysAndExportsItsWholeFragmentsUnchanged) {
    TempDir dir;
    const fs::path recorded = recordPackage(dir / "Recorded");
    ASSERT_FALSE(recorded.empty());
    const fs::path recordedMovie = recorded / "raw_screen.mov";
    const double stored = ProjectStore(dir / "Recorded")
                              .loadLibrarySnapshot()
                              .projects.front()
                              .project.recording.durationSeconds;

    const std::vector<BoxPlace> boxes = testing::topLevelBoxPlaces(recordedMovie);
    const auto header = std::find_if(boxes.begin(), boxes.end(),
                                     [](const BoxPlace& box) { return box.type == "moov"; });
    ASSERT_NE(header, boxes.end());
    // The file is cut inside the fragment before the recording's last one, which then becomes
    // its last: a whole second long, however late the stop came.
    std::vector<BoxPlace> fragmentHeaders;
    std::copy_if(boxes.begin(), boxes.end(), std::back_inserter(fragmentHeaders),
                 [](const BoxPlace& box) { return box.type == "moof"; });
    ASSERT_GE(fragmentHeaders.size(), 4U);
    const BoxPlace cutHeader = fragmentHeaders[fragmentHeaders.size() - 2];
    const auto cutData = std::find_if(boxes.begin(), boxes.end(), [&](const BoxPlace& box) {
        return box.offset == cutHeader.offset + cutHeader.size;
    });
    ASSERT_NE(cutData, boxes.end());
    ASSERT_EQ(cutData->type, "mdat");

    const struct {
        const char* name;
        std::uint64_t cut;
        bool plays;
    } cases[] = {
        // As an interrupted copy left the movie that was reported: inside the header of its
        // last fragment. FFmpeg alone refuses the whole movie.
        {"inside the last fragment's header", cutHeader.offset + cutHeader.size / 2, true},
        // FFmpeg alone reads broken pictures at the end, and nothing says the end is missing.
        {"inside the last fragment's data", cutData->offset + cutData->size / 2, true},
        // No whole fragment: today's clear error.
        {"inside the movie's header", header->offset + header->size / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const fs::path library = caseDir / "Library";
        fs::create_directories(library);
        fs::copy(recorded, library / recorded.filename(), fs::copy_options::recursive);
        const fs::path movie = library / recorded.filename() / "raw_screen.mov";
        fs::resize_file(movie, c.cut);
        const std::string bytes = fileBytes(movie);
        const auto modified = fs::last_write_time(movie);

        AppState state{ProjectStore(library)};
        std::vector<std::optional<QString>> lines;
        QObject::connect(&state, &AppState::lastErrorMessageChanged,
                         [&] { lines.push_back(state.lastErrorMessage()); });
        // The newest project opens by itself.
        settle(state);
        ASSERT_TRUE(state.activeProject());
        const fs::path output = caseDir / "out.mp4";

        if (!c.plays) {
            ASSERT_TRUE(state.activeVideoErrorMessage());
            EXPECT_TRUE(state.activeVideoErrorMessage()->startsWith(
                "The recording's video can't be read: The media file could not be opened: "
                "raw_screen.mov: "))
                << state.activeVideoErrorMessage()->toStdString();
            EXPECT_TRUE(lines.empty());
            state.startExport(output);
            ASSERT_TRUE(waitUntil([&] { return !state.isExporting(); }, std::chrono::minutes(2)));
            ASSERT_TRUE(state.exportErrorMessage());
            EXPECT_TRUE(state.exportErrorMessage()->startsWith("Could not read the source video: "))
                << state.exportErrorMessage()->toStdString();
            EXPECT_FALSE(fs::exists(output));
        } else {
            // What plays is what a copy cut back to its last whole fragment holds.
            const fs::path cutBack = caseDir / "cut back.mov";
            fs::copy_file(movie, cutBack);
            const platform::FragmentedMovieLayout layout = platform::keepWholeFragments(cutBack);
            ASSERT_GT(layout.wholeFragments, 1);
            const double kept = platform::VideoFileReader(cutBack).info().durationSeconds;
            std::cout << c.name << ": " << kept << " s of " << stored << " s kept, "
                      << layout.wholeFragments << " whole fragments\n";
            ASSERT_LT(kept, stored - 1.0);

            EXPECT_FALSE(state.activeVideoErrorMessage())
                << state.activeVideoErrorMessage()->toStdString();
            EXPECT_NEAR(state.activeProject()->project.recording.durationSeconds, kept, 1e-6);
            EXPECT_NEAR(state.activeTimeMap()->sourceDuration, kept, 1e-6);
            const QString notice =
                QStringLiteral(
                    "The end of the recording's video is damaged: only its first "
                    "%1 s of %2 s can be played and exported.")
                    .arg(QString::number(kept, 'f', 1), QString::number(stored, 'f', 1));
            EXPECT_EQ(state.lastErrorMessage().value_or("").toStdString(), notice.toStdString());

            // The export reads up to the end of the last whole fragment; the line is not said
            // again.
            state.setExportTargetFPS(15, false);
            state.startExport(output);
            ASSERT_TRUE(waitUntil([&] { return !state.isExporting(); }, std::chrono::minutes(2)));
            ASSERT_TRUE(state.lastExportResult())
                << state.exportErrorMessage().value_or("").toStdString();
            const auto info = testing::probe(
                output, {"-select_streams", "v", "-show_entries", "stream=duration"});
            ASSERT_FALSE(info["streams"].empty());
            EXPECT_NEAR(std::stod(info["streams"][0]["duration"].get<std::string>()), kept,
                        1.5 / 15);
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_EQ(lines.front().value_or("").toStdString(), notice.toStdString());

            // The notice belongs to the project: it goes when the project closes.
            state.openProject(std::nullopt);
            EXPECT_FALSE(state.lastErrorMessage());
        }
        // Opening, playing and exporting changed nothing of the user's file.
        EXPECT_EQ(fileBytes(movie), bytes);
        EXPECT_EQ(fs::last_write_time(movie), modified);
    }
}

}  // namespace
}  // namespace clipvane
