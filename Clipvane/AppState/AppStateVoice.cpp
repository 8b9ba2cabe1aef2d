// Pause detection, captions, and the caption list's edits.

#include "AudioIntelligence/LocalSpeechCaptioner.hpp"
#include "AudioIntelligence/SilenceTrimDetector.hpp"
#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"

#include <algorithm>
#include <filesystem>

namespace clipvane {

namespace {

// The voice track of a project: the stored microphone file name, used only as a bare name
// inside the package, and only when the file is there.
std::optional<std::filesystem::path> voiceFile(const SavedProjectSummary& summary) {
    const std::optional<std::filesystem::path> file = summary.micAudioURL();
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) {
        return std::nullopt;
    }
    return file;
}

}  // namespace

void AppState::detectPauses(std::function<void()> done) {
    const auto finished = [&done] {
        if (done) {
            done();
        }
    };
    if (!activeProject_) {
        finished();
        return;
    }
    const std::optional<std::filesystem::path> file = voiceFile(*activeProject_);
    if (!file) {
        setLastErrorMessage(
            AppL10n::text("This recording has no microphone track, so pauses cannot be detected."));
        finished();
        return;
    }
    ++pauseRunsInFlight_;
    write(isAnalyzingSilence_, true, &AppState::isAnalyzingSilenceChanged);
    setLastErrorMessage(std::nullopt);

    const ClipvaneProject& project = activeProject_->project;
    const SilenceTrimDetector::Options options{project.exportSettings.silenceThresholdDB,
                                               project.exportSettings.minimumSilenceDuration, 0.12,
                                               0.28, 0.02};
    const std::optional<RecordedEventTrack> track = activeEventTrack_;
    const double offset = project.recording.micAudioStartOffset;
    const double duration = project.recording.durationSeconds;
    // The result belongs to this project and this run: it is dropped when another project is
    // open by then, or when a newer run has started.
    const std::filesystem::path bundle = activeProject_->bundleURL;
    const std::uint64_t generation = ++pauseGeneration_;
    runInBackground(
        [file = *file, track, options, offset, duration] {
            return SilenceTrimDetector::detectSilences(file, track, options, offset, duration);
        },
        [this, bundle, generation,
         done = std::move(done)](Outcome<std::vector<TrimSegment>> outcome) {
            const bool current = generation == pauseGeneration_ && activeProject_ &&
                                 activeProject_->bundleURL == bundle;
            if (current) {
                if (outcome.value) {
                    const bool none = outcome.value->empty();
                    setTrimSegments(std::move(*outcome.value), true);
                    if (none) {
                        setLastErrorMessage(
                            AppL10n::text("No clear pauses were found. Try raising the silence "
                                          "level or shortening the minimum pause."));
                    }
                } else {
                    setLastErrorMessage(AppL10n::format("Pause detection failed: %@",
                                                        {describeError(outcome.error)}));
                }
            }
            if (--pauseRunsInFlight_ == 0) {
                write(isAnalyzingSilence_, false, &AppState::isAnalyzingSilenceChanged);
            }
            if (done) {
                done();
            }
        });
}

void AppState::transcribeCaptions(std::function<void()> done) {
    const auto finished = [&done] {
        if (done) {
            done();
        }
    };
    if (!activeProject_) {
        finished();
        return;
    }
    const std::optional<std::filesystem::path> file = voiceFile(*activeProject_);
    if (!file) {
        setLastErrorMessage(AppL10n::text(
            "This recording has no microphone track, so captions cannot be written."));
        finished();
        return;
    }
    ++captionRunsInFlight_;
    write(isTranscribingCaptions_, true, &AppState::isTranscribingCaptionsChanged);
    setLastErrorMessage(std::nullopt);

    const ClipvaneProject& project = activeProject_->project;
    const std::string locale = selectedCaptionLocaleID_;
    const double offset = project.recording.micAudioStartOffset;
    const std::filesystem::path bundle = activeProject_->bundleURL;
    const std::uint64_t generation = ++captionGeneration_;
    runInBackground(
        [file = *file, locale, offset] {
            return LocalSpeechCaptioner::transcribe(file, locale, offset,
                                                    CaptionChunker::Options{11, 2.6, 0.42});
        },
        [this, bundle, generation,
         done = std::move(done)](Outcome<std::vector<CaptionSegment>> outcome) {
            const bool current = generation == captionGeneration_ && activeProject_ &&
                                 activeProject_->bundleURL == bundle;
            if (current) {
                if (outcome.value) {
                    const bool none = outcome.value->empty();
                    setCaptions(std::move(*outcome.value), true);
                    if (none) {
                        setLastErrorMessage(AppL10n::text(
                            "No clear speech was recognized. Check that the microphone recorded "
                            "loudly enough and that the right language is selected."));
                    }
                } else {
                    setLastErrorMessage(describeError(outcome.error));
                }
            }
            if (--captionRunsInFlight_ == 0) {
                write(isTranscribingCaptions_, false, &AppState::isTranscribingCaptionsChanged);
            }
            if (done) {
                done();
            }
        });
}

void AppState::updateCaptionText(const QUuid& id, const QString& text) {
    const std::string trimmed = text.trimmed().toStdString();
    updateProject(true, [&id, &trimmed](ClipvaneProject& p) {
        for (CaptionSegment& caption : p.captions) {
            if (caption.id == id) {
                caption.text = trimmed;
                caption.words.clear();
                break;
            }
        }
    });
}

void AppState::deleteCaption(const QUuid& id) {
    updateProject(true, [&id](ClipvaneProject& p) {
        std::erase_if(p.captions,
                      [&id](const CaptionSegment& caption) { return caption.id == id; });
    });
}

}  // namespace clipvane
