// The recordings library, opening a project, and the debounced save.

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"
#include "Motion/AutoCameraPlanner.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "RecorderEngine/RecordingRecovery.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace clipvane {

// A package read off the main thread, ready to become the open project.
struct AppState::OpenedProject {
    // The summary as it was asked for, and the one to install: its length bounded by the
    // movie's, its zooms planned when it had none.
    SavedProjectSummary requested;
    SavedProjectSummary summary;
    bool planned = false;
    // The package folder was gone when it was read.
    bool vanished = false;
    RecordedEventTrack track;
    std::vector<double> clickTimes;
    std::vector<double> shortcutTimes;
    std::optional<QString> videoError;
    // What the Studio says on opening a project whose movie ends inside a fragment.
    std::optional<QString> movieNotice;
    // Baked from the summary above; only the event track revision is left to fill in.
    MotionInputs inputs;
    std::shared_ptr<const MotionTimelineEvaluator> evaluator;
    TimelineTimeMap timeMap;
    // Copies of the summary made here rather than on the main thread, where a project of a
    // huge title or a hundred thousand captions would hold the window while each is made: the
    // library's entry, the first save (when zooms were planned) and the preview's captions.
    std::optional<SavedProjectSummary> listed;
    std::shared_ptr<const SavedProjectSummary> toSave;
    std::shared_ptr<const std::vector<CaptionSegment>> captions;
};

namespace {

bool folderExists(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::symlink_status(folder, error));
}

// The recording's length as far as anything may show or bake it: never past the movie's own
// length (a stored length past it by more than a frame is wrong, however it got there). Without
// a readable movie the stored length stands, kept finite and within what the motion bakes.
double boundedDuration(double stored, const std::optional<platform::VideoFileInfo>& movie) {
    const bool usable = std::isfinite(stored) && stored >= 0;
    if (!movie) {
        return usable ? std::min(stored, MotionTimelineEvaluator::maxBakedDuration) : 0.0;
    }
    const double length = std::max(movie->durationSeconds, 0.0);
    const double frame = movie->nominalFrameRate > 0 ? 1.0 / movie->nominalFrameRate : 0.0;
    return usable && stored <= length + frame ? stored : length;
}

// A movie cut short inside a fragment (an interrupted copy or sync) plays up to its last whole
// fragment: says so, and how much of the stored length that is. A stored length no longer than
// what plays (a project saved since it was first opened so) tells no total.
QString damagedEndNotice(double stored, const platform::VideoFileInfo& movie) {
    const double kept = std::max(movie.durationSeconds, 0.0);
    const QString keptText = QString::number(kept, 'f', 1);
    const double frame = movie.nominalFrameRate > 0 ? 1.0 / movie.nominalFrameRate : 0.0;
    if (std::isfinite(stored) && stored > kept + frame &&
        stored <= MotionTimelineEvaluator::maxBakedDuration) {
        const QString storedText = QString::number(stored, 'f', 1);
        if (storedText != keptText) {
            return AppL10n::format(
                "The end of the recording's video is damaged: only its first "
                "%@ s of %@ s can be played and exported.",
                {keptText, storedText});
        }
    }
    return AppL10n::format(
        "The end of the recording's video is damaged: only its first %@ s can be played and "
        "exported.",
        {keptText});
}

bool recoveryRemovedPackage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecordingRecoveryError& failure) {
        return failure.code() == RecordingRecoveryError::Code::nothingRecorded;
    } catch (...) {
        return false;
    }
}

}  // namespace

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
    std::vector<SavedProjectSummary> projects = snapshot.projects;
    // A save still on its way is what the file will hold.
    if (!unwrittenSaves_.empty()) {
        for (SavedProjectSummary& listed : projects) {
            const auto unwritten = unwrittenSaves_.find(listed.bundleURL);
            if (unwritten != unwrittenSaves_.end()) {
                listed.project = unwritten->second.summary->project;
            }
        }
    }
    write(savedProjects_, std::move(projects), &AppState::savedProjectsChanged);
    std::vector<CorruptedProjectSummary> corrupted = snapshot.corrupted;
    for (CorruptedProjectSummary& damaged : corrupted) {
        const auto failure = recoveryFailures_.find(damaged.bundleURL);
        if (failure != recoveryFailures_.end()) {
            damaged.errorDescription = failure->second.toStdString();
        }
    }
    write(corruptedProjects_, std::move(corrupted), &AppState::corruptedProjectsChanged);
}

void AppState::recoverInterruptedRecordings() {
    std::vector<std::filesystem::path> bundles;
    for (const CorruptedProjectSummary& damaged : corruptedProjects_) {
        if (ProjectStore::isInterruptedRecording(damaged.bundleURL)) {
            bundles.push_back(damaged.bundleURL);
        }
    }
    // A saved recording's package may hold a journal too (a stop that could not remove it, a
    // folder copied with one): it is set aside, and the package stays as it is.
    std::vector<std::filesystem::path> saved;
    for (const SavedProjectSummary& project : savedProjects_) {
        saved.push_back(project.bundleURL);
    }
    if (bundles.empty() && saved.empty()) {
        return;
    }
    struct Finished {
        std::vector<SavedProjectSummary> recovered;
        std::vector<std::pair<std::filesystem::path, std::exception_ptr>> failed;
    };
    runInBackground(
        [store = projectStore_, bundles, saved] {
            Finished finished;
            for (const std::filesystem::path& bundle : saved) {
                try {
                    if (ProjectStore::hasLeftoverJournal(bundle)) {
                        RecordingRecovery::setAsideLeftoverJournal(store, bundle);
                    }
                } catch (const std::exception& error) {
                    qCWarning(platform::logCategory("AppState"))
                        << "a leftover journal stays in" << bundle.c_str() << ":" << error.what();
                }
            }
            for (const std::filesystem::path& bundle : bundles) {
                try {
                    finished.recovered.push_back(RecordingRecovery::recover(store, bundle));
                } catch (...) {
                    finished.failed.emplace_back(bundle, std::current_exception());
                }
            }
            return finished;
        },
        // Every open and close raises the generation: an unchanged one means the project
        // opened at launch is still the user's choice.
        [this, generation = openGeneration_](Outcome<Finished> outcome) {
            if (!outcome.value) {
                return;
            }
            // A package that held nothing to open is gone: only the banner can tell of it.
            std::optional<QString> removed;
            for (const auto& [bundle, error] : outcome.value->failed) {
                if (recoveryRemovedPackage(error)) {
                    removed = describeError(error);
                    continue;
                }
                recoveryFailures_[bundle] = describeError(error);
            }
            reloadProjects();
            const auto& recovered = outcome.value->recovered;
            const auto newest = std::max_element(
                recovered.begin(), recovered.end(), [](const auto& a, const auto& b) {
                    return a.project.recording.createdAt < b.project.recording.createdAt;
                });
            if (newest == recovered.end()) {
                if (removed) {
                    setLastErrorMessage(*removed);
                }
                return;
            }
            const QString length = AppL10n::format(
                "%@ s", {QString::number(newest->project.recording.durationSeconds, 'f', 1)});
            setLastErrorMessage(
                AppL10n::format("An interrupted recording was recovered (%@ long).", {length}));
            const auto listed = std::find_if(savedProjects_.begin(), savedProjects_.end(),
                                             [&](const SavedProjectSummary& item) {
                                                 return item.bundleURL == newest->bundleURL;
                                             });
            if (openGeneration_ == generation && listed != savedProjects_.end()) {
                openProject(*listed);
            }
        });
}

void AppState::replaceSavedProjectEntry(const SavedProjectSummary& summary) {
    // By folder: a copied package carries the same project id as its original.
    const auto entry = std::find_if(savedProjects_.begin(), savedProjects_.end(),
                                    [&summary](const SavedProjectSummary& item) {
                                        return item.bundleURL == summary.bundleURL;
                                    });
    if (entry == savedProjects_.end()) {
        return;
    }
    // Replacing an element in place always notifies.
    *entry = summary;
    notify(&AppState::savedProjectsChanged);
}

void AppState::closeOpenProject() {
    write(activeProject_, std::nullopt, &AppState::activeProjectChanged);
    write(selectedCameraSegmentID_, std::nullopt, &AppState::selectedCameraSegmentIDChanged);
    ++eventTrackRevision_;
    notify(&AppState::eventTrackRevisionChanged);
    write(activeVideoErrorMessage_, std::nullopt, &AppState::activeVideoErrorMessageChanged);
    dropMovieNotice();
    clearOpenProjectState();
}

void AppState::dropMovieNotice() {
    // Only while the line still shows it: a newer message stays.
    if (movieNotice_ && lastErrorMessage_ == movieNotice_) setLastErrorMessage(std::nullopt);
    movieNotice_.reset();
}

void AppState::closeVanishedProject() {
    ChangeBatch batch(*this);
    // Nothing of it can be written any more: a save would only make a package of a lone
    // project file where the recording was.
    if (pendingSaveTask_) {
        pendingSaveTask_->cancel();
        pendingSaveTask_ = nullptr;
    }
    write(hasUnsavedProjectChanges_, false, &AppState::hasUnsavedProjectChangesChanged);
    closeOpenProject();
    setLastErrorMessage(AppL10n::text("The recording was moved or deleted outside Clipvane."));
    reloadProjects();
}

void AppState::clearOpenProjectState() {
    activeCaptions_.reset();
    write(activeEventTrack_, std::nullopt, &AppState::activeEventTrackChanged);
    write(activeClickMarkerTimes_, std::vector<double>{}, &AppState::activeClickMarkerTimesChanged);
    write(activeShortcutMarkerTimes_, std::vector<double>{},
          &AppState::activeShortcutMarkerTimesChanged);
    write(activeMotionEvaluator_, nullptr, &AppState::activeMotionEvaluatorChanged, Notify::always);
    write(activeTimeMap_, std::nullopt, &AppState::activeTimeMapChanged);
    write(lastMotionInputs_, std::nullopt, &AppState::lastMotionInputsChanged);
}

void AppState::openProject(std::optional<SavedProjectSummary> summary, std::function<void()> done) {
    flushPendingSave();
    // Raised by every open and close: a read that finishes under an older value is dropped.
    const std::uint64_t generation = ++openGeneration_;
    if (!summary) {
        {
            ChangeBatch batch(*this);
            write(openingProjectURL_, std::nullopt, &AppState::openingProjectURLChanged);
            closeOpenProject();
        }
        if (done) {
            done();
        }
        return;
    }

    write(openingProjectURL_, std::optional<std::filesystem::path>(summary->bundleURL),
          &AppState::openingProjectURLChanged);
    runInBackground(
        [store = projectStore_, summary = std::move(*summary)] {
            OpenedProject opened;
            opened.requested = summary;
            opened.summary = summary;
            if (!folderExists(summary.bundleURL)) {
                opened.vanished = true;
                return opened;
            }
            // A missing or damaged events file opens the project without markers, silently.
            try {
                opened.track = store.loadEventTrack(summary.bundleURL);
            } catch (...) {
                opened.track = RecordedEventTrack{};
            }
            std::optional<platform::VideoFileInfo> movie;
            try {
                movie = platform::VideoFileReader(summary.videoURL()).info();
            } catch (...) {
                opened.videoError = AppL10n::format("The recording's video can't be read: %@",
                                                    {describeError(std::current_exception())});
            }
            ClipvaneProject& project = opened.summary.project;
            if (movie && movie->endsInsideAFragment) {
                opened.movieNotice = damagedEndNotice(project.recording.durationSeconds, *movie);
            }
            project.recording.durationSeconds =
                boundedDuration(project.recording.durationSeconds, movie);

            for (const ClickEvent& click : opened.track.clicks) {
                if (click.phase == ClickPhase::down) {
                    opened.clickTimes.push_back(click.timestamp);
                }
            }
            for (const KeystrokeEvent& key : opened.track.keystrokes) {
                if (key.isShortcut) {
                    opened.shortcutTimes.push_back(key.timestamp);
                }
            }
            if (project.cameraSegments.empty()) {
                project.cameraSegments = AutoCameraPlanner::plan(
                    opened.track, project.canvas, std::nullopt, project.recording.durationSeconds);
                opened.planned = true;
            }
            opened.inputs = motionInputs(project, 0);
            opened.evaluator = std::make_shared<const MotionTimelineEvaluator>(
                opened.track, opened.inputs.segments, opened.inputs.style, opened.inputs.pillMode,
                opened.inputs.framing, opened.inputs.duration);
            opened.timeMap =
                TimelineTimeMap(project.trimSegments, project.exportSettings.autoTrimSilenceEnabled,
                                project.recording.durationSeconds);
            if (opened.summary != opened.requested) {
                opened.listed = opened.summary;
            }
            if (opened.planned) {
                opened.toSave = std::make_shared<const SavedProjectSummary>(opened.summary);
            }
            opened.captions = std::make_shared<const std::vector<CaptionSegment>>(project.captions);
            return opened;
        },
        [this, generation, done = std::move(done)](Outcome<OpenedProject> outcome) {
            if (generation == openGeneration_) {
                if (outcome.value) {
                    installOpenedProject(std::move(*outcome.value));
                } else {
                    write(openingProjectURL_, std::nullopt, &AppState::openingProjectURLChanged);
                    setLastErrorMessage(describeError(outcome.error));
                }
            }
            if (done) {
                done();
            }
        });
}

void AppState::installOpenedProject(OpenedProject opened) {
    ChangeBatch batch(*this);
    // Edits made to the previous project while this one was read are written to it first.
    flushPendingSave();
    write(openingProjectURL_, std::nullopt, &AppState::openingProjectURLChanged);
    if (opened.vanished) {
        setLastErrorMessage(AppL10n::text("The recording was moved or deleted outside Clipvane."));
        reloadProjects();
        return;
    }

    // The open project asked to open again and edited while it was read: the edits stay, with
    // the length read, and the motion is baked afresh from them.
    const bool editedMeanwhile = activeProject_ &&
                                 activeProject_->bundleURL == opened.summary.bundleURL &&
                                 activeProject_->project != opened.requested.project;
    if (editedMeanwhile) {
        ClipvaneProject edited = activeProject_->project;
        edited.recording.durationSeconds = opened.summary.project.recording.durationSeconds;
        if (edited.cameraSegments.empty()) {
            edited.cameraSegments = opened.summary.project.cameraSegments;
        } else {
            opened.planned = false;
        }
        opened.summary.project = std::move(edited);
        // What the read prepared is of the project as it was asked for.
        opened.listed.reset();
        opened.toSave.reset();
        opened.captions.reset();
    }
    std::shared_ptr<const std::vector<CaptionSegment>> captions = std::move(opened.captions);
    if (!captions) {
        captions =
            std::make_shared<const std::vector<CaptionSegment>>(opened.summary.project.captions);
    }
    activeCaptions_ = std::move(captions);
    // The read summary becomes the open project as it is, without a copy.
    write(activeProject_, std::optional<SavedProjectSummary>(std::move(opened.summary)),
          &AppState::activeProjectChanged);
    const SavedProjectSummary& summary = *activeProject_;
    write(selectedCameraSegmentID_, std::nullopt, &AppState::selectedCameraSegmentIDChanged);
    ++eventTrackRevision_;
    notify(&AppState::eventTrackRevisionChanged);
    write(activeVideoErrorMessage_, std::move(opened.videoError),
          &AppState::activeVideoErrorMessageChanged);
    // Said once, on opening: the preview and the export then read the part that plays without
    // saying it again.
    if (opened.movieNotice) {
        movieNotice_ = opened.movieNotice;
        setLastErrorMessage(std::move(opened.movieNotice));
    } else {
        dropMovieNotice();
    }
    write(activeEventTrack_, std::optional<RecordedEventTrack>(std::move(opened.track)),
          &AppState::activeEventTrackChanged);
    write(activeClickMarkerTimes_, std::move(opened.clickTimes),
          &AppState::activeClickMarkerTimesChanged);
    write(activeShortcutMarkerTimes_, std::move(opened.shortcutTimes),
          &AppState::activeShortcutMarkerTimesChanged);
    // The library shows what the editor shows (a length bounded by the movie, planned zooms).
    const auto entry = std::find_if(savedProjects_.begin(), savedProjects_.end(),
                                    [&summary](const SavedProjectSummary& item) {
                                        return item.bundleURL == summary.bundleURL;
                                    });
    if (entry != savedProjects_.end()) {
        if (opened.listed && *entry == opened.requested) {
            // Replacing an element in place always notifies.
            *entry = std::move(*opened.listed);
            notify(&AppState::savedProjectsChanged);
        } else if (*entry != summary) {
            replaceSavedProjectEntry(summary);
        }
    }
    if (opened.planned) {
        if (opened.toSave) {
            saveProject(std::move(opened.toSave));
        } else {
            saveProject(summary);
        }
    }

    if (editedMeanwhile) {
        rebuildDerivedState();
        return;
    }
    // The baked motion of the read matches the installed project; only the revision is new.
    opened.inputs.eventTrackRevision = eventTrackRevision_;
    write(lastMotionInputs_, std::optional<MotionInputs>(std::move(opened.inputs)),
          &AppState::lastMotionInputsChanged);
    write(activeMotionEvaluator_, std::move(opened.evaluator),
          &AppState::activeMotionEvaluatorChanged, Notify::always);
    write(activeTimeMap_, std::optional<TimelineTimeMap>(std::move(opened.timeMap)),
          &AppState::activeTimeMapChanged);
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
    if (activeProject_) {
        saveProject(*activeProject_);
    }
}

void AppState::saveProject(const SavedProjectSummary& summary) {
    saveProject(std::make_shared<const SavedProjectSummary>(summary));
}

void AppState::saveProject(std::shared_ptr<const SavedProjectSummary> summary) {
    const std::uint64_t ticket = saveQueue_->enqueue(summary);
    const std::filesystem::path bundle = summary->bundleURL;
    unwrittenSaves_[bundle] = {ticket, std::move(summary)};
}

void AppState::waitForSaves() {
    saveQueue_->waitUntilIdle();
    applySaveOutcomes();
}

void AppState::applySaveOutcomes() {
    for (const ProjectSaveQueue::Outcome& outcome : saveQueue_->takeOutcomes()) {
        // Passed over by a newer save of the same package, which tells how it went.
        if (!outcome.written && !outcome.error) {
            continue;
        }
        const auto unwritten = unwrittenSaves_.find(outcome.bundleURL);
        const bool newest =
            unwritten != unwrittenSaves_.end() && unwritten->second.ticket == outcome.ticket;
        if (newest) {
            unwrittenSaves_.erase(unwritten);
        }
        const bool isOpen = activeProject_ && activeProject_->bundleURL == outcome.bundleURL;
        if (!outcome.error) {
            if (lastSaveErrorMessage_) {
                if (lastErrorMessage_ == lastSaveErrorMessage_) {
                    setLastErrorMessage(std::nullopt);
                }
                lastSaveErrorMessage_ = std::nullopt;
            }
            emit projectSaveAttempted(true);
            continue;
        }
        if (isOpen && !folderExists(outcome.bundleURL)) {
            emit projectSaveAttempted(false);
            closeVanishedProject();
            continue;
        }
        const QString message = AppL10n::format(
            "Could not save your changes (check free disk space and folder permissions): %@",
            {describeError(outcome.error)});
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
        // The edits are still only in memory: keep them marked, so every later flush retries
        // (no new timer; the message memo keeps the error line from repeating). A newer save of
        // the package already on its way carries them.
        if (isOpen && newest) {
            write(hasUnsavedProjectChanges_, true, &AppState::hasUnsavedProjectChangesChanged);
        }
        emit projectSaveAttempted(false);
    }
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
    ChangeBatch batch(*this);
    const auto isOpen = [this, &summary] {
        return activeProject_ && activeProject_->bundleURL == summary.bundleURL;
    };
    // A package that is still being read to open must not land once it is in the Trash.
    if (openingProjectURL_ == summary.bundleURL) {
        ++openGeneration_;
        write(openingProjectURL_, std::nullopt, &AppState::openingProjectURLChanged);
    }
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
    // A write of it already under way lands before the folder moves, not as a failure after.
    if (unwrittenSaves_.contains(summary.bundleURL)) {
        waitForSaves();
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
    // A project the user asked for meanwhile is still on its way; it opens instead.
    if (!activeProject_ && !savedProjects_.empty() && !isOpeningProject()) {
        openProject(savedProjects_.front());
    }
}

}  // namespace clipvane
