#include "Clipvane/Studio/AppearanceTab.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/HeadlineBannerEditor.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Ui/DisclosureGroup.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/Shapes.hpp"
#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/Presets.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace clipvane {

using namespace inspector;
using ui::Fonts::rounded;
using ui::Fonts::system;
using ui::Palette::accent;
using ui::Palette::primaryText;
using ui::Palette::secondaryText;
using ui::Palette::white;

namespace {

constexpr CanvasAspectPreset canvasCases[] = {
    CanvasAspectPreset::vertical9x16, CanvasAspectPreset::xiaohongshu3x4,
    CanvasAspectPreset::landscape16x9, CanvasAspectPreset::landscape16x9_4K};

QString tileRatio(CanvasAspectPreset preset) {
    switch (preset) {
        case CanvasAspectPreset::vertical9x16:
            return QStringLiteral("9:16");
        case CanvasAspectPreset::xiaohongshu3x4:
            return QStringLiteral("3:4");
        case CanvasAspectPreset::landscape16x9:
            return QStringLiteral("16:9");
        case CanvasAspectPreset::landscape16x9_4K:
            return QStringLiteral("4K");
    }
    return {};
}

QString tileTitle(CanvasAspectPreset preset) {
    switch (preset) {
        case CanvasAspectPreset::vertical9x16:
            return AppL10n::text("TikTok / Reels / Shorts");
        case CanvasAspectPreset::xiaohongshu3x4:
            return AppL10n::text("Instagram feed");
        case CanvasAspectPreset::landscape16x9:
            return AppL10n::text("YouTube / X");
        case CanvasAspectPreset::landscape16x9_4K:
            return AppL10n::text("Landscape 4K");
    }
    return {};
}

QColor toColor(const RGBAColor& c) {
    return ui::Palette::srgb(c.red, c.green, c.blue, c.alpha);
}

// A canvas choice: the ratio above the platform names, accent-filled when selected.
class CanvasTile : public QAbstractButton {
  public:
    CanvasTile(CanvasAspectPreset preset, QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(tileRatio(preset));
        setAccessibleName(tileRatio(preset) + QLatin1Char(' ') + tileTitle(preset));
        title_ = tileTitle(preset);
    }
    QSize sizeHint() const override {
        const QFontMetrics ratio(rounded(13, QFont::Bold));
        const QFontMetrics title(system(10));
        return {std::max(ratio.horizontalAdvance(text()), title.horizontalAdvance(title_)) + 8,
                9 + ratio.height() + 2 + title.height() + 9};
    }
    QSize minimumSizeHint() const override { return {10, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? ui::Palette::withOpacity(accent(), 0.24) : white(0.06));
        painter.drawRoundedRect(box, 10, 10);
        ui::Shapes::strokeInside(painter, box, 10, QPen(isChecked() ? accent() : white(0.08), 1));

        const QFont ratioFont = rounded(13, QFont::Bold);
        const QFont titleFont = system(10);
        const QFontMetrics ratio(ratioFont);
        const QFontMetrics title(titleFont);
        const double top = (height() - ratio.height() - 2 - title.height()) / 2.0;
        painter.setFont(ratioFont);
        painter.setPen(primaryText());
        painter.drawText(QRectF(0, top, width(), ratio.height()), Qt::AlignCenter, text());
        painter.setFont(titleFont);
        painter.setPen(secondaryText());
        painter.drawText(QRectF(2, top + ratio.height() + 2, width() - 4, title.height()),
                         Qt::AlignCenter, title.elidedText(title_, Qt::ElideRight, width() - 4));
    }

  private:
    QString title_;
};

// A theme choice: a diagonal swatch of its gradient over its name.
class ThemeTile : public QAbstractButton {
  public:
    ThemeTile(const BackgroundTheme& theme, QWidget* parent)
        : QAbstractButton(parent), theme_(theme) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(QString::fromStdString(theme.displayName()));
        setAccessibleName(text());
    }
    const BackgroundTheme& theme() const { return theme_; }
    QSize sizeHint() const override {
        return {60, 30 + 4 + QFontMetrics(system(10.5, QFont::Medium)).height()};
    }
    QSize minimumSizeHint() const override { return {10, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF swatch(0, 0, width(), 30);
        QLinearGradient gradient(swatch.topLeft(), swatch.bottomRight());
        if (theme_.gradientMid) {
            gradient.setColorAt(0, toColor(theme_.gradientStart));
            gradient.setColorAt(0.5, toColor(*theme_.gradientMid));
            gradient.setColorAt(1, toColor(theme_.gradientEnd));
        } else {
            gradient.setColorAt(0, toColor(theme_.gradientStart));
            gradient.setColorAt(1, toColor(theme_.gradientEnd));
        }
        QPainterPath clip;
        clip.addRoundedRect(swatch, 8, 8);
        painter.fillPath(clip, gradient);
        ui::Shapes::strokeInside(painter, swatch, 8,
                                 isChecked() ? QPen(white(), 2) : QPen(white(0.15), 1));
        // A dark line inside the white ring, so it also reads on a light swatch.
        if (isChecked()) {
            ui::Shapes::strokeInside(painter, swatch.adjusted(2, 2, -2, -2), 6,
                                     QPen(ui::Palette::black(0.55), 1));
        }
        const QFont font = system(10.5, QFont::Medium);
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(primaryText());
        painter.drawText(QRectF(0, 34, width(), metrics.height()), Qt::AlignCenter,
                         metrics.elidedText(text(), Qt::ElideRight, width()));
    }

  private:
    BackgroundTheme theme_;
};

}  // namespace

AppearanceTab::AppearanceTab(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    // Canvas block.
    auto* canvasBlock = new SectionBlock(
        AppL10n::text("Aspect ratio"),
        AppL10n::text("Pick the size for where you will post. Vertical formats zoom in on what "
                      "you are doing."),
        8, this);
    auto* canvasGrid = new QGridLayout();
    canvasGrid->setContentsMargins(0, 0, 0, 0);
    canvasGrid->setHorizontalSpacing(8);
    canvasGrid->setVerticalSpacing(8);
    int index = 0;
    for (CanvasAspectPreset preset : canvasCases) {
        auto* tile = new CanvasTile(preset, this);
        tile->setObjectName(
            QStringLiteral("canvasTile_") +
            QString::fromLatin1(toString(preset).data(), qsizetype(toString(preset).size())));
        canvasGrid->addWidget(tile, index / 2, index % 2);
        connect(tile, &QAbstractButton::clicked, this, [this, preset] {
            appState_.setCanvas(preset, true);
            sync();
        });
        canvasTiles_.append(tile);
        ++index;
    }
    canvasGrid->setColumnStretch(0, 1);
    canvasGrid->setColumnStretch(1, 1);
    canvasBlock->body()->addLayout(canvasGrid);
    layout->addWidget(canvasBlock);

    // Platform guide block, only on the portrait canvases.
    guideBlock_ =
        new SectionBlock(AppL10n::text("Platform overlay (preview only)"), QString(), 8, this);
    {
        QStringList guideHelp;
        for (SafeAreaOverlayPreset preset : allCases<SafeAreaOverlayPreset>()) {
            guideHelp << QString::fromStdString(helpText(preset));
        }
        guideBlock_->header()->setSubtitleChoices(guideHelp);
    }
    guidePicker_ = new QComboBox(this);
    guidePicker_->setObjectName(QStringLiteral("guidePicker"));
    guidePicker_->setAccessibleName(AppL10n::text("Platform overlay (preview only)"));
    guidePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    guideBlock_->body()->addWidget(guidePicker_, 0, Qt::AlignLeft);
    connect(guidePicker_, &QComboBox::activated, this, [this](int row) {
        if (row < 0 || row >= offeredGuides_.size()) return;
        appState_.setSafeArea(static_cast<SafeAreaOverlayPreset>(offeredGuides_[row]), true);
    });
    layout->addWidget(guideBlock_);

    // Background block.
    auto* backgroundBlock = new SectionBlock(AppL10n::text("Background"), QString(), 10, this);
    auto* themeGrid = new QGridLayout();
    themeGrid->setContentsMargins(0, 0, 0, 0);
    themeGrid->setHorizontalSpacing(8);
    themeGrid->setVerticalSpacing(8);
    index = 0;
    for (const BackgroundTheme& theme : BackgroundTheme::presets()) {
        auto* tile = new ThemeTile(theme, this);
        tile->setObjectName(QStringLiteral("themeTile_") + QString::fromStdString(theme.id));
        themeGrid->addWidget(tile, index / 3, index % 3);
        connect(tile, &QAbstractButton::clicked, this, [this, tile] {
            appState_.applyThemePreset(tile->theme(), true);
            sync();
        });
        themeTiles_.append(tile);
        ++index;
    }
    for (int column = 0; column < 3; ++column) themeGrid->setColumnStretch(column, 1);
    backgroundBlock->body()->addLayout(themeGrid);

    fineTuning_ = new ui::DisclosureGroup(AppL10n::text("Margin, corners and shadow"), 10, 8, this);
    fineTuning_->setObjectName(QStringLiteral("frameFineTuning"));
    margin_ = new SliderRow(AppL10n::text("Margin"), 0, 0.14, this);
    corners_ = new SliderRow(AppL10n::text("Corners"), 0, 48, this);
    shadow_ = new SliderRow(AppL10n::text("Shadow"), 0, 0.8, this);
    margin_->setObjectName(QStringLiteral("marginSlider"));
    corners_->setObjectName(QStringLiteral("cornersSlider"));
    shadow_->setObjectName(QStringLiteral("shadowSlider"));
    for (SliderRow* row : {margin_, corners_, shadow_}) {
        row->header()->setValueColor(secondaryText());
        fineTuning_->content()->addWidget(row);
    }
    connect(margin_, &SliderRow::valueMoved, this,
            [this](double value) { appState_.setPaddingFraction(value, true); });
    connect(corners_, &SliderRow::valueMoved, this,
            [this](double value) { appState_.setCornerRadiusPoints(value, true); });
    connect(shadow_, &SliderRow::valueMoved, this,
            [this](double value) { appState_.setShadowOpacity(value, true); });
    backgroundBlock->body()->addWidget(fineTuning_);
    layout->addWidget(backgroundBlock);

    // Headline block.
    auto* headlineBlock = new SectionBlock(
        AppL10n::text("Top headline"),
        AppL10n::text("Shown in the space above the recording, to hold viewers through the "
                      "first 3 seconds."),
        10, this);
    headline_ = new HeadlineBannerEditor(appState_, this);
    headlineBlock->body()->addWidget(headline_);
    layout->addWidget(headlineBlock);

    connect(&appState_, &AppState::activeProjectChanged, this, &AppearanceTab::sync);
    sync();
}

void AppearanceTab::sync() {
    const auto& summary = appState_.activeProject();
    if (!summary) return;
    const ClipvaneProject& project = summary->project;

    for (int i = 0; i < canvasTiles_.size(); ++i) {
        const bool selected = project.canvas == canvasCases[i];
        if (canvasTiles_[i]->isChecked() != selected) canvasTiles_[i]->setChecked(selected);
    }

    guideBlock_->setVisible(isPortrait(project.canvas));
    guideBlock_->header()->setSubtitle(QString::fromStdString(helpText(project.safeArea)));
    QList<int> offered;
    for (SafeAreaOverlayPreset preset : offeredCases(project.safeArea)) {
        offered.append(static_cast<int>(preset));
    }
    {
        QSignalBlocker blocker(guidePicker_);
        if (offered != offeredGuides_) {
            offeredGuides_ = offered;
            guidePicker_->clear();
            for (int preset : offered) {
                guidePicker_->addItem(
                    QString::fromStdString(title(static_cast<SafeAreaOverlayPreset>(preset))));
            }
        }
        const int row = offeredGuides_.indexOf(static_cast<int>(project.safeArea));
        if (guidePicker_->currentIndex() != row) guidePicker_->setCurrentIndex(row);
    }

    const std::vector<BackgroundTheme>& themes = BackgroundTheme::presets();
    for (int i = 0; i < themeTiles_.size(); ++i) {
        const bool selected = themes[static_cast<std::size_t>(i)].id == project.theme.id;
        if (themeTiles_[i]->isChecked() != selected) themeTiles_[i]->setChecked(selected);
    }

    const BackgroundTheme& theme = project.theme;
    margin_->setValue(theme.paddingFraction,
                      ui::Formatting::whole(theme.paddingFraction * 100) + QStringLiteral("%"));
    corners_->setValue(theme.cornerRadiusPoints,
                       ui::Formatting::whole(theme.cornerRadiusPoints) + QStringLiteral("px"));
    shadow_->setValue(theme.shadowOpacity,
                      ui::Formatting::whole(theme.shadowOpacity * 100) + QStringLiteral("%"));
}

}  // namespace clipvane
