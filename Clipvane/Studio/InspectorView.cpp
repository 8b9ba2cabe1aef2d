#include "Clipvane/Studio/InspectorView.hpp"

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/AppearanceTab.hpp"
#include "Clipvane/Studio/CameraTab.hpp"
#include "Clipvane/Studio/VoiceTab.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/Separator.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace clipvane {

using ui::Fonts::system;
using ui::Palette::secondaryText;
using ui::Palette::white;

namespace {

QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// One button of the tab bar: the tab's symbol and title, on a light capsule when selected.
class TabButton : public QAbstractButton {
  public:
    TabButton(InspectorTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(title(tab));
        setObjectName(QStringLiteral("tab_") +
                      QString::fromLatin1(rawValue(tab).data(), qsizetype(rawValue(tab).size())));
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(system(12, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 16 + 5, 7 + metrics.height() + 7};
    }
    QSize minimumSizeHint() const override { return {10, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(white(0.14));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        const QColor fg = isChecked() ? white() : secondaryText();
        const QFont font = system(12, QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int iconSize = 13;
        const QString label =
            metrics.elidedText(text(), Qt::ElideRight, std::max(0, width() - iconSize - 5 - 4));
        const int contentWidth = iconSize + 5 + metrics.horizontalAdvance(label);
        const int x = (width() - contentWidth) / 2;
        ui::Icons::icon(QString::fromLatin1(symbolName(tab_)), QSize(iconSize, iconSize), fg)
            .paint(&painter, QRect(x, (height() - iconSize) / 2, iconSize, iconSize));
        painter.setFont(font);
        painter.setPen(fg);
        painter.drawText(QRect(x + iconSize + 5, 0, width(), height()),
                         Qt::AlignVCenter | Qt::AlignLeft, label);
    }

  private:
    InspectorTab tab_;
};

}  // namespace

InspectorView::InspectorView(AppState& appState, CompositedPreviewController& preview,
                             QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName(QStringLiteral("inspector"));
    setFixedWidth(columnWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Tab bar.
    auto* barHolder = new QWidget(this);
    auto* barHolderLayout = new QHBoxLayout(barHolder);
    barHolderLayout->setContentsMargins(14, 12, 14, 12);
    auto* bar = new ui::CardFrame(white(0.05), 10, barHolder);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    barLayout->setSpacing(4);
    for (InspectorTab tab : allInspectorTabs) {
        auto* button = new TabButton(tab, bar);
        tabButtons_[int(tab)] = button;
        barLayout->addWidget(button, 1);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setSelectedTab(tab); });
    }
    barHolderLayout->addWidget(bar);
    layout->addWidget(barHolder);
    layout->addWidget(new ui::Separator(Qt::Horizontal, this));

    // Scrolling tab content, 294 wide inside 16 of padding.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("inspectorScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    contentLayout->setSpacing(0);
    appearance_ = new AppearanceTab(appState_, content);
    camera_ = new CameraTab(appState_, preview, content);
    voice_ = new VoiceTab(appState_, preview, content);
    contentLayout->addWidget(appearance_);
    contentLayout->addWidget(camera_);
    contentLayout->addWidget(voice_);
    contentLayout->addStretch(1);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);

    // The scroll indicator floats over the right-hand padding, so the content keeps its width.
    indicator_ = new QScrollBar(Qt::Vertical, this);
    indicator_->setObjectName(QStringLiteral("inspectorScrollIndicator"));
    indicator_->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0 2px 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
            " min-height: 24px; margin: 0 1px 0 1px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(cssColor(white(0.275))));
    QScrollBar* real = scroll_->verticalScrollBar();
    connect(real, &QScrollBar::rangeChanged, this, [this, real](int minimum, int maximum) {
        indicator_->setRange(minimum, maximum);
        indicator_->setPageStep(real->pageStep());
        indicator_->setSingleStep(real->singleStep());
        indicator_->setVisible(maximum > minimum);
        placeIndicator();
    });
    connect(real, &QScrollBar::valueChanged, indicator_, &QScrollBar::setValue);
    connect(indicator_, &QScrollBar::valueChanged, real, &QScrollBar::setValue);
    indicator_->setVisible(false);

    // Selecting a zoom segment anywhere brings up the tab that edits it.
    connect(&appState_, &AppState::selectedCameraSegmentIDChanged, this, [this] {
        if (appState_.selectedCameraSegmentID()) setSelectedTab(InspectorTab::camera);
    });

    for (InspectorTab tab : allInspectorTabs) {
        tabButtons_[int(tab)]->setChecked(tab == selectedTab_);
    }
    camera_->setVisible(false);
    voice_->setVisible(false);
}

QAbstractButton* InspectorView::tabButton(InspectorTab tab) const {
    return tabButtons_[int(tab)];
}

void InspectorView::setSelectedTab(InspectorTab tab) {
    for (InspectorTab each : allInspectorTabs) {
        tabButtons_[int(each)]->setChecked(each == tab);
    }
    if (tab == selectedTab_) return;
    selectedTab_ = tab;
    appearance_->setVisible(tab == InspectorTab::appearance);
    camera_->setVisible(tab == InspectorTab::camera);
    voice_->setVisible(tab == InspectorTab::voice);
    emit selectedTabChanged(tab);
}

void InspectorView::placeIndicator() {
    const QRect area = scroll_->geometry();
    indicator_->setGeometry(area.right() - 9, area.top() + 2, 8, area.height() - 4);
    indicator_->raise();
}

void InspectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeIndicator();
}

void InspectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Palette::inspectorBackground());
}

}  // namespace clipvane
