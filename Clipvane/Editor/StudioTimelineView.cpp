#include "Clipvane/Editor/StudioTimelineView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/TimelineLayout.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/FlowLayout.hpp"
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

#include <optional>
#include <vector>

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

    // A pill that may be narrower than its text ends it in an ellipsis rather than pushing
    // its neighbours out of the row.
    void setShrinkable(bool on) {
        shrinkable_ = on;
        setSizePolicy(on ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
        updateGeometry();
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
    QSize minimumSizeHint() const override {
        if (!shrinkable_) return sizeHint();
        const QFontMetricsF metrics(style_.font);
        const double width =
            metrics.horizontalAdvance(QStringLiteral("W…")) + 2 * style_.horizontalPadding;
        return {static_cast<int>(std::ceil(width)), sizeHint().height()};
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
        const double textWidth = area.width() - x - style_.horizontalPadding;
        const QString shown = QFontMetricsF(style_.font)
                                  .elidedText(text_, Qt::ElideRight, std::max(0.0, textWidth + 1));
        painter.drawText(QRectF(x, 0, area.width() - x, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

  private:
    Style style_;
    QString text_;
    bool shrinkable_ = false;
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
                    const QString& text) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new Swatch(swatchSize, radius, color, item), 0, Qt::AlignVCenter);
    // Always whole: where the row runs out of room, whole entries go on to a second line.
    auto* label =
        ui::PlainText::label(text, ui::Fonts::system(10.5), ui::Palette::secondaryText(), item);
    label->setObjectName(QStringLiteral("legendText"));
    row->addWidget(label, 0, Qt::AlignVCenter);
    item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
    // The readout is never cut: it keeps the width of its text and the rest of the row gives.
    readout_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(readout_);

    // The badge and the pills sit beside the readout where the width allows, else on a row of
    // their own under it; which, is decided by the width alone, so playback never moves them.
    liveInfo_ = new QWidget(this);
    liveInfo_->setObjectName(QStringLiteral("liveInfo"));
    auto* info = new QHBoxLayout(liveInfo_);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(12);

    PillWidget::Style badgeStyle;
    badgeStyle.symbol = "scissors";
    badgeStyle.symbolPoints = 9.5;
    badgeStyle.symbolColor = ui::Palette::systemOrange();
    badgeStyle.font = ui::Fonts::monospaced(10.5, QFont::DemiBold);
    badgeStyle.textColor = ui::Palette::systemOrange();
    badgeStyle.fill = ui::Palette::withOpacity(ui::Palette::systemOrange(), 0.2);
    badgeStyle.spacing = 4;
    cutBadge_ = new PillWidget(badgeStyle, liveInfo_);
    cutBadge_->setObjectName(QStringLiteral("cutBadge"));
    info->addWidget(cutBadge_);

    PillWidget::Style zoomStyle;
    zoomStyle.symbol = "camera.metering.center.weighted";
    zoomStyle.symbolPoints = 10;
    zoomStyle.symbolColor = ui::Palette::zoomPillSymbol();
    zoomStyle.font = ui::Fonts::monospaced(11, QFont::Bold);
    zoomStyle.fill = ui::Palette::white(0.08);
    zoomStyle.spacing = 5;
    zoomPill_ = new PillWidget(zoomStyle, liveInfo_);
    zoomPill_->setToolTip(AppL10n::text("Zoom level at the playhead"));
    zoomPill_->setObjectName(QStringLiteral("zoomPill"));
    info->addWidget(zoomPill_);

    PillWidget::Style keyStyle;
    keyStyle.font = ui::Fonts::monospaced(10.5, QFont::Bold);
    keyStyle.textColor = ui::Palette::keyPillText();
    keyStyle.fill = ui::Palette::keyPillFill();
    keyStyle.horizontalPadding = 7;
    keyPill_ = new PillWidget(keyStyle, liveInfo_);
    keyPill_->setShrinkable(true);
    {
        // Room for a chord such as "Ctrl+Shift+P"; a longer label ends in an ellipsis.
        const QFontMetricsF metrics(keyStyle.font);
        keyPill_->setMaximumWidth(
            static_cast<int>(std::ceil(metrics.horizontalAdvance(QString(12, QLatin1Char('M'))) +
                                       2 * keyStyle.horizontalPadding)));
    }
    keyPill_->setObjectName(QStringLiteral("keyPill"));
    info->addWidget(keyPill_);
    header->addWidget(liveInfo_);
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
        button->setText(QString());
        compactButtonWidths_ += button->sizeHint().width();
        button->setText(button->accessibleName());
    }
    header->addWidget(addZoom_);
    header->addWidget(resetZooms_);
    column->addLayout(header);
    infoRow_ = new QHBoxLayout();
    infoRow_->setContentsMargins(0, 0, 0, 0);
    infoRow_->addStretch(1);
    column->addLayout(infoRow_);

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

    // Legend row: the entries flow on to a second line rather than lose words.
    auto* legend = new QHBoxLayout();
    legend_ = legend;
    legend->setSpacing(14);
    legendEntries_ = new QWidget(this);
    legendEntries_->setObjectName(QStringLiteral("timelineLegend"));
    auto* entries = new ui::FlowLayout(legendEntries_, 14, 4);
    entries->addWidget(
        legendItem(legendEntries_, {6, 6}, 3, ui::Palette::clickMarker(), AppL10n::text("Click")));
    entries->addWidget(legendItem(legendEntries_, {3, 9}, 1, ui::Palette::shortcutMarker(),
                                  AppL10n::text("Shortcut")));
    entries->addWidget(legendItem(legendEntries_, {12, 7}, 3, ui::Palette::zoomLegend(),
                                  AppL10n::text("Zoom (drag an edge or the middle)")));
    cutLegendItem_ = legendItem(legendEntries_, {12, 7}, 3,
                                ui::Palette::withOpacity(ui::Palette::systemOrange(), 0.55),
                                AppL10n::text("Cut silence"));
    cutLegendItem_->setObjectName(QStringLiteral("cutLegend"));
    entries->addWidget(cutLegendItem_);
    legend->addWidget(legendEntries_, 1);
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
    // The app state's map is read in place: one of a hundred thousand cuts is no small copy.
    std::optional<TimelineTimeMap> built;
    const TimelineTimeMap& map =
        appState_.activeTimeMap() ? *appState_.activeTimeMap() : built.emplace(effectiveTimeMap());
    const double cut = L::cutSeconds(map);
    const bool showsCut = L::showsCutBadge(map);
    cutBadge_->setText(AppL10n::format("%@ s of pauses cut",
                                       {ui::Formatting::format("%.1f", std::max(0.0, cut))}));
    cutBadge_->setVisible(showsCut);
    cutLegendItem_->setVisible(showsCut);
    updateGeometry();
    fitHeader();

    const auto& active = appState_.activeProject();
    track_->setDuration(L::trackDuration(map));
    static const std::vector<CameraSegment> noSegments;
    track_->setSegments(active ? active->project.cameraSegments : noSegments);
    track_->setCuts(map.activeTrims);
    track_->setMarkers(appState_.activeClickMarkerTimes(), appState_.activeShortcutMarkerTimes());
    track_->setSelectedSegmentID(appState_.selectedCameraSegmentID());
    syncPlayhead();
}

void StudioTimelineView::syncPlayState() {
    playPause_->setPlaying(preview_.isPlaying());
}

void StudioTimelineView::syncReadout() {
    const int before = readout_->sizeHint().width();
    readout_->setText(AppL10n::format("%@ / %@", {L::formatTimelineTime(preview_.currentTime()),
                                                  L::formatTimelineTime(preview_.duration())}));
    if (readout_->sizeHint().width() != before) {
        updateGeometry();
        fitHeader();
    }
}

void StudioTimelineView::syncPills() {
    const CameraFrameState& state = preview_.liveCameraState();
    zoomPill_->setText(ui::Formatting::format("%.2f×", state.zoomScale));
    if (state.activeKeystrokePill)
        keyPill_->setText(QString::fromStdString(state.activeKeystrokePill->label));
    keyPill_->setVisible(state.activeKeystrokePill.has_value());
    fitHeader();
}

int StudioTimelineView::headerLeadWidth() const {
    const int spacing = header_->spacing();
    return backToStart_->sizeHint().width() + spacing + playPause_->width() + spacing +
           readout_->sizeHint().width();
}

int StudioTimelineView::liveInfoWidth(bool minimum) const {
    // The key pill comes and goes with playback: its room is kept whether it shows or not.
    const int spacing = static_cast<QHBoxLayout*>(liveInfo_->layout())->spacing();
    int width = zoomPill_->sizeHint().width() + spacing +
                (minimum ? keyPill_->minimumSizeHint().width() : keyPill_->maximumWidth());
    if (!cutBadge_->isHidden()) width += cutBadge_->sizeHint().width() + spacing;
    return width;
}

QSize StudioTimelineView::minimumSizeHint() const {
    // The narrowest form: the badge and pills on their own row, the buttons without labels.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = header_->spacing();
    const int lead = headerLeadWidth() + spacing + compactButtonWidths_ + spacing;
    const int width =
        std::max({lead, liveInfoWidth(true), legendEntries_->minimumSizeHint().width()});
    return {width + margins.left() + margins.right(), QWidget::minimumSizeHint().height()};
}

StudioTimelineView::HeaderForm StudioTimelineView::headerFormFor(int width) const {
    const QMargins margins = layout()->contentsMargins();
    const int available = width - margins.left() - margins.right();
    const int spacing = header_->spacing();
    const int lead = headerLeadWidth() + spacing;
    const int info = liveInfoWidth(false) + spacing;
    const int labelled = labelledButtonWidths_ + spacing;
    const int compact = compactButtonWidths_ + spacing;
    // Whole labels come first, then one row: a second row costs the stage less than the
    // buttons' words cost the reader.
    if (lead + info + labelled <= available) return {true, true};
    if (lead + labelled <= available) return {false, true};
    if (lead + info + compact <= available) return {true, false};
    return {false, false};
}

void StudioTimelineView::fitHeader() {
    // Decided from the width alone, never from what the pills show at the moment, so the
    // buttons keep their form (and place) while the preview plays.
    const HeaderForm form = headerFormFor(width());
    const QMargins margins = layout()->contentsMargins();
    const int available = width() - margins.left() - margins.right();
    if (form.oneRow != (header_->indexOf(liveInfo_) >= 0)) {
        if (form.oneRow) {
            infoRow_->removeWidget(liveInfo_);
            header_->insertWidget(header_->indexOf(readout_) + 1, liveInfo_);
        } else {
            header_->removeWidget(liveInfo_);
            infoRow_->insertWidget(0, liveInfo_);
        }
    }
    const bool labelled = !addZoom_->text().isEmpty();
    if (form.labelledButtons != labelled) {
        for (QPushButton* button : {addZoom_, resetZooms_})
            button->setText(form.labelledButtons ? button->accessibleName() : QString());
    }

    // The hint under the track gives way before the legend's entries leave their one line.
    const int legendWidth =
        legendEntries_->sizeHint().width() + legend_->spacing() + hint_->sizeHint().width();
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
