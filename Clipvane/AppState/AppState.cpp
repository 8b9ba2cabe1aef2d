#include "Clipvane/AppState/AppState.hpp"

#include "AudioIntelligence/CaptionLanguage.hpp"
#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"
#include "Platform/Error.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaMethod>

#include <filesystem>
#include <system_error>

namespace clipvane {

QString title(SourcePickerMode mode) {
    switch (mode) {
        case SourcePickerMode::display:
            return AppL10n::text("Screen");
        case SourcePickerMode::window:
            return AppL10n::text("Window");
        case SourcePickerMode::region:
            return AppL10n::text("Region");
    }
    return {};
}

QString describeError(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    try {
        std::rethrow_exception(error);
    } catch (const platform::Error& e) {
        return text(e.description());
    } catch (const std::filesystem::filesystem_error& e) {
        // The system's sentence and the file it is about, without the library's prefix.
        QString message = text(e.code().message());
        if (!e.path1().empty()) {
            message += QStringLiteral(": ") + QString::fromStdString(e.path1().string());
        }
        return message;
    } catch (const std::system_error& e) {
        return text(e.code().message());
    } catch (const std::exception& e) {
        return text(e.what());
    } catch (...) {
        return AppL10n::text("An unknown error occurred.");
    }
}

namespace {

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    for (const QString& language : QLocale::system().uiLanguages()) {
        languages.push_back(language.toStdString());
    }
    return languages;
}

}  // namespace

AppState::AppState(ProjectStore projectStore,
                   std::unique_ptr<ScreenRecorderSessionProtocol> recorderSession,
                   std::unique_ptr<RegionSelecting> regionSelector, QObject* parent)
    : QObject(parent),
      projectStore_(std::move(projectStore)),
      recorderSession_(std::move(recorderSession)),
      regionSelector_(std::move(regionSelector)) {
    // Most background runs wait on a device, a file or the encoder rather than on the CPU, so
    // a slow one (an export) must not hold up a discovery behind it.
    workers_.setMaxThreadCount(8);
    saveQueue_ = std::make_unique<ProjectSaveQueue>(projectStore_, [this] {
        // Posted to this object: dropped if it is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { applySaveOutcomes(); }, Qt::QueuedConnection);
    });

    // The first four steps store without notifying: nobody observes the object yet. The sound
    // server may take seconds to answer, so the microphone's part comes from a worker.
    permissions_ = PermissionManager::displaySnapshot();
    refreshPermissions();
    selectedCaptionLocaleID_ =
        CaptionLanguage::installedDefaultLocaleIdentifier(preferredLanguages());
    if (!regionSelector_) {
        regionSelector_ = std::make_unique<RegionSelectionController>();
    }
    if (!recorderSession_) {
        recorderSession_ = std::make_unique<ScreenRecorderSession>(projectStore_);
    }

    reloadProjects();
    if (!savedProjects_.empty()) {
        openProject(savedProjects_.front());
    }
    recoverInterruptedRecordings();
    watchApplicationLifecycle();
}

AppState::~AppState() {
    // Every save asked for reaches the disk; nobody is left to be told how it went.
    saveQueue_.reset();
    for (const AppTaskHandle& task : {countdownTask_, pendingSaveTask_, exportTask_}) {
        if (task) {
            task->cancel();
        }
    }
    // Work not yet begun is dropped; running work ends before the session and the store go.
    workers_.clear();
    workers_.waitForDone();
}

void AppState::watchApplicationLifecycle() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QPointer<AppState> self(this);
    std::vector<QMetaObject::Connection> observers = lifecycleObservers_;
    observers.push_back(connect(app, &QCoreApplication::aboutToQuit, this, [self] {
        if (self) {
            self->flushPendingSave();
            self->waitForSaves();
        }
    }));
    // Resigning active is a signal of the GUI application; it is looked up by name so that the
    // app state needs Qt Core only (and a plain core application simply has none).
    const QMetaObject* appMeta = app->metaObject();
    const int signalIndex = appMeta->indexOfSignal("applicationStateChanged(Qt::ApplicationState)");
    const int slotIndex =
        metaObject()->indexOfSlot("onApplicationStateChanged(Qt::ApplicationState)");
    if (signalIndex >= 0 && slotIndex >= 0) {
        observers.push_back(
            connect(app, appMeta->method(signalIndex), this, metaObject()->method(slotIndex)));
    }
    lifecycleObservers_ = std::move(observers);
}

void AppState::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        flushPendingSave();
    }
}

void AppState::notify(FieldSignal signal) {
    if (changeBatchDepth_ > 0) {
        heldSignals_.push_back(signal);
        return;
    }
    emit(this->*signal)();
}

void AppState::waitForWorkers() {
    workers_.waitForDone();
}

// ---- Fields the views write ----

void AppState::setDidOpenScreenRecordingSettings(bool value) {
    didOpenScreenRecordingSettings_ = value;
}
void AppState::setSourceMode(SourcePickerMode value) {
    write(sourceMode_, value, &AppState::sourceModeChanged);
}
void AppState::setSelectedDisplayID(std::optional<std::uint32_t> value) {
    write(selectedDisplayID_, value, &AppState::selectedDisplayIDChanged);
}
void AppState::setSelectedWindowID(std::optional<std::uint32_t> value) {
    write(selectedWindowID_, value, &AppState::selectedWindowIDChanged);
}
void AppState::setSelectedRegionDisplayID(std::optional<std::uint32_t> value) {
    write(selectedRegionDisplayID_, value, &AppState::selectedRegionDisplayIDChanged);
}
void AppState::setSelectedRegionRect(std::optional<ScreenRect> value) {
    write(selectedRegionRect_, value, &AppState::selectedRegionRectChanged);
}
void AppState::setSelectedCanvasPreset(CanvasAspectPreset value) {
    write(selectedCanvasPreset_, value, &AppState::selectedCanvasPresetChanged);
}
void AppState::setTargetFPS(int value) {
    write(targetFPS_, value, &AppState::targetFPSChanged);
}
void AppState::setCaptureSystemAudio(bool value) {
    write(captureSystemAudio_, value, &AppState::captureSystemAudioChanged);
}
void AppState::setCaptureMicrophone(bool value) {
    write(captureMicrophone_, value, &AppState::captureMicrophoneChanged);
}
void AppState::setSelectedMicrophoneID(std::optional<std::string> value) {
    write(selectedMicrophoneID_, std::move(value), &AppState::selectedMicrophoneIDChanged);
}
void AppState::setRecordPlainTyping(bool value) {
    write(recordPlainTyping_, value, &AppState::recordPlainTypingChanged);
}
void AppState::setCountdownEnabled(bool value) {
    write(countdownEnabled_, value, &AppState::countdownEnabledChanged);
}
void AppState::setIsHUDVisible(bool value) {
    write(isHUDVisible_, value, &AppState::isHUDVisibleChanged);
}
void AppState::setSelectedCameraSegmentID(std::optional<QUuid> value) {
    write(selectedCameraSegmentID_, value, &AppState::selectedCameraSegmentIDChanged);
}
void AppState::setLastErrorMessage(std::optional<QString> value) {
    write(lastErrorMessage_, std::move(value), &AppState::lastErrorMessageChanged);
}
void AppState::setSelectedCaptionLocaleID(std::string value) {
    write(selectedCaptionLocaleID_, std::move(value), &AppState::selectedCaptionLocaleIDChanged);
}
void AppState::setIsExportSheetPresented(bool value) {
    write(isExportSheetPresented_, value, &AppState::isExportSheetPresentedChanged);
}
void AppState::setOnRequestOpenStudioWindow(std::function<void()> action) {
    onRequestOpenStudioWindow_ = std::move(action);
}

}  // namespace clipvane
