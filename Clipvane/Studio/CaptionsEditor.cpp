#include "Clipvane/Studio/CaptionsEditor.hpp"

#include "AudioIntelligence/CaptionLanguage.hpp"
#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace clipvane {

using namespace inspector;
using ui::Fonts::caption;
using ui::Fonts::monospaced;
using ui::Fonts::system;
using ui::Palette::secondaryText;
using ui::Palette::white;
using ui::PlainText::label;

namespace {

// Each language named in its own language; not looked up.
struct CaptionLanguageEntry {
    const char* localeID;
    const char* name;
};
constexpr CaptionLanguageEntry captionLanguages[] = {
    {"zh-CN", "简体中文"},  {"zh-TW", "繁體中文"}, {"en-US", "English"},  {"ja-JP", "日本語"},
    {"ko-KR", "한국어"},    {"de-DE", "Deutsch"},  {"fr-FR", "Français"}, {"es-ES", "Español"},
    {"pt-BR", "Português"}, {"it-IT", "Italiano"},
};

}  // namespace

// Caption text field ------------------------------------------------------------------------

CaptionTextField::CaptionTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFont(system(12));
    setTextMargins(7, 4, 7, 4);
    setPlaceholderText(AppL10n::text("Edit the caption text"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void CaptionTextField::showStored(const QUuid& captionID, const QString& stored) {
    const bool sameCaption = captionID == captionID_;
    captionID_ = captionID;
    stored_ = stored;
    if (sameCaption && hasFocus() && text().trimmed() == stored) return;
    if (text() == stored) return;
    QSignalBlocker blocker(this);
    setText(stored);
}

void CaptionTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (text() != stored_) {
        QSignalBlocker blocker(this);
        setText(stored_);
    }
}

void CaptionTextField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.06));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    QLineEdit::paintEvent(event);
}

// Caption row --------------------------------------------------------------------------------

CaptionRow::CaptionRow(AppState& appState, CompositedPreviewController& preview, QWidget* parent)
    : QWidget(parent), appState_(appState), preview_(preview) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    time_ = new ui::Button(QString(), ui::Button::Style::Plain, this);
    time_->setLabelFont(monospaced(10));
    time_->setLabelColor(secondaryText());
    time_->setToolTip(AppL10n::text("Jump to this caption"));
    field_ = new CaptionTextField(this);
    delete_ = new ui::Button(QString(), QStringLiteral("trash"), ui::Button::Style::Plain, this);
    delete_->setLabelFont(system(10.5));
    delete_->setLabelColor(secondaryText());
    delete_->setToolTip(AppL10n::text("Delete this caption"));
    delete_->setAccessibleName(AppL10n::text("Delete this caption"));
    layout->addWidget(time_);
    layout->addWidget(field_, 1);
    layout->addWidget(delete_);

    connect(time_, &QAbstractButton::clicked, this, [this] {
        double t = startTime_ + 0.05;
        if (const auto& map = preview_.timeMap()) t = map->outputTime(t);
        preview_.seek(t);
    });
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        appState_.updateCaptionText(field_->captionID(), text);
    });
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { appState_.deleteCaption(field_->captionID()); });
}

void CaptionRow::showCaption(const CaptionSegment& caption) {
    startTime_ = caption.startTime;
    const QString time = ui::Formatting::format("%.1fs", caption.startTime);
    if (time_->text() != time) {
        time_->setText(time);
        time_->updateGeometry();
    }
    field_->showStored(caption.id, QString::fromStdString(caption.text));
}

// Captions editor ----------------------------------------------------------------------------

CaptionsEditor::CaptionsEditor(AppState& appState, CompositedPreviewController& preview,
                               QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    language_ = new QComboBox(this);
    language_->setObjectName(QStringLiteral("captionLanguage"));
    language_->setAccessibleName(AppL10n::text("Caption language"));
    language_->setFixedWidth(112);
    for (const CaptionLanguageEntry& entry : captionLanguages) {
        language_->addItem(QString::fromUtf8(entry.name), QString::fromLatin1(entry.localeID));
    }
    // A language whose speech model is not installed cannot be transcribed: it stays in the
    // list, disabled, and says why.
    auto* model = qobject_cast<QStandardItemModel*>(language_->model());
    // The menu-like popup of the style draws a disabled entry like any other: list entries
    // show it dimmed.
    language_->setItemDelegate(new QStyledItemDelegate(language_));
    for (const CaptionLanguage::Availability& language : CaptionLanguage::availability()) {
        const int row = language_->findData(QString::fromStdString(language.localeIdentifier));
        if (row < 0 || language.modelInstalled || !model) continue;
        QStandardItem* item = model->item(row);
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        item->setToolTip(AppL10n::text("No speech model is installed for this language."));
        item->setForeground(ui::Palette::tertiaryText());
    }
    connect(language_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        appState_.setSelectedCaptionLocaleID(language_->itemData(index).toString().toStdString());
    });
    write_ = new ui::Button(AppL10n::text("Write captions"), QStringLiteral("captions.bubble.fill"),
                            ui::Button::Style::Prominent, this);
    write_->setObjectName(QStringLiteral("writeCaptions"));
    write_->setControlSize(ui::ControlSize::Small);
    write_->setLabelFont(system(12, QFont::DemiBold));
    connect(write_, &QAbstractButton::clicked, this, [this] { appState_.transcribeCaptions(); });
    controls->addWidget(language_);
    controls->addWidget(write_);
    controls->addStretch(1);
    layout->addLayout(controls);

    switchRow_ = new QWidget(this);
    auto* switchLayout = new QHBoxLayout(switchRow_);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    showSwitch_ = new SwitchRow(12, switchRow_);
    showSwitch_->setObjectName(QStringLiteral("showCaptions"));
    clear_ = new ui::Button(AppL10n::text("Clear"), ui::Button::Style::Borderless, switchRow_);
    clear_->setObjectName(QStringLiteral("clearCaptions"));
    clear_->setControlSize(ui::ControlSize::Small);
    clear_->setLabelFont(caption());
    clear_->setLabelColor(secondaryText());
    switchLayout->addWidget(showSwitch_, 1);
    switchLayout->addSpacing(8);
    switchLayout->addWidget(clear_);
    layout->addWidget(switchRow_);
    connect(showSwitch_, &SwitchRow::toggledByUser, this,
            [this](bool on) { appState_.setShowCaptions(on, true); });
    connect(clear_, &QAbstractButton::clicked, this, [this] { appState_.clearCaptions(true); });

    list_ = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(6);
    for (int i = 0; i < shownCaptionRows; ++i) {
        rows_[i] = new CaptionRow(appState_, preview, list_);
        rows_[i]->setObjectName(QStringLiteral("captionRow%1").arg(i));
        listLayout->addWidget(rows_[i]);
    }
    layout->addWidget(list_);

    noMic_ = label(AppL10n::text("This recording has no microphone track. Record with the "
                                 "microphone on to write captions."),
                   caption(), secondaryText(), this, true);
    layout->addWidget(noMic_);

    connect(&appState_, &AppState::activeProjectChanged, this, &CaptionsEditor::sync);
    connect(&appState_, &AppState::isTranscribingCaptionsChanged, this, &CaptionsEditor::sync);
    connect(&appState_, &AppState::selectedCaptionLocaleIDChanged, this, &CaptionsEditor::sync);
    sync();
}

int CaptionsEditor::visibleRowCount() const {
    int visible = 0;
    for (CaptionRow* row : rows_) visible += row->isHidden() ? 0 : 1;
    return list_->isHidden() ? 0 : visible;
}

void CaptionsEditor::sync() {
    const QString locale = QString::fromStdString(appState_.selectedCaptionLocaleID());
    const int languageRow = language_->findData(locale);
    if (language_->currentIndex() != languageRow) {
        QSignalBlocker blocker(language_);
        language_->setCurrentIndex(languageRow);
    }

    const auto& summary = appState_.activeProject();
    if (!summary) return;
    const ClipvaneProject& project = summary->project;
    const bool transcribing = appState_.isTranscribingCaptions();
    const bool hasMic = project.recording.hasMicAudio;
    write_->setBusy(transcribing);
    write_->setEnabled(!transcribing && hasMic);

    const std::vector<CaptionSegment>& captions = project.captions;
    const bool hasCaptions = !captions.empty();
    switchRow_->setVisible(hasCaptions);
    list_->setVisible(hasCaptions);
    showSwitch_->setText(AppL10n::format("Show captions in the video (%lld)",
                                         {static_cast<qlonglong>(captions.size())}));
    showSwitch_->setChecked(project.theme.showCaptions);
    for (int i = 0; i < shownCaptionRows; ++i) {
        const bool shown = i < int(captions.size());
        if (shown) rows_[i]->showCaption(captions[i]);
        rows_[i]->setVisible(shown);
    }
    noMic_->setVisible(!hasCaptions && !hasMic);
}

}  // namespace clipvane
