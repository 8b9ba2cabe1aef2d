// The recording flow: checks, countdown, session start and stop, and the bar's source label.

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"
#include "Platform/Log/Log.hpp"

#include <QSignalBlocker>

#include <cmath>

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
    setLastErrorMessage(std::nullopt);
    // A refresh only raises screen recording: when it is on already, the start does not wait
    // for the snapshot (the sound server may take seconds to answer it), and the microphone is
    // judged by the latest snapshot, taken when the Studio or the bar was last shown.
    if (permissions_.screenRecording) {
        refreshPermissions();
        checkScreenForRecording(done);
        return;
    }
    QPointer<AppState> self(this);
    refreshPermissions([self, done] {
        if (self) {
            self->checkScreenForRecording(done);
        }
    });
}

void AppState::checkScreenForRecording(const std::function<void()>& done) {
    if (permissions_.screenRecording) {
        continueRecordingFlow(afterScreenCheck, done);
        return;
    }
    probeScreenRecordingPermission([this, done](bool granted) {
        if (granted) {
            continueRecordingFlow(afterScreenCheck, done);
            return;
        }
        // Noticed again when the app next becomes active.
        setDidOpenScreenRecordingSettings(true);
        PermissionManager::requestScreenCaptureAccess();
        setLastErrorMessage(screenUnavailableMessage(permissions_));
        endRecordingFlow(done);
    });
}

void AppState::endRecordingFlow(const std::function<void()>& done) {
    write(isPreparingRecordingFlow_, false, &AppState::isPreparingRecordingFlowChanged);
    if (done) {
        done();
    }
}

void AppState::continueRecordingFlow(int step, const std::function<void()>& done) {
    if (step == afterScreenCheck) {
        if (captureMicrophone_ && permissions_.microphone == AuthorizationState::notDetermined) {
            runInBackground([] { return PermissionManager::requestMicrophoneAccess(); },
                            [this, done](Outcome<bool>) {
                                refreshPermissions([this, done] {
                                    continueRecordingFlow(afterMicrophoneCheck, done);
                                });
                            });
            return;
        }
        step = afterMicrophoneCheck;
    }
    if (step == afterMicrophoneCheck) {
        if (discoveredSources_.displays.empty()) {
            refreshSources([this, done] { continueRecordingFlow(afterSourceCheck, done); });
            return;
        }
        step = afterSourceCheck;
    }

    const std::optional<CaptureSourceSelection> source = resolveCaptureSelection();
    if (!source) {
        setLastErrorMessage(
            sourceMode_ == SourcePickerMode::window && !canRecordWindow()
                ? windowRecordingUnavailableMessage()
                : AppL10n::text("Choose what to record first: a screen, a window or a region."));
        endRecordingFlow(done);
        return;
    }
    // The configuration is fixed now: choices changed during the countdown do not reach it.
    const RecordingConfiguration configuration = recordingConfiguration(*source);
    if (countdownEnabled_) {
        if (countdownTask_) {
            countdownTask_->cancel();
        }
        runCountdown(configuration);
        endRecordingFlow(done);
        return;
    }
    startRecordingSession(configuration, [this, done] { endRecordingFlow(done); });
}

RecordingConfiguration AppState::recordingConfiguration(
    const CaptureSourceSelection& source) const {
    RecordingConfiguration configuration{source};
    configuration.targetFPS = targetFPS_;
    configuration.captureSystemAudio = captureSystemAudio_;
    configuration.captureMicrophone =
        captureMicrophone_ && permissions_.microphone == AuthorizationState::authorized;
    configuration.microphoneDeviceID = selectedMicrophoneID_;
    configuration.recordPlainTyping = recordPlainTyping_;
    configuration.canvasPreset = selectedCanvasPreset_;
    // Nothing chooses a guide before recording: the configuration always carries none.
    configuration.safeAreaPreset = SafeAreaOverlayPreset::none;
    configuration.projectTitle = std::nullopt;
    return configuration;
}

void AppState::runCountdown(const RecordingConfiguration& configuration) {
    auto task = std::make_shared<AppTask>();
    countdownTask_ = task;
    countdownTick(task, 3, configuration);
}

void AppState::countdownTick(const AppTaskHandle& task, int secondsLeft,
                             const RecordingConfiguration& configuration) {
    if (secondsLeft <= 0) {
        startRecordingSession(configuration);
        return;
    }
    write(recordingPhase_, RecordingPhase::countdown(secondsLeft),
          &AppState::recordingPhaseChanged);
    QPointer<AppState> self(this);
    std::weak_ptr<AppTask> weakTask = task;
    QTimer& timer = task->timer();
    // One connection per tick: the previous one has already fired and is dropped here.
    timer.disconnect();
    connect(&timer, &QTimer::timeout, &timer, [self, weakTask, secondsLeft, configuration] {
        const AppTaskHandle running = weakTask.lock();
        if (!self || !running || running->isCancelled()) {
            return;
        }
        self->countdownTick(running, secondsLeft - 1, configuration);
    });
    timer.start(std::chrono::seconds(1));
}

void AppState::cancelCountdown() {
    if (countdownTask_) {
        countdownTask_->cancel();
        countdownTask_ = nullptr;
    }
    if (recordingPhase_.isCountdown()) {
        write(recordingPhase_, RecordingPhase::idle(), &AppState::recordingPhaseChanged);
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
