#include "Clipvane/Studio/PlatformOcclusionOverlayView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/Studio/StageGeometry.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/Shapes.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace clipvane {

namespace {

constexpr double labelPadX = 9;
constexpr double labelPadY = 4;
constexpr double labelSpacing = 6;

QFont labelFont() {
    return ui::Fonts::system(10, QFont::DemiBold);
}

// The "xmark" in the label: a plain button, no chrome.
class CloseButton : public QWidget {
  public:
    explicit CloseButton(PlatformOcclusionOverlayView* overlay)
        : QWidget(overlay), overlay_(overlay) {
        setObjectName(QStringLiteral("overlayDismissButton"));
        setCursor(Qt::ArrowCursor);
        setAccessibleName(AppL10n::text("Close"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double side = 8.5 * 1.1;
        ui::Icons::paint(painter, QStringLiteral("xmark"),
                         QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                         ui::Palette::systemYellow());
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (rect().contains(event->position().toPoint())) emit overlay_->dismissClicked();
    }

  private:
    PlatformOcclusionOverlayView* overlay_;
};

}  // namespace

PlatformOcclusionOverlayView::PlatformOcclusionOverlayView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("platformOverlay"));
    closeButton_ = new CloseButton(this);
}

void PlatformOcclusionOverlayView::setPreset(SafeAreaOverlayPreset preset) {
    if (preset_ == preset) return;
    preset_ = preset;
    layoutLabel();
    update();
}

QString PlatformOcclusionOverlayView::labelText() const {
    return AppL10n::format("%@ · preview only", {QString::fromStdString(shortTitle(preset_))});
}

QString PlatformOcclusionOverlayView::tabsText() const {
    return preset_ == SafeAreaOverlayPreset::douyinTikTok ? AppL10n::text("Following   For You")
                                                          : AppL10n::text("Explore   Nearby");
}

QRect PlatformOcclusionOverlayView::closeButtonRect() const {
    return closeButton_->geometry();
}

void PlatformOcclusionOverlayView::resizeEvent(QResizeEvent* event) {
    layoutLabel();
    QWidget::resizeEvent(event);
}

void PlatformOcclusionOverlayView::layoutLabel() {
    const StageGeometry::GuideMetrics m = StageGeometry::guideMetrics(preset_, width(), height());
    const QFontMetricsF fm(labelFont());
    const double eye = 9 * 1.2;
    const double close = 8.5 * 1.2;
    const double textWidth = fm.horizontalAdvance(labelText());
    const double contentHeight = std::max({fm.height(), eye, close});
    const double chrome = labelPadX * 2 + eye + labelSpacing + labelSpacing + close;
    // On a narrow canvas the label stays inside it (6 clear of each side): its text gives way.
    const double w = std::max(chrome, std::min(chrome + textWidth, width() - 12.0));
    shownLabelText_ = fm.elidedText(labelText(), Qt::ElideRight, std::max(0.0, w - chrome) + 0.5);
    setToolTip(shownLabelText_ == labelText() ? QString() : labelText());
    const double h = labelPadY * 2 + contentHeight;
    labelRect_ = QRectF((width() - w) / 2, m.labelTop, w, h);
    // A slightly larger hit area than the glyph, within the capsule.
    const double cx = labelRect_.right() - labelPadX - close / 2;
    const double cy = labelRect_.center().y();
    closeButton_->setGeometry(QRectF(cx - 8, cy - 8, 16, 16).toAlignedRect());
}

void PlatformOcclusionOverlayView::paintEvent(QPaintEvent*) {
    if (preset_ == SafeAreaOverlayPreset::none) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    const StageGeometry::GuideMetrics m = StageGeometry::guideMetrics(preset_, W, H);

    // Layer 1: the top bar with the feed tabs, the bottom caption and title area.
    painter.fillRect(QRectF(0, 0, W, m.topHeight), ui::Palette::black(0.46));
    QFont tabsFont = ui::Fonts::system(m.tabsFontSize, QFont::DemiBold);
    painter.setFont(tabsFont);
    painter.setPen(ui::Palette::white(0.45));
    {
        const QFontMetricsF fm(tabsFont);
        const double centreY = 0.625 * m.topHeight;
        painter.drawText(QRectF(0, centreY - fm.height() / 2, W, fm.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, tabsText());
    }
    const double bottomTop = H - m.bottomHeight;
    painter.fillRect(QRectF(0, bottomTop, W, m.bottomHeight), ui::Palette::black(0.5));
    {
        QFont captionFont = ui::Fonts::system(m.captionFontSize, QFont::Medium);
        const QFontMetricsF fm(captionFont);
        const double stackHeight = m.firstBarHeight + 5 + m.secondBarHeight + 5 + 2 + fm.height();
        double y = bottomTop + (m.bottomHeight - stackHeight) / 2;
        painter.fillPath(
            ui::Shapes::roundedRect(QRectF(12, y, m.firstBarWidth, m.firstBarHeight), 3),
            ui::Palette::white(0.32));
        y += m.firstBarHeight + 5;
        painter.fillPath(
            ui::Shapes::roundedRect(QRectF(12, y, m.secondBarWidth, m.secondBarHeight), 3),
            ui::Palette::white(0.22));
        y += m.secondBarHeight + 5 + 2;
        painter.setFont(captionFont);
        painter.setPen(ui::Palette::white(0.75));
        painter.drawText(QRectF(12, y, std::max(W - 24, 0.0), fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                         AppL10n::text("Caption and title area (not exported)"));
    }

    // Layer 2: the column of round action icons at the right edge.
    if (m.hasActionColumn) {
        painter.fillRect(QRectF(W - m.rightWidth, 0, m.rightWidth, H), ui::Palette::black(0.28));
        const double cx = W - (m.rightWidth + m.trailingPadding) / 2;
        const char* symbols[] = {"arrowshape.turn.up.right.fill", "star.fill", "bubble.right.fill",
                                 "heart.fill"};
        double bottom = H - m.lowestCircleBottomInset;
        for (const char* symbol : symbols) {
            const QRectF circle(cx - m.circleDiameter / 2, bottom - m.circleDiameter,
                                m.circleDiameter, m.circleDiameter);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::Palette::black(0.42));
            painter.drawEllipse(circle);
            const double glyph = m.symbolSize * 1.1;
            ui::Icons::paint(painter, QString::fromLatin1(symbol),
                             QRectF(circle.center().x() - glyph / 2,
                                    circle.center().y() - glyph / 2, glyph, glyph),
                             ui::Palette::white(0.6));
            bottom -= m.circleDiameter + m.columnSpacing;
        }
    }

    // Layer 3: the yellow label naming the guide, with its close button.
    painter.fillPath(ui::Shapes::capsule(labelRect_), ui::Palette::black(0.76));
    const QColor yellow = ui::Palette::systemYellow();
    const double eye = 9 * 1.2;
    double x = labelRect_.left() + labelPadX;
    ui::Icons::paint(painter, QStringLiteral("eye.fill"),
                     QRectF(x, labelRect_.center().y() - eye / 2, eye, eye), yellow);
    x += eye + labelSpacing;
    painter.setFont(labelFont());
    painter.setPen(yellow);
    painter.drawText(QRectF(x, labelRect_.top(), labelRect_.right() - x, labelRect_.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shownLabelText_);
}

}  // namespace clipvane
