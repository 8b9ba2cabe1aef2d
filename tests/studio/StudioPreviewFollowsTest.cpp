// The Studio's preview shows every edit at once: after each kind of edit, and after opening
// another project, the preview holds the app state's current motion, time map and look, through
// the workspace's own wiring alone.

#include "Clipvane/Editor/PreviewView.hpp"
#include "Clipvane/Studio/PreviewStageView.hpp"
#include "InspectorFixture.hpp"

#include <QMouseEvent>

#include <functional>
#include <string>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

class StudioPreviewFollows : public InspectorFixture {
  protected:
    // The project under test: an 8 s movie with a zoom over [2, 6] and a pointer that moves, so
    // the framing inside the zoom depends on the motion.
    std::filesystem::path makeZoomedPackage(const std::string& title) {
        return makePackage({.title = title,
                            .duration = duration,
                            .segments = zooms({{2.0, 6.0}}, duration),
                            .movingPointer = true});
    }

    QUuid focusSegmentID() const {
        for (const CameraSegment& segment : project().cameraSegments) {
            if (segment.mode == CameraMode::followFocus) return segment.id;
        }
        ADD_FAILURE() << "no zoom segment";
        return {};
    }

    // What the preview draws with is what the app state holds now.
    void expectPreviewCurrent(const std::string& after) {
        SCOPED_TRACE("after " + after);
        ASSERT_TRUE(appState_->activeMotionEvaluator());
        EXPECT_EQ(preview_->motionEvaluator(), appState_->activeMotionEvaluator());
        EXPECT_EQ(preview_->timeMap(), appState_->activeTimeMap());
        EXPECT_EQ(preview_->renderSettings(), appState_->previewRenderSettings());
        EXPECT_EQ(preview_->liveCameraState(),
                  appState_->activeMotionEvaluator()->frameState(preview_->currentSourceTime()));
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

    // The preview as the window shows it (paused, it composes when painted).
    QImage previewPixels() {
        auto* view = workspace_->findChild<PreviewView*>();
        EXPECT_NE(view, nullptr);
        return view ? view->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }

    static double differingShare(const QImage& a, const QImage& b) {
        if (a.size() != b.size() || a.isNull()) return 1.0;
        qint64 differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                if (rowA[x] != rowB[x]) ++differing;
            }
        }
        return double(differing) / double(qint64(a.width()) * a.height());
    }

    static constexpr double duration = 8.0;
};

}  // namespace

TEST_F(StudioPreviewFollows, EveryKindOfEditReachesThePreviewAtOnce) {
    const auto bundle = makeZoomedPackage("Zoomed");
    openStudio();
    open(bundle);
    seekAndWait(4.0);
    expectPreviewCurrent("opening");

    const struct {
        const char* name;
        std::function<void()> apply;
    } edits[] = {
        {"a zoom level",
         [&] {
             appState_->updateCameraSegment(focusSegmentID(), true,
                                            [](CameraSegment& s) { s.targetZoom = 3.0; });
         }},
        {"a zoom's mode",
         [&] {
             appState_->updateCameraSegment(
                 focusSegmentID(), true, [](CameraSegment& s) { s.mode = CameraMode::overview; });
         }},
        {"adding a zoom", [&] { appState_->addFocusAtPlayhead(preview_->currentSourceTime()); }},
        {"resetting the zooms", [&] { appState_->regenerateAutoCamera(); }},
        {"adding a zoom again",
         [&] { appState_->addFocusAtPlayhead(preview_->currentSourceTime()); }},
        {"deleting a zoom", [&] { appState_->deleteCameraSegment(focusSegmentID()); }},
        {"the motion style", [&] { appState_->setMotionStyle(MotionStylePreset::snappy, true); }},
        {"the key badge mode",
         [&] { appState_->setKeystrokePillMode(KeystrokePillMode::off, true); }},
        {"the canvas", [&] { appState_->setCanvas(CanvasAspectPreset::landscape16x9, true); }},
        {"the margin", [&] { appState_->setPaddingFraction(0.12, true); }},
    };
    for (const auto& edit : edits) {
        const auto before = appState_->activeMotionEvaluator();
        edit.apply();
        // Each of these edits bakes new motion; the preview must be showing that one.
        EXPECT_NE(appState_->activeMotionEvaluator(), before) << edit.name;
        expectPreviewCurrent(edit.name);
    }
}

TEST_F(StudioPreviewFollows, TheLastStepOfAFramingDragReachesThePreview) {
    const auto bundle = makeZoomedPackage("Zoomed");
    openStudio();
    open(bundle);
    seekAndWait(4.0);
    QWidget* card = workspace_->stage()->card();
    const QPoint from = card->rect().center();
    const QPoint to = from + QPoint(50, 25);
    QTest::mousePress(card, Qt::LeftButton, {}, from);
    for (const QPoint at : {from + QPoint(4, 0), from + QPoint(20, 10), to}) {
        QMouseEvent move(QEvent::MouseMove, at, card->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(card, &move);
    }
    QTest::mouseRelease(card, Qt::LeftButton, {}, to);
    const CameraSegment* dragged = nullptr;
    for (const CameraSegment& segment : project().cameraSegments) {
        if (segment.lockAnchorPoint) dragged = &segment;
    }
    ASSERT_NE(dragged, nullptr) << "the drag framed no zoom";
    expectPreviewCurrent("the end of a framing drag");
}

TEST_F(StudioPreviewFollows, OpeningAnotherProjectLoadsItsOwnMotion) {
    // The same length and no cuts, so the two time maps are equal: only the motion differs.
    const auto first = makeZoomedPackage("First");
    const auto second = makePackage({.title = "Second",
                                     .duration = duration,
                                     .segments = zooms({{1.0, 3.0}, {5.0, 7.0}}, duration),
                                     .edit = [](ClipvaneProject& project) {
                                         project.canvas = CanvasAspectPreset::xiaohongshu3x4;
                                     }});
    openStudio();
    open(first);
    expectPreviewCurrent("opening the first");
    open(second);
    ASSERT_EQ(preview_->loadedBundleURL(), std::optional<std::filesystem::path>(second));
    expectPreviewCurrent("opening the second");
    open(first);
    expectPreviewCurrent("opening the first again");
}

TEST_F(StudioPreviewFollows, APixelInsideAZoomChangesWithTheZoomLevelAtOnce) {
    const auto bundle = makeZoomedPackage("Zoomed");
    openStudio();
    open(bundle);
    seekAndWait(4.0);
    const QUuid zoom = focusSegmentID();
    const QImage atTwo = previewPixels();

    appState_->updateCameraSegment(zoom, true, [](CameraSegment& s) { s.targetZoom = 3.0; });
    const QImage atThree = previewPixels();
    // A third more zoom moves most of the picture.
    EXPECT_GT(differingShare(atTwo, atThree), 0.2);

    appState_->updateCameraSegment(zoom, true, [](CameraSegment& s) { s.targetZoom = 2.0; });
    EXPECT_EQ(differingShare(atTwo, previewPixels()), 0.0);
}
