#include "Clipvane/Editor/StudioTimelineView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/TimelineLayout.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Shapes.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace clipvane {

namespace L = TimelineLayout;

namespace timelinedetail {

// A capsule (or a bare row) holding an optional symbol and a one-line text.
class PillWidget : public QWidget {
  public:
    struct Style {
        const char* symbol = nullptr;
        double symbolPoints = 10;
        QColor symbolColor = ui::Palette::primaryText();
        QFont font;
        QColor textColor = ui::Palette::primaryText();
        QColor fill = Qt::transparent;
        double spacing = 4;
        double horizontalPadding = 8;
        double verticalPadding = 3;
    };

    PillWidget(Style style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(style_.font);
        double width = metrics.horizontalAdvance(text_) + 2 * style_.horizontalPadding;
        if (style_.symbol != nullptr)
            width += ui::Icons::sizeForFont(style_.symbolPoints) + style_.spacing;
        const double height =
            std::max(metrics.height(), ui::Icons::sizeForFont(style_.symbolPoints)) +
            2 * style_.verticalPadding;
        return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        if (style_.fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style_.fill);
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        }
        double x = style_.horizontalPadding;
        if (style_.symbol != nullptr) {
            const double side = ui::Icons::sizeForFont(style_.symbolPoints);
            const QRectF square(x, (area.height() - side) / 2, side, side);
            ui::Icons::paint(painter, style_.symbol, square, style_.symbolColor);
            x += side + style_.spacing;
        }
        painter.setFont(style_.font);
        painter.setPen(style_.textColor);
        painter.drawText(QRectF(x, 0, area.width() - x, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    }

  private:
    Style style_;
    QString text_;
};

// The 32 × 28 accent button with the play or pause symbol.
class PlayPauseButton : public QAbstractButton {
  public:
    explicit PlayPauseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(32, 28);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setPlaying(bool playing) {
        if (playing == playing_) return;
        playing_ = playing;
        update();
    }
    bool isShowingPause() const { return playing_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = ui::Palette::accent();
        if (isDown()) fill = fill.darker(115);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        const double side = ui::Icons::sizeForFont(14);
        ui::Icons::paint(painter, playing_ ? "pause.fill" : "play.fill",
                         QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                         ui::Palette::primaryText());
    }

  private:
    bool playing_ = false;
};

// A legend swatch: a filled rounded rectangle or circle of a fixed size.
class Swatch : public QWidget {
  public:
    Swatch(QSizeF size, double radius, QColor color, QWidget* parent)
        : QWidget(parent), size_(size), radius_(radius), color_(color) {
        setFixedSize(static_cast<int>(std::ceil(size.width())),
                     static_cast<int>(std::ceil(size.height())));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), size_), radius_, radius_);
    }

  private:
    QSizeF size_;
    double radius_;
    QColor color_;
};

}  // namespace timelinedetail

using timelinedetail::PillWidget;
using timelinedetail::PlayPauseButton;
using timelinedetail::Swatch;

namespace {

QWidget* legendItem(QWidget* parent, QSizeF swatchSize, double radius, QColor color,
                    const QString& text, bool givesWay = false) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new Swatch(swatchSize, radius, color, item), 0, Qt::AlignVCenter);
    // In a narrow window the legend runs out of room: the long zoom entry ends in an
    // ellipsis, and the one-word entries stay whole.
    auto* label = ui::PlainText::elidedLabel(text, ui::Fonts::system(10.5),
                                             ui::Palette::secondaryText(), item);
    if (!givesWay) label->setMinimumWidth(label->sizeHint().width());
    row->addWidget(label, 0, Qt::AlignVCenter);
    return item;
}

}  // namespace

StudioTimelineView::StudioTimelineView(AppState& appState, CompositedPreviewController& preview,
                                       QWidget* parent)
    : QWidget(parent), appState_(appState), preview_(preview) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 10, 18, 10);
    column->setSpacing(10);

    // Header row.
    auto* header = new QHBoxLayout();
    header_ = header;
    header->setSpacing(12);
    backToStart_ = new QToolButton(this);
    backToStart_->setAutoRaise(true);
    backToStart_->setIcon(ui::Icons::iconForFont(QStringLiteral("backward.end.fill"), 12,
                                                 ui::Palette::primaryText()));
    backToStart_->setIconSize(QSize(14, 14));
    backToStart_->setToolTip(AppL10n::text("Back to the start"));
    backToStart_->setFocusPolicy(Qt::NoFocus);
    connect(backToStart_, &QToolButton::clicked, this, [this] { preview_.seek(0); });
    backToStart_->setObjectName(QStringLiteral("backToStartButton"));
    header->addWidget(backToStart_);

    playPause_ = new PlayPauseButton(this);
    playPause_->setObjectName(QStringLiteral("playPauseButton"));
    header->addWidget(playPause_);
    // One action per shortcut in the window; a text field that takes the space keeps it.
    playPauseAction_ = new QAction(this);
    playPauseAction_->setShortcut(QKeySequence(Qt::Key_Space));
    playPauseAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(playPauseAction_);
    connect(playPauseAction_, &QAction::triggered, this, [this] {
        if (preview_.isPlaying()) {
            preview_.pause();
        } else {
            preview_.play();
        }
    });
    connect(playPause_, &QAbstractButton::clicked, playPauseAction_, &QAction::trigger);

    readout_ =
        ui::PlainText::label(QString(), ui::Fonts::monospaced(12, QFont::DemiBold), QColor(), this);
    readout_->setObjectName(QStringLiteral("timeReadout"));
    header->addWidget(readout_);

    PillWidget::Style badgeStyle;
    badgeStyle.symbol = "scissors";
    badgeStyle.symbolPoints = 9.5;
    badgeStyle.symbolColor = ui::Palette::systemOrange();
    badgeStyle.font = ui::Fonts::monospaced(10.5, QFont::DemiBold);
    badgeStyle.textColor = ui::Palette::systemOrange();
    badgeStyle.fill = ui::Palette::withOpacity(ui::Palette::systemOrange(), 0.2);
    badgeStyle.spacing = 4;
    cutBadge_ = new PillWidget(badgeStyle, this);
    cutBadge_->setObjectName(QStringLiteral("cutBadge"));
    header->addWidget(cutBadge_);

    PillWidget::Style zoomStyle;
    zoomStyle.symbol = "camera.metering.center.weighted";
    zoomStyle.symbolPoints = 10;
    zoomStyle.symbolColor = ui::Palette::zoomPillSymbol();
    zoomStyle.font = ui::Fonts::monospaced(11, QFont::Bold);
    zoomStyle.fill = ui::Palette::white(0.08);
    zoomStyle.spacing = 5;
    zoomPill_ = new PillWidget(zoomStyle, this);
    zoomPill_->setToolTip(AppL10n::text("Zoom level at the playhead"));
    zoomPill_->setObjectName(QStringLiteral("zoomPill"));
    header->addWidget(zoomPill_);

    PillWidget::Style keyStyle;
    keyStyle.font = ui::Fonts::monospaced(10.5, QFont::Bold);
    keyStyle.textColor = ui::Palette::keyPillText();
    keyStyle.fill = ui::Palette::keyPillFill();
    keyStyle.horizontalPadding = 7;
    keyPill_ = new PillWidget(keyStyle, this);
    keyPill_->setObjectName(QStringLiteral("keyPill"));
    header->addWidget(keyPill_);
    header->addStretch(1);

    const auto smallButton = [this](const char* symbol, const QString& text, const QString& tip) {
        auto* button =
            new ui::Button(text, QString::fromLatin1(symbol), ui::Button::Style::Bordered, this);
        button->setControlSize(ui::ControlSize::Small);
        button->setLabelFont(ui::Fonts::system(11.5, QFont::DemiBold));
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    addZoom_ =
        smallButton("plus.magnifyingglass", AppL10n::text("Add zoom here"),
                    AppL10n::text("Add a zoom segment at the playhead that follows the pointer"));
    resetZooms_ =
        smallButton("sparkles", AppL10n::text("Reset zooms"),
                    AppL10n::text("Rebuild every zoom from the recorded clicks and shortcuts"));
    connect(addZoom_, &QPushButton::clicked, this,
            [this] { appState_.addFocusAtPlayhead(preview_.currentSourceTime()); });
    connect(resetZooms_, &QPushButton::clicked, this, [this] { appState_.regenerateAutoCamera(); });
    addZoom_->setObjectName(QStringLiteral("addZoomButton"));
    resetZooms_->setObjectName(QStringLiteral("resetZoomsButton"));
    for (QPushButton* button : {addZoom_, resetZooms_}) {
        button->setAccessibleName(button->text());
        labelledButtonWidths_ += button->sizeHint().width();
    }
    header->addWidget(addZoom_);
    header->addWidget(resetZooms_);
    column->addLayout(header);

    // Track.
    track_ = new TimelineTrack(this);
    track_->setObjectName(QStringLiteral("timelineTrack"));
    column->addWidget(track_);
    connect(track_, &TimelineTrack::scrubbed, this, &StudioTimelineView::seekFromTrackDrag);
    connect(track_, &TimelineTrack::pauseRequested, this, &StudioTimelineView::pauseIfPlaying);
    connect(track_, &TimelineTrack::seekToSourceTime, this, &StudioTimelineView::seekToSourceTime);
    connect(track_, &TimelineTrack::segmentSelected, this,
            [this](const QUuid& id) { appState_.setSelectedCameraSegmentID(id); });
    connect(track_, &TimelineTrack::segmentDragged, this, &StudioTimelineView::segmentDragged);

    // Legend row.
    auto* legend = new QHBoxLayout();
    legend_ = legend;
    legend->setSpacing(14);
    legend->addWidget(
        legendItem(this, {6, 6}, 3, ui::Palette::clickMarker(), AppL10n::text("Click")));
    legend->addWidget(
        legendItem(this, {3, 9}, 1, ui::Palette::shortcutMarker(), AppL10n::text("Shortcut")));
    legend->addWidget(legendItem(this, {12, 7}, 3, ui::Palette::zoomLegend(),
                                 AppL10n::text("Zoom (drag an edge or the middle)"), true));
    cutLegendItem_ =
        legendItem(this, {12, 7}, 3, ui::Palette::withOpacity(ui::Palette::systemOrange(), 0.55),
                   AppL10n::text("Cut silence"));
    cutLegendItem_->setObjectName(QStringLiteral("cutLegend"));
    legend->addWidget(cutLegendItem_);
    legend->addStretch(1);
    hint_ = ui::PlainText::label(AppL10n::text("Top strip: seek · Space: play/pause"),
                                 ui::Fonts::system(10.5), ui::Palette::tertiaryText(), this);
    hint_->setObjectName(QStringLiteral("timelineHint"));
    // It hides rather than holding the window wide.
    hint_->setMinimumWidth(1);
    legend->addWidget(hint_);
    column->addLayout(legend);

    connect(&appState_, &AppState::activeProjectChanged, this, &StudioTimelineView::syncProject);
    connect(&appState_, &AppState::activeTimeMapChanged, this, &StudioTimelineView::syncProject);
    connect(&appState_, &AppState::activeClickMarkerTimesChanged, this,
            &StudioTimelineView::syncProject);
    connect(&appState_, &AppState::activeShortcutMarkerTimesChanged, this,
            &StudioTimelineView::syncProject);
    connect(&appState_, &AppState::selectedCameraSegmentIDChanged, this,
            &StudioTimelineView::syncProject);
    connect(&preview_, &CompositedPreviewController::isPlayingChanged, this,
            &StudioTimelineView::syncPlayState);
    connect(&preview_, &CompositedPreviewController::currentTimeChanged, this,
            &StudioTimelineView::syncReadout);
    connect(&preview_, &CompositedPreviewController::durationChanged, this,
            &StudioTimelineView::syncReadout);
    connect(&preview_, &CompositedPreviewController::liveCameraStateChanged, this,
            &StudioTimelineView::syncPills);
    connect(&preview_, &CompositedPreviewController::currentSourceTimeChanged, this,
            &StudioTimelineView::syncPlayhead);

    syncProject();
    syncPlayState();
    syncReadout();
    syncPills();
    syncPlayhead();
    fitHeader();
}

TimelineTimeMap StudioTimelineView::effectiveTimeMap() const {
    if (const auto& map = appState_.activeTimeMap()) return *map;
    if (const auto& active = appState_.activeProject()) {
        const ClipvaneProject& project = active->project;
        return TimelineTimeMap(project.trimSegments, project.exportSettings.autoTrimSilenceEnabled,
                               project.recording.durationSeconds);
    }
    return TimelineTimeMap();
}

void StudioTimelineView::syncProject() {
    const TimelineTimeMap map = effectiveTimeMap();
    const double cut = L::cutSeconds(map);
    const bool showsCut = L::showsCutBadge(map);
    cutBadge_->setText(AppL10n::format("%@ s of pauses cut",
                                       {ui::Formatting::format("%.1f", std::max(0.0, cut))}));
    cutBadge_->setVisible(showsCut);
    cutLegendItem_->setVisible(showsCut);
    fitHeader();

    const auto& active = appState_.activeProject();
    track_->setDuration(L::trackDuration(map));
    track_->setSegments(active ? active->project.cameraSegments : std::vector<CameraSegment>{});
    track_->setCuts(map.activeTrims);
    track_->setMarkers(appState_.activeClickMarkerTimes(), appState_.activeShortcutMarkerTimes());
    track_->setSelectedSegmentID(appState_.selectedCameraSegmentID());
    syncPlayhead();
}

void StudioTimelineView::syncPlayState() {
    playPause_->setPlaying(preview_.isPlaying());
}

void StudioTimelineView::syncReadout() {
    readout_->setText(AppL10n::format("%@ / %@", {L::formatTimelineTime(preview_.currentTime()),
                                                  L::formatTimelineTime(preview_.duration())}));
}

void StudioTimelineView::syncPills() {
    const CameraFrameState& state = preview_.liveCameraState();
    zoomPill_->setText(ui::Formatting::format("%.2f×", state.zoomScale));
    if (state.activeKeystrokePill)
        keyPill_->setText(QString::fromStdString(state.activeKeystrokePill->label));
    keyPill_->setVisible(state.activeKeystrokePill.has_value());
    fitHeader();
}

void StudioTimelineView::fitHeader() {
    // In a narrow window the zoom buttons drop their labels (the symbol and the tooltip stay)
    // rather than being squeezed into cut-off words.
    const bool compact = addZoom_->text().isEmpty();
    int buttonWidths = 0;
    for (QPushButton* button : {addZoom_, resetZooms_}) buttonWidths += button->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    const int available = width() - margins.left() - margins.right();
    const int labelledWidth = header_->sizeHint().width() - buttonWidths + labelledButtonWidths_;
    const bool wantCompact = labelledWidth > available;
    if (wantCompact != compact) {
        for (QPushButton* button : {addZoom_, resetZooms_})
            button->setText(wantCompact ? QString() : button->accessibleName());
    }

    // The hint under the track gives way before the legend is squeezed over it.
    int legendWidth = legend_->sizeHint().width();
    if (hint_->isHidden()) legendWidth += legend_->spacing() + hint_->sizeHint().width();
    hint_->setHidden(legendWidth > available);
}

void StudioTimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeader();
}

void StudioTimelineView::syncPlayhead() {
    track_->setPlayheadSourceTime(preview_.currentSourceTime());
}

void StudioTimelineView::pauseIfPlaying() {
    if (preview_.isPlaying()) preview_.pause();
}

void StudioTimelineView::seekFromTrackDrag(double x) {
    pauseIfPlaying();
    const double sourceTime = L::clampedFraction(x, track_->trackWidth()) * track_->duration();
    preview_.seek(L::outputTimeFor(sourceTime, preview_.timeMap()));
}

void StudioTimelineView::seekToSourceTime(double sourceTime) {
    preview_.seek(L::outputTimeFor(sourceTime, preview_.timeMap()));
}

void StudioTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Palette::inspectorBackground());
}

}  // namespace clipvane
