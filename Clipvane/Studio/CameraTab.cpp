#include "Clipvane/Studio/CameraTab.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/ZoomSegmentEditor.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "ClipvaneModels/EnumCases.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace clipvane {

using namespace inspector;
using ui::Fonts::system;
using ui::Palette::primaryText;
using ui::Palette::secondaryText;
using ui::Palette::white;
using ui::PlainText::label;

namespace {

QStringList motionTitles() {
    QStringList titles;
    for (MotionStylePreset style : allCases<MotionStylePreset>()) {
        titles << QString::fromStdString(title(style));
    }
    return titles;
}

QStringList badgeTitles() {
    QStringList titles;
    for (KeystrokePillMode mode : allCases<KeystrokePillMode>()) {
        titles << QString::fromStdString(title(mode));
    }
    return titles;
}

// The help text of every case, so a header keeps room for the longest.
template <typename Enum>
QStringList helpTexts() {
    QStringList texts;
    for (Enum value : allCases<Enum>()) texts << QString::fromStdString(helpText(value));
    return texts;
}

}  // namespace

CameraTab::CameraTab(AppState& appState, CompositedPreviewController& preview, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    // What the recording's input lacks, from the recording itself.
    const QColor orange = ui::Palette::systemOrange();
    auto* note = new ui::CardFrame(ui::Palette::withOpacity(orange, 0.1), 10, this);
    note->setBorder(ui::Palette::withOpacity(orange, 0.28));
    note->setObjectName(QStringLiteral("inputNote"));
    auto* noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(12, 12, 12, 12);
    noteLayout->setSpacing(10);
    auto* warning = new QLabel(note);
    warning->setPixmap(
        ui::Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), QSize(15, 15), orange));
    noteLayout->addWidget(warning, 0, Qt::AlignTop);
    inputNoteText_ = label(QString(), system(11.5), primaryText(), note, true);
    inputNoteText_->setObjectName(QStringLiteral("inputNote.text"));
    noteLayout->addWidget(inputNoteText_, 1);
    inputNote_ = note;
    layout->addWidget(inputNote_);

    // Camera style.
    styleBlock_ = new SectionBlock(AppL10n::text("Follow camera style"), QString(), 8, this);
    styleBlock_->header()->setSubtitleChoices(helpTexts<MotionStylePreset>());
    motionStyle_ = new ui::SegmentedControl(motionTitles(), this);
    motionStyle_->setObjectName(QStringLiteral("motionStyle"));
    motionStyle_->setAccessibleName(AppL10n::text("Follow camera style"));
    styleBlock_->body()->addWidget(motionStyle_);
    connect(motionStyle_, &ui::SegmentedControl::segmentActivated, this, [this](int index) {
        const auto cases = allCases<MotionStylePreset>();
        if (index < 0 || index >= int(cases.size())) return;
        appState_.setMotionStyle(cases[index], true);
    });
    layout->addWidget(styleBlock_);

    // Selected segment: the editor card or the hint.
    auto* hint = new ui::CardFrame(white(0.04), 10, this);
    hint->setObjectName(QStringLiteral("zoomHint"));
    auto* hintLayout = new QHBoxLayout(hint);
    hintLayout->setContentsMargins(12, 12, 12, 12);
    hintLayout->setSpacing(10);
    auto* hand = new QLabel(hint);
    hand->setPixmap(ui::Icons::pixmap(QStringLiteral("hand.point.down.fill"), QSize(15, 15),
                                      ui::Palette::dragHighlight()));
    hintLayout->addWidget(hand, 0, Qt::AlignTop);
    hintLayout->addWidget(
        label(AppL10n::text("Click a pink zoom segment in the timeline below. Drag its edges "
                            "to change its length, drag its middle to move it, or drag the "
                            "picture above to set the framing."),
              system(11.5), secondaryText(), hint, true),
        1);
    hint_ = hint;
    layout->addWidget(hint_);
    editor_ = new ZoomSegmentEditor(appState_, preview, this);
    layout->addWidget(editor_);

    // Pointer and click effects.
    auto* pointerBlock = new SectionBlock(
        AppL10n::text("Pointer and click effects"),
        AppL10n::text("The system pointer is hidden while recording and redrawn here as a sharp "
                      "vector."),
        10, this);
    pointerStyle_ = new ui::SegmentedControl(
        {AppL10n::text("Arrow"), AppL10n::text("Soft dot"), AppL10n::text("Hidden")}, this);
    pointerStyle_->setObjectName(QStringLiteral("pointerStyle"));
    pointerStyle_->setAccessibleName(AppL10n::text("Pointer style"));
    pointerBlock->body()->addWidget(new LabelledPickerRow(
        label(AppL10n::text("Pointer style"), system(11.5), primaryText()), pointerStyle_, this));
    connect(pointerStyle_, &ui::SegmentedControl::segmentActivated, this, [this](int index) {
        const auto cases = allCases<CursorVisualStyle>();
        if (index < 0 || index >= int(cases.size())) return;
        appState_.setCursorStyle(cases[index], true);
    });
    ripples_ = new QCheckBox(AppL10n::text("Show a ripple on each click"), this);
    ripples_->setObjectName(QStringLiteral("rippleToggle"));
    ripples_->setFont(system(12.5));
    pointerBlock->body()->addWidget(ripples_);
    connect(ripples_, &QCheckBox::clicked, this,
            [this](bool checked) { appState_.setShowClickRipples(checked, true); });
    layout->addWidget(pointerBlock);

    // Key badges.
    badgeBlock_ = new SectionBlock(AppL10n::text("Key badges"), QString(), 8, this);
    badgeBlock_->header()->setSubtitleChoices(helpTexts<KeystrokePillMode>());
    badges_ = new ui::SegmentedControl(badgeTitles(), this);
    badges_->setObjectName(QStringLiteral("badgeMode"));
    badges_->setAccessibleName(AppL10n::text("Key badge mode"));
    badgeBlock_->body()->addWidget(badges_);
    connect(badges_, &ui::SegmentedControl::segmentActivated, this, [this](int index) {
        const auto cases = allCases<KeystrokePillMode>();
        if (index < 0 || index >= int(cases.size())) return;
        appState_.setKeystrokePillMode(cases[index], true);
    });
    layout->addWidget(badgeBlock_);

    connect(&appState_, &AppState::activeProjectChanged, this, &CameraTab::sync);
    connect(&appState_, &AppState::selectedCameraSegmentIDChanged, this, &CameraTab::sync);
    sync();
}

QString CameraTab::inputNoteText(RecordedInputLimitation limitation) {
    switch (limitation) {
        case RecordedInputLimitation::noInputDeviceAccess:
            return AppL10n::text(
                "No automatic zoom from Wayland programs in this recording: Clipvane could not "
                "read the keyboards and mice, so their clicks and keys were not recorded. The "
                "recording permissions card says how to allow it.");
        case RecordedInputLimitation::noPointerPositions:
            return AppL10n::text(
                "No automatic zoom from clicks in Wayland programs in this recording: the "
                "desktop's screen sharing did not say where the pointer was, so those clicks "
                "were left out rather than placed at a guess. Keys were recorded.");
    }
    return {};
}

void CameraTab::sync() {
    const auto& summary = appState_.activeProject();
    if (!summary) return;
    const ClipvaneProject& project = summary->project;

    const auto limitation = project.recording.inputLimitation;
    inputNote_->setVisible(limitation.has_value());
    inputNoteText_->setText(limitation ? inputNoteText(*limitation) : QString());

    styleBlock_->header()->setSubtitle(QString::fromStdString(helpText(project.motionStyle)));
    motionStyle_->setSelectedIndex(int(caseIndex(project.motionStyle)));

    const CameraSegment* selected = nullptr;
    if (const auto id = appState_.selectedCameraSegmentID()) {
        for (const CameraSegment& segment : project.cameraSegments) {
            if (segment.id == *id) {
                selected = &segment;
                break;
            }
        }
    }
    if (selected) editor_->setSegment(*selected, project.recording.durationSeconds);
    editor_->setVisible(selected != nullptr);
    hint_->setVisible(selected == nullptr);

    pointerStyle_->setSelectedIndex(int(caseIndex(project.theme.cursorStyle)));
    if (ripples_->isChecked() != project.theme.showClickRipples) {
        QSignalBlocker blocker(ripples_);
        ripples_->setChecked(project.theme.showClickRipples);
    }
    badgeBlock_->header()->setSubtitle(
        QString::fromStdString(helpText(project.theme.keystrokePillMode)));
    badges_->setSelectedIndex(int(caseIndex(project.theme.keystrokePillMode)));
}

}  // namespace clipvane
