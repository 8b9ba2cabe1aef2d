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
    setAccessibleName(labelText());
    updateToolTip();
    updateGeometry();
    update();
}

QString GuideMenuButton::labelText() const {
    return QString::fromStdString(shortTitle(preset_));
}

void GuideMenuButton::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    updateToolTip();
    updateGeometry();
    update();
}

void GuideMenuButton::updateToolTip() {
    const QString help = QString::fromStdString(helpText(preset_));
    setToolTip(compact_ ? ui::PlainText::toolTip(labelText() + QStringLiteral("\n") + help) : help);
}

namespace {

QSize guideSize(bool compact, double labelWidth) {
    const QFontMetricsF fm(guideFont());
    const double w = guidePadX * 2 + guideSymbol + (compact ? 0 : guideSpacing + labelWidth);
    const double h = guidePadY * 2 + std::max(fm.height(), guideSymbol);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

}  // namespace

QSize GuideMenuButton::widestSize(bool compact) const {
    const QFontMetricsF fm(guideFont());
    double widest = 0;
    for (SafeAreaOverlayPreset preset : allCases<SafeAreaOverlayPreset>()) {
        widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(shortTitle(preset))));
    }
    return guideSize(compact, widest);
}

QSize GuideMenuButton::sizeFor(bool compact) const {
    return guideSize(compact, QFontMetricsF(guideFont()).horizontalAdvance(labelText()));
}

QSize GuideMenuButton::sizeHint() const {
    return sizeFor(compact_);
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
    double x = compact_ ? (width() - guideSymbol) / 2 : guidePadX;
    ui::Icons::paint(painter, off ? QStringLiteral("eye") : QStringLiteral("eye.fill"),
                     QRectF(x, (height() - guideSymbol) / 2, guideSymbol, guideSymbol), content);
    if (compact_) return;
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
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Placed by arrange(), not by a layout: what each part gets depends on the fit, and the
    // fit on the width the row is given.
    title_ = ui::PlainText::elidedLabel(QString(), ui::Fonts::system(15, QFont::Bold),
                                        ui::Palette::primaryText(), this);
    title_->setObjectName(QStringLiteral("headerTitle"));
    stats_ = ui::PlainText::label(QString(), ui::Fonts::system(11.5), ui::Palette::secondaryText(),
                                  this, true);
    stats_->setObjectName(QStringLiteral("headerStats"));
    stats_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapped within the title block: the whole sentence stays readable at any width.
    notice_ = ui::PlainText::label(QString(), ui::Fonts::system(11.5), ui::Palette::systemYellow(),
                                   this, true);
    notice_->setObjectName(QStringLiteral("headerSizeNotice"));
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice_->hide();

    guide_ = new GuideMenuButton(this, [this](QWidget* p) { return buildGuideMenu(p); });

    export_ =
        new ui::Button(QString(), ui::Button::Style::Prominent, ui::ControlSize::Regular, this);
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setSymbol(QStringLiteral("square.and.arrow.up.fill"));
    export_->setLabelFont(ui::Fonts::system(12.5, QFont::Bold));
    export_->setPadding(QMargins(14, 6, 14, 6));
    exportCompact_ = export_->sizeHint();
    export_->setText(AppL10n::text("Export"));
    exportFull_ = export_->sizeHint();
    export_->setAccessibleName(AppL10n::text("Export"));
    // The room the chip may need whatever is chosen in its menu.
    guideFull_ = guide_->widestSize(false);
    guideCompact_ = guide_->widestSize(true);
    connect(export_, &QPushButton::clicked, this, &HeaderBarView::exportClicked);

    connect(&appState_, &AppState::activeProjectChanged, this, [this] { sync(); });
    // After sync, which writes the stats as one line. The canvas decides how wide they are and
    // whether the guide chip takes room; only a change of those asks the column for a new
    // layout, not every edit of the project.
    const auto refit = [this] {
        const bool guideShown = !guide_->isHidden();
        if (appState_.activeProject() &&
            (stats_->text() != statsText_ || guideShown != guideShown_)) {
            statsText_ = stats_->text();
            guideShown_ = guideShown;
            measureStats();
            updateGeometry();
        }
        arrange();
    };
    connect(&appState_, &AppState::activeProjectChanged, this, refit);
    sync();
    refit();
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
    const QString notice = AppState::movieSizeNotice(project.recording);
    if (notice != notice_->text()) {
        notice_->setText(notice);
        notice_->setAccessibleName(notice);
        notice_->setVisible(!notice.isEmpty());
        updateGeometry();
    }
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

namespace {

constexpr int rowSpacing = 10;
constexpr int titleSpacing = 2;
const QString statsBreak = QStringLiteral(" · ");

}  // namespace

void HeaderBarView::measureStats() {
    const QFontMetricsF metrics(stats_->font());
    // A pixel to spare, as the label lays its lines out in fractions.
    const auto widthOf = [&](const QString& line) {
        return static_cast<int>(std::ceil(metrics.horizontalAdvance(line))) + 1;
    };
    const auto twoLines = [&](qsizetype at, qsizetype gap) {
        return std::pair(statsText_.left(at) + QLatin1Char('\n') + statsText_.mid(at + gap),
                         std::max(widthOf(statsText_.left(at)), widthOf(statsText_.mid(at + gap))));
    };
    const auto one = std::pair(statsText_, widthOf(statsText_));
    const qsizetype separator = statsText_.lastIndexOf(statsBreak);
    const auto atSeparator = separator > 0 ? twoLines(separator, statsBreak.size()) : one;
    // The balanced break takes a space, but the separator stays whole and no line starts with
    // a punctuation mark ("/ Shorts") or ends with an opening bracket or the dot.
    auto balanced = atSeparator;
    for (qsizetype at = statsText_.indexOf(QLatin1Char(' ')); at > 0;
         at = statsText_.indexOf(QLatin1Char(' '), at + 1)) {
        const QChar before = statsText_[at - 1];
        const QChar after = at + 1 < statsText_.size() ? statsText_[at + 1] : QChar();
        if (after.isNull() || after.isPunct() || before == QChar(0xB7) ||
            before.category() == QChar::Punctuation_Open) {
            continue;
        }
        const auto candidate = twoLines(at, 1);
        if (candidate.second < balanced.second) balanced = candidate;
    }
    for (const auto& [lines, measured] :
         {std::pair(StatsLines::one, one), std::pair(StatsLines::atSeparator, atSeparator),
          std::pair(StatsLines::balanced, balanced)}) {
        statsShown_[int(lines)] = measured.first;
        statsWidth_[int(lines)] = measured.second;
    }
}

int HeaderBarView::neededWidth(const Fit& fit) const {
    int width = statsWidth_[int(fit.stats)];
    if (!guide_->isHidden()) {
        width += rowSpacing + (fit.compactGuide ? guideCompact_ : guideFull_).width();
    }
    return width + rowSpacing + (fit.compactExport ? exportCompact_ : exportFull_).width();
}

HeaderBarView::Fit HeaderBarView::fitAt(int width) const {
    for (const Fit& fit : ladder) {
        if (neededWidth(fit) <= width) return fit;
    }
    return std::end(ladder)[-1];
}

HeaderBarView::Placement HeaderBarView::place(int width) const {
    Placement placed;
    placed.fit = fitAt(width);
    const Fit fit = placed.fit;
    const QSize exportSize = fit.compactExport ? exportCompact_ : exportFull_;
    int right = width - exportSize.width();
    placed.exportButton = QRect(QPoint(right, 0), exportSize);
    int rowHeight = exportSize.height();
    if (!guide_->isHidden()) {
        const QSize guideSize = guide_->sizeFor(fit.compactGuide);
        right -= rowSpacing + guideSize.width();
        placed.guide = QRect(QPoint(right, 0), guideSize);
        rowHeight = std::max(rowHeight, guideSize.height());
    }
    // The title block takes the rest of the row, the spacer included: a title longer than the
    // stats may use it before it elides.
    const int block = std::max(1, right - rowSpacing);
    // From the font alone: the label's size hint measures the title, which can be long.
    const int titleHeight = title_->fontMetrics().height();
    const int statsHeight =
        QFontMetrics(stats_->font())
            .boundingRect(QRect(0, 0, block, 100000), Qt::AlignLeft | Qt::TextWordWrap,
                          statsShown_[int(fit.stats)])
            .height();
    const int blockHeight = titleHeight + titleSpacing + statsHeight;
    rowHeight = std::max(rowHeight, blockHeight);
    const int blockTop = (rowHeight - blockHeight) / 2;
    placed.title = QRect(0, blockTop, block, titleHeight);
    placed.stats = QRect(0, blockTop + titleHeight + titleSpacing, block, statsHeight);
    // Why the movie is smaller than its screen, under the whole row: the width of the row, not
    // of the title block, keeps a long translation on few lines.
    const int noticeHeight =
        notice_->text().isEmpty()
            ? 0
            : QFontMetrics(notice_->font())
                  .boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                Qt::AlignLeft | Qt::TextWordWrap, notice_->text())
                  .height();
    placed.notice = QRect(0, rowHeight + titleSpacing, std::max(1, width), noticeHeight);
    placed.exportButton.moveTop((rowHeight - exportSize.height()) / 2);
    placed.guide.moveTop((rowHeight - placed.guide.height()) / 2);
    placed.height = rowHeight + (noticeHeight > 0 ? titleSpacing + noticeHeight : 0);
    return placed;
}

void HeaderBarView::arrange() {
    const Placement placed = place(width());
    fit_ = placed.fit;
    stats_->setText(statsShown_[int(fit_.stats)]);
    guide_->setCompact(fit_.compactGuide);
    export_->setText(fit_.compactExport ? QString() : AppL10n::text("Export"));
    export_->setToolTip(fit_.compactExport ? AppL10n::text("Export") : QString());
    title_->setGeometry(placed.title);
    stats_->setGeometry(placed.stats);
    notice_->setGeometry(placed.notice);
    guide_->setGeometry(placed.guide);
    export_->setGeometry(placed.exportButton);
}

void HeaderBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

int HeaderBarView::heightForWidth(int width) const {
    return place(width).height;
}

QSize HeaderBarView::sizeHint() const {
    const int width = neededWidth(ladder[0]);
    return {width, heightForWidth(width)};
}

QSize HeaderBarView::minimumSizeHint() const {
    // Narrower than this the stats would take a third line; the row asks for the room to keep
    // them on two.
    const int width = neededWidth(std::end(ladder)[-1]);
    return {width, heightForWidth(width)};
}

QString HeaderBarView::titleText() const {
    return title_->fullText();
}
QString HeaderBarView::statsText() const {
    return statsText_;
}
QString HeaderBarView::sizeNoticeText() const {
    return notice_->text();
}
bool HeaderBarView::showsGuideMenu() const {
    return !guide_->isHidden();
}

}  // namespace clipvane
