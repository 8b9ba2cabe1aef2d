#include "Clipvane/Shell/RecorderHUDView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/HudChip.hpp"
#include "Clipvane/Shell/LiveLevelBarsView.hpp"
#include "Clipvane/Shell/RecorderHUDPopovers.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Popover.hpp"
#include "Clipvane/Ui/Spinner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace clipvane::shell {

namespace {

using Part = HudChip::Part;
using ui::Fonts::monospaced;
using ui::Fonts::rounded;
using ui::Fonts::system;
using ui::Palette::srgb;
using ui::Palette::white;

constexpr qreal cardRadius = 20.0;
const ui::ShadowSpec cardShadow{QColor(0, 0, 0, 115), 22.0, QPointF(0.0, 10.0)};

// A row of the bar: items centred vertically, with the phase's spacing and side padding.
QHBoxLayout* rowLayout(QWidget* row, int spacing, int sidePadding) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(sidePadding, 0, sidePadding, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

QLabel* whiteLabel(const QString& text, const QFont& font, QWidget* parent) {
    return ui::PlainText::label(text, font, white(), parent);
}

// The source picker's background: white at 0.06 on a rounded rectangle.
class SourcePickerFrame : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(rect(), 12.0, 12.0);
        painter.fillPath(path, white(0.06));
    }
};

// A vertical hairline 24 high.
class VerticalDivider : public QWidget {
  public:
    explicit VerticalDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 24); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::Palette::separator());
        painter.fillRect(rect(), white(0.15));
    }
};

// The microphone meter's capsule.
class CapsuleFrame : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal radius = height() / 2.0;
        path.addRoundedRect(rect(), radius, radius);
        painter.fillPath(path, white(0.08));
    }
};

const char* sourceSymbol(SourcePickerMode mode) {
    switch (mode) {
        case SourcePickerMode::display:
            return "display";
        case SourcePickerMode::window:
            return "macwindow";
        case SourcePickerMode::region:
            return "viewfinder";
    }
    return "display";
}

}  // namespace

RecorderHUDView::RecorderHUDView(AppState& appState, std::function<void()> onOpenStudio,
                                 std::function<void()> onCloseHUD, QWidget* parent)
    : QWidget(parent),
      appState_(appState),
      onOpenStudio_(std::move(onOpenStudio)),
      onCloseHUD_(std::move(onCloseHUD)) {
    setObjectName("hud.card");
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    idleRow_ = makeIdleRow();
    countdownRow_ = makeCountdownRow();
    startingRow_ = makeStartingRow();
    recordingRow_ = makeRecordingRow();
    savingRow_ = makeSavingRow();
    for (QWidget* row : {idleRow_, countdownRow_, startingRow_, recordingRow_, savingRow_}) {
        layout->addWidget(row);
    }
    setTranslucent(true);

    connect(&appState_, &AppState::recordingPhaseChanged, this, &RecorderHUDView::syncPhase);
    connect(&appState_, &AppState::sourceModeChanged, this, &RecorderHUDView::syncSourceMode);
    connect(&appState_, &AppState::selectedCanvasPresetChanged, this, &RecorderHUDView::syncCanvas);
    connect(&appState_, &AppState::captureMicrophoneChanged, this, &RecorderHUDView::syncAudio);
    connect(&appState_, &AppState::captureSystemAudioChanged, this, &RecorderHUDView::syncAudio);
    connect(&appState_, &AppState::countdownEnabledChanged, this,
            &RecorderHUDView::syncCountdownToggle);
    connect(&appState_, &AppState::liveMetricsChanged, this, &RecorderHUDView::syncLiveMetrics);
    // The summary names the chosen source, which may change while counting down.
    for (auto signal : {&AppState::sourceModeChanged, &AppState::selectedDisplayIDChanged,
                        &AppState::selectedWindowIDChanged, &AppState::selectedRegionRectChanged,
                        &AppState::discoveredSourcesChanged}) {
        connect(&appState_, signal, this, &RecorderHUDView::syncCountdownRow);
    }
    syncSourceMode();
    syncCanvas();
    syncAudio();
    syncCountdownToggle();
    syncLiveMetrics();
    syncPhase();
}

RecorderHUDView::~RecorderHUDView() = default;

// ---- The card ----

void RecorderHUDView::setTranslucent(bool translucent) {
    translucent_ = translucent;
    const QMarginsF shadow = translucent ? cardShadow.extent() : QMarginsF();
    layout()->setContentsMargins(static_cast<int>(std::ceil(shadow.left())) + 16,
                                 static_cast<int>(std::ceil(shadow.top())) + 10,
                                 static_cast<int>(std::ceil(shadow.right())) + 16,
                                 static_cast<int>(std::ceil(shadow.bottom())) + 10);
    shadowCache_.clear();
    contentChanged();
}

QRectF RecorderHUDView::cardRect() const {
    const QMargins margins = layout()->contentsMargins();
    return QRectF(rect()).adjusted(margins.left() - 16, margins.top() - 10, -(margins.right() - 16),
                                   -(margins.bottom() - 10));
}

QPainterPath RecorderHUDView::cardShape() const {
    QPainterPath path;
    path.addRoundedRect(cardRect(), cardRadius, cardRadius);
    return path;
}

QSize RecorderHUDView::sizeHint() const {
    return layout()->sizeHint();
}

void RecorderHUDView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = cardShape();
    if (translucent_) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        shadowCache_.paint(painter, card, cardShadow);
        // The material: a dark translucent layer, then black at 0.42 over it.
        painter.fillPath(card, QColor(38, 38, 44, 200));
    } else {
        painter.fillPath(card, QColor(38, 38, 44));
    }
    painter.fillPath(card, ui::Palette::black(0.42));
    // A 1 px border of white at 0.16 inside the shape's edge.
    QPainterPath inner;
    inner.addRoundedRect(cardRect().adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5,
                         cardRadius - 0.5);
    painter.setPen(QPen(white(0.16), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
}

void RecorderHUDView::contentChanged() {
    if (layout() == nullptr) return;
    layout()->activate();
    adjustSize();
    update();
    emit contentSizeChanged();
}

// ---- Idle row ----

QWidget* RecorderHUDView::makeIdleRow() {
    auto* row = new QWidget(this);
    row->setObjectName("hud.row.idle");
    auto* layout = rowLayout(row, 12, 0);

    // 1. Source picker.
    sourcePicker_ = new SourcePickerFrame(row);
    sourcePicker_->setObjectName("hud.sourcePicker");
    auto* sources = new QHBoxLayout(sourcePicker_);
    sources->setContentsMargins(3, 3, 3, 3);
    sources->setSpacing(4);
    const SourcePickerMode modes[3] = {SourcePickerMode::display, SourcePickerMode::window,
                                       SourcePickerMode::region};
    const char* names[3] = {"hud.source.display", "hud.source.window", "hud.source.region"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new HudChip(sourcePicker_);
        button->setObjectName(names[i]);
        button->setSpacing(5);
        button->setPadding(QMarginsF(10, 6, 10, 6));
        button->setShape(HudChip::Shape::roundedRect, 10.0);
        sources->addWidget(button);
        sourceButtons_[i] = button;
        const SourcePickerMode mode = modes[i];
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            switch (mode) {
                case SourcePickerMode::display:
                    if (appState_.sourceMode() != SourcePickerMode::display) {
                        appState_.setSourceMode(SourcePickerMode::display);
                    }
                    appState_.refreshSources();
                    break;
                case SourcePickerMode::window:
                    if (appState_.sourceMode() != SourcePickerMode::window) {
                        appState_.setSourceMode(SourcePickerMode::window);
                    }
                    appState_.refreshSources();
                    setShowWindowPicker(true);
                    break;
                case SourcePickerMode::region: {
                    QPointer<AppState> appState(&appState_);
                    appState_.regionSelector().beginRegionSelection(
                        [appState](std::optional<PickedRegion> result) {
                            if (appState) appState->applyPickedRegion(result);
                        });
                    break;
                }
            }
        });
    }
    layout->addWidget(sourcePicker_);

    // 2. Separator.
    layout->addWidget(new VerticalDivider(row));

    // 3. Canvas menu.
    canvasButton_ = new HudChip(row);
    canvasButton_->setObjectName("hud.canvas");
    canvasButton_->setSpacing(5);
    canvasButton_->setPadding(QMarginsF(10, 6, 10, 6));
    canvasButton_->setShape(HudChip::Shape::roundedRect, 10.0);
    canvasButton_->setFill(white(0.1));
    canvasButton_->setToolTip(AppL10n::text(
        "Choose the aspect ratio for the export. You can change it after recording."));
    canvasMenu_ = new QMenu(this);
    canvasMenu_->setObjectName("hud.canvasMenu");
    for (const CanvasAspectPreset preset : allCases<CanvasAspectPreset>()) {
        QAction* action = canvasMenu_->addAction(QString::fromStdString(title(preset)));
        action->setCheckable(true);
        action->setData(static_cast<int>(preset));
        connect(action, &QAction::triggered, this, [this, preset] {
            if (appState_.selectedCanvasPreset() != preset) {
                appState_.setSelectedCanvasPreset(preset);
            }
        });
    }
    connect(canvasButton_, &QAbstractButton::clicked, this, &RecorderHUDView::showCanvasMenu);
    layout->addWidget(canvasButton_);

    // 4. Audio button.
    audioButton_ = new HudChip(row);
    audioButton_->setObjectName("hud.audio");
    audioButton_->setSpacing(6);
    audioButton_->setPadding(QMarginsF(10, 6, 10, 6));
    audioButton_->setShape(HudChip::Shape::roundedRect, 10.0);
    audioButton_->setFill(white(0.08));
    audioButton_->setToolTip(AppL10n::text("Microphone, system audio and frame rate"));
    connect(audioButton_, &QAbstractButton::clicked, this,
            [this] { setShowAudioPopover(!showAudioPopover_); });
    layout->addWidget(audioButton_);

    // 5. Countdown toggle.
    countdownToggle_ = new HudChip(row);
    countdownToggle_->setObjectName("hud.countdown");
    countdownToggle_->setPadding(QMarginsF(8, 6, 8, 6));
    countdownToggle_->setShape(HudChip::Shape::roundedRect, 9.0);
    countdownToggle_->setToolTip(
        AppL10n::text("Switch between a 3-second countdown and starting at once"));
    connect(countdownToggle_, &QAbstractButton::clicked, this,
            [this] { appState_.setCountdownEnabled(!appState_.countdownEnabled()); });
    layout->addWidget(countdownToggle_);

    // 6. Record button.
    recordButton_ = new HudChip(row);
    recordButton_->setObjectName("hud.record");
    recordButton_->setSpacing(7);
    recordButton_->setPadding(QMarginsF(14, 8, 14, 8));
    recordButton_->setShape(HudChip::Shape::capsule);
    recordButton_->setGradient(srgb(0.99, 0.28, 0.39), srgb(0.92, 0.18, 0.44));
    recordButton_->setParts(
        {Part::dot(9, white()),
         Part::text(AppL10n::text("Record"), system(13, QFont::Bold), white()),
         Part::text(AppL10n::text("Ctrl+Shift+2"), monospaced(10, QFont::DemiBold), white(0.8))});
    connect(recordButton_, &QAbstractButton::clicked, this,
            [this] { appState_.startRecordingFlow(); });
    layout->addWidget(recordButton_);

    // 7. Window buttons.
    auto* windowButtons = new QHBoxLayout;
    windowButtons->setSpacing(4);
    auto* openEditor = new HudChip(row);
    openEditor->setObjectName("hud.openStudio");
    openEditor->setShape(HudChip::Shape::circle);
    openEditor->setFixedFrame(QSize(28, 28));
    openEditor->setFill(white(0.08));
    openEditor->setParts(
        {Part::symbol("rectangle.stack", system(12, QFont::DemiBold), white(0.85))});
    openEditor->setToolTip(AppL10n::text("Open the editor"));
    connect(openEditor, &QAbstractButton::clicked, this, [this] {
        if (onOpenStudio_) onOpenStudio_();
    });
    auto* hide = new HudChip(row);
    hide->setObjectName("hud.hide");
    hide->setShape(HudChip::Shape::circle);
    hide->setFixedFrame(QSize(26, 26));
    hide->setFill(white(0.06));
    hide->setParts({Part::symbol("xmark", system(11, QFont::Bold), white(0.65))});
    hide->setToolTip(AppL10n::text("Hide the recording bar"));
    connect(hide, &QAbstractButton::clicked, this, [this] {
        if (onCloseHUD_) onCloseHUD_();
    });
    windowButtons->addWidget(openEditor);
    windowButtons->addWidget(hide);
    layout->addLayout(windowButtons);

    // The popovers hang from the source picker and the audio button, above the bar.
    windowPicker_ = new ui::Popover(this);
    windowPicker_->setObjectName("hud.windowPicker");
    windowPicker_->setPadding(12);
    windowPicker_->setFixedContentWidth(300);
    windowPickerView_ = new WindowPickerView(
        appState_, [this] { setShowWindowPicker(false); }, windowPicker_);
    windowPicker_->contentLayout()->addWidget(windowPickerView_);
    connect(windowPicker_, &ui::Popover::closed, this, [this] { showWindowPicker_ = false; });

    audioPopover_ = new ui::Popover(this);
    audioPopover_->setObjectName("hud.audioPopover");
    audioPopover_->setPadding(14);
    audioPopover_->setFixedContentWidth(292);
    audioSettingsView_ = new AudioSettingsView(appState_, audioPopover_);
    audioPopover_->contentLayout()->addWidget(audioSettingsView_);
    connect(audioPopover_, &ui::Popover::closed, this, [this] { showAudioPopover_ = false; });
    return row;
}

void RecorderHUDView::setShowWindowPicker(bool show) {
    showWindowPicker_ = show;
    if (show && !windowPicker_->isVisible()) {
        windowPicker_->adjustSize();
        windowPicker_->showFor(sourcePicker_, ui::Popover::Placement::Above);
    } else if (!show && windowPicker_->isVisible()) {
        windowPicker_->hide();
    }
}

void RecorderHUDView::setShowAudioPopover(bool show) {
    showAudioPopover_ = show;
    if (show && !audioPopover_->isVisible()) {
        audioPopover_->adjustSize();
        audioPopover_->showFor(audioButton_, ui::Popover::Placement::Above);
    } else if (!show && audioPopover_->isVisible()) {
        audioPopover_->hide();
    }
}

void RecorderHUDView::showCanvasMenu() {
    for (QAction* action : canvasMenu_->actions()) {
        action->setChecked(action->data().toInt() ==
                           static_cast<int>(appState_.selectedCanvasPreset()));
    }
    // Above the button: the bar sits at the bottom of the screen.
    const QSize size = canvasMenu_->sizeHint();
    const QPoint topLeft = canvasButton_->mapToGlobal(QPoint(0, 0));
    canvasMenu_->popup(QPoint(topLeft.x(), topLeft.y() - size.height() - 4));
}

void RecorderHUDView::syncSourceMode() {
    const SourcePickerMode modes[3] = {SourcePickerMode::display, SourcePickerMode::window,
                                       SourcePickerMode::region};
    for (int i = 0; i < 3; ++i) {
        const bool current = appState_.sourceMode() == modes[i];
        const QColor color = current ? white() : white(0.72);
        sourceButtons_[i]->setFill(current ? white(0.18) : QColor(Qt::transparent));
        sourceButtons_[i]->setParts(
            {Part::symbol(sourceSymbol(modes[i]), system(12, QFont::DemiBold), color),
             Part::text(title(modes[i]), system(12, QFont::Medium), color)});
    }
    contentChanged();
}

void RecorderHUDView::syncCanvas() {
    const CanvasAspectPreset preset = appState_.selectedCanvasPreset();
    const bool portrait =
        preset == CanvasAspectPreset::vertical9x16 || preset == CanvasAspectPreset::xiaohongshu3x4;
    canvasButton_->setParts({Part::symbol(portrait ? "rectangle.portrait" : "rectangle",
                                          system(11, QFont::DemiBold), white()),
                             Part::text(QString::fromStdString(shortLabel(preset)),
                                        rounded(12, QFont::Bold), white())});
    contentChanged();
}

void RecorderHUDView::syncAudio() {
    const QFont font = system(12, QFont::DemiBold);
    audioButton_->setParts({appState_.captureMicrophone()
                                ? Part::symbol("mic.fill", font, srgb(0.38, 0.88, 0.62))
                                : Part::symbol("mic.slash", font, white(0.45)),
                            appState_.captureSystemAudio()
                                ? Part::symbol("speaker.wave.2.fill", font, srgb(0.44, 0.78, 1.0))
                                : Part::symbol("speaker.slash", font, white(0.45))});
    contentChanged();
}

void RecorderHUDView::syncCountdownToggle() {
    const bool on = appState_.countdownEnabled();
    countdownToggle_->setFill(white(on ? 0.14 : 0.06));
    countdownToggle_->setParts(
        {Part::text(on ? QStringLiteral("3s") : AppL10n::text("Now"),
                    monospaced(11, QFont::DemiBold), white(on ? 0.95 : 0.55))});
    contentChanged();
}

// ---- Countdown, starting, recording and saving rows ----

QWidget* RecorderHUDView::makeCountdownRow() {
    auto* row = new QWidget(this);
    row->setObjectName("hud.row.countdown");
    auto* layout = rowLayout(row, 14, 6);
    countdownNumber_ =
        ui::PlainText::label(QString(), rounded(24, QFont::Black), srgb(1.0, 0.34, 0.44), row);
    countdownNumber_->setObjectName("hud.countdownNumber");
    countdownNumber_->setFixedWidth(32);
    countdownNumber_->setAlignment(Qt::AlignCenter);
    layout->addWidget(countdownNumber_);
    countdownSummary_ =
        ui::PlainText::elidedLabel(QString(), system(13, QFont::DemiBold), white(), row);
    countdownSummary_->setObjectName("hud.countdownSummary");
    countdownSummary_->setMaximumWidth(380);
    layout->addWidget(countdownSummary_);
    auto* cancel = new ui::Button(AppL10n::text("Cancel"), ui::Button::Style::Bordered, row);
    cancel->setObjectName("hud.countdownCancel");
    cancel->setControlSize(ui::ControlSize::Small);
    connect(cancel, &QAbstractButton::clicked, this, [this] { appState_.cancelCountdown(); });
    layout->addWidget(cancel);
    return row;
}

QWidget* RecorderHUDView::makeStartingRow() {
    auto* row = new QWidget(this);
    row->setObjectName("hud.row.starting");
    auto* layout = rowLayout(row, 10, 8);
    auto* spinner = new ui::Spinner(ui::ControlSize::Small, row);
    spinner->setColor(white());
    layout->addWidget(spinner);
    layout->addWidget(whiteLabel(AppL10n::text("Starting…"), system(13, QFont::DemiBold), row));
    auto* cancel = new ui::Button(AppL10n::text("Cancel"), ui::Button::Style::Bordered, row);
    cancel->setObjectName("hud.startingCancel");
    cancel->setControlSize(ui::ControlSize::Small);
    // While starting, the toggle asks for a stop as soon as the recording has begun.
    connect(cancel, &QAbstractButton::clicked, this, [this] { appState_.toggleRecording(); });
    layout->addWidget(cancel);
    return row;
}

QWidget* RecorderHUDView::makeRecordingRow() {
    auto* row = new QWidget(this);
    row->setObjectName("hud.row.recording");
    auto* layout = rowLayout(row, 14, 0);

    // 1. Timer: the glowing dot (its frame leaves room for the glow) and the time.
    auto* timer = new QHBoxLayout;
    timer->setSpacing(2);
    auto* dot = new HudChip(row);
    dot->setDecorative(true);
    dot->setFixedFrame(QSize(22, 22));
    Part dotPart = Part::dot(10, srgb(1.0, 0.25, 0.35));
    dotPart.glowOpacity = 0.8;
    dotPart.glowRadius = 6.0;
    dot->setParts({dotPart});
    timer->addWidget(dot);
    elapsedLabel_ = whiteLabel(formatElapsedTime(0), monospaced(14, QFont::Bold), row);
    elapsedLabel_->setObjectName("hud.elapsed");
    timer->addWidget(elapsedLabel_);
    layout->addLayout(timer);

    // 2. Microphone meter, shown in every recording.
    auto* meter = new CapsuleFrame(row);
    meter->setObjectName("hud.micMeter");
    auto* meterLayout = new QHBoxLayout(meter);
    meterLayout->setContentsMargins(8, 5, 8, 5);
    meterLayout->setSpacing(5);
    auto* mic = new HudChip(meter);
    mic->setDecorative(true);
    mic->setParts({Part::symbol("mic.fill", system(11), srgb(0.38, 0.88, 0.62))});
    meterLayout->addWidget(mic);
    levelBars_ = new LiveLevelBarsView(meter);
    levelBars_->setObjectName("hud.levelBars");
    meterLayout->addWidget(levelBars_);
    layout->addWidget(meter);

    // 3. Counters, and the warning while the input tap is off.
    auto* counters = new QHBoxLayout;
    counters->setSpacing(10);
    clickCounter_ = new HudChip(row);
    clickCounter_->setObjectName("hud.clickCount");
    clickCounter_->setDecorative(true);
    keyCounter_ = new HudChip(row);
    keyCounter_->setObjectName("hud.keyCount");
    keyCounter_->setDecorative(true);
    tapWarning_ = new HudChip(row);
    tapWarning_->setObjectName("hud.tapWarning");
    tapWarning_->setParts(
        {Part::symbol("exclamationmark.triangle.fill", system(11), ui::Palette::systemYellow())});
    tapWarning_->setToolTip(
        AppL10n::text("Accessibility access is off, so this recording has "
                      "picture and audio only (no clicks or keys)"));
    counters->addWidget(clickCounter_);
    counters->addWidget(keyCounter_);
    counters->addWidget(tapWarning_);
    layout->addLayout(counters);

    // 4. Stop.
    auto* stop = new HudChip(row);
    stop->setObjectName("hud.stop");
    stop->setSpacing(6);
    stop->setPadding(QMarginsF(14, 8, 14, 8));
    stop->setShape(HudChip::Shape::capsule);
    stop->setFill(srgb(0.96, 0.24, 0.35));
    stop->setParts({Part::roundedSquare(9, 2.5, white()),
                    Part::text(AppL10n::text("Stop"), system(13, QFont::Bold), white())});
    connect(stop, &QAbstractButton::clicked, this, [this] { appState_.stopRecording(); });
    layout->addWidget(stop);
    return row;
}

QWidget* RecorderHUDView::makeSavingRow() {
    auto* row = new QWidget(this);
    row->setObjectName("hud.row.saving");
    auto* layout = rowLayout(row, 10, 8);
    auto* spinner = new ui::Spinner(ui::ControlSize::Small, row);
    spinner->setColor(white());
    layout->addWidget(spinner);
    layout->addWidget(
        whiteLabel(AppL10n::text("Saving the recording…"), system(13, QFont::DemiBold), row));
    return row;
}

void RecorderHUDView::syncCountdownRow() {
    const RecordingPhase& phase = appState_.recordingPhase();
    if (!phase.isCountdown()) return;
    countdownNumber_->setText(AppL10n::format("%lld", {qlonglong(phase.secondsLeft)}));
    countdownSummary_->setFullText(
        AppL10n::format("Ready to record: %@", {appState_.hudSourceSummary()}));
    contentChanged();
}

void RecorderHUDView::syncLiveMetrics() {
    const RecordingLiveMetrics& metrics = appState_.liveMetrics();
    const QString elapsed = formatElapsedTime(metrics.elapsedSeconds);
    if (elapsedLabel_->text() != elapsed) elapsedLabel_->setText(elapsed);
    levelBars_->setLevel(metrics.micLevel);
    const QFont font = monospaced(12, QFont::DemiBold);
    const auto counter = [&](HudChip* chip, const char* symbol, std::int64_t count) {
        const QString text = AppL10n::format("%lld", {qlonglong(count)});
        if (!chip->parts().empty() && chip->parts().back().value == text) return;
        chip->setSpacing(4);
        chip->setParts(
            {Part::symbol(symbol, font, white(0.88)), Part::text(text, font, white(0.88))});
    };
    counter(clickCounter_, "cursorarrow.click.2", metrics.clickCount);
    counter(keyCounter_, "keyboard", metrics.keystrokeCount);
    tapWarning_->setVisible(!metrics.isInputTapActive);
    if (recordingRow_->isVisible()) contentChanged();
}

void RecorderHUDView::syncPhase() {
    const RecordingPhase& phase = appState_.recordingPhase();
    using Kind = RecordingPhase::Kind;
    // Leaving idle takes the idle row, and with it its popovers and menu, off the screen.
    if (phase.kind != Kind::idle) {
        setShowWindowPicker(false);
        setShowAudioPopover(false);
        canvasMenu_->hide();
    }
    idleRow_->setVisible(phase.kind == Kind::idle);
    countdownRow_->setVisible(phase.kind == Kind::countdown);
    startingRow_->setVisible(phase.kind == Kind::starting);
    recordingRow_->setVisible(phase.kind == Kind::recording);
    savingRow_->setVisible(phase.kind == Kind::finalizing);
    syncCountdownRow();
    syncLiveMetrics();
    contentChanged();
}

}  // namespace clipvane::shell
