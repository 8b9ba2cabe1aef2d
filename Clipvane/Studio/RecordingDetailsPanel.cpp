#include "Clipvane/Studio/RecordingDetailsPanel.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/InspectorStyle.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Desktop/Desktop.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace clipvane {

using namespace inspector;

RecordingDetailsPanel::Row RecordingDetailsPanel::makeRow(const char* key, const QString& label) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeLabel(label, systemFont(11), secondaryText(), false, row));
    layout->addStretch(1);
    auto* value =
        makeLabel(QString(), monospacedFont(11, QFont::DemiBold), primaryText(), false, row);
    layout->addWidget(value);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(row);
    return {key, row, value};
}

RecordingDetailsPanel::RecordingDetailsPanel(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    resolution_ = makeRow("Source resolution", AppL10n::text("Source resolution"));
    length_ = makeRow("Source length", AppL10n::text("Source length"));
    systemAudio_ = makeRow("System audio track", AppL10n::text("System audio track"));
    microphone_ = makeRow("Microphone track", AppL10n::text("Microphone track"));
    inputs_ = makeRow("Clicks / shortcuts", AppL10n::text("Clicks / shortcuts"));

    reveal_ =
        new InspectorButton(AppL10n::text("Show the project package in the file manager"),
                            InspectorButton::Style::bordered, InspectorButton::Size::small, this);
    reveal_->setObjectName(QStringLiteral("revealPackage"));
    reveal_->setSymbol("arrow.up.forward.square");
    reveal_->setLabelFont(systemFont(11.5, QFont::Medium));
    reveal_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addSpacing(4);
    layout->addWidget(reveal_);
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        const auto& summary = appState_.activeProject();
        if (summary) platform::revealInFileManager({summary->bundleURL});
    });

    connect(&appState_, &AppState::activeProjectChanged, this, &RecordingDetailsPanel::sync);
    connect(&appState_, &AppState::activeEventTrackChanged, this, &RecordingDetailsPanel::sync);
    sync();
}

QString RecordingDetailsPanel::valueOf(const char* labelKey) const {
    for (const Row& row : {resolution_, length_, systemAudio_, microphone_, inputs_}) {
        if (QString::fromUtf8(row.key) == QString::fromUtf8(labelKey)) {
            return row.row->isHidden() ? QString() : row.value->text();
        }
    }
    return {};
}

void RecordingDetailsPanel::sync() {
    const auto& summary = appState_.activeProject();
    if (!summary) return;
    const RecordingMetadata& recording = summary->project.recording;
    resolution_.value->setText(count(recording.videoSize.width) + QStringLiteral("×") +
                               count(recording.videoSize.height) + QStringLiteral(" · ") +
                               wholeNumber(recording.nominalFPS) + QStringLiteral(" FPS"));
    length_.value->setText(AppL10n::format(
        "%@ s (%@ frames)",
        {fixed("%.2f", recording.durationSeconds), count(recording.videoFrameCount)}));
    const QString recorded = AppL10n::text("Recorded as a separate track");
    const QString notRecorded = AppL10n::text("Not recorded");
    systemAudio_.value->setText(recording.hasSystemAudio ? recorded : notRecorded);
    microphone_.value->setText(recording.hasMicAudio ? recorded : notRecorded);
    const auto& track = appState_.activeEventTrack();
    inputs_.row->setVisible(bool(track));
    if (track) {
        inputs_.value->setText(
            AppL10n::format("clicks %@ · shortcuts %@",
                            {count(track->clickDownCount()), count(track->shortcutCount())}));
    }
}

}  // namespace clipvane
