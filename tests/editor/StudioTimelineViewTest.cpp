#include "Clipvane/Editor/StudioTimelineView.hpp"
#include "Clipvane/Editor/TimelineLayout.hpp"
#include "EditorFixtures.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace clipvane {
namespace {

using namespace editortest;
using testing::waitUntil;
namespace L = TimelineLayout;

constexpr double recordingSeconds = 8;

RecordedEventTrack markers() {
    RecordedEventTrack events;
    for (const double time : {0.5, 1.2, 2.0, 5.5, 6.1, 7.4}) {
        ClickEvent click;
        click.id = QUuid::createUuid();
        click.timestamp = time;
        events.clicks.push_back(click);
    }
    for (const double time : {1.5, 6.5}) {
        KeystrokeEvent key;
        key.id = QUuid::createUuid();
        key.timestamp = time;
        key.keyCode = 8;
        key.characters = "c";
        key.displayLabel = "⌘C";
        key.modifiers = KeyModifierFlags::command;
        key.isShortcut = true;
        events.keystrokes.push_back(key);
    }
    return events;
}

// The timeline in a window beside a caption field, over an 8 s recording with two zooms (1–3 s
// and 5–7 s), a cut from 3.5 s to 4.5 s, six clicks and two shortcuts.
class StudioTimelineViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RecordingSpec plan;
        plan.fps = 15;
        plan.seconds = recordingSeconds;
        plan.withAudio = false;
        plan.events = markers();
        plan.configure = [](ClipvaneProject& project) {
            project.title = "Timeline";
            project.canvas = CanvasAspectPreset::landscape16x9;
            CameraSegment locked = focusSegment(5, 7, 1.5);
            locked.lockAnchorPoint = true;
            locked.anchorPoint = NormalizedPoint{0.3, 0.4};
            project.cameraSegments = CameraTimelineEditor::normalizedSegments(
                {focusSegment(1, 3), locked}, recordingSeconds);
            project.trimSegments = {cut(3.5, 4.5)};
            project.exportSettings.autoTrimSilenceEnabled = true;
        };
        makeRecording(dir.path(), plan);
        app = openAppState(dir.path());
        ASSERT_TRUE(app->activeProject().has_value());
        preview = loadedPreview(*app);

        window.resize(900, 190);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        captionField = new QLineEdit(&window);
        column->addWidget(captionField);
        view = new StudioTimelineView(*app, *preview, &window);
        column->addWidget(view);
        QObject::connect(view, &StudioTimelineView::segmentDragged, view,
                         [this](const QUuid& id, SegmentDragKind kind, double time, bool isFinal) {
                             applySegmentDrag(*app, id, kind, time, isFinal);
                         });
        QObject::connect(app.get(), &AppState::projectSaveAttempted, [this](bool) { ++saves; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        track = view->track();
    }

    const CameraSegment& segmentNamed(const QUuid& id) const {
        for (const CameraSegment& segment : app->activeProject()->project.cameraSegments) {
            if (segment.id == id) return segment;
        }
        static const CameraSegment none;
        ADD_FAILURE() << "no segment " << id.toString().toStdString();
        return none;
    }
    QUuid focusAt(double time) const {
        for (const CameraSegment& segment : app->activeProject()->project.cameraSegments) {
            if (segment.mode == CameraMode::followFocus && segment.startTime <= time &&
                time <= segment.endTime) {
                return segment.id;
            }
        }
        return {};
    }
    double laneY() const { return L::barTop + L::barHeight / 2; }
    template <class W>
    W* child(const char* name) const {
        return view->findChild<W*>(QString::fromLatin1(name));
    }

    testing::TempDir dir;
    std::unique_ptr<AppState> app;
    std::unique_ptr<CompositedPreviewController> preview;
    QWidget window;
    QLineEdit* captionField = nullptr;
    StudioTimelineView* view = nullptr;
    TimelineTrack* track = nullptr;
    int saves = 0;
};

TEST_F(StudioTimelineViewTest, ClickOnTheStripPausesThenSeeksThroughThePreviewMap) {
    ASSERT_TRUE(preview->timeMap().has_value());
    preview->play();
    ASSERT_TRUE(waitUntil([&] { return preview->isPlaying(); }));
    std::vector<std::string> events;
    QObject::connect(preview.get(), &CompositedPreviewController::isPlayingChanged,
                     [&] { events.push_back(preview->isPlaying() ? "play" : "pause"); });
    const double expected = preview->timeMap()->outputTime(5.0);  // 4.0 after the 1 s cut
    QObject::connect(preview.get(), &CompositedPreviewController::currentTimeChanged, [&] {
        if (std::abs(preview->currentTime() - expected) < 0.02) events.push_back("seeked");
    });
    const QPointF point(track->trackWidth() * 5 / recordingSeconds, L::stripTop + 8);
    press(track, point);
    release(track, point);
    ASSERT_TRUE(waitUntil([&] { return std::abs(preview->currentTime() - expected) < 0.02; }));
    EXPECT_FALSE(preview->isPlaying());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "pause");

    // Left of the track seeks to the output time of 0, right of it to that of D.
    press(track, point);
    drag(track, QPointF(-50, L::stripTop + 8));
    EXPECT_TRUE(waitUntil([&] { return preview->currentTime() < 0.02; }));
    drag(track, QPointF(track->trackWidth() + 50, L::stripTop + 8));
    release(track, QPointF(track->trackWidth() + 50, L::stripTop + 8));
    EXPECT_TRUE(
        waitUntil([&] { return std::abs(preview->currentTime() - preview->duration()) < 0.07; }));
}

TEST_F(StudioTimelineViewTest, ReadoutBadgeAndLegendFollowTheCuts) {
    auto* readout = child<QLabel>("timeReadout");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->text(), L::formatTimelineTime(preview->currentTime()) + " / " +
                                   L::formatTimelineTime(preview->duration()));
    EXPECT_TRUE(readout->text().endsWith("/ 00:07.0")) << readout->text().toStdString();

    QWidget* badge = child<QWidget>("cutBadge");
    QWidget* legend = child<QWidget>("cutLegend");
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->accessibleName(), "1.0 s of pauses cut");
    EXPECT_TRUE(legend->isVisible());
    saveScreenshot(&window, "timeline_zooms_cuts_markers");

    app->setAutoTrimSilenceEnabled(false, true);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_FALSE(legend->isVisible());
    // A cut of 4 ms is below what the time map keeps, and below the badge's 5 ms.
    app->setTrimSegments({cut(2, 2.004)}, true);
    app->setAutoTrimSilenceEnabled(true, true);
    EXPECT_FALSE(badge->isVisible());
    app->setTrimSegments({cut(2, 2.5)}, true);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->accessibleName(), "0.5 s of pauses cut");
}

// In a narrow window the zoom buttons keep their full size by dropping their labels (symbol,
// tooltip and accessible name stay) instead of being squeezed to cut-off words, and take them
// back when there is room; either way they still work.
TEST_F(StudioTimelineViewTest, HeaderButtonsDropTheirLabelsRatherThanBeingSqueezed) {
    auto* addZoom = child<QPushButton>("addZoomButton");
    auto* resetZooms = child<QPushButton>("resetZoomsButton");
    ASSERT_NE(addZoom, nullptr);
    ASSERT_NE(resetZooms, nullptr);
    struct Case {
        int width;
        bool labelled;
    };
    auto* hint = child<QLabel>("timelineHint");
    // The Studio's columns give the timeline less than its minimum width at the window's
    // minimum size; out of the test window's layout it gets exactly the width of each case.
    window.layout()->removeWidget(view);
    for (const Case& c : {Case{400, false}, Case{900, true}}) {
        view->setGeometry(0, 0, c.width, 190);
        QTest::qWait(50);
        for (QPushButton* button : {addZoom, resetZooms}) {
            SCOPED_TRACE(::testing::Message() << c.width << " view " << view->width());
            EXPECT_EQ(!button->text().isEmpty(), c.labelled);
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_LE(button->geometry().right(), view->width());
            EXPECT_FALSE(button->toolTip().isEmpty());
        }
        EXPECT_EQ(hint->isVisible(), c.labelled);
        if (!c.labelled) saveScreenshot(&window, "timeline_narrow_header");
    }
    EXPECT_EQ(addZoom->text(), "Add zoom here");
    EXPECT_EQ(resetZooms->text(), "Reset zooms");

    view->setGeometry(0, 0, 400, 190);
    QTest::qWait(50);
    ASSERT_TRUE(addZoom->text().isEmpty());
    QSignalSpy clicked(addZoom, &QAbstractButton::clicked);
    QTest::mouseClick(addZoom, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(StudioTimelineViewTest, SpaceTogglesPlaybackButNotInACaptionField) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    captionField->setFocus();
    QTest::keyClick(captionField, Qt::Key_Space);
    EXPECT_EQ(captionField->text(), " ");
    EXPECT_FALSE(preview->isPlaying());

    view->setFocus();
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return preview->isPlaying(); }));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !preview->isPlaying(); }));
}

TEST_F(StudioTimelineViewTest, BodyDragMovesTheBarFromThreePointsAndSavesOnce) {
    const QUuid id = focusAt(6);
    const double start = segmentNamed(id).startTime;
    const QPointF middle(track->barRect(id).center().x(), laneY());

    press(track, middle);
    drag(track, middle + QPointF(2.9, 0));
    release(track, middle + QPointF(2.9, 0));
    EXPECT_DOUBLE_EQ(segmentNamed(id).startTime, start);
    EXPECT_EQ(app->selectedCameraSegmentID(), id);

    press(track, middle);
    drag(track, middle + QPointF(3, 0));
    EXPECT_EQ(saves, 0);
    release(track, middle + QPointF(3, 0));
    const double moved = start + 3 / track->trackWidth() * recordingSeconds;
    EXPECT_NEAR(segmentNamed(id).startTime, moved, 1e-9);
    QTest::qWait(800);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(ProjectStore(dir.path()).loadProject(app->activeProject()->bundleURL).cameraSegments,
              app->activeProject()->project.cameraSegments);
}

TEST_F(StudioTimelineViewTest, LeftEdgeDraggedToZeroStartsTheZoomAtZeroWithOneSave) {
    const QUuid id = focusAt(2);
    const QRectF bar = track->barRect(id);
    const QPointF edge(bar.left() + 3, laneY());
    press(track, edge);
    drag(track, edge - QPointF(20, 0));
    drag(track, QPointF(0, laneY()));
    EXPECT_TRUE(app->hasUnsavedProjectChanges());
    QTest::qWait(500);
    EXPECT_EQ(saves, 0);  // a drag only marks the project unsaved
    release(track, QPointF(0, laneY()));
    EXPECT_DOUBLE_EQ(segmentNamed(id).startTime, 0);
    EXPECT_EQ(app->selectedCameraSegmentID(), id);
    // The preview shows the frame just inside the edge: source 0.05 s.
    EXPECT_TRUE(waitUntil([&] { return std::abs(preview->currentSourceTime() - 0.05) < 0.07; }));
    QTest::qWait(800);
    EXPECT_EQ(saves, 1);
    track->setSelectedSegmentID(id);
    saveScreenshot(&window, "timeline_selected_zoom");
}

}  // namespace
}  // namespace clipvane
