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

// Silence next to speech that a cut leaves in, so a word never starts or ends clipped.
constexpr double speechBreathPadding = 0.12;
// Around each click and shortcut nothing is cut: the moment the video shows stays whole.
constexpr double interactionProtectionPadding = 0.28;
// One loudness window of the voice track.
constexpr double analysisWindowSeconds = 0.02;

// Captions that fit a phone screen: at most 11 visual units wide, 2.6 s long, and split where
// the speaker pauses for 0.42 s.
constexpr CaptionChunker::Options captionChunking{
    .maxVisualUnitsPerCaption = 11, .maxSegmentDuration = 2.6, .pauseSplitThreshold = 0.42};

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

// What tells the two voice analyses apart: their texts, and the busy flag, run count and
// generation each keeps, so that one never clears or drops the other's.
struct AppState::VoiceRun {
    QString missingTrack;
    QString nothingFound;
    std::function<QString(const QString& reason)> failed;
    bool AppState::*busy;
    void (AppState::*busyChanged)();
    int AppState::*runsInFlight;
    std::uint64_t AppState::*generation;
};

template <class Work, class Apply>
void AppState::runVoiceAnalysis(const VoiceRun& run, Work work, Apply apply,
                                std::function<void()> done) {
    const std::optional<std::filesystem::path> file =
        activeProject_ ? voiceFile(*activeProject_) : std::nullopt;
    if (!file) {
        if (activeProject_) setLastErrorMessage(run.missingTrack);
        if (done) done();
        return;
    }
    ++(this->*run.runsInFlight);
    write(this->*run.busy, true, run.busyChanged);
    setLastErrorMessage(std::nullopt);

    // The result belongs to this project and this run: it is dropped when another project is
    // open by then or on its way to open (the user has left this one), or when a newer run has
    // started.
    const std::filesystem::path bundle = activeProject_->bundleURL;
    const std::uint64_t generation = ++(this->*run.generation);
    using Result = std::invoke_result_t<Work&, const std::filesystem::path&>;
    runInBackground([work = std::move(work), file = *file] { return work(file); },
                    [this, run, bundle, generation, apply = std::move(apply),
                     done = std::move(done)](Outcome<Result> outcome) {
                        const bool current = generation == this->*run.generation &&
                                             activeProject_ &&
                                             activeProject_->bundleURL == bundle &&
                                             (!openingProjectURL_ || *openingProjectURL_ == bundle);
                        if (current) {
                            if (outcome.value) {
                                const bool none = outcome.value->empty();
                                apply(std::move(*outcome.value));
                                if (none) setLastErrorMessage(run.nothingFound);
                            } else {
                                setLastErrorMessage(run.failed(describeError(outcome.error)));
                            }
                        }
                        if (--(this->*run.runsInFlight) == 0)
                            write(this->*run.busy, false, run.busyChanged);
                        if (done) done();
                    });
}

void AppState::detectPauses(std::function<void()> done) {
    const VoiceRun run{
        AppL10n::text("This recording has no microphone track, so pauses cannot be detected."),
        AppL10n::text("No clear pauses were found. Try raising the silence level or shortening "
                      "the minimum pause."),
        [](const QString& reason) {
            return AppL10n::format("Pause detection failed: %@", {reason});
        },
        &AppState::isAnalyzingSilence_,
        &AppState::isAnalyzingSilenceChanged,
        &AppState::pauseRunsInFlight_,
        &AppState::pauseGeneration_};
    std::optional<SilenceTrimDetector::Options> options;
    std::optional<RecordedEventTrack> track;
    double offset = 0;
    double duration = 0;
    if (activeProject_) {
        const ClipvaneProject& project = activeProject_->project;
        options = SilenceTrimDetector::Options{
            .silenceThresholdDB = project.exportSettings.silenceThresholdDB,
            .minimumSilenceDuration = project.exportSettings.minimumSilenceDuration,
            .speechBreathPadding = speechBreathPadding,
            .interactionProtectionPadding = interactionProtectionPadding,
            .analysisWindowSeconds = analysisWindowSeconds};
        track = activeEventTrack_;
        offset = project.recording.micAudioStartOffset;
        duration = project.recording.durationSeconds;
    }
    runVoiceAnalysis(
        run,
        [options, track, offset, duration](const std::filesystem::path& file) {
            return SilenceTrimDetector::detectSilences(file, track, *options, offset, duration);
        },
        [this](std::vector<TrimSegment> cuts) { setTrimSegments(std::move(cuts), true); },
        std::move(done));
}

void AppState::transcribeCaptions(std::function<void()> done) {
    const VoiceRun run{
        AppL10n::text("This recording has no microphone track, so captions cannot be written."),
        AppL10n::text("No clear speech was recognized. Check that the microphone recorded loudly "
                      "enough and that the right language is selected."),
        [](const QString& reason) { return reason; },
        &AppState::isTranscribingCaptions_,
        &AppState::isTranscribingCaptionsChanged,
        &AppState::captionRunsInFlight_,
        &AppState::captionGeneration_};
    const std::string locale = selectedCaptionLocaleID_;
    const double offset =
        activeProject_ ? activeProject_->project.recording.micAudioStartOffset : 0;
    runVoiceAnalysis(
        run,
        [locale, offset](const std::filesystem::path& file) {
            return LocalSpeechCaptioner::transcribe(file, locale, offset, captionChunking);
        },
        [this](std::vector<CaptionSegment> captions) { setCaptions(std::move(captions), true); },
        std::move(done));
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
