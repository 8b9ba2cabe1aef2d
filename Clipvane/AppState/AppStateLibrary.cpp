// The recordings library, opening a project, and the debounced save.

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"
#include "Motion/AutoCameraPlanner.hpp"

#include <algorithm>

namespace clipvane {

void AppState::reloadProjects() {
    flushPendingSave();
    try {
        applyLibrarySnapshot(projectStore_.loadLibrarySnapshot());
    } catch (...) {
        setLastErrorMessage(AppL10n::format("Could not read the recordings folder: %@",
                                            {describeError(std::current_exception())}));
    }
}

void AppState::applyLibrarySnapshot(const ProjectLibrarySnapshot& snapshot) {
    write(savedProjects_, snapshot.projects, &AppState::savedProjectsChanged);
    write(corruptedProjects_, snapshot.corrupted, &AppState::corruptedProjectsChanged);
}

void AppState::replaceSavedProjectEntry(const SavedProjectSummary& summary) {
    const auto entry = std::find_if(savedProjects_.begin(), savedProjects_.end(),
                                    [&summary](const SavedProjectSummary& item) {
                                        return item.project.id == summary.project.id;
                                    });
    if (entry == savedProjects_.end()) {
        return;
    }
    // Replacing an element in place always notifies.
    *entry = summary;
    emit savedProjectsChanged();
}

void AppState::clearOpenProjectState() {
    write(activeEventTrack_, std::nullopt, &AppState::activeEventTrackChanged);
    write(activeClickMarkerTimes_, std::vector<double>{}, &AppState::activeClickMarkerTimesChanged);
    write(activeShortcutMarkerTimes_, std::vector<double>{},
          &AppState::activeShortcutMarkerTimesChanged);
    write(activeMotionEvaluator_, nullptr, &AppState::activeMotionEvaluatorChanged, Notify::always);
    write(activeTimeMap_, std::nullopt, &AppState::activeTimeMapChanged);
    write(lastMotionInputs_, std::nullopt, &AppState::lastMotionInputsChanged);
}

void AppState::openProject(std::optional<SavedProjectSummary> summary) {
    flushPendingSave();
    write(activeProject_, summary, &AppState::activeProjectChanged);
    write(selectedCameraSegmentID_, std::nullopt, &AppState::selectedCameraSegmentIDChanged);
    ++eventTrackRevision_;
    emit eventTrackRevisionChanged();

    if (!summary) {
        clearOpenProjectState();
        return;
    }

    // A missing or damaged events file opens the project without markers, silently.
    RecordedEventTrack track;
    try {
        track = projectStore_.loadEventTrack(summary->bundleURL);
    } catch (...) {
        track = RecordedEventTrack{};
    }
    std::vector<double> clickTimes;
    for (const ClickEvent& click : track.clicks) {
        if (click.phase == ClickPhase::down) {
            clickTimes.push_back(click.timestamp);
        }
    }
    std::vector<double> shortcutTimes;
    for (const KeystrokeEvent& key : track.keystrokes) {
        if (key.isShortcut) {
            shortcutTimes.push_back(key.timestamp);
        }
    }
    write(activeEventTrack_, std::optional<RecordedEventTrack>(track),
          &AppState::activeEventTrackChanged);
    write(activeClickMarkerTimes_, std::move(clickTimes), &AppState::activeClickMarkerTimesChanged);
    write(activeShortcutMarkerTimes_, std::move(shortcutTimes),
          &AppState::activeShortcutMarkerTimesChanged);

    if (summary->project.cameraSegments.empty()) {
        SavedProjectSummary planned = *summary;
        planned.project.cameraSegments = AutoCameraPlanner::plan(
            track, planned.project.canvas, std::nullopt, planned.project.recording.durationSeconds);
        write(activeProject_, std::optional<SavedProjectSummary>(planned),
              &AppState::activeProjectChanged);
        replaceSavedProjectEntry(planned);
        saveProject(planned);
    }

    rebuildDerivedState();
}

void AppState::flushPendingSave() {
    if (pendingSaveTask_) {
        pendingSaveTask_->cancel();
        pendingSaveTask_ = nullptr;
    }
    if (!hasUnsavedProjectChanges_) {
        return;
    }
    write(hasUnsavedProjectChanges_, false, &AppState::hasUnsavedProjectChangesChanged);
    if (activeProject_ && !saveProject(*activeProject_)) {
        // The edits are still only in memory: keep them marked, so every later flush retries
        // (no new timer; the message memo keeps the error line from repeating).
        write(hasUnsavedProjectChanges_, true, &AppState::hasUnsavedProjectChangesChanged);
    }
}

bool AppState::saveProject(const SavedProjectSummary& summary) {
    try {
        projectStore_.saveProject(summary.project, summary.bundleURL);
    } catch (...) {
        const QString message = AppL10n::format(
            "Could not save your changes (check free disk space and folder permissions): %@",
            {describeError(std::current_exception())});
        const auto now = std::chrono::steady_clock::now();
        const bool shownRecently =
            lastSaveErrorMessage_ == message &&
            lastSaveErrorTimestamp_ != std::chrono::steady_clock::time_point::min() &&
            now - lastSaveErrorTimestamp_ <= saveErrorRepeatWindow;
        if (!shownRecently) {
            setLastErrorMessage(message);
            lastSaveErrorMessage_ = message;
            lastSaveErrorTimestamp_ = now;
        }
        emit projectSaveAttempted(false);
        return false;
    }
    if (lastSaveErrorMessage_) {
        if (lastErrorMessage_ == lastSaveErrorMessage_) {
            setLastErrorMessage(std::nullopt);
        }
        lastSaveErrorMessage_ = std::nullopt;
    }
    emit projectSaveAttempted(true);
    return true;
}

void AppState::markProjectChanged() {
    write(hasUnsavedProjectChanges_, true, &AppState::hasUnsavedProjectChangesChanged);
    if (pendingSaveTask_) {
        pendingSaveTask_->cancel();
    }
    auto task = std::make_shared<AppTask>();
    QPointer<AppState> self(this);
    std::weak_ptr<AppTask> weakTask = task;
    QTimer& timer = task->timer();
    connect(&timer, &QTimer::timeout, &timer, [self, weakTask] {
        const AppTaskHandle running = weakTask.lock();
        if (!running || running->isCancelled() || !self) {
            return;
        }
        self->flushPendingSave();
    });
    pendingSaveTask_ = task;
    timer.start(saveDebounce);
}

void AppState::moveProjectToTrash(const SavedProjectSummary& summary) {
    const auto isOpen = [this, &summary] {
        return activeProject_ && activeProject_->project.id == summary.project.id;
    };
    const bool wasOpen = isOpen();
    if (wasOpen) {
        // The waiting write is stopped, but its edits are dropped only once the package is
        // really gone: a failed move must not lose them.
        if (pendingSaveTask_) {
            pendingSaveTask_->cancel();
            pendingSaveTask_ = nullptr;
        }
    } else {
        flushPendingSave();
    }

    try {
        projectStore_.moveProjectToTrash(summary.bundleURL);
    } catch (...) {
        setLastErrorMessage(AppL10n::format("Could not move it to the Trash: %@",
                                            {describeError(std::current_exception())}));
        if (wasOpen) {
            flushPendingSave();
        }
        return;
    }

    if (isOpen()) {
        write(hasUnsavedProjectChanges_, false, &AppState::hasUnsavedProjectChangesChanged);
        write(activeProject_, std::nullopt, &AppState::activeProjectChanged);
        write(selectedCameraSegmentID_, std::nullopt, &AppState::selectedCameraSegmentIDChanged);
        clearOpenProjectState();
    }
    reloadProjects();
    if (!activeProject_ && !savedProjects_.empty()) {
        openProject(savedProjects_.front());
    }
}

}  // namespace clipvane
