#include "Clipvane/Studio/HeaderBarView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Shapes.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace clipvane {

namespace {

constexpr double guidePadX = 10;
constexpr double guidePadY = 6;
constexpr double guideSpacing = 5;
constexpr double guideSymbol = 11 * 1.2;

QFont guideFont() {
    return ui::Fonts::system(11.5, QFont::Medium);
}

}  // namespace

GuideMenuButton::GuideMenuButton(QWidget* parent, std::function<QMenu*(QWidget*)> makeMenu)
    : QWidget(parent), makeMenu_(std::move(makeMenu)) {
    setObjectName(QStringLiteral("guideMenuButton"));
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_NoMouseReplay);
}

void GuideMenuButton::setPreset(SafeAreaOverlayPreset preset) {
    preset_ = preset;
    setToolTip(QString::fromStdString(helpText(preset)));
    setAccessibleName(labelText());
    updateGeometry();
    update();
}

QString GuideMenuButton::labelText() const {
    return QString::fromStdString(shortTitle(preset_));
}

QSize GuideMenuButton::sizeHint() const {
    const QFontMetricsF fm(guideFont());
    const double w = guidePadX * 2 + guideSymbol + guideSpacing + fm.horizontalAdvance(labelText());
    const double h = guidePadY * 2 + std::max(fm.height(), guideSymbol);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void GuideMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool off = preset_ == SafeAreaOverlayPreset::none;
    QColor yellow = ui::Palette::systemYellow();
    QColor fill = off ? ui::Palette::white(0.07) : yellow;
    if (!off) fill.setAlphaF(0.18);
    painter.fillPath(ui::Shapes::capsule(QRectF(rect())), fill);
    const QColor content = off ? ui::Palette::secondaryText() : yellow;
    double x = guidePadX;
    ui::Icons::paint(painter, off ? QStringLiteral("eye") : QStringLiteral("eye.fill"),
                     QRectF(x, (height() - guideSymbol) / 2, guideSymbol, guideSymbol), content);
    x += guideSymbol + guideSpacing;
    painter.setFont(guideFont());
    painter.setPen(content);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelText());
}

void GuideMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !makeMenu_) return;
    QMenu* menu = makeMenu_(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

HeaderBarView::HeaderBarView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName(QStringLiteral("headerBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(2);
    title_ = ui::PlainText::elidedLabel(QString(), ui::Fonts::system(15, QFont::Bold),
                                        ui::Palette::primaryText(), this);
    title_->setObjectName(QStringLiteral("headerTitle"));
    titleBlock->addWidget(title_);
    // The stats wrap rather than being cut where the row is narrow; the title alone elides.
    stats_ = ui::PlainText::label(QString(), ui::Fonts::system(11.5), ui::Palette::secondaryText(),
                                  this, true);
    stats_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stats_->setObjectName(QStringLiteral("headerStats"));
    titleBlock->addWidget(stats_);
    row->addLayout(titleBlock, 1);

    guide_ = new GuideMenuButton(this, [this](QWidget* p) { return buildGuideMenu(p); });
    row->addWidget(guide_, 0, Qt::AlignVCenter);

    export_ = new ui::Button(AppL10n::text("Export"), ui::Button::Style::Prominent,
                             ui::ControlSize::Regular, this);
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setSymbol(QStringLiteral("square.and.arrow.up.fill"));
    export_->setLabelFont(ui::Fonts::system(12.5, QFont::Bold));
    export_->setPadding(QMargins(14, 6, 14, 6));
    connect(export_, &QPushButton::clicked, this, &HeaderBarView::exportClicked);
    row->addWidget(export_, 0, Qt::AlignVCenter);

    connect(&appState_, &AppState::activeProjectChanged, this, [this] { sync(); });
    sync();
}

void HeaderBarView::sync() {
    const auto& active = appState_.activeProject();
    if (!active) return;  // the bar exists only while a project is open
    const ClipvaneProject& project = active->project;
    title_->setFullText(ui::PlainText::fromUtf8Start(project.title));
    const PixelSize size = pixelSize(project.canvas);
    stats_->setText(
        AppL10n::format("%@ · %lld×%lld",
                        {QString::fromStdString(title(project.canvas)),
                         static_cast<qlonglong>(size.width), static_cast<qlonglong>(size.height)}));
    guide_->setVisible(isPortrait(project.canvas));
    guide_->setPreset(project.safeArea);
}

QMenu* HeaderBarView::buildGuideMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("guideMenu"));
    const auto& active = appState_.activeProject();
    if (!active) return menu;
    const SafeAreaOverlayPreset current = active->project.safeArea;
    for (SafeAreaOverlayPreset preset : offeredCases(current)) {
        QAction* item = menu->addAction(QString::fromStdString(title(preset)));
        if (preset == current) {
            item->setIcon(ui::Icons::icon(QStringLiteral("checkmark"), QSize(16, 16),
                                          ui::Palette::primaryText()));
        }
        item->setData(static_cast<int>(preset));
        AppState* state = &appState_;
        QObject::connect(item, &QAction::triggered, menu,
                         [state, preset] { state->setSafeArea(preset, true); });
    }
    return menu;
}

QString HeaderBarView::titleText() const {
    return title_->fullText();
}
QString HeaderBarView::statsText() const {
    return stats_->text();
}
bool HeaderBarView::showsGuideMenu() const {
    return !guide_->isHidden();
}

}  // namespace clipvane
