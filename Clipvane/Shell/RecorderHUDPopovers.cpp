#include "Clipvane/Shell/RecorderHUDPopovers.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "Clipvane/Ui/Separator.hpp"
#include "Clipvane/Ui/Shapes.hpp"
#include "Clipvane/Ui/ToggleSwitch.hpp"

#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace clipvane::shell {

namespace {

// The platform's text styles, in points.
QFont headlineFont() {
    return ui::Fonts::system(13, QFont::DemiBold);
}

constexpr int pickerMaximumHeight = 260;

}  // namespace

// ---- Window picker ----

WindowPickerRow::WindowPickerRow(std::uint32_t windowID, const QString& appName,
                                 const QString& title, QWidget* parent)
    : QAbstractButton(parent), windowID_(windowID), appName_(appName), title_(title) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title.isEmpty() ? appName : appName + " " + title);
}

void WindowPickerRow::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize WindowPickerRow::sizeHint() const {
    const QFontMetricsF name(ui::Fonts::system(13, QFont::DemiBold));
    const QFontMetricsF caption(ui::Fonts::caption());
    qreal height = name.height();
    if (!title_.isEmpty()) height += 2.0 + caption.height();
    return QSize(200, static_cast<int>(std::ceil(height + 12.0)));
}

void WindowPickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (selected_) {
        painter.fillPath(ui::Shapes::roundedRect(bounds, 8.0),
                         ui::Palette::withOpacity(ui::Palette::accent(), 0.16));
    }
    if (isDown()) painter.setOpacity(0.6);
    const QFont nameFont = ui::Fonts::system(13, QFont::DemiBold);
    const QFontMetricsF name(nameFont);
    const QFontMetricsF caption(ui::Fonts::caption());
    const qreal checkSide = ui::Icons::sizeForFont(13);
    const qreal textWidth = bounds.width() - 16.0 - (selected_ ? checkSide + 8.0 : 0.0);
    qreal textHeight = name.height() + (title_.isEmpty() ? 0.0 : 2.0 + caption.height());
    qreal y = (bounds.height() - textHeight) / 2.0;
    painter.setFont(nameFont);
    painter.setPen(ui::Palette::primaryText());
    painter.drawText(QRectF(8.0, y, textWidth, name.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     name.elidedText(appName_, Qt::ElideRight, textWidth));
    if (!title_.isEmpty()) {
        y += name.height() + 2.0;
        painter.setFont(ui::Fonts::caption());
        painter.setPen(ui::Palette::secondaryText());
        painter.drawText(QRectF(8.0, y, textWidth, caption.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         caption.elidedText(title_, Qt::ElideRight, textWidth));
    }
    if (selected_) {
        const QRectF check(bounds.width() - 8.0 - checkSide, (bounds.height() - checkSide) / 2.0,
                           checkSide, checkSide);
        ui::Icons::paint(painter, "checkmark.circle.fill", check, ui::Palette::accent());
    }
}

WindowPickerView::WindowPickerView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(ui::PlainText::label(AppL10n::text("Choose a window to record"),
                                           headlineFont(), ui::Palette::primaryText(), this));
    header->addStretch(1);
    auto* refresh =
        new ui::Button(QString(), "arrow.clockwise", ui::Button::Style::Borderless, this);
    refresh->setObjectName("hud.windowPicker.refresh");
    refresh->setControlSize(ui::ControlSize::Small);
    header->addWidget(refresh);
    column->addLayout(header);
    connect(refresh, &QAbstractButton::clicked, this, [this] { appState_.refreshSources(); });
    refresh_ = refresh;

    desktopPicks_ = ui::PlainText::label(QString(), ui::Fonts::caption(),
                                         ui::Palette::secondaryText(), this, true);
    desktopPicks_->setContentsMargins(0, 8, 0, 8);
    desktopPicks_->setObjectName("hud.windowPicker.desktopPicks");
    column->addWidget(desktopPicks_);

    emptyText_ = ui::PlainText::label(
        AppL10n::text("No windows found. Only X11 windows that the window manager lists can be "
                      "recorded."),
        ui::Fonts::caption(), ui::Palette::secondaryText(), this, true);
    emptyText_->setContentsMargins(0, 8, 0, 8);
    emptyText_->setObjectName("hud.windowPicker.empty");
    column->addWidget(emptyText_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("hud.windowPicker.list");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    list_ = new QWidget;
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(4);
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    column->addWidget(scroll_);

    connect(&appState_, &AppState::discoveredSourcesChanged, this, &WindowPickerView::rebuildRows);
    connect(&appState_, &AppState::selectedWindowIDChanged, this, &WindowPickerView::syncSelection);
    connect(&appState_, &AppState::permissionsChanged, this, &WindowPickerView::syncSession);
    rebuildRows();
    syncSession();
}

QString WindowPickerView::desktopPicksText() const {
    if (!appState_.canRecordWindow()) return windowRecordingUnavailableMessage();
    return AppL10n::text(
        "A Wayland session lets no program list the windows of others. When the recording "
        "starts, the desktop asks which window to record.");
}

void WindowPickerView::syncSession() {
    const bool listing = appState_.listsWindows();
    const QString text = listing ? QString() : desktopPicksText();
    const bool changed =
        desktopPicks_->isVisibleTo(this) == listing || desktopPicks_->text() != text;
    desktopPicks_->setText(text);
    desktopPicks_->setVisible(!listing);
    refresh_->setVisible(listing);
    const bool none = appState_.discoveredSources().windows.empty();
    emptyText_->setVisible(listing && none);
    scroll_->setVisible(listing && !none);
    if (changed) {
        if (QWidget* top = window()) top->adjustSize();
    }
}

void WindowPickerView::rebuildRows() {
    const auto& windows = appState_.discoveredSources().windows;
    decltype(shown_) listing;
    for (const auto& window : windows) {
        listing.push_back({window.id, {window.appName, window.title}});
    }
    if (listing == shown_ && !(rows_.empty() && !windows.empty())) {
        syncSelection();
        return;
    }
    shown_ = listing;
    for (WindowPickerRow* row : rows_) delete row;
    rows_.clear();
    int index = 0;
    for (const auto& window : windows) {
        auto* row = new WindowPickerRow(window.id, QString::fromStdString(window.appName),
                                        QString::fromStdString(window.title), list_);
        row->setObjectName(QStringLiteral("hud.windowPicker.row.%1").arg(index++));
        const std::uint32_t id = window.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            appState_.setSelectedWindowID(id);
            if (appState_.sourceMode() != SourcePickerMode::window) {
                appState_.setSourceMode(SourcePickerMode::window);
            }
            emit windowPicked();
        });
        listLayout_->insertWidget(listLayout_->count() - 1, row);
        rows_.push_back(row);
    }
    const bool listed = appState_.listsWindows();
    emptyText_->setVisible(listed && windows.empty());
    scroll_->setVisible(listed && !windows.empty());
    int height = 0;
    for (WindowPickerRow* row : rows_) height += row->sizeHint().height();
    height += std::max<int>(0, static_cast<int>(rows_.size()) - 1) * listLayout_->spacing();
    scroll_->setFixedHeight(std::min(height, pickerMaximumHeight));
    scroll_->setVerticalScrollBarPolicy(height > pickerMaximumHeight ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAsNeeded);
    syncSelection();
    if (QWidget* top = window()) top->adjustSize();
}

void WindowPickerView::syncSelection() {
    const auto& selected = appState_.selectedWindowID();
    for (WindowPickerRow* row : rows_) {
        row->setSelected(selected.has_value() && *selected == row->windowID());
    }
}

// ---- Audio and capture ----

AudioSettingsView::AudioSettingsView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(ui::PlainText::label(AppL10n::text("Audio and capture"), headlineFont(),
                                           ui::Palette::primaryText(), this));

    systemAudio_ =
        new ui::ToggleSwitch(AppL10n::text("Record system audio (separate track)"), this);
    systemAudio_->setObjectName("hud.audio.systemAudio");
    column->addWidget(systemAudio_);
    connect(systemAudio_, &QAbstractButton::clicked, this,
            [this](bool on) { appState_.setCaptureSystemAudio(on); });

    microphone_ =
        new ui::ToggleSwitch(AppL10n::text("Record the microphone (separate track)"), this);
    microphone_->setObjectName("hud.audio.microphone");
    column->addWidget(microphone_);
    connect(microphone_, &QAbstractButton::clicked, this,
            [this](bool on) { appState_.setCaptureMicrophone(on); });

    // The picker has a line of its own under its label: device names are long ("Built-in
    // Audio Analog Stereo (default)"), and beside the label they were cut after a dozen
    // characters.
    microphoneRow_ = new QWidget(this);
    auto* micRow = new QVBoxLayout(microphoneRow_);
    micRow->setContentsMargins(0, 0, 0, 0);
    micRow->setSpacing(6);
    micRow->addWidget(ui::PlainText::label(AppL10n::text("Microphone input"), ui::Fonts::system(13),
                                           ui::Palette::primaryText(), microphoneRow_));
    microphonePicker_ = new QComboBox(microphoneRow_);
    microphonePicker_->setObjectName("hud.audio.microphonePicker");
    microphonePicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    microphonePicker_->setMinimumContentsLength(12);
    micRow->addWidget(microphonePicker_);
    column->addWidget(microphoneRow_);
    connect(microphonePicker_, &QComboBox::activated, this, [this](int index) {
        const QString id = microphonePicker_->itemData(index).toString();
        appState_.setSelectedMicrophoneID(id.isEmpty() ? std::nullopt
                                                       : std::optional(id.toStdString()));
    });

    column->addWidget(new ui::Separator(Qt::Horizontal, this));

    auto* typing = new QVBoxLayout;
    typing->setSpacing(4);
    plainTyping_ = new ui::ToggleSwitch(AppL10n::text("Record ordinary typing"), this);
    plainTyping_->setObjectName("hud.audio.plainTyping");
    typing->addWidget(plainTyping_);
    typing->addWidget(ui::PlainText::label(
        AppL10n::text("Off by default: only shortcuts such as Ctrl+C are recorded, so passwords "
                      "and other typed text are not saved or shown in the video."),
        ui::Fonts::caption(), ui::Palette::secondaryText(), this, true));
    column->addLayout(typing);
    connect(plainTyping_, &QAbstractButton::clicked, this,
            [this](bool on) { appState_.setRecordPlainTyping(on); });

    column->addWidget(new ui::Separator(Qt::Horizontal, this));

    auto* rateRow = new QHBoxLayout;
    rateRow->setSpacing(8);
    rateRow->addWidget(ui::PlainText::label(AppL10n::text("Capture frame rate"),
                                            ui::Fonts::system(13), ui::Palette::primaryText(),
                                            this));
    frameRate_ = new ui::SegmentedControl(this);
    frameRate_->setObjectName("hud.audio.frameRate");
    frameRate_->addSegment(AppL10n::text("60 FPS"));
    frameRate_->addSegment(AppL10n::text("30 FPS"));
    rateRow->addWidget(frameRate_, 1);
    column->addLayout(rateRow);
    connect(frameRate_, &ui::SegmentedControl::segmentActivated, this,
            [this](int index) { appState_.setTargetFPS(index == 0 ? 60 : 30); });

    connect(&appState_, &AppState::captureSystemAudioChanged, this,
            &AudioSettingsView::syncSystemAudio);
    connect(&appState_, &AppState::captureMicrophoneChanged, this,
            &AudioSettingsView::syncMicrophone);
    connect(&appState_, &AppState::discoveredSourcesChanged, this,
            &AudioSettingsView::syncMicrophoneList);
    connect(&appState_, &AppState::selectedMicrophoneIDChanged, this,
            &AudioSettingsView::syncMicrophoneList);
    connect(&appState_, &AppState::recordPlainTypingChanged, this, &AudioSettingsView::syncTyping);
    connect(&appState_, &AppState::targetFPSChanged, this, &AudioSettingsView::syncFrameRate);
    syncSystemAudio();
    syncMicrophoneList();
    syncMicrophone();
    syncTyping();
    syncFrameRate();
}

void AudioSettingsView::syncSystemAudio() {
    const QSignalBlocker blocker(systemAudio_);
    systemAudio_->setChecked(appState_.captureSystemAudio());
}

void AudioSettingsView::syncMicrophone() {
    {
        const QSignalBlocker blocker(microphone_);
        microphone_->setChecked(appState_.captureMicrophone());
    }
    const bool show =
        appState_.captureMicrophone() && !appState_.discoveredSources().microphones.empty();
    if (microphoneRow_->isVisibleTo(this) != show) {
        microphoneRow_->setVisible(show);
        if (QWidget* top = window()) top->adjustSize();
    }
}

void AudioSettingsView::syncMicrophoneList() {
    const QSignalBlocker blocker(microphonePicker_);
    microphonePicker_->clear();
    const auto& selected = appState_.selectedMicrophoneID();
    int selectedIndex = -1;
    for (const auto& device : appState_.discoveredSources().microphones) {
        const QString name = QString::fromStdString(device.name);
        const QString label = device.isDefault ? AppL10n::format("%@ (default)", {name}) : name;
        if (selected && *selected == device.id) selectedIndex = microphonePicker_->count();
        microphonePicker_->addItem(label, QString::fromStdString(device.id));
    }
    // No stored choice: no entry shows as chosen.
    microphonePicker_->setCurrentIndex(selectedIndex);
    microphonePicker_->setToolTip(
        selectedIndex < 0 ? QString() : ui::PlainText::toolTip(microphonePicker_->currentText()));
    syncMicrophone();
}

void AudioSettingsView::syncTyping() {
    const QSignalBlocker blocker(plainTyping_);
    plainTyping_->setChecked(appState_.recordPlainTyping());
}

void AudioSettingsView::syncFrameRate() {
    const int fps = appState_.targetFPS();
    frameRate_->setSelectedIndex(fps == 60 ? 0 : fps == 30 ? 1 : -1);
}

}  // namespace clipvane::shell
