#include "Clipvane/Studio/VoiceTab.hpp"

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/CaptionsEditor.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/RecordingDetailsPanel.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/DisclosureGroup.hpp"
#include "Clipvane/Ui/FlowLayout.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Separator.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace clipvane {

using namespace inspector;
using ui::Fonts::caption;
using ui::Fonts::system;
using ui::Palette::secondaryText;
using ui::Palette::systemOrange;
using ui::PlainText::label;

namespace {

QString gainText(double gain) {
    return ui::Formatting::whole(gain * 100) + QStringLiteral("%");
}

}  // namespace

VoiceTab::VoiceTab(AppState& appState, CompositedPreviewController& preview, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    // Remove silence.
    auto* silenceBlock = new SectionBlock(
        AppL10n::text("Remove silence"),
        AppL10n::text("Cuts the pauses in your voice-over and keeps the moments around each "
                      "click."),
        10, this);
    // Side by side where both fit the column, one under the other where a language's labels
    // are too long for it.
    auto* buttonRow = new QWidget(this);
    auto* buttons = new ui::FlowLayout(buttonRow, 8, 6);
    findPauses_ = new ui::Button(AppL10n::text("Find and cut pauses"), QStringLiteral("scissors"),
                                 ui::Button::Style::Prominent, this);
    findPauses_->setObjectName(QStringLiteral("findPauses"));
    findPauses_->setControlSize(ui::ControlSize::Small);
    findPauses_->setTint(systemOrange());
    findPauses_->setLabelFont(system(12, QFont::DemiBold));
    restore_ = new ui::Button(AppL10n::text("Restore"), ui::Button::Style::Bordered, this);
    restore_->setObjectName(QStringLiteral("restorePauses"));
    restore_->setControlSize(ui::ControlSize::Small);
    buttons->addWidget(findPauses_);
    buttons->addWidget(restore_);
    silenceBlock->body()->addWidget(buttonRow);
    connect(findPauses_, &QAbstractButton::clicked, this, [this] { appState_.detectPauses(); });
    connect(restore_, &QAbstractButton::clicked, this,
            [this] { appState_.clearTrimSegments(true); });

    pauseSwitch_ = new SwitchRow(12, this);
    pauseSwitch_->setObjectName(QStringLiteral("pauseSwitch"));
    silenceBlock->body()->addWidget(pauseSwitch_);
    connect(pauseSwitch_, &SwitchRow::toggledByUser, this,
            [this](bool on) { appState_.setAutoTrimSilenceEnabled(on, true); });
    noMic_ = label(AppL10n::text("This recording has no microphone track. Record with the "
                                 "microphone on to cut pauses."),
                   caption(), secondaryText(), this, true);
    silenceBlock->body()->addWidget(noMic_);

    sensitivity_ = new ui::DisclosureGroup(AppL10n::text("Sensitivity"), 10, 6, this);
    sensitivity_->setObjectName(QStringLiteral("sensitivity"));
    silenceLevel_ = new SliderRow(AppL10n::text("Silence level"), -50, -24, this);
    minimumPause_ = new SliderRow(AppL10n::text("Minimum pause"), 0.35, 1.6, this);
    silenceLevel_->setObjectName(QStringLiteral("silenceLevel"));
    minimumPause_->setObjectName(QStringLiteral("minimumPause"));
    for (SliderRow* row : {silenceLevel_, minimumPause_}) {
        row->header()->setValueColor(secondaryText());
        sensitivity_->content()->addWidget(row);
    }
    connect(silenceLevel_, &SliderRow::valueMoved, this,
            [this](double value) { appState_.setSilenceThresholdDB(value, true); });
    connect(minimumPause_, &SliderRow::valueMoved, this,
            [this](double value) { appState_.setMinimumSilenceDuration(value, true); });
    silenceBlock->body()->addWidget(sensitivity_);
    layout->addWidget(silenceBlock);

    // Captions.
    auto* captionsBlock = new SectionBlock(
        AppL10n::text("Captions"),
        AppL10n::text("Speech is recognized on this computer, offline. Each word is highlighted "
                      "as it is spoken."),
        10, this);
    captions_ = new CaptionsEditor(appState_, preview, this);
    captionsBlock->body()->addWidget(captions_);
    layout->addWidget(captionsBlock);

    // Volume.
    volumeBlock_ = new SectionBlock(AppL10n::text("Volume"), QString(), 10, this);
    microphone_ = new SliderRow(AppL10n::text("Microphone"), 0, 1.6, this);
    systemAudio_ = new SliderRow(AppL10n::text("System audio"), 0, 1.5, this);
    microphone_->setObjectName(QStringLiteral("microphoneGain"));
    systemAudio_->setObjectName(QStringLiteral("systemAudioGain"));
    volumeBlock_->body()->addWidget(microphone_);
    volumeBlock_->body()->addWidget(systemAudio_);
    connect(microphone_, &SliderRow::valueMoved, this,
            [this](double value) { appState_.setMicGain(value, true); });
    connect(systemAudio_, &SliderRow::valueMoved, this,
            [this](double value) { appState_.setSystemAudioGain(value, true); });
    layout->addWidget(volumeBlock_);

    layout->addWidget(new ui::Separator(Qt::Horizontal, this));

    detailsGroup_ = new ui::DisclosureGroup(AppL10n::text("Recording details"), 7, 8, this);
    detailsGroup_->setObjectName(QStringLiteral("recordingDetails"));
    details_ = new RecordingDetailsPanel(appState_, this);
    detailsGroup_->content()->addWidget(details_);
    layout->addWidget(detailsGroup_);

    connect(&appState_, &AppState::activeProjectChanged, this, &VoiceTab::sync);
    connect(&appState_, &AppState::activeTimeMapChanged, this, &VoiceTab::sync);
    connect(&appState_, &AppState::isAnalyzingSilenceChanged, this, &VoiceTab::sync);
    sync();
}

void VoiceTab::sync() {
    const auto& summary = appState_.activeProject();
    if (!summary) return;
    const ClipvaneProject& project = summary->project;
    const RecordingMetadata& recording = project.recording;
    const ExportSettings& settings = project.exportSettings;
    const bool analyzing = appState_.isAnalyzingSilence();
    const bool hasCuts = !project.trimSegments.empty();

    findPauses_->setBusy(analyzing);
    findPauses_->setEnabled(!analyzing && recording.hasMicAudio);
    restore_->setVisible(hasCuts);

    double cutSeconds = 0;
    if (const auto& map = appState_.activeTimeMap()) {
        const double difference = map->sourceDuration - map->outputDuration;
        cutSeconds = difference >= 0 ? difference : 0;  // NaN compares false and gives 0
    }
    pauseSwitch_->setVisible(hasCuts);
    pauseSwitch_->setText(AppL10n::format(
        "Pauses found: %@ (%@ s) · cut them",
        {ui::Formatting::integer(static_cast<long long>(project.trimSegments.size())),
         ui::Formatting::format("%.1f", cutSeconds)}));
    pauseSwitch_->setChecked(settings.autoTrimSilenceEnabled);
    noMic_->setVisible(!hasCuts && !recording.hasMicAudio);

    silenceLevel_->setValue(
        settings.silenceThresholdDB,
        ui::Formatting::whole(settings.silenceThresholdDB) + QStringLiteral(" dB"));
    minimumPause_->setValue(
        settings.minimumSilenceDuration,
        AppL10n::format("%@ s", {ui::Formatting::format("%.2f", settings.minimumSilenceDuration)}));

    volumeBlock_->setVisible(recording.hasMicAudio || recording.hasSystemAudio);
    microphone_->setVisible(recording.hasMicAudio);
    systemAudio_->setVisible(recording.hasSystemAudio);
    microphone_->setValue(settings.micGain, gainText(settings.micGain));
    systemAudio_->setValue(settings.systemAudioGain, gainText(settings.systemAudioGain));
}

}  // namespace clipvane
