// The recording flow: checks, countdown, session start and stop, and the bar's source label.

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"
#include "Platform/Log/Log.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/MovieSizePlan.hpp"

#include <QSignalBlocker>

#include <cmath>
#include <utility>

namespace clipvane {

namespace {

// The steps of the start flow that may wait for a background run.
enum FlowStep { afterScreenCheck = 0, afterMicrophoneCheck = 1, afterSourceCheck = 2 };

// Whole points toward zero; a non-finite size counts as 0.
long long wholePoints(double value) {
    return std::isfinite(value) ? static_cast<long long>(std::trunc(value)) : 0;
}

}  // namespace

QString screenUnavailableMessage(const PermissionSnapshot& permissions) {
    const QString reason = QString::fromStdString(
        permissions.screenCheck.problemDescription().value_or(std::string()));
    return AppL10n::format("Clipvane cannot capture this screen: %@", {reason});
}

QString windowRecordingUnavailableMessage() {
    // The recording session's own sentence, for the same refusal when a start is tried anyway.
    return QString::fromStdString(ScreenRecorderError::describe(
        ScreenRecorderError::Code::screenCastWindowUnavailable, std::nullopt));
}

void AppState::toggleRecording() {
    QPointer<AppState> self(this);
    switch (recordingPhase_.kind) {
        case RecordingPhase::Kind::idle:
            if (isPreparingRecordingFlow_) {
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self) {
                        self->startRecordingFlow();
                    }
                },
                Qt::QueuedConnection);
            return;
        case RecordingPhase::Kind::countdown:
            cancelCountdown();
            return;
        case RecordingPhase::Kind::starting:
            write(pendingStopAfterStart_, true, &AppState::pendingStopAfterStartChanged);
            return;
        case RecordingPhase::Kind::recording:
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self) {
                        self->stopRecording();
                    }
                },
                Qt::QueuedConnection);
            return;
        case RecordingPhase::Kind::finalizing:
            return;
    }
}

void AppState::startRecordingFlow(std::function<void()> done) {
    if (!recordingPhase_.isIdle() || isPreparingRecordingFlow_) {
        if (done) {
            done();
        }
        return;
    }
    write(isPreparingRecordingFlow_, true, &AppState::isPreparingRecordingFlowChanged);
    write(recordingSizeNotice_, QString(), &AppState::recordingSizeNoticeChanged);
    setLastErrorMessage(std::nullopt);
    // The choices are those of the press: what changes while the checks and the countdown run
    // does not reach this recording.
    const std::uint64_t attempt = ++recordingAttempt_;
    pendingStart_ = PendingStart{.attempt = attempt,
                                 .choices = recorderChoices(),
                                 .countdownOwed = countdownEnabled_,
                                 .done = std::move(done)};
    // A refresh only raises screen recording: when it is on already, the start does not wait
    // for the snapshot (the sound server may take seconds to answer it), and the microphone is
    // judged by the latest snapshot, taken when the Studio or the bar was last shown.
    if (permissions_.screenRecording) {
        refreshPermissions();
        checkScreenForRecording(attempt);
    } else {
        setRecordingCheck(RecordingCheck::screenAccess);
        QPointer<AppState> self(this);
        refreshPermissions([self, attempt] {
            if (self) {
                self->checkScreenForRecording(attempt);
            }
        });
    }
    if (!pendingStart_ || pendingStart_->attempt != attempt) {
        // Everything was known: the start was refused, or began, at once.
        return;
    }
    if (pendingStart_->countdownOwed) {
        // The press shows at once, whatever the X server or the sound server take to answer:
        // the checks that wait on them run beside the countdown, which applies their verdict
        // when it ends.
        const std::function<void()> flowDone = std::exchange(pendingStart_->done, {});
        pendingStart_->countingDown = true;
        runCountdown();
        endRecordingFlow(flowDone);
    }
    // Without a countdown the bar says what the start waits for until the checks answer.
}

bool AppState::isCurrentStart(std::uint64_t attempt) const {
    return pendingStart_ && pendingStart_->attempt == attempt && !pendingStart_->verdict;
}

void AppState::setRecordingCheck(RecordingCheck check) {
    write(recordingCheck_, check, &AppState::recordingCheckChanged);
}

void AppState::checkScreenForRecording(std::uint64_t attempt) {
    // A start cancelled, or overtaken by a newer one, meanwhile checks no further.
    if (!isCurrentStart(attempt)) {
        return;
    }
    if (permissions_.screenRecording) {
        continueRecordingFlow(afterScreenCheck, attempt);
        return;
    }
    setRecordingCheck(RecordingCheck::screenAccess);
    probeScreenRecordingPermission([this, attempt](bool granted) {
        if (!isCurrentStart(attempt)) {
            return;
        }
        if (granted) {
            continueRecordingFlow(afterScreenCheck, attempt);
            return;
        }
        StartVerdict refused;
        refused.refusal = screenUnavailableMessage(permissions_);
        refused.screenAccessRefused = true;
        endRecordingChecks(attempt, std::move(refused));
    });
}

void AppState::continueRecordingFlow(int step, std::uint64_t attempt) {
    if (!isCurrentStart(attempt)) {
        return;
    }
    if (step == afterScreenCheck) {
        if (pendingStart_->choices.captureMicrophone &&
            permissions_.microphone == AuthorizationState::notDetermined) {
            setRecordingCheck(RecordingCheck::microphone);
            runInBackground([] { return PermissionManager::requestMicrophoneAccess(); },
                            [this, attempt](Outcome<bool>) {
                                if (!isCurrentStart(attempt)) {
                                    return;
                                }
                                refreshPermissions([this, attempt] {
                                    continueRecordingFlow(afterMicrophoneCheck, attempt);
                                });
                            });
            return;
        }
        step = afterMicrophoneCheck;
    }
    if (step == afterMicrophoneCheck) {
        if (discoveredSources_.displays.empty()) {
            setRecordingCheck(RecordingCheck::sources);
            refreshSources([this, attempt] { continueRecordingFlow(afterSourceCheck, attempt); });
            return;
        }
        step = afterSourceCheck;
    }

    const std::optional<CaptureSourceSelection> source = resolveCaptureSelection();
    StartVerdict verdict;
    if (source) {
        // The configuration is fixed now: choices changed during the countdown do not reach it.
        verdict.configuration = recordingConfiguration(*source, pendingStart_->choices);
    } else if (sourceMode_ == SourcePickerMode::window && !canRecordWindow()) {
        verdict.refusal = windowRecordingUnavailableMessage();
    } else {
        verdict.refusal =
            AppL10n::text("Choose what to record first: a screen, a window or a region.");
    }
    endRecordingChecks(attempt, std::move(verdict));
}

void AppState::endRecordingChecks(std::uint64_t attempt, StartVerdict verdict) {
    if (!isCurrentStart(attempt)) {
        return;
    }
    setRecordingCheck(RecordingCheck::none);
    const bool passed = verdict.configuration.has_value();
    if (passed && (pendingStart_->countingDown || pendingStart_->countdownOwed)) {
        planRecordingSize(attempt, *verdict.configuration);
    }
    pendingStart_->verdict = std::move(verdict);
    // A running countdown applies the verdict when it ends; a start that passed at once counts
    // down first. A refusal found at once is shown at once.
    if (pendingStart_->countingDown || (pendingStart_->countdownOwed && passed)) {
        // The seconds of the countdown open and warm the encoder, which the first frames after
        // it would otherwise wait for.
        if (passed) {
            recorderSession_->prepareRecording(*pendingStart_->verdict->configuration);
        }
        return;
    }
    applyStartVerdict();
}

void AppState::applyStartVerdict() {
    PendingStart start = std::move(*pendingStart_);
    pendingStart_.reset();
    setRecordingCheck(RecordingCheck::none);
    StartVerdict& verdict = *start.verdict;
    if (!verdict.configuration) {
        if (verdict.screenAccessRefused) {
            // Noticed again when the app next becomes active.
            setDidOpenScreenRecordingSettings(true);
            PermissionManager::requestScreenCaptureAccess();
        }
        if (recordingPhase_.isCountdown()) {
            write(recordingPhase_, RecordingPhase::idle(), &AppState::recordingPhaseChanged);
        }
        setLastErrorMessage(verdict.refusal);
        endRecordingFlow(start.done);
        return;
    }
    startRecordingSession(std::move(*verdict.configuration),
                          [this, done = std::move(start.done)] { endRecordingFlow(done); });
}

void AppState::endRecordingFlow(const std::function<void()>& done) {
    write(isPreparingRecordingFlow_, false, &AppState::isPreparingRecordingFlowChanged);
    if (done) {
        done();
    }
}

AppState::RecorderChoices AppState::recorderChoices() const {
    return RecorderChoices{.targetFPS = targetFPS_,
                           .captureSystemAudio = captureSystemAudio_,
                           .captureMicrophone = captureMicrophone_,
                           .microphoneID = selectedMicrophoneID_,
                           .recordPlainTyping = recordPlainTyping_,
                           .canvasPreset = selectedCanvasPreset_};
}

RecordingConfiguration AppState::recordingConfiguration(
    const CaptureSourceSelection& source) const {
    return recordingConfiguration(source, recorderChoices());
}

RecordingConfiguration AppState::recordingConfiguration(const CaptureSourceSelection& source,
                                                        const RecorderChoices& choices) const {
    RecordingConfiguration configuration{source};
    configuration.targetFPS = choices.targetFPS;
    configuration.captureSystemAudio = choices.captureSystemAudio;
    configuration.captureMicrophone =
        choices.captureMicrophone && permissions_.microphone == AuthorizationState::authorized;
    configuration.microphoneDeviceID = choices.microphoneID;
    configuration.recordPlainTyping = choices.recordPlainTyping;
    configuration.canvasPreset = choices.canvasPreset;
    // Nothing chooses a guide before recording: the configuration always carries none.
    configuration.safeAreaPreset = SafeAreaOverlayPreset::none;
    configuration.projectTitle = std::nullopt;
    return configuration;
}

void AppState::runCountdown() {
    if (countdownTask_) {
        countdownTask_->cancel();
    }
    auto task = std::make_shared<AppTask>();
    countdownTask_ = task;
    countdownTick(task, 3);
}

void AppState::countdownTick(const AppTaskHandle& task, int secondsLeft) {
    if (secondsLeft <= 0) {
        countdownEnded();
        return;
    }
    write(recordingPhase_, RecordingPhase::countdown(secondsLeft),
          &AppState::recordingPhaseChanged);
    QPointer<AppState> self(this);
    std::weak_ptr<AppTask> weakTask = task;
    QTimer& timer = task->timer();
    // One connection per tick: the previous one has already fired and is dropped here.
    timer.disconnect();
    connect(&timer, &QTimer::timeout, &timer, [self, weakTask, secondsLeft] {
        const AppTaskHandle running = weakTask.lock();
        if (!self || !running || running->isCancelled()) {
            return;
        }
        self->countdownTick(running, secondsLeft - 1);
    });
    timer.start(std::chrono::seconds(1));
}

void AppState::countdownEnded() {
    if (!pendingStart_ || !pendingStart_->countingDown) {
        return;
    }
    pendingStart_->countingDown = false;
    pendingStart_->countdownOwed = false;
    if (pendingStart_->verdict) {
        applyStartVerdict();
        return;
    }
    // The checks still wait for an answer: the bar says for what instead of a stale "1", and
    // their verdict is applied as soon as it comes.
    write(isPreparingRecordingFlow_, true, &AppState::isPreparingRecordingFlowChanged);
    write(recordingPhase_, RecordingPhase::idle(), &AppState::recordingPhaseChanged);
}

void AppState::cancelCountdown() {
    if (countdownTask_) {
        countdownTask_->cancel();
        countdownTask_ = nullptr;
    }
    // The checks running for this start answer into nothing from now on.
    std::optional<PendingStart> abandoned = std::exchange(pendingStart_, std::nullopt);
    if (abandoned) {
        setRecordingCheck(RecordingCheck::none);
        recorderSession_->discardPreparedRecording();
    }
    if (recordingPhase_.isCountdown()) {
        write(recordingPhase_, RecordingPhase::idle(), &AppState::recordingPhaseChanged);
    }
    if (abandoned) {
        endRecordingFlow(abandoned->done);
    }
}

void AppState::startRecordingSession(RecordingConfiguration configuration,
                                     std::function<void()> done) {
    if (!recordingPhase_.isIdle() && !recordingPhase_.isCountdown()) {
        if (done) {
            done();
        }
        return;
    }
    write(pendingStopAfterStart_, false, &AppState::pendingStopAfterStartChanged);
    write(liveMetrics_, RecordingLiveMetrics{}, &AppState::liveMetricsChanged);
    // Set before the phase is announced: the windows that must leave the screen go now.
    recordingSourceKind_ = configuration.source.kind();
    write(recordingPhase_, RecordingPhase::starting(), &AppState::recordingPhaseChanged);

    // Every callback carries the generation of its recording, so a late call of an earlier
    // recording (a metrics tick after the stop) is dropped on the main thread.
    const std::uint64_t generation = ++sessionGeneration_;
    QPointer<AppState> self(this);
    auto onMetrics = [self, generation](const RecordingLiveMetrics& metrics) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, metrics] {
                if (self) {
                    self->handleMetrics(generation, metrics);
                }
            },
            Qt::QueuedConnection);
    };
    auto onWarning = [self, generation](const std::string& text) {
        const QString message = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, message] {
                if (self) {
                    self->handleWarning(generation, message);
                }
            },
            Qt::QueuedConnection);
    };
    auto onStreamError = [self, generation](std::exception_ptr error) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, error] {
                if (self) {
                    self->handleStreamError(generation, error);
                }
            },
            Qt::QueuedConnection);
    };

    ScreenRecorderSessionProtocol* session = recorderSession_.get();
    runInBackground(
        [session, configuration, onMetrics, onWarning, onStreamError] {
            session->start(configuration, onMetrics, onWarning, onStreamError);
        },
        [this, done = std::move(done)](Outcome<std::monostate> outcome) {
            if (outcome.error) {
                write(pendingStopAfterStart_, false, &AppState::pendingStopAfterStartChanged);
                write(recordingPhase_, RecordingPhase::idle(), &AppState::recordingPhaseChanged);
                setLastErrorMessage(describeError(outcome.error));
                if (done) {
                    done();
                }
                return;
            }
            PermissionSnapshot next = permissions_;
            next.screenRecording = true;
            write(permissions_, next, &AppState::permissionsChanged);
            write(recordingPhase_, RecordingPhase::recording(), &AppState::recordingPhaseChanged);
            if (pendingStopAfterStart_) {
                write(pendingStopAfterStart_, false, &AppState::pendingStopAfterStartChanged);
                stopRecording(done);
                return;
            }
            if (done) {
                done();
            }
        });
}

bool AppState::ownWindowsOffScreen() const {
    using Kind = RecordingPhase::Kind;
    const Kind phase = recordingPhase_.kind;
    if (phase != Kind::starting && phase != Kind::recording && phase != Kind::finalizing) {
        return false;
    }
    return permissions_.isWaylandSession && recordingSourceKind_ &&
           *recordingSourceKind_ != CaptureSourceSelection::Kind::window;
}

void AppState::handleMetrics(std::uint64_t generation, const RecordingLiveMetrics& metrics) {
    if (generation != sessionGeneration_ ||
        (recordingPhase_.kind != RecordingPhase::Kind::starting &&
         recordingPhase_.kind != RecordingPhase::Kind::recording)) {
        return;
    }
    write(liveMetrics_, metrics, &AppState::liveMetricsChanged);
    if (metrics.isInputTapActive && !permissions_.accessibility) {
        PermissionSnapshot next = permissions_;
        next.accessibility = true;
        write(permissions_, next, &AppState::permissionsChanged);
    }
}

void AppState::handleWarning(std::uint64_t generation, const QString& text) {
    if (generation != sessionGeneration_) {
        return;
    }
    setLastErrorMessage(text);
}

void AppState::handleStreamError(std::uint64_t generation, const std::exception_ptr& error) {
    if (generation != sessionGeneration_) {
        return;
    }
    setLastErrorMessage(
        AppL10n::format("The recording stopped unexpectedly: %@", {describeError(error)}));
    if (recordingPhase_.kind == RecordingPhase::Kind::recording) {
        stopRecording();
    } else if (recordingPhase_.kind == RecordingPhase::Kind::starting) {
        write(pendingStopAfterStart_, true, &AppState::pendingStopAfterStartChanged);
    }
}

void AppState::stopRecording(std::function<void()> done) {
    if (recordingPhase_.kind != RecordingPhase::Kind::recording) {
        if (done) {
            done();
        }
        return;
    }
    write(recordingPhase_, RecordingPhase::finalizing(), &AppState::recordingPhaseChanged);
    // From here on the recording's late callbacks are stale.
    ++sessionGeneration_;
    ScreenRecorderSessionProtocol* session = recorderSession_.get();
    runInBackground([session] { return session->stop(); },
                    [this, done = std::move(done)](Outcome<SavedProjectSummary> outcome) {
                        write(recordingPhase_, RecordingPhase::idle(),
                              &AppState::recordingPhaseChanged);
                        write(liveMetrics_, RecordingLiveMetrics{}, &AppState::liveMetricsChanged);
                        reloadProjects();
                        if (outcome.value) {
                            // The flow ends once the new recording is open in the Studio.
                            openProject(*outcome.value, std::move(done));
                            if (onRequestOpenStudioWindow_) {
                                onRequestOpenStudioWindow_();
                            }
                            return;
                        }
                        setLastErrorMessage(describeError(outcome.error));
                        if (done) {
                            done();
                        }
                    });
}

void AppState::finishInPlace(std::chrono::milliseconds longestWait) {
    const QSignalBlocker quiet(this);
    if (exportTask_) {
        exportTask_->cancel();
    }
    // A start or a stop under way and the export end first; what they would report goes
    // through the event loop, which runs no more.
    workers_.waitForDone(static_cast<int>(longestWait.count()));
    if (recorderSession_->isRecording()) {
        try {
            recorderSession_->stop();
        } catch (...) {
            qCWarning(platform::logCategory("AppState"))
                << "the recording could not be saved:" << describeError(std::current_exception());
        }
    }
    // The last edits are written before the program ends, on the save queue's thread.
    flushPendingSave();
    waitForSaves();
}

std::optional<CaptureSourceSelection> AppState::resolveCaptureSelection() const {
    const auto& displays = discoveredSources_.displays;
    const auto chosenDisplay =
        [&displays](const std::optional<std::uint32_t>& id) -> std::optional<CaptureDisplay> {
        if (id) {
            for (const CaptureDisplay& display : displays) {
                if (display.id == *id) {
                    return display;
                }
            }
        }
        if (displays.empty()) {
            return std::nullopt;
        }
        return displays.front();
    };
    switch (sourceMode_) {
        case SourcePickerMode::display:
            if (const auto display = chosenDisplay(selectedDisplayID_)) {
                return CaptureSourceSelection::display(*display);
            }
            return std::nullopt;
        case SourcePickerMode::window: {
            if (!listsWindows()) {
                // The desktop's dialog picks the window when the recording starts; the
                // selection only says that a window is wanted.
                if (!canRecordWindow()) {
                    return std::nullopt;
                }
                CaptureWindow chosenOnDesktop;
                chosenOnDesktop.appName = title(SourcePickerMode::window).toStdString();
                return CaptureSourceSelection::window(chosenOnDesktop);
            }
            const auto& windows = discoveredSources_.windows;
            if (selectedWindowID_) {
                for (const CaptureWindow& window : windows) {
                    if (window.id == *selectedWindowID_) {
                        return CaptureSourceSelection::window(window);
                    }
                }
            }
            if (windows.empty()) {
                return std::nullopt;
            }
            return CaptureSourceSelection::window(windows.front());
        }
        case SourcePickerMode::region:
            if (!selectedRegionRect_) {
                return std::nullopt;
            }
            if (const auto display = chosenDisplay(selectedRegionDisplayID_)) {
                return CaptureSourceSelection::region(*display, *selectedRegionRect_);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

void AppState::planRecordingSize(std::uint64_t attempt,
                                 const RecordingConfiguration& configuration) {
    write(recordingSizeNotice_, QString(), &AppState::recordingSizeNoticeChanged);
    // A portal's stream tells its size only once the desktop has granted it, at the start.
    if (permissions_.isWaylandSession) return;
    const CaptureSourceSelection* source = &configuration.source;
    ScreenRect rect;
    double scale = 1.0;
    if (const auto* display = source->asDisplay()) {
        rect = display->display.frame;
        scale = display->display.scaleFactor;
    } else if (const auto* window = source->asWindow()) {
        rect = window->window.frame;
        scale = window->window.scaleFactor;
    } else if (const auto* region = source->asRegion()) {
        rect = region->globalRect;
        scale = region->display.scaleFactor;
    }
    // The capture's own size, as the recording will compute it.
    const PixelSize full =
        CaptureGeometryHelper::outputPixelSize(rect.width, rect.height, scale, 3840, 2160);
    const auto framesPerSecond = static_cast<int>(configuration.targetFPS);
    if (full.height <= std::end(movieStepLines)[-1]) return;

    QPointer<AppState> self(this);
    const auto apply = [self, attempt, framesPerSecond](const MovieSizePlan& plan) {
        if (!self || !self->pendingStart_ || self->pendingStart_->attempt != attempt ||
            !plan.scaledFrom) {
            return;
        }
        self->write(self->recordingSizeNotice_,
                    movieSizeNotice(plan.movieSize, *plan.scaledFrom, framesPerSecond),
                    &AppState::recordingSizeNoticeChanged);
    };
    if (const auto kept = keptMovieSizePlan(
            full, framesPerSecond, EncoderPaceStore(EncoderPaceStore::defaultLocation()))) {
        apply(*kept);
        return;
    }
    // Measured while the countdown runs; the start finds the pace kept.
    runInBackground(
        [full, framesPerSecond] {
            EncoderPaceStore store(EncoderPaceStore::defaultLocation());
            return planMovieSize(full, framesPerSecond, store);
        },
        [apply](Outcome<MovieSizePlan> outcome) {
            if (outcome.value) apply(*outcome.value);
        });
}

QString AppState::movieSizeNotice(PixelSize recorded, PixelSize full, double framesPerSecond) {
    // No break inside a size: "3840 ×" at the end of a line and "2160" on the next read badly.
    const auto size = [](PixelSize value) {
        return QStringLiteral("%1\u00A0×\u00A0%2").arg(value.width).arg(value.height);
    };
    return AppL10n::format(
        "Recorded at %@: this computer cannot encode %@ at %lld frames a second fast enough.",
        {size(recorded), size(full), qlonglong(std::llround(framesPerSecond))});
}

QString AppState::movieSizeNotice(const RecordingMetadata& recording) {
    if (!recording.fullVideoSize || *recording.fullVideoSize == recording.videoSize) return {};
    return movieSizeNotice(recording.videoSize, *recording.fullVideoSize, recording.nominalFPS);
}

QString AppState::hudSourceSummary() const {
    switch (sourceMode_) {
        case SourcePickerMode::display:
            if (permissions_.isWaylandSession) {
                // XWayland's names for the monitors ("XWAYLAND0") say nothing, and the desktop's
                // own dialog picks among several.
                return discoveredSources_.displays.size() > 1
                           ? AppL10n::text("Screen chosen on the desktop")
                           : AppL10n::text("Main display");
            }
            if (selectedDisplayID_) {
                for (const CaptureDisplay& display : discoveredSources_.displays) {
                    if (display.id == *selectedDisplayID_) {
                        return QString::fromStdString(display.name);
                    }
                }
            }
            return AppL10n::text("Main display");
        case SourcePickerMode::window:
            if (!listsWindows()) {
                return AppL10n::text("Window chosen on the desktop");
            }
            if (selectedWindowID_) {
                for (const CaptureWindow& window : discoveredSources_.windows) {
                    if (window.id == *selectedWindowID_) {
                        return QString::fromStdString(window.displayTitle());
                    }
                }
            }
            return AppL10n::text("Choose a window");
        case SourcePickerMode::region: {
            if (!selectedRegionRect_) {
                return AppL10n::text("Click to select a region");
            }
            const QString dimensions = QStringLiteral("%1×%2")
                                           .arg(wholePoints(selectedRegionRect_->width))
                                           .arg(wholePoints(selectedRegionRect_->height));
            return AppL10n::format("%@ region", {dimensions});
        }
    }
    return {};
}

}  // namespace clipvane
