#include "Clipvane/Studio/PreviewStageView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/PreviewView.hpp"
#include "Clipvane/Studio/PlatformOcclusionOverlayView.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Shapes.hpp"
#include "Clipvane/Ui/SymbolLabel.hpp"
#include "Compositor/CompositorRenderSettings.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace clipvane {

namespace {

constexpr double cardRadius = 16;
constexpr double shadowBlur = 26;
constexpr double shadowOffsetY = 12;
constexpr int hintSpacing = 8;

}  // namespace

// The card: the preview drawn by the preview view, the guide mock-up over it, then the border;
// it takes the presses and hovering of the whole card.
class StageCard : public QWidget {
  public:
    StageCard(PreviewStageView* stage, CompositedPreviewController& preview)
        : QWidget(stage), stage_(stage) {
        setObjectName(QStringLiteral("stageCard"));
        setMouseTracking(false);
        view_ = new PreviewView(preview, this);
        // The card handles the gestures; the view only draws.
        view_->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay_ = new PlatformOcclusionOverlayView(this);
        overlay_->hide();
        // Why the card has no picture, when the recording's movie cannot be read.
        videoError_ = ui::PlainText::label(QString(), ui::Fonts::system(12),
                                           ui::Palette::secondaryText(), this, true);
        videoError_->setObjectName(QStringLiteral("stageVideoError"));
        videoError_->setAlignment(Qt::AlignCenter);
        videoError_->setAttribute(Qt::WA_TransparentForMouseEvents);
        videoError_->hide();
        border_ = new Border(this);
        border_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    PlatformOcclusionOverlayView* overlay() const { return overlay_; }
    void setVideoError(const std::optional<QString>& message) {
        videoError_->setText(message.value_or(QString()));
        videoError_->setVisible(message.has_value());
    }
    void setDragging(bool dragging) {
        if (border_->dragging == dragging) return;
        border_->dragging = dragging;
        border_->update();
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const QRect r = rect();
        view_->setGeometry(r);
        // The rounded clip; the border's antialiased stroke covers the mask's stepped edge.
        QPainterPath path = ui::Shapes::roundedRect(QRectF(r), cardRadius);
        view_->setMask(QRegion(path.toFillPolygon().toPolygon()));
        overlay_->setGeometry(r);
        videoError_->setGeometry(r.adjusted(16, 16, -16, -16));
        border_->setGeometry(r);
        border_->raise();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        pressPoint_ = event->position();
        pressed_ = true;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_) return;
        stage_->dragChanged(event->position() - pressPoint_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!pressed_ || event->button() != Qt::LeftButton) return;
        pressed_ = false;
        stage_->dragEnded(event->position() - pressPoint_);
    }
    void enterEvent(QEnterEvent*) override { stage_->hoverChanged(true); }
    void leaveEvent(QEvent*) override { stage_->hoverChanged(false); }

  private:
    class Border : public QWidget {
      public:
        using QWidget::QWidget;
        bool dragging = false;

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const double lineWidth = dragging ? 2 : 1;
            QPen pen(dragging ? ui::Palette::dragHighlight() : ui::Palette::white(0.16), lineWidth);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            const double inset = lineWidth / 2;
            painter.drawPath(ui::Shapes::roundedRect(
                QRectF(rect()).adjusted(inset, inset, -inset, -inset), cardRadius - inset));
        }
    };

    PreviewStageView* stage_;
    PreviewView* view_;
    PlatformOcclusionOverlayView* overlay_;
    QLabel* videoError_;
    Border* border_;
    QPointF pressPoint_;
    bool pressed_ = false;
};

PreviewStageView::PreviewStageView(AppState& appState, CompositedPreviewController& preview,
                                   QWidget* parent)
    : QWidget(parent), appState_(appState), preview_(preview) {
    setObjectName(QStringLiteral("previewStage"));
    card_ = new StageCard(this, preview_);
    overlay_ = card_->overlay();
    connect(overlay_, &PlatformOcclusionOverlayView::dismissClicked, this,
            [this] { appState_.clearSafeArea(true); });

    // Full-view hint capsule.
    {
        const QColor orange = ui::Palette::systemOrange();
        auto* capsule = new ui::CardFrame(ui::Palette::withOpacity(orange, 0.14), 0, this);
        capsule->setCapsule(true);
        capsule->setObjectName(QStringLiteral("stageFullViewHint"));
        auto* row = new QHBoxLayout(capsule);
        row->setContentsMargins(10, 4, 10, 4);
        row->setSpacing(6);
        row->addWidget(new ui::SymbolView(QStringLiteral("info.circle.fill"), 11, orange, capsule));
        QLabel* text = ui::PlainText::label(
            AppL10n::text("Full view (1.0×). Click “Add zoom here” or select a pink zoom segment "
                          "to drag the picture."),
            ui::Fonts::system(11), ui::Palette::secondaryText(), capsule, true);
        row->addWidget(text, 1);
        auto* ok = new ui::Button(AppL10n::text("OK"), ui::Button::Style::Borderless,
                                  ui::ControlSize::Mini, capsule);
        ok->setObjectName(QStringLiteral("stageFullViewOK"));
        ok->setLabelFont(ui::Fonts::system(10));
        QObject::connect(ok, &QPushButton::clicked, ok, [this] { setOverviewHintVisible(false); });
        row->addWidget(ok);
        hintFullView_ = capsule;
    }
    // Plain hint.
    {
        QLabel* plain = ui::PlainText::label(
            AppL10n::text("Click the picture to play or pause · select a zoom segment to drag its "
                          "framing"),
            ui::Fonts::system(11), ui::Palette::tertiaryText(), this, true);
        plain->setObjectName(QStringLiteral("stagePlainHint"));
        plain->setAlignment(Qt::AlignCenter);
        plain->setContentsMargins(0, 3, 0, 3);
        hintPlain_ = plain;
    }
    // Framing chip.
    {
        auto* chip = new QWidget(this);
        chip->setObjectName(QStringLiteral("stageFramingChip"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 3, 10, 3);
        row->setSpacing(8);
        framingSymbol_ = new ui::SymbolView(QStringLiteral("hand.point.up.left.fill"), 10.5,
                                            ui::Palette::secondaryText(), chip);
        row->addWidget(framingSymbol_);
        framingText_ = ui::PlainText::label(QString(), ui::Fonts::system(11),
                                            ui::Palette::secondaryText(), chip, true);
        framingText_->setObjectName(QStringLiteral("stageFramingText"));
        row->addWidget(framingText_, 1);
        auto* follow = new ui::Button(AppL10n::text("Follow the pointer again"),
                                      ui::Button::Style::Bordered, ui::ControlSize::Mini, chip);
        follow->setObjectName(QStringLiteral("stageFollowPointer"));
        QObject::connect(follow, &QPushButton::clicked, follow, [this] {
            const auto segment = appState_.cameraSegmentAtTime(preview_.currentSourceTime());
            if (segment) appState_.unlockCameraSegmentAnchor(segment->id, true);
        });
        framingFollow_ = follow;
        row->addWidget(follow);
        hintFraming_ = chip;
    }

    connect(&appState_, &AppState::activeProjectChanged, this, [this] {
        syncProject();
        syncHint();
    });
    connect(&preview_, &CompositedPreviewController::currentSourceTimeChanged, this,
            [this] { syncHint(); });
    connect(&appState_, &AppState::activeVideoErrorMessageChanged, this,
            [this] { card_->setVideoError(appState_.activeVideoErrorMessage()); });
    card_->setVideoError(appState_.activeVideoErrorMessage());
    syncProject();
    syncHint();
}

QWidget* PreviewStageView::card() const {
    return card_;
}
PlatformOcclusionOverlayView* PreviewStageView::overlay() const {
    return overlay_;
}

void PreviewStageView::syncProject() {
    const auto& active = appState_.activeProject();
    if (!active) return;
    const ClipvaneProject& project = active->project;
    const double aspect = StageGeometry::canvasAspectRatio(project.canvas);
    const bool relayout = aspect != aspect_ || canvas_ != project.canvas;
    canvas_ = project.canvas;
    aspect_ = aspect;
    overlay_->setPreset(project.safeArea);
    overlay_->setVisible(project.safeArea != SafeAreaOverlayPreset::none);
    if (relayout) layoutStage();
}

PreviewStageView::Hint PreviewStageView::hint() const {
    if (overviewHintVisible_) return Hint::fullView;
    const auto segment = appState_.cameraSegmentAtTime(preview_.currentSourceTime());
    if (!segment || segment->mode != CameraMode::followFocus) return Hint::plain;
    return segment->lockAnchorPoint ? Hint::framingLocked : Hint::framingFree;
}

void PreviewStageView::syncHint() {
    const Hint shown = hint();
    // The playhead moves sixty times a second while playing; most moves change nothing here.
    if (shownHint_ == shown) return;
    shownHint_ = shown;
    hintFullView_->setVisible(shown == Hint::fullView);
    hintPlain_->setVisible(shown == Hint::plain);
    hintFraming_->setVisible(shown == Hint::framingLocked || shown == Hint::framingFree);
    if (shown == Hint::framingLocked || shown == Hint::framingFree) {
        const bool locked = shown == Hint::framingLocked;
        framingSymbol_->setSymbol(locked ? QStringLiteral("hand.draw.fill")
                                         : QStringLiteral("hand.point.up.left.fill"));
        framingSymbol_->setColor(locked ? ui::Palette::zoomHighlight()
                                        : ui::Palette::secondaryText());
        framingText_->setText(
            locked ? AppL10n::text("Framing locked · drag the picture to adjust it")
                   : AppL10n::text("Drag the picture to set the framing · click to play or pause"));
        framingFollow_->setVisible(locked);
    }
    layoutStage();
}

void PreviewStageView::setOverviewHintVisible(bool visible) {
    if (overviewHintVisible_ == visible) return;
    overviewHintVisible_ = visible;
    syncHint();
    layoutStage();
}

namespace {

// The width a hint row wants on one line: its wrapping labels measured without wrapping.
int oneLineWidth(QWidget* row) {
    const auto labels = row->findChildren<QLabel*>();
    auto* self = qobject_cast<QLabel*>(row);
    std::vector<QLabel*> wrapping;
    for (QLabel* label : labels) {
        if (label->wordWrap()) wrapping.push_back(label);
    }
    if (self && self->wordWrap()) wrapping.push_back(self);
    for (QLabel* label : wrapping) label->setWordWrap(false);
    if (row->layout()) row->layout()->invalidate();
    const int width = row->sizeHint().width();
    for (QLabel* label : wrapping) label->setWordWrap(true);
    if (row->layout()) row->layout()->invalidate();
    return width;
}

}  // namespace

void PreviewStageView::layoutStage() {
    // The stage area is this widget less 6 points at the bottom.
    const double W = width();
    const double H = std::max(0, height() - 6);
    QWidget* hintRow = !hintFullView_->isHidden() ? hintFullView_
                       : !hintPlain_->isHidden()  ? hintPlain_
                                                  : hintFraming_;
    const int hintWidth = std::max(0, std::min(static_cast<int>(W) - 16, oneLineWidth(hintRow)));
    const int hintHeight = hintRow->hasHeightForWidth() ? hintRow->heightForWidth(hintWidth)
                                                        : hintRow->sizeHint().height();
    // The card leaves 34 points for the hint line, more when a narrow stage wraps it.
    const double reserved = std::max(34, hintHeight + hintSpacing);
    cardSize_ = StageGeometry::cardSize(W, H - reserved + 34, aspect_);
    const double total = cardSize_.height + hintSpacing + hintHeight;
    const double top = std::max(0.0, (H - total) / 2);
    const QRectF cardRect((W - cardSize_.width) / 2, top, cardSize_.width, cardSize_.height);
    const QRect cardGeometry = cardRect.toRect();
    if (card_->geometry() != cardGeometry) {
        card_->setGeometry(cardGeometry);
        update();  // the shadow follows the card
    }
    hintRow->setGeometry(static_cast<int>((W - hintWidth) / 2),
                         static_cast<int>(cardRect.bottom() + hintSpacing), hintWidth, hintHeight);
}

void PreviewStageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutStage();
}

void PreviewStageView::paintEvent(QPaintEvent*) {
    if (card_->width() <= 0) return;
    QPainter painter(this);
    const ui::ShadowSpec look{ui::Palette::black(0.55), shadowBlur, QPointF(0, shadowOffsetY)};
    shadow_.paint(painter, ui::Shapes::roundedRect(QRectF(card_->geometry()), cardRadius), look);
}

void PreviewStageView::dragChanged(QPointF translation) {
    if (std::hypot(translation.x(), translation.y()) < StageGeometry::clickSlop) return;
    if (!isDragging_) {
        // Every drag pauses playback, framed or not.
        if (preview_.isPlaying()) preview_.pause();
        const auto segment = appState_.cameraSegmentAtTime(preview_.currentSourceTime());
        const auto active = appState_.activeProject();
        if (!segment || segment->mode != CameraMode::followFocus || !active) {
            setOverviewHintVisible(true);
            return;
        }
        setOverviewHintVisible(false);
        const CameraFrameState live = preview_.liveCameraState();
        const double zoom = live.zoomScale > 1.05 ? live.zoomScale : 1.05;
        const ClipvaneProject& project = active->project;
        const ViewportCardLayout layout = ViewportGeometry::layout(
            project.recording.videoSize, pixelSize(project.canvas), project.theme.paddingFraction,
            live.viewportCenter, zoom,
            CompositorRenderSettings::defaultVerticalCenterBias(project.canvas));
        panSegmentID_ = segment->id;
        panStartCenter_ = layout.clampedCenter;
        panLayout_ = layout;
        panCanvas_ = pixelSize(project.canvas);
        isDragging_ = true;
        card_->setDragging(true);
    }
    if (!panSegmentID_ || !panLayout_) return;
    appState_.setSelectedCameraSegmentID(panSegmentID_);
    const NormalizedPoint anchor = StageGeometry::dragAnchor(
        *panLayout_, panStartCenter_, panCanvas_, cardSize_, translation.x(), translation.y());
    appState_.setCameraSegmentAnchor(*panSegmentID_, anchor, false);
}

void PreviewStageView::dragEnded(QPointF translation) {
    if (isDragging_) {
        isDragging_ = false;
        card_->setDragging(false);
        panSegmentID_.reset();
        panLayout_.reset();
        // The drag's edits were not saved; write the framing now rather than after a wait.
        appState_.markProjectChanged();
        appState_.flushPendingSave();
        return;
    }
    if (std::hypot(translation.x(), translation.y()) < StageGeometry::clickSlop) {
        if (preview_.isPlaying()) {
            preview_.pause();
        } else {
            preview_.play();
        }
    }
}

void PreviewStageView::hoverChanged(bool hovering) {
    if (hovering) {
        const auto segment = appState_.cameraSegmentAtTime(preview_.currentSourceTime());
        if (segment && segment->mode == CameraMode::followFocus && !cursorShown_) {
            card_->setCursor(Qt::OpenHandCursor);
            cursorShown_ = true;
        }
    } else if (cursorShown_) {
        card_->unsetCursor();
        cursorShown_ = false;
    }
}

}  // namespace clipvane
