#include "Clipvane/Shell/RecorderHUDView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/HudChip.hpp"
#include "Clipvane/Shell/LiveLevelBarsView.hpp"
#include "Clipvane/Shell/RecorderHUDPopovers.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Popover.hpp"
#include "Clipvane/Ui/Separator.hpp"
#include "Clipvane/Ui/Shapes.hpp"
#include "Clipvane/Ui/Spinner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>
#include <optional>

namespace clipvane::shell {

namespace {

using Part = HudChip::Part;
using ui::Fonts::monospaced;
using ui::Fonts::rounded;
using ui::Fonts::system;
using ui::Palette::white;

constexpr qreal cardRadius = 20.0;
const ui::ShadowSpec cardShadow{ui::Palette::black(0.45), 22.0, QPointF(0.0, 10.0)};

constexpr SourcePickerMode sourceModes[3] = {SourcePickerMode::display, SourcePickerMode::window,
                                             SourcePickerMode::region};

// A row of the bar: items centred vertically, with the phase's spacing and side padding.
struct Row {
    QWidget* widget;
    QHBoxLayout* layout;
};

Row newRow(QWidget* card, const char* name, int spacing, int sidePadding) {
    auto* row = new QWidget(card);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(sidePadding, 0, sidePadding, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return {row, layout};
}

// How a chip of the bar sits: the gap between its parts, its padding and its shape.
struct ChipLook {
    qreal spacing = 5.0;
    QMarginsF padding;
    HudChip::Shape shape = HudChip::Shape::roundedRect;
    qreal cornerRadius = 0.0;
};

const ChipLook idleChip{5.0, QMarginsF(10, 6, 10, 6), HudChip::Shape::roundedRect, 10.0};

HudChip* newChip(QWidget* parent, const char* name, const ChipLook& look) {
    auto* chip = new HudChip(parent);
    chip->setObjectName(name);
    chip->setSpacing(look.spacing);
    chip->setPadding(look.padding);
    chip->setShape(look.shape, look.cornerRadius);
    return chip;
}

// The round buttons at the bar's end.
HudChip* newRoundButton(QWidget* parent, const char* name, int side, qreal fill,
                        const HudChip::Part& symbol, const QString& toolTip) {
    auto* button = new HudChip(parent);
    button->setObjectName(name);
    button->setShape(HudChip::Shape::circle);
    button->setFixedFrame(QSize(side, side));
    button->setFill(white(fill));
    button->setParts({symbol});
    button->setToolTip(toolTip);
    return button;
}

// The spinner and the white label of the starting and saving rows.
QLabel* addProgress(const Row& row, const QString& text) {
    auto* spinner = new ui::Spinner(ui::ControlSize::Small, row.widget);
    spinner->setColor(white());
    row.layout->addWidget(spinner);
    auto* label = ui::PlainText::label(text, system(13, QFont::DemiBold), white(), row.widget);
    row.layout->addWidget(label);
    return label;
}

ui::Button* addCancelButton(const Row& row, const char* name) {
    auto* cancel = new ui::Button(AppL10n::text("Cancel"), ui::Button::Style::Bordered, row.widget);
    cancel->setObjectName(name);
    cancel->setControlSize(ui::ControlSize::Small);
    row.layout->addWidget(cancel);
    return cancel;
}

// A popover hung from the bar, with one view as its content.
ui::Popover* newPopover(QWidget* bar, const char* name, int padding, int contentWidth) {
    auto* popover = new ui::Popover(bar);
    popover->setObjectName(name);
    popover->setPadding(padding);
    popover->setFixedContentWidth(contentWidth);
    return popover;
}

// Opens the popover above its anchor, or closes it; does nothing when it already is as asked.
void showPopover(ui::Popover* popover, QWidget* anchor, bool show) {
    if (show && !popover->isVisible()) {
        popover->adjustSize();
        popover->showFor(anchor, ui::Popover::Placement::Above);
    } else if (!show && popover->isVisible()) {
        popover->hide();
    }
}

QLabel* whiteLabel(const QString& text, const QFont& font, QWidget* parent) {
    return ui::PlainText::label(text, font, white(), parent);
}

// A group's background: white at `opacity` on a rounded rectangle, or on a capsule (the source
// picker's at 0.06, the microphone meter's capsule at 0.08).
ui::CardFrame* groupFrame(QWidget* parent, qreal opacity, std::optional<qreal> cornerRadius) {
    auto* frame = new ui::CardFrame(white(opacity), cornerRadius.value_or(0), parent);
    frame->setCapsule(!cornerRadius);
    return frame;
}

// The vertical hairline between the source picker and the canvas menu: a divider 24 high,
// overlaid with white at 0.15.
ui::Separator* verticalDivider(QWidget* parent) {
    auto* divider = new ui::Separator(Qt::Vertical, parent);
    divider->setFixedHeight(24);
    divider->setOverlay(white(0.15));
    return divider;
}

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

RecorderHUDView::RecorderHUDView(AppState& appState, QWidget* parent)
    : ui::CardFrame(ui::Palette::barMaterial(), cardRadius, parent), appState_(appState) {
    setObjectName("hud.card");
    // The material: a dark translucent layer, then black at 0.42 over it, inside a 1 px border
    // of white at 0.16.
    setOverlay(ui::Palette::black(0.42));
    setBorder(white(0.16));
    setPadding(QMargins(16, 10, 16, 10));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    idleRow_ = makeIdleRow();
    countdownRow_ = makeCountdownRow();
    startingRow_ = makeStartingRow();
    checkingRow_ = makeCheckingRow();
    recordingRow_ = makeRecordingRow();
    savingRow_ = makeSavingRow();
    for (QWidget* row :
         {idleRow_, countdownRow_, startingRow_, checkingRow_, recordingRow_, savingRow_}) {
        layout->addWidget(row);
    }
    setTranslucent(true);

    // A start that waits for its checks shows so in place of the idle controls.
    for (auto signal :
         {&AppState::recordingPhaseChanged, &AppState::isPreparingRecordingFlowChanged,
          &AppState::recordingCheckChanged}) {
        connect(&appState_, signal, this, &RecorderHUDView::syncPhase);
    }
    connect(&appState_, &AppState::sourceModeChanged, this, &RecorderHUDView::syncSourceMode);
    connect(&appState_, &AppState::selectedCanvasPresetChanged, this, &RecorderHUDView::syncCanvas);
    connect(&appState_, &AppState::captureMicrophoneChanged, this, &RecorderHUDView::syncAudio);
    connect(&appState_, &AppState::captureSystemAudioChanged, this, &RecorderHUDView::syncAudio);
    connect(&appState_, &AppState::countdownEnabledChanged, this,
            &RecorderHUDView::syncCountdownToggle);
    connect(&appState_, &AppState::liveMetricsChanged, this, &RecorderHUDView::syncLiveMetrics);
    connect(&appState_, &AppState::pendingStopAfterStartChanged, this,
            &RecorderHUDView::syncStartingRow);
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
    setShadow(translucent ? cardShadow : ui::ShadowSpec{QColor(Qt::transparent)});
    setFill(translucent ? ui::Palette::withOpacity(ui::Palette::barMaterial(), 200.0 / 255)
                        : ui::Palette::barMaterial());
    contentChanged();
}

void RecorderHUDView::paintEvent(QPaintEvent* event) {
    if (translucent_) {
        // The shadow's room stays see-through whatever the window held before.
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
    }
    ui::CardFrame::paintEvent(event);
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
    const auto [row, layout] = newRow(this, "hud.row.idle", 12, 0);

    // 1. Source picker.
    sourcePicker_ = groupFrame(row, 0.06, 12.0);
    sourcePicker_->setObjectName("hud.sourcePicker");
    auto* sources = new QHBoxLayout(sourcePicker_);
    sources->setContentsMargins(3, 3, 3, 3);
    sources->setSpacing(4);
    const char* names[3] = {"hud.source.display", "hud.source.window", "hud.source.region"};
    for (int i = 0; i < 3; ++i) {
        auto* button = newChip(sourcePicker_, names[i], idleChip);
        sources->addWidget(button);
        sourceButtons_[i] = button;
        const SourcePickerMode mode = sourceModes[i];
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            if (mode == SourcePickerMode::region) {
                QPointer<AppState> appState(&appState_);
                appState_.regionSelector().beginRegionSelection(
                    [appState](std::optional<PickedRegion> result) {
                        if (appState) appState->applyPickedRegion(result);
                    });
                return;
            }
            // Where no window can be recorded, the Window choice only says so (in its popover)
            // and the source stays as it was, rather than a start failing later.
            const bool offered = mode != SourcePickerMode::window || appState_.canRecordWindow();
            if (offered && appState_.sourceMode() != mode) appState_.setSourceMode(mode);
            appState_.refreshSources();
            if (mode == SourcePickerMode::window) setShowWindowPicker(true);
        });
    }
    layout->addWidget(sourcePicker_);

    // 2. Separator.
    layout->addWidget(verticalDivider(row));

    // 3. Canvas menu.
    canvasButton_ = newChip(row, "hud.canvas", idleChip);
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
    audioButton_ = newChip(row, "hud.audio", {6.0, idleChip.padding, idleChip.shape, 10.0});
    audioButton_->setFill(white(0.08));
    audioButton_->setToolTip(AppL10n::text("Microphone, system audio and frame rate"));
    connect(audioButton_, &QAbstractButton::clicked, this,
            [this] { setShowAudioPopover(!showAudioPopover_); });
    layout->addWidget(audioButton_);

    // 5. Countdown toggle.
    countdownToggle_ = newChip(row, "hud.countdown",
                               {5.0, QMarginsF(8, 6, 8, 6), HudChip::Shape::roundedRect, 9.0});
    countdownToggle_->setToolTip(
        AppL10n::text("Switch between a 3-second countdown and starting at once"));
    connect(countdownToggle_, &QAbstractButton::clicked, this,
            [this] { appState_.setCountdownEnabled(!appState_.countdownEnabled()); });
    layout->addWidget(countdownToggle_);

    // 6. Record button.
    auto* recordButton =
        newChip(row, "hud.record", {7.0, QMarginsF(14, 8, 14, 8), HudChip::Shape::capsule});
    recordButton->setGradient(ui::Palette::recordGradientStart(), ui::Palette::recordGradientEnd());
    recordButton->setParts(
        {Part::dot(9, white()),
         Part::text(AppL10n::text("Record"), system(13, QFont::Bold), white()),
         Part::text(AppL10n::text("Ctrl+Shift+2"), monospaced(10, QFont::DemiBold), white(0.8))});
    connect(recordButton, &QAbstractButton::clicked, this,
            [this] { appState_.startRecordingFlow(); });
    layout->addWidget(recordButton);

    // 7. Window buttons.
    auto* windowButtons = new QHBoxLayout;
    windowButtons->setSpacing(4);
    auto* openEditor =
        newRoundButton(row, "hud.openStudio", 28, 0.08,
                       Part::symbol("rectangle.stack", system(12, QFont::DemiBold), white(0.85)),
                       AppL10n::text("Open the editor"));
    connect(openEditor, &QAbstractButton::clicked, this, &RecorderHUDView::openStudioClicked);
    auto* hide = newRoundButton(row, "hud.hide", 26, 0.06,
                                Part::symbol("xmark", system(11, QFont::Bold), white(0.65)),
                                AppL10n::text("Hide the recording bar"));
    connect(hide, &QAbstractButton::clicked, this, &RecorderHUDView::hideClicked);
    windowButtons->addWidget(openEditor);
    windowButtons->addWidget(hide);
    layout->addLayout(windowButtons);

    // The popovers hang from the source picker and the audio button, above the bar.
    windowPicker_ = newPopover(this, "hud.windowPicker", 12, 300);
    auto* windowPickerView = new WindowPickerView(appState_, windowPicker_);
    connect(windowPickerView, &WindowPickerView::windowPicked, this,
            [this] { setShowWindowPicker(false); });
    windowPicker_->contentLayout()->addWidget(windowPickerView);
    connect(windowPicker_, &ui::Popover::closed, this, [this] { showWindowPicker_ = false; });

    audioPopover_ = newPopover(this, "hud.audioPopover", 14, 292);
    auto* audioSettingsView = new AudioSettingsView(appState_, audioPopover_);
    audioPopover_->contentLayout()->addWidget(audioSettingsView);
    connect(audioPopover_, &ui::Popover::closed, this, [this] { showAudioPopover_ = false; });
    // Record records whatever is open above the bar.
    windowPicker_->letPressesThrough(recordButton);
    audioPopover_->letPressesThrough(recordButton);
    return row;
}

void RecorderHUDView::setShowWindowPicker(bool show) {
    showWindowPicker_ = show;
    showPopover(windowPicker_, sourcePicker_, show);
}

void RecorderHUDView::setShowAudioPopover(bool show) {
    showAudioPopover_ = show;
    showPopover(audioPopover_, audioButton_, show);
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
    for (int i = 0; i < 3; ++i) {
        const bool current = appState_.sourceMode() == sourceModes[i];
        const QColor color = current ? white() : white(0.72);
        sourceButtons_[i]->setFill(current ? white(0.18) : white(0));
        sourceButtons_[i]->setParts(
            {Part::symbol(sourceSymbol(sourceModes[i]), system(12, QFont::DemiBold), color),
             Part::text(title(sourceModes[i]), system(12, QFont::Medium), color)});
    }
    contentChanged();
}

void RecorderHUDView::syncCanvas() {
    const CanvasAspectPreset preset = appState_.selectedCanvasPreset();
    canvasButton_->setParts({Part::symbol(isPortrait(preset) ? "rectangle.portrait" : "rectangle",
                                          system(11, QFont::DemiBold), white()),
                             Part::text(QString::fromStdString(shortLabel(preset)),
                                        rounded(12, QFont::Bold), white())});
    contentChanged();
}

void RecorderHUDView::syncAudio() {
    const QFont font = system(12, QFont::DemiBold);
    audioButton_->setParts(
        {appState_.captureMicrophone() ? Part::symbol("mic.fill", font, ui::Palette::microphoneOn())
                                       : Part::symbol("mic.slash", font, white(0.45)),
         appState_.captureSystemAudio()
             ? Part::symbol("speaker.wave.2.fill", font, ui::Palette::systemAudioOn())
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
    const Row countdown = newRow(this, "hud.row.countdown", 14, 6);
    const auto [row, layout] = countdown;
    countdownNumber_ = ui::PlainText::label(QString(), rounded(24, QFont::Black),
                                            ui::Palette::countdownNumber(), row);
    countdownNumber_->setObjectName("hud.countdownNumber");
    countdownNumber_->setFixedWidth(32);
    countdownNumber_->setAlignment(Qt::AlignCenter);
    layout->addWidget(countdownNumber_);
    countdownSummary_ =
        ui::PlainText::elidedLabel(QString(), system(13, QFont::DemiBold), white(), row);
    countdownSummary_->setObjectName("hud.countdownSummary");
    countdownSummary_->setMaximumWidth(380);
    layout->addWidget(countdownSummary_);
    connect(addCancelButton(countdown, "hud.countdownCancel"), &QAbstractButton::clicked, this,
            [this] { appState_.cancelCountdown(); });
    return row;
}

QWidget* RecorderHUDView::makeStartingRow() {
    const Row starting = newRow(this, "hud.row.starting", 10, 8);
    startingLabel_ = addProgress(starting, AppL10n::text("Starting…"));
    startingLabel_->setObjectName("hud.startingLabel");
    startingLabel_->setAccessibleName(startingLabel_->text());
    // While starting, the toggle asks for a stop as soon as the recording has begun.
    startingCancel_ = addCancelButton(starting, "hud.startingCancel");
    connect(startingCancel_, &QAbstractButton::clicked, this,
            [this] { appState_.toggleRecording(); });
    return starting.widget;
}

void RecorderHUDView::syncStartingRow() {
    // A stop asked for while the start runs (Cancel, the hot key, the menu) is kept until the
    // start ends: the row says so, and has nothing more to cancel.
    const bool stopAsked = appState_.pendingStopAfterStart();
    const QString text = stopAsked ? AppL10n::text("Stopping as soon as the recording starts…")
                                   : AppL10n::text("Starting…");
    if (startingLabel_->text() == text && startingCancel_->isEnabled() == !stopAsked) return;
    startingLabel_->setText(text);
    startingLabel_->setAccessibleName(text);
    startingCancel_->setEnabled(!stopAsked);
    if (startingRow_->isVisible()) contentChanged();
}

QWidget* RecorderHUDView::makeCheckingRow() {
    const Row checking = newRow(this, "hud.row.checking", 10, 8);
    checkingLabel_ = addProgress(checking, QString());
    checkingLabel_->setObjectName("hud.checkingLabel");
    connect(addCancelButton(checking, "hud.checkingCancel"), &QAbstractButton::clicked, this,
            [this] { appState_.cancelCountdown(); });
    return checking.widget;
}

void RecorderHUDView::syncCheckingRow() {
    QString text;
    switch (appState_.recordingCheck()) {
        case RecordingCheck::none:
            return;
        case RecordingCheck::screenAccess:
            text = AppL10n::text("Checking that the screen can be recorded…");
            break;
        case RecordingCheck::microphone:
            text = AppL10n::text("Asking the sound server about the microphone…");
            break;
        case RecordingCheck::sources:
            text = AppL10n::text("Looking for screens, windows and microphones…");
            break;
    }
    if (checkingLabel_->text() == text) return;
    checkingLabel_->setText(text);
    checkingLabel_->setAccessibleName(text);
}

QWidget* RecorderHUDView::makeRecordingRow() {
    const auto [row, layout] = newRow(this, "hud.row.recording", 14, 0);

    // 1. Timer: the glowing dot (its frame leaves room for the glow) and the time.
    auto* timer = new QHBoxLayout;
    timer->setSpacing(2);
    auto* dot = new HudChip(row);
    dot->setDecorative(true);
    dot->setFixedFrame(QSize(22, 22));
    Part dotPart = Part::dot(10, ui::Palette::recordingDot());
    dotPart.glowOpacity = 0.8;
    dotPart.glowRadius = 6.0;
    dot->setParts({dotPart});
    timer->addWidget(dot);
    elapsedLabel_ = whiteLabel(formatElapsedTime(0), monospaced(14, QFont::Bold), row);
    elapsedLabel_->setObjectName("hud.elapsed");
    timer->addWidget(elapsedLabel_);
    layout->addLayout(timer);

    // 2. Microphone meter, shown in every recording.
    auto* meter = groupFrame(row, 0.08, std::nullopt);
    meter->setObjectName("hud.micMeter");
    auto* meterLayout = new QHBoxLayout(meter);
    meterLayout->setContentsMargins(8, 5, 8, 5);
    meterLayout->setSpacing(5);
    auto* mic = new HudChip(meter);
    mic->setDecorative(true);
    mic->setParts({Part::symbol("mic.fill", system(11), ui::Palette::microphoneOn())});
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
        AppL10n::text("X input is not available, so this recording has "
                      "picture and audio only (no clicks or keys)"));
    counters->addWidget(clickCounter_);
    counters->addWidget(keyCounter_);
    counters->addWidget(tapWarning_);
    layout->addLayout(counters);

    // 4. Stop.
    auto* stop = newChip(row, "hud.stop", {6.0, QMarginsF(14, 8, 14, 8), HudChip::Shape::capsule});
    stop->setFill(ui::Palette::stopFill());
    stop->setParts({Part::roundedSquare(9, 2.5, white()),
                    Part::text(AppL10n::text("Stop"), system(13, QFont::Bold), white())});
    connect(stop, &QAbstractButton::clicked, this, [this] { appState_.stopRecording(); });
    layout->addWidget(stop);
    return row;
}

QWidget* RecorderHUDView::makeSavingRow() {
    const Row saving = newRow(this, "hud.row.saving", 10, 8);
    addProgress(saving, AppL10n::text("Saving the recording…"));
    return saving.widget;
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
    const bool checking = phase.kind == Kind::idle && appState_.isPreparingRecordingFlow() &&
                          appState_.recordingCheck() != RecordingCheck::none;
    // Leaving the idle controls takes them, and with them their popovers and menu, off the
    // screen.
    if (phase.kind != Kind::idle || checking) {
        setShowWindowPicker(false);
        setShowAudioPopover(false);
        canvasMenu_->hide();
    }
    idleRow_->setVisible(phase.kind == Kind::idle && !checking);
    checkingRow_->setVisible(checking);
    countdownRow_->setVisible(phase.kind == Kind::countdown);
    startingRow_->setVisible(phase.kind == Kind::starting);
    recordingRow_->setVisible(phase.kind == Kind::recording);
    savingRow_->setVisible(phase.kind == Kind::finalizing);
    syncCountdownRow();
    syncStartingRow();
    syncCheckingRow();
    syncLiveMetrics();
    contentChanged();
}

}  // namespace clipvane::shell
