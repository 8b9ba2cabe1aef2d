// Permissions, capture sources and the picked region.

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"

#include <algorithm>

namespace clipvane {

void AppState::refreshPermissions(std::function<void()> done) {
    if (done) {
        permissionWaiters_.push_back(std::move(done));
    }
    // The snapshot talks to the X server and the sound server, which may take seconds to
    // answer: never on the main thread.
    const std::uint64_t generation = ++permissionGeneration_;
    runInBackground([] { return PermissionManager::snapshot(); },
                    [this, generation](Outcome<PermissionSnapshot> outcome) {
                        // Only the newest snapshot is applied; whoever waited for an older one
                        // is answered with the newest.
                        if (generation != permissionGeneration_) {
                            return;
                        }
                        if (outcome.value) {
                            applyPermissionSnapshot(*outcome.value);
                        }
                        auto waiters = std::move(permissionWaiters_);
                        permissionWaiters_.clear();
                        for (const auto& waiter : waiters) {
                            waiter();
                        }
                    });
}

void AppState::applyPermissionSnapshot(const PermissionSnapshot& snapshot) {
    // Each of the three is written on its own and announced even when unchanged.
    PermissionSnapshot next = permissions_;
    next.accessibility = snapshot.accessibility;
    write(permissions_, next, &AppState::permissionsChanged, Notify::always);
    next.microphone = snapshot.microphone;
    write(permissions_, next, &AppState::permissionsChanged, Notify::always);
    next.speechRecognition = snapshot.speechRecognition;
    write(permissions_, next, &AppState::permissionsChanged, Notify::always);
    // What the checks found and the session they ran in are always the latest.
    next.isWaylandSession = snapshot.isWaylandSession;
    next.screenCheck = snapshot.screenCheck;
    next.inputCheck = snapshot.inputCheck;
    next.microphoneCheck = snapshot.microphoneCheck;
    write(permissions_, next, &AppState::permissionsChanged);
    // A refresh only ever raises screen recording; the probe is what lowers it.
    if (snapshot.screenRecording) {
        next.screenRecording = true;
        write(permissions_, next, &AppState::permissionsChanged, Notify::always);
    }
}

void AppState::probeScreenRecordingPermission(std::function<void(bool)> done) {
    refreshPermissions();
    ++probesInFlight_;
    write(isProbingScreenPermission_, true, &AppState::isProbingScreenPermissionChanged);
    const std::uint64_t generation = ++probeGeneration_;
    runInBackground([] { return PermissionManager::probeScreenCaptureAccess(); },
                    [this, generation, done = std::move(done)](Outcome<bool> outcome) {
                        const bool answer = outcome.value.value_or(false);
                        auto finish = [this, answer, done] {
                            if (--probesInFlight_ == 0) {
                                write(isProbingScreenPermission_, false,
                                      &AppState::isProbingScreenPermissionChanged);
                            }
                            if (done) {
                                done(answer);
                            }
                        };
                        // An older probe that ends after a newer one never overwrites it.
                        if (generation != probeGeneration_) {
                            finish();
                            return;
                        }
                        PermissionSnapshot next = permissions_;
                        next.screenRecording = answer;
                        write(permissions_, next, &AppState::permissionsChanged);
                        if (!answer) {
                            finish();
                            return;
                        }
                        setDidOpenScreenRecordingSettings(false);
                        refreshSources(finish);
                    });
}

void AppState::requestScreenRecordingAccess(std::function<void()> done) {
    setDidOpenScreenRecordingSettings(true);
    PermissionManager::requestScreenCaptureAccess();
    probeScreenRecordingPermission([done = std::move(done)](bool) {
        // No settings program can grant screen capture here: the probe's answer is all there
        // is, and the card says what failed.
        if (done) {
            done();
        }
    });
}

void AppState::handleAppDidBecomeActive() {
    QPointer<AppState> self(this);
    refreshPermissions([self] {
        if (self && self->didOpenScreenRecordingSettings_ && !self->permissions_.screenRecording) {
            self->probeScreenRecordingPermission();
        }
    });
}

void AppState::refreshSources(std::function<void()> done) {
    refreshMicrophones();
    // A refresh only raises screen recording: when it is on already, the discovery need not
    // wait for the sound server's part of the snapshot.
    if (permissions_.screenRecording) {
        refreshPermissions();
        discoverSources(std::move(done));
        return;
    }
    QPointer<AppState> self(this);
    refreshPermissions([self, done = std::move(done)]() mutable {
        if (self) {
            self->discoverSources(std::move(done));
        }
    });
}

void AppState::discoverSources(std::function<void()> done) {
    if (!permissions_.screenRecording) {
        if (done) {
            done();
        }
        return;
    }
    ++discoveriesInFlight_;
    write(isRefreshingSources_, true, &AppState::isRefreshingSourcesChanged);
    const std::uint64_t generation = ++discoveryGeneration_;
    // The app's own windows are never offered: the discovery names them by this program.
    std::optional<std::string> ownIdentifier;
    if (!QCoreApplication::applicationName().isEmpty()) {
        ownIdentifier = QCoreApplication::applicationName().toStdString();
    }
    runInBackground(
        [ownIdentifier] { return CaptureSourceDiscovery::discover(ownIdentifier); },
        [this, generation, done = std::move(done)](Outcome<DiscoveredCaptureSources> outcome) {
            // Only the newest discovery writes the lists or its error.
            if (generation == discoveryGeneration_) {
                if (outcome.value) {
                    applyDiscovery(*outcome.value);
                } else {
                    setLastErrorMessage(
                        AppL10n::format("Could not load the list of screens and windows: %@",
                                        {describeError(outcome.error)}));
                }
            }
            if (--discoveriesInFlight_ == 0) {
                write(isRefreshingSources_, false, &AppState::isRefreshingSourcesChanged);
            }
            if (done) {
                done();
            }
        });
}

void AppState::applyDiscovery(const DiscoveredCaptureSources& sources) {
    write(discoveredSources_, sources, &AppState::discoveredSourcesChanged);

    const auto& displays = sources.displays;
    const bool displayKept =
        selectedDisplayID_ &&
        std::any_of(displays.begin(), displays.end(),
                    [this](const CaptureDisplay& d) { return d.id == *selectedDisplayID_; });
    if (!displayKept) {
        std::optional<std::uint32_t> chosen;
        const auto main = std::find_if(displays.begin(), displays.end(),
                                       [](const CaptureDisplay& d) { return d.isMain; });
        if (main != displays.end()) {
            chosen = main->id;
        } else if (!displays.empty()) {
            chosen = displays.front().id;
        }
        setSelectedDisplayID(chosen);
    }

    const auto& windows = sources.windows;
    const bool windowKept = selectedWindowID_ && std::any_of(windows.begin(), windows.end(),
                                                             [this](const CaptureWindow& w) {
                                                                 return w.id == *selectedWindowID_;
                                                             });
    if (!windowKept) {
        setSelectedWindowID(windows.empty() ? std::nullopt
                                            : std::optional<std::uint32_t>(windows.front().id));
    }

    const auto& microphones = sources.microphones;
    const bool microphoneKept =
        selectedMicrophoneID_ &&
        std::any_of(microphones.begin(), microphones.end(),
                    [this](const MicrophoneDevice& m) { return m.id == *selectedMicrophoneID_; });
    if (!microphoneKept) {
        std::optional<std::string> chosen;
        const auto fallback = std::find_if(microphones.begin(), microphones.end(),
                                           [](const MicrophoneDevice& m) { return m.isDefault; });
        if (fallback != microphones.end()) {
            chosen = fallback->id;
        } else if (!microphones.empty()) {
            chosen = microphones.front().id;
        }
        setSelectedMicrophoneID(chosen);
    }
}

void AppState::refreshMicrophones(std::function<void()> done) {
    const std::uint64_t generation = ++microphoneGeneration_;
    runInBackground(
        [] { return CaptureSourceDiscovery::discoverMicrophones(); },
        [this, generation, done = std::move(done)](Outcome<std::vector<MicrophoneDevice>> outcome) {
            if (generation == microphoneGeneration_ && outcome.value) {
                applyMicrophones(std::move(*outcome.value));
            }
            if (done) {
                done();
            }
        });
}

void AppState::applyMicrophones(std::vector<MicrophoneDevice> microphones) {
    DiscoveredCaptureSources next = discoveredSources_;
    next.microphones = std::move(microphones);
    write(discoveredSources_, std::move(next), &AppState::discoveredSourcesChanged, Notify::always);
    // A chosen microphone stays chosen even when it vanished; the next discovery checks it.
    if (selectedMicrophoneID_) {
        return;
    }
    const auto& list = discoveredSources_.microphones;
    const auto fallback = std::find_if(list.begin(), list.end(),
                                       [](const MicrophoneDevice& m) { return m.isDefault; });
    if (fallback != list.end()) {
        setSelectedMicrophoneID(fallback->id);
    } else if (!list.empty()) {
        setSelectedMicrophoneID(list.front().id);
    }
}

void AppState::applyPickedRegion(std::optional<PickedRegion> region) {
    if (!region) {
        return;
    }
    setSourceMode(SourcePickerMode::region);
    setSelectedRegionDisplayID(region->displayID);
    setSelectedRegionRect(region->rect);
}

}  // namespace clipvane
