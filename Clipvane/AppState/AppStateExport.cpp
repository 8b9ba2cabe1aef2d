// Export control: the sheet's fields, the running job and its progress.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"
#include "Export/VideoExporter.hpp"

namespace clipvane {

namespace {

ExportJobProgress startingProgress() {
    ExportJobProgress progress;
    progress.phase = ExportPhase::preparing;
    progress.fractionCompleted = 0.01;
    return progress;
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void AppState::presentExportSheet() {
    if (!activeProject_) {
        return;
    }
    write(exportErrorMessage_, std::nullopt, &AppState::exportErrorMessageChanged);
    write(lastExportResult_, std::nullopt, &AppState::lastExportResultChanged);
    write(exportProgress_, ExportJobProgress{}, &AppState::exportProgressChanged);
    setIsExportSheetPresented(true);
}

void AppState::startExport(const std::filesystem::path& outputURL,
                           std::optional<CanvasAspectPreset> canvasOverride) {
    flushPendingSave();
    if (!activeProject_ || isExporting_) {
        return;
    }
    // Copies taken now: edits made while the job runs do not reach it.
    SavedProjectSummary summary = *activeProject_;
    if (canvasOverride) {
        summary.project.canvas = *canvasOverride;
    }
    const RecordedEventTrack track = activeEventTrack_.value_or(RecordedEventTrack{});
    const ExportSettings settings = summary.project.exportSettings;

    write(isExporting_, true, &AppState::isExportingChanged);
    write(exportErrorMessage_, std::nullopt, &AppState::exportErrorMessageChanged);
    write(lastExportResult_, std::nullopt, &AppState::lastExportResultChanged);
    write(exportProgress_, startingProgress(), &AppState::exportProgressChanged);
    if (exportTask_) {
        exportTask_->cancel();
    }
    auto task = std::make_shared<AppTask>();
    exportTask_ = task;

    // Reports carry their job's generation; one that arrives after its job was cancelled or
    // replaced is dropped.
    const std::uint64_t generation = ++exportGeneration_;
    QPointer<AppState> self(this);
    VideoExporter::ProgressHandler progress = [self, generation](const ExportJobProgress& report) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, report] {
                if (self) {
                    self->handleExportProgress(generation, report);
                }
            },
            Qt::QueuedConnection);
    };
    const std::stop_token stop = task->stopToken();
    std::weak_ptr<AppTask> weakTask = task;
    runInBackground(
        [summary, track, outputURL, settings, progress, stop] {
            return VideoExporter::exportProject(summary, track, outputURL, settings, progress,
                                                stop);
        },
        [this, weakTask](Outcome<ExportResult> outcome) {
            const AppTaskHandle finished = weakTask.lock();
            const bool cancelled = (finished && finished->isCancelled()) ||
                                   (outcome.error && isCancellation(outcome.error));
            write(isExporting_, false, &AppState::isExportingChanged);
            if (outcome.value) {
                write(lastExportResult_, outcome.value, &AppState::lastExportResultChanged);
            } else if (cancelled) {
                write(exportProgress_, ExportJobProgress{}, &AppState::exportProgressChanged);
            } else {
                write(exportErrorMessage_, std::optional<QString>(describeError(outcome.error)),
                      &AppState::exportErrorMessageChanged);
            }
        });
}

void AppState::handleExportProgress(std::uint64_t generation, const ExportJobProgress& progress) {
    if (generation != exportGeneration_ || !isExporting_ ||
        (exportTask_ && exportTask_->isCancelled())) {
        return;
    }
    write(exportProgress_, progress, &AppState::exportProgressChanged);
}

}  // namespace clipvane
