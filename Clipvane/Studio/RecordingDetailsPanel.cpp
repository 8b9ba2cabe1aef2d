#include "Clipvane/Studio/RecordingDetailsPanel.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Desktop/Desktop.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace clipvane {

using ui::Fonts::monospaced;
using ui::Fonts::system;
using ui::Palette::primaryText;
using ui::Palette::secondaryText;
using ui::PlainText::label;

RecordingDetailsPanel::Row RecordingDetailsPanel::makeRow(QVBoxLayout* column, const char* key,
                                                          const QString& title) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The name wraps where a language makes it too long for the column beside its value.
    layout->addWidget(label(title, system(11), secondaryText(), row, true), 1);
    layout->addSpacing(8);
    auto* value = label(QString(), monospaced(11, QFont::DemiBold), primaryText(), row);
    layout->addWidget(value);
    column->addWidget(row);
    return {key, row, value};
}

RecordingDetailsPanel::RecordingDetailsPanel(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    resolution_ = makeRow(layout, "Source resolution", AppL10n::text("Source resolution"));
    length_ = makeRow(layout, "Source length", AppL10n::text("Source length"));
    systemAudio_ = makeRow(layout, "System audio track", AppL10n::text("System audio track"));
    microphone_ = makeRow(layout, "Microphone track", AppL10n::text("Microphone track"));
    inputs_ = makeRow(layout, "Clicks / shortcuts", AppL10n::text("Clicks / shortcuts"));

    reveal_ = new ui::Button(AppL10n::text("Show the project package in the file manager"),
                             QStringLiteral("arrow.up.forward.square"), ui::Button::Style::Bordered,
                             this);
    reveal_->setObjectName(QStringLiteral("revealPackage"));
    reveal_->setLabelFont(system(11.5, QFont::Medium));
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
    resolution_.value->setText(
        ui::Formatting::integer(recording.videoSize.width) + QStringLiteral("×") +
        ui::Formatting::integer(recording.videoSize.height) + QStringLiteral(" · ") +
        ui::Formatting::whole(recording.nominalFPS) + QStringLiteral(" FPS"));
    length_.value->setText(AppL10n::format(
        "%@ s (%@ frames)", {ui::Formatting::format("%.2f", recording.durationSeconds),
                             ui::Formatting::integer(recording.videoFrameCount)}));
    const QString recorded = AppL10n::text("Recorded as a separate track");
    const QString notRecorded = AppL10n::text("Not recorded");
    systemAudio_.value->setText(recording.hasSystemAudio ? recorded : notRecorded);
    microphone_.value->setText(recording.hasMicAudio ? recorded : notRecorded);
    const auto& track = appState_.activeEventTrack();
    inputs_.row->setVisible(bool(track));
    if (track) {
        inputs_.value->setText(AppL10n::format("clicks %@ · shortcuts %@",
                                               {ui::Formatting::integer(track->clickDownCount()),
                                                ui::Formatting::integer(track->shortcutCount())}));
    }
}

}  // namespace clipvane
