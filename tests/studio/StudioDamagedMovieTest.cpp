// A saved recording whose movie was cut inside its last fragment, as an interrupted copy leaves
// it, in the real Studio: the line at the top says once how much is kept, and the preview plays
// and scrubs up to the end of the last whole fragment.

#include "Clipvane/Studio/NoticeBannerView.hpp"
#include "Clipvane/Studio/PreviewStageView.hpp"
#include "InspectorFixture.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "support/Artifacts.hpp"
#include "support/MediaProbe.hpp"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

constexpr int fps = 30;

// A frame that shows its own time in large digits over a colour that follows the time.
platform::VideoFrame timedFrame(int width, int height, int index) {
    const double seconds = double(index) / fps;
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(QColor::fromHsvF(std::fmod(seconds / 8.0, 1.0), 0.5, 0.6));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(height / 3);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(seconds, 'f', 2) + " s");
    painter.end();
    platform::VideoFrame frame(
        width, height, platform::MediaTime::make(index * 1'000'000'000LL / fps, 1'000'000'000));
    for (int y = 0; y < height; ++y) {
        std::memcpy(frame.row(y), picture.constScanLine(y), std::size_t(width) * 4);
    }
    return frame;
}

class StudioDamagedMovie : public InspectorFixture {
  protected:
    // A package whose movie our writer wrote, `seconds` long, as a recording saves it.
    std::filesystem::path makeRecordedPackage(double seconds) {
        const auto bundle =
            store_->createProjectBundle("Cut by a copy", std::chrono::system_clock::now());
        const auto movie = bundle / "raw_screen.mov";
        {
            platform::MovieWriter writer(movie, {320, 180, fps, 6});
            writer.startWriting();
            for (int i = 0; i < int(seconds * fps); ++i) {
                platform::VideoFrame frame = timedFrame(320, 180, i);
                while (writer.append(std::move(frame)) ==
                       platform::MovieWriter::AppendResult::notReady) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            EXPECT_EQ(writer.finish(), platform::MovieWriter::Status::completed);
        }
        ClipvaneProject project;
        project.id = QUuid::createUuid();
        project.title = "Cut by a copy";
        project.recording.createdAt = std::chrono::system_clock::now();
        project.recording.durationSeconds = platform::VideoFileReader(movie).info().durationSeconds;
        project.recording.videoSize = {320, 180};
        project.recording.nominalFPS = fps;
        project.cameraSegments = CameraTimelineEditor::normalizedSegments({}, seconds);
        store_->saveProject(project, bundle);
        store_->saveEventTrack(RecordedEventTrack{}, bundle);
        return bundle;
    }

    // Puts the playhead at `seconds` and waits for the movie's frame there.
    void seekAndWait(double seconds) {
        bool done = false;
        const auto connection = QObject::connect(
            preview_, &CompositedPreviewController::seekCompleted, [&](double) { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([this] { return preview_->hasPlayer(); }, 60000));
        preview_->seek(seconds);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        QObject::disconnect(connection);
        ASSERT_TRUE(preview_->hasCachedFrame());
    }

    double shownSourceTime() const { return preview_->cachedFrame()->presentationTime.seconds(); }
};

}  // namespace

TEST_F(StudioDamagedMovie, SaysOnceHowMuchIsKeptAndPlaysAndScrubsUpToTheLastWholeFragment) {
    // The length of the recording that was reported.
    const auto bundle = makeRecordedPackage(6.83);
    const auto movie = bundle / "raw_screen.mov";
    const double stored =
        store_->loadLibrarySnapshot().projects.front().project.recording.durationSeconds;
    // Cut as the copy cut it: 188 bytes into the header of its last fragment.
    const std::vector<BoxPlace> boxes = topLevelBoxPlaces(movie);
    const auto lastHeader = *std::find_if(boxes.rbegin(), boxes.rend(),
                                          [](const BoxPlace& box) { return box.type == "moof"; });
    std::filesystem::resize_file(
        movie, lastHeader.offset + std::min<std::uint64_t>(188, lastHeader.size / 2));
    const std::string bytes = readFile(movie);

    // The newest project opens with the Studio.
    openStudio();
    ASSERT_TRUE(appState_->activeProject());
    ASSERT_EQ(appState_->activeProject()->bundleURL, bundle);
    std::vector<std::optional<QString>> lines;
    QObject::connect(appState_.get(), &AppState::lastErrorMessageChanged,
                     [&] { lines.push_back(appState_->lastErrorMessage()); });
    const double kept = project().recording.durationSeconds;
    std::cout << "kept " << kept << " s of " << stored << " s\n";
    // Whole fragments of a second each: at most a second is lost.
    EXPECT_GT(kept, stored - 1.0);
    EXPECT_LT(kept, stored - 0.1);
    EXPECT_FALSE(appState_->activeVideoErrorMessage());

    NoticeBannerView* notice = workspace_->notice();
    const QString said = QStringLiteral(
                             "The end of the recording's video is damaged: only its "
                             "first %1 s of %2 s can be played and exported.")
                             .arg(QString::number(kept, 'f', 1), QString::number(stored, 'f', 1));
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->message().toStdString(), said.toStdString());
    auto* stageError = workspace_->stage()->card()->findChild<QLabel*>("stageVideoError");
    ASSERT_NE(stageError, nullptr);
    EXPECT_TRUE(stageError->isHidden());

    // Scrubbing reaches the last frame of the last whole fragment, and a time past it shows
    // that frame too.
    ASSERT_TRUE(QTest::qWaitFor([this] { return preview_->hasPlayer(); }, 60000));
    EXPECT_NEAR(preview_->duration(), kept, 1e-6);
    seekAndWait(kept / 2);
    EXPECT_NEAR(shownSourceTime(), kept / 2, 1.0 / fps);
    seekAndWait(kept - 0.01);
    EXPECT_NEAR(shownSourceTime(), kept - 1.0 / fps, 0.5 / fps);
    // Playing from near the end runs to the end of the last whole fragment and stops there.
    seekAndWait(kept - 0.5);
    bool ended = false;
    QObject::connect(preview_, &CompositedPreviewController::playbackEnded, [&] { ended = true; });
    preview_->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
    EXPECT_NEAR(shownSourceTime(), kept - 1.0 / fps, 0.5 / fps);
    seekAndWait(kept - 0.01);

    // Said once: neither the scrubs nor the playing said it again.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(notice->message().toStdString(), said.toStdString());
    QApplication::processEvents();
    QTest::qWait(150);
    EXPECT_TRUE(window_->grab().toImage().save(artifactPath("studio_damaged_movie_notice")));

    // Nothing of the user's file changed.
    EXPECT_EQ(readFile(movie), bytes);
}
