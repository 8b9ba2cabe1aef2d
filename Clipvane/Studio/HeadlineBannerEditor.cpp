#include "Clipvane/Studio/HeadlineBannerEditor.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace clipvane {

using ui::Fonts::system;
using ui::Palette::primaryText;
using ui::Palette::secondaryText;
using ui::PlainText::label;

namespace {

constexpr double durationChoices[] = {0, 3, 5};

// Shows a stored text without disturbing the caret: the field is only rewritten when the
// stored text differs from what it holds.
void showText(QLineEdit* field, const std::string& stored) {
    const QString text = QString::fromStdString(stored);
    if (field->text() == text) return;
    QSignalBlocker blocker(field);
    field->setText(text);
}

QLineEdit* makeField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(system(12));
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(false);
    return field;
}

}  // namespace

HeadlineBannerEditor::HeadlineBannerEditor(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    enabled_ = new QCheckBox(AppL10n::text("Show the top headline"), this);
    enabled_->setObjectName(QStringLiteral("headlineSwitch"));
    enabled_->setFont(system(12.5, QFont::Medium));
    layout->addWidget(enabled_);
    connect(enabled_, &QCheckBox::clicked, this,
            [this](bool checked) { appState_.setHookBannerEnabled(checked, true); });

    details_ = new QWidget(this);
    auto* detailsLayout = new QVBoxLayout(details_);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(10);

    auto addField = [&](const QString& caption, QLineEdit* field) {
        auto* stack = new QVBoxLayout();
        stack->setSpacing(4);
        stack->addWidget(label(caption, system(11), secondaryText(), details_));
        stack->addWidget(field);
        detailsLayout->addLayout(stack);
    };
    headline_ = makeField(AppL10n::text("e.g. Rename 100 files in 30 seconds"), details_);
    headline_->setObjectName(QStringLiteral("headlineField"));
    addField(AppL10n::text("Headline"), headline_);
    tag_ = makeField(AppL10n::text("e.g. Linux tutorial"), details_);
    tag_->setObjectName(QStringLiteral("tagField"));
    addField(AppL10n::text("Tag (optional)"), tag_);
    connect(headline_, &QLineEdit::textEdited, this,
            [this](const QString& text) { appState_.setHookBannerHeadline(text, true); });
    connect(tag_, &QLineEdit::textEdited, this,
            [this](const QString& text) { appState_.setHookBannerSubheadline(text, true); });

    auto* durationRow = new QHBoxLayout();
    durationRow->setSpacing(8);
    durationRow->addWidget(
        label(AppL10n::text("Shown for"), system(11.5), primaryText(), details_));
    duration_ = new ui::SegmentedControl(
        {AppL10n::text("Whole video"), AppL10n::text("First 3 s"), AppL10n::text("First 5 s")},
        details_);
    duration_->setObjectName(QStringLiteral("headlineDuration"));
    duration_->setAccessibleName(AppL10n::text("Shown for"));
    durationRow->addWidget(duration_, 1);
    detailsLayout->addLayout(durationRow);
    connect(duration_, &ui::SegmentedControl::segmentActivated, this, [this](int index) {
        if (index < 0 || index >= 3) return;
        appState_.setHookBannerIntroDuration(durationChoices[index], true);
    });

    layout->addWidget(details_);

    connect(&appState_, &AppState::activeProjectChanged, this, &HeadlineBannerEditor::sync);
    sync();
}

void HeadlineBannerEditor::sync() {
    const auto& summary = appState_.activeProject();
    if (!summary) return;
    const HookBannerConfig& banner = summary->project.theme.hookBanner;
    if (enabled_->isChecked() != banner.isEnabled) {
        QSignalBlocker blocker(enabled_);
        enabled_->setChecked(banner.isEnabled);
    }
    details_->setVisible(banner.isEnabled);
    showText(headline_, banner.headline);
    showText(tag_, banner.subheadline);
    const double shown = banner.introDurationSeconds.value_or(0);
    int selected = -1;
    for (int i = 0; i < 3; ++i) {
        if (durationChoices[i] == shown) selected = i;
    }
    duration_->setSelectedIndex(selected);
}

}  // namespace clipvane
