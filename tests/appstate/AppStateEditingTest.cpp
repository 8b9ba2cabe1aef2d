#include "AppStateFixtures.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace clipvane {
namespace {

using testing::makeProject;
using testing::SaveCounter;
using testing::TempDir;

class AppStateEditing : public ::testing::Test {
  protected:
    AppStateEditing() : store(dir / "Library") {
        summary = makeProject(store, {.track = testing::sampleTrack()});
        state = std::make_unique<AppState>(store);
        testing::settle(*state);
    }
    TempDir dir;
    ProjectStore store;
    SavedProjectSummary summary;
    std::unique_ptr<AppState> state;
    const ClipvaneProject& project() const { return state->activeProject()->project; }
};

TEST(AppStateFields, EqualValuesAreStoredSilentlyAndNaNAlwaysNotifies) {
    TempDir dir;
    AppState state(ProjectStore(dir / "Library"));
    int modeSignals = 0;
    int rectSignals = 0;
    QObject::connect(&state, &AppState::sourceModeChanged, [&] { ++modeSignals; });
    QObject::connect(&state, &AppState::selectedRegionRectChanged, [&] { ++rectSignals; });

    state.setSourceMode(SourcePickerMode::display);
    EXPECT_EQ(modeSignals, 0);
    state.setSourceMode(SourcePickerMode::window);
    EXPECT_EQ(modeSignals, 1);

    const ScreenRect rect{10, 20, 640.7, 360.2};
    state.setSelectedRegionRect(rect);
    state.setSelectedRegionRect(rect);
    EXPECT_EQ(rectSignals, 1);
    const ScreenRect nanRect{std::nan(""), 0, 100, 100};
    state.setSelectedRegionRect(nanRect);
    state.setSelectedRegionRect(nanRect);
    EXPECT_EQ(rectSignals, 3);

    EXPECT_EQ(RecordingPhase::countdown(2), RecordingPhase::countdown(2));
    EXPECT_NE(RecordingPhase::countdown(3), RecordingPhase::countdown(2));
    EXPECT_EQ(title(SourcePickerMode::region), QStringLiteral("Region"));
}

TEST_F(AppStateEditing, OnlyMotionInputsRebuildTheEvaluator) {
    int evaluatorSignals = 0;
    int timeMapSignals = 0;
    QObject::connect(state.get(), &AppState::activeMotionEvaluatorChanged,
                     [&] { ++evaluatorSignals; });
    QObject::connect(state.get(), &AppState::activeTimeMapChanged, [&] { ++timeMapSignals; });
    const auto first = state->activeMotionEvaluator();

    // The look, and a margin equal to the one stored, keep the evaluator and the uncut map.
    state->setCornerRadiusPoints(12, true);
    state->setPaddingFraction(project().theme.paddingFraction, true);
    EXPECT_EQ(state->activeMotionEvaluator(), first);
    EXPECT_EQ(evaluatorSignals, 0);
    EXPECT_EQ(timeMapSignals, 0);
    EXPECT_TRUE(state->hasUnsavedProjectChanges());

    // A canvas changes the framing: a new evaluator. A landscape canvas drops the guide.
    state->setSafeArea(SafeAreaOverlayPreset::douyinTikTok, true);
    state->setCanvas(CanvasAspectPreset::xiaohongshu3x4, true);
    EXPECT_EQ(project().safeArea, SafeAreaOverlayPreset::douyinTikTok);
    EXPECT_EQ(evaluatorSignals, 1);
    state->setCanvas(CanvasAspectPreset::landscape16x9, true);
    EXPECT_EQ(project().safeArea, SafeAreaOverlayPreset::none);
    EXPECT_EQ(evaluatorSignals, 2);
    EXPECT_EQ(state->lastMotionInputs()->framing.canvasSize, (PixelSize{1920, 1080}));

    // A project with cuts gets a new map on every edit.
    TrimSegment cut{QUuid::createUuid(), 1.0, 2.0, TrimReason::manual, true};
    state->setTrimSegments({cut}, true);
    EXPECT_TRUE(project().exportSettings.autoTrimSilenceEnabled);
    const int afterCut = timeMapSignals;
    state->setShadowOpacity(0.4, true);
    EXPECT_EQ(timeMapSignals, afterCut + 1);
    state->clearTrimSegments(true);
    EXPECT_FALSE(project().exportSettings.autoTrimSilenceEnabled);

    // The entry of the library list follows the open project.
    EXPECT_EQ(state->savedProjects().front(), *state->activeProject());
    const auto settings = state->previewRenderSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->verticalCenterBias, 0.0);
    EXPECT_TRUE(settings->highQualityScaling);
}

// Whatever a field's observer hears of an edit, the derived state it reads has followed: the
// motion was baked from the project as it is now, and the time map and render settings match.
TEST_F(AppStateEditing, ObserversOfAnyFieldReadDerivedStateThatFollowsTheEdit) {
    std::vector<std::string> stale;
    const auto check = [&](const char* field) {
        const auto inputs = state->currentMotionInputs();
        const bool current =
            inputs && state->lastMotionInputs() == inputs && state->activeMotionEvaluator() &&
            state->activeTimeMap() &&
            state->activeTimeMap()->sourceDuration == project().recording.durationSeconds &&
            state->activeTimeMap()->keptRanges ==
                TimelineTimeMap(project().trimSegments,
                                project().exportSettings.autoTrimSilenceEnabled,
                                project().recording.durationSeconds)
                    .keptRanges;
        if (!current) stale.push_back(field);
    };
    QObject::connect(state.get(), &AppState::activeProjectChanged, [&] { check("project"); });
    QObject::connect(state.get(), &AppState::savedProjectsChanged, [&] { check("library"); });
    QObject::connect(state.get(), &AppState::selectedCameraSegmentIDChanged,
                     [&] { check("selection"); });
    QObject::connect(state.get(), &AppState::hasUnsavedProjectChangesChanged,
                     [&] { check("unsaved"); });

    const auto zoomID = [&] {
        for (const CameraSegment& segment : project().cameraSegments) {
            if (segment.mode == CameraMode::followFocus) return segment.id;
        }
        return QUuid();
    };
    const struct {
        const char* name;
        std::function<void()> apply;
    } edits[] = {
        {"add a zoom", [&] { state->addFocusAtPlayhead(2.0); }},
        {"zoom level",
         [&] { state->updateCameraSegment(zoomID(), true, [](auto& s) { s.targetZoom = 3; }); }},
        {"framing", [&] { state->setCameraSegmentAnchor(zoomID(), 0.2, 0.3, false); }},
        {"delete a zoom", [&] { state->deleteCameraSegment(zoomID()); }},
        {"reset zooms", [&] { state->regenerateAutoCamera(); }},
        {"motion style", [&] { state->setMotionStyle(MotionStylePreset::cinematic, true); }},
        {"badge mode", [&] { state->setKeystrokePillMode(KeystrokePillMode::all, true); }},
        {"canvas", [&] { state->setCanvas(CanvasAspectPreset::xiaohongshu3x4, true); }},
        {"margin", [&] { state->setPaddingFraction(0.1, true); }},
        {"cuts",
         [&] {
             state->setTrimSegments({{QUuid::createUuid(), 1.0, 2.0, TrimReason::manual, true}},
                                    true);
         }},
        {"restore cuts", [&] { state->clearTrimSegments(true); }},
    };
    for (const auto& edit : edits) {
        edit.apply();
        EXPECT_TRUE(stale.empty()) << edit.name << ": stale when told of " << stale.front();
        stale.clear();
    }

    // Opening a project: whoever hears of it first reads its own motion, not the previous one.
    state->openProject(state->savedProjects().front());
    testing::settle(*state);
    EXPECT_TRUE(stale.empty()) << "opening: stale when told of " << stale.front();
}

TEST_F(AppStateEditing, NonFiniteNumbersAreIgnoredSoSavingKeepsWorking) {
    SaveCounter saves(*state);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ClipvaneProject before = project();
    state->setPaddingFraction(nan, true);
    state->setCornerRadiusPoints(inf, true);
    state->setShadowOpacity(nan, true);
    state->setMicGain(-inf, true);
    state->setSystemAudioGain(nan, true);
    state->setSilenceThresholdDB(nan, true);
    state->setMinimumSilenceDuration(inf, true);
    state->setHookBannerIntroDuration(nan, true);
    const QUuid segment = project().cameraSegments.front().id;
    state->setCameraSegmentAnchor(segment, NormalizedPoint{nan, 0.5}, true);
    state->updateCameraSegment(segment, true, [nan](CameraSegment& s) { s.targetZoom = nan; });
    EXPECT_EQ(project(), before);
    EXPECT_FALSE(state->hasUnsavedProjectChanges());

    state->setShadowOpacity(0.5, true);
    state->flushPendingSave();
    state->waitForSaves();
    EXPECT_EQ(saves.succeeded, 1);
    EXPECT_EQ(saves.failed, 0);
}

TEST_F(AppStateEditing, ZoomSegmentOperations) {
    state->setCanvas(CanvasAspectPreset::xiaohongshu3x4, true);
    state->addFocusAtPlayhead(2.0);
    ASSERT_TRUE(state->selectedCameraSegmentID());
    const auto added = state->cameraSegmentAtTime(2.0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id, *state->selectedCameraSegmentID());
    EXPECT_EQ(added->mode, CameraMode::followFocus);
    EXPECT_DOUBLE_EQ(added->targetZoom, 1.9);
    EXPECT_FALSE(added->lockAnchorPoint);

    // An anchor outside the picture is clamped and locked; releasing keeps the point.
    state->setCameraSegmentAnchor(added->id, -0.2, 1.4, true);
    auto locked = state->cameraSegmentAtTime(2.0);
    EXPECT_EQ(locked->anchorPoint, (NormalizedPoint{0, 1}));
    EXPECT_TRUE(locked->lockAnchorPoint);
    state->unlockCameraSegmentAnchor(added->id, true);
    EXPECT_FALSE(state->cameraSegmentAtTime(2.0)->lockAnchorPoint);
    EXPECT_EQ(state->cameraSegmentAtTime(2.0)->anchorPoint, (NormalizedPoint{0, 1}));

    // At a shared boundary the earlier segment wins.
    const auto& segments = project().cameraSegments;
    ASSERT_GE(segments.size(), 2U);
    EXPECT_EQ(state->cameraSegmentAtTime(segments[0].endTime)->id, segments[0].id);
    EXPECT_EQ(state->cameraSegmentAtTime(1000)->id, segments.back().id);

    state->deleteCameraSegment(added->id);
    EXPECT_FALSE(state->selectedCameraSegmentID());
    for (const auto& segment : project().cameraSegments) {
        EXPECT_NE(segment.id, added->id);
    }

    // Re-planning selects the first planned focus segment (the track has clicks).
    state->regenerateAutoCamera();
    ASSERT_TRUE(state->selectedCameraSegmentID());
    EXPECT_EQ(state->cameraSegmentAtTime(1.0)->mode, CameraMode::followFocus);
}

// The preview keeps the captions the app state shares rather than a copy of its own: the list
// is the record's, and a new one is made only when the captions change.
TEST_F(AppStateEditing, TheSharedCaptionsFollowTheRecordAndChangeOnlyWithIt) {
    const auto shared = [this] { return state->activeCaptions(); };
    ASSERT_TRUE(shared());
    EXPECT_EQ(*shared(), project().captions);

    const QUuid id = QUuid::createUuid();
    state->setCaptions({CaptionSegment{id, "hello", 0.5, 1.0, {}}}, true);
    const auto afterSet = shared();
    ASSERT_TRUE(afterSet);
    EXPECT_EQ(*afterSet, project().captions);
    ASSERT_EQ(afterSet->size(), 1U);

    // Edits of anything else keep the very same list.
    state->setShowClickRipples(!project().theme.showClickRipples, true);
    state->setCanvas(CanvasAspectPreset::landscape16x9, true);
    EXPECT_EQ(shared(), afterSet);

    state->updateCaptionText(id, QStringLiteral("changed"));
    ASSERT_NE(shared(), afterSet);
    EXPECT_EQ(*shared(), project().captions);
    EXPECT_EQ(afterSet->front().text, "hello");

    // Opening the project again shares its captions as read; closing drops them.
    state->openProject(state->savedProjects().front());
    testing::settle(*state);
    ASSERT_TRUE(shared());
    EXPECT_EQ(*shared(), project().captions);
    state->openProject(std::nullopt);
    EXPECT_FALSE(shared());
}

TEST_F(AppStateEditing, BannerCaptionsAndIntroRules) {
    state->setHookBannerSubheadline(QStringLiteral("old tag"), true);
    state->setHookBannerEnabled(true, true);
    EXPECT_EQ(project().theme.hookBanner.headline, "Your headline goes here");
    EXPECT_EQ(project().theme.hookBanner.subheadline, "Your tag");
    state->setHookBannerHeadline(QStringLiteral("Mine"), true);
    state->setHookBannerEnabled(false, true);
    state->setHookBannerEnabled(true, true);
    EXPECT_EQ(project().theme.hookBanner.headline, "Mine");

    for (const auto& [input, stored] : std::vector<std::pair<double, std::optional<double>>>{
             {0.1, std::nullopt}, {0.1001, 0.1001}, {0, std::nullopt}, {-2, std::nullopt}}) {
        state->setHookBannerIntroDuration(input, true);
        EXPECT_EQ(project().theme.hookBanner.introDurationSeconds, stored) << input;
    }

    const QUuid id = QUuid::createUuid();
    CaptionSegment caption{id, "hello", 0.5, 1.0, {CaptionWord{"hello", 0.5, 1.0, 0.9}}};
    state->setShowCaptions(false, true);
    state->setCaptions({caption}, true);
    EXPECT_TRUE(project().theme.showCaptions);
    state->updateCaptionText(id, QStringLiteral("  Hello there \n"));
    EXPECT_EQ(project().captions.front().text, "Hello there");
    EXPECT_TRUE(project().captions.front().words.empty());
    state->deleteCaption(QUuid::createUuid());
    EXPECT_EQ(project().captions.size(), 1U);
    state->deleteCaption(id);
    EXPECT_TRUE(project().captions.empty());
    EXPECT_TRUE(project().theme.showCaptions);

    state->setVideoBitrateMbps(24, true);
    EXPECT_DOUBLE_EQ(project().exportSettings.videoBitrateMbps, 24.0);
}

TEST(AppStateEditingWithoutProject, EditsDoNothing) {
    TempDir dir;
    AppState state(ProjectStore(dir / "Library"));
    state.setPaddingFraction(0.2, true);
    state.addFocusAtPlayhead(1);
    state.regenerateAutoCamera();
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_FALSE(state.cameraSegmentAtTime(0));
    EXPECT_FALSE(state.previewRenderSettings());
    state.presentExportSheet();
    EXPECT_FALSE(state.isExportSheetPresented());
}

}  // namespace
}  // namespace clipvane
