#include "Clipvane/Editor/ExportSheetView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/ExportSheetText.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Handoff.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "Clipvane/Ui/Separator.hpp"
#include "Platform/Desktop/Desktop.hpp"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace clipvane {

namespace T = ExportSheetText;

namespace exportdetail {

// A summary tile: a small title over a one-line monospaced value.
class StatTile : public ui::CardFrame {
  public:
    StatTile(const QString& title, QWidget* parent)
        : ui::CardFrame(ui::Palette::white(0.05), 10, parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(3);
        column->addWidget(ui::PlainText::label(title, ui::Fonts::system(10.5),
                                               ui::Palette::secondaryText(), this));
        // A long length ("… s of silence cut") does not fit a third of the row: it wraps onto
        // more lines, and never widens its tile past the others.
        value_ = ui::PlainText::label({}, ui::Fonts::monospaced(12, QFont::Bold), {}, this, true);
        value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(value_);
        column->addStretch(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void setValue(const QString& value) { value_->setText(value); }
    QString value() const { return value_->text(); }

  private:
    QLabel* value_ = nullptr;
};

}  // namespace exportdetail

using exportdetail::StatTile;

ExportSheetView::ExportSheetView(AppState& appState, QWidget* parent)
    : QDialog(parent), appState_(appState) {
    setObjectName(QStringLiteral("exportSheet"));
    // A sheet over the Studio, not a window of its own to move about: no frame from the window
    // manager, whose title bar would bring its own close (and other) buttons beside the
    // sheet's ×. It stays over the Studio as that moves.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (parent != nullptr) parent->window()->installEventFilter(this);
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setFixedWidth(520);
    setAutoFillBackground(false);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(22, 22, 22, 22);
    content->setSpacing(18);

    // Header.
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    titles->addWidget(ui::PlainText::label(AppL10n::text("Export an HD MP4"),
                                           ui::Fonts::system(18, QFont::Bold), QColor(), this));
    auto* subtitle = ui::PlainText::label(
        AppL10n::text(
            "Your aspect, background, zooms and captions go in; the overlay guides stay out"),
        ui::Fonts::caption(), ui::Palette::secondaryText(), this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setAutoRaise(true);
    closeButton_->setIcon(ui::Icons::iconForFont(QStringLiteral("xmark.circle.fill"), 18,
                                                 ui::Palette::secondaryText()));
    closeButton_->setIconSize(QSize(22, 22));
    connect(closeButton_, &QToolButton::clicked, this, &ExportSheetView::dismiss);
    header->addWidget(closeButton_, 0, Qt::AlignVCenter);
    content->addLayout(header);

    // Summary.
    summary_ = new QWidget(this);
    auto* tiles = new QHBoxLayout(summary_);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(12);
    aspectTile_ = new StatTile(AppL10n::text("Aspect"), summary_);
    lengthTile_ = new StatTile(AppL10n::text("Length"), summary_);
    sizeTile_ = new StatTile(AppL10n::text("Size"), summary_);
    aspectTile_->setObjectName(QStringLiteral("aspectTile"));
    lengthTile_->setObjectName(QStringLiteral("lengthTile"));
    sizeTile_->setObjectName(QStringLiteral("sizeTile"));
    tiles->addWidget(aspectTile_, 1);
    tiles->addWidget(lengthTile_, 1);
    tiles->addWidget(sizeTile_, 1);
    content->addWidget(summary_);

    // Options.
    options_ = new QWidget(this);
    options_->setObjectName(QStringLiteral("options"));
    auto* optionRows = new QVBoxLayout(options_);
    optionRows->setContentsMargins(0, 0, 0, 0);
    optionRows->setSpacing(14);
    const QFont pickerCaption = ui::Fonts::system(12, QFont::DemiBold);
    auto* codecColumn = new QVBoxLayout();
    codecColumn->setSpacing(6);
    codecColumn->addWidget(ui::PlainText::label(AppL10n::text("Codec"), pickerCaption,
                                                ui::Palette::secondaryText(), options_));
    codecPicker_ = new ui::SegmentedControl(options_);
    for (const ExportCodec codec : {ExportCodec::h264, ExportCodec::hevc}) {
        codecPicker_->addSegment(QString::fromStdString(title(codec)));
    }
    codecColumn->addWidget(codecPicker_);
    optionRows->addLayout(codecColumn);

    auto* rates = new QHBoxLayout();
    rates->setSpacing(16);
    auto* fpsColumn = new QVBoxLayout();
    fpsColumn->setSpacing(6);
    fpsColumn->addWidget(ui::PlainText::label(AppL10n::text("Frame rate"), pickerCaption,
                                              ui::Palette::secondaryText(), options_));
    frameRatePicker_ = new ui::SegmentedControl(options_);
    frameRatePicker_->addSegment(AppL10n::text("60 FPS (smooth)"));
    frameRatePicker_->addSegment(AppL10n::text("30 FPS (lighter)"));
    fpsColumn->addWidget(frameRatePicker_);
    rates->addLayout(fpsColumn);
    auto* bitrateColumn = new QVBoxLayout();
    bitrateColumn->setSpacing(6);
    bitrateColumn->addWidget(ui::PlainText::label(AppL10n::text("Bitrate"), pickerCaption,
                                                  ui::Palette::secondaryText(), options_));
    bitratePicker_ = new ui::SegmentedControl(options_);
    bitratePicker_->addSegment(AppL10n::text("10 Mbps"));
    bitratePicker_->addSegment(AppL10n::text("14 Mbps"));
    bitratePicker_->addSegment(AppL10n::text("22 Mbps"));
    bitrateColumn->addWidget(bitratePicker_);
    rates->addLayout(bitrateColumn);
    rates->addStretch(1);
    optionRows->addLayout(rates);

    connect(codecPicker_, &ui::SegmentedControl::segmentActivated, this, [this](int index) {
        appState_.setExportCodec(index == 0 ? ExportCodec::h264 : ExportCodec::hevc, true);
    });
    connect(frameRatePicker_, &ui::SegmentedControl::segmentActivated, this,
            [this](int index) { appState_.setExportTargetFPS(T::frameRateChoices[index], true); });
    connect(bitratePicker_, &ui::SegmentedControl::segmentActivated, this,
            [this](int index) { appState_.setVideoBitrateMbps(T::bitrateChoices[index], true); });

    optionRows->addWidget(new ui::Separator(Qt::Horizontal, options_));

    includes_ =
        ui::PlainText::label({}, ui::Fonts::caption(), ui::Palette::secondaryText(), options_);
    includes_->setObjectName(QStringLiteral("includes"));
    includes_->setWordWrap(true);
    optionRows->addWidget(includes_);

    auto* footer = new QHBoxLayout();
    cancelButton_ = new ui::Button(AppL10n::text("Cancel"), ui::Button::Style::Bordered, options_);
    connect(cancelButton_, &QPushButton::clicked, this, &ExportSheetView::dismiss);
    footer->addWidget(cancelButton_);
    footer->addStretch(1);
    exportButton_ = new ui::Button(AppL10n::text("Choose a folder and export"),
                                   QStringLiteral("square.and.arrow.up.fill"),
                                   ui::Button::Style::Prominent, options_);
    exportButton_->setTint(ui::Palette::accent());
    exportButton_->setLabelFont(ui::Fonts::system(13.5, QFont::Bold));
    exportButton_->setPadding(QMargins(14, 6, 14, 6));
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    exportButton_->setDefault(true);
    connect(exportButton_, &QPushButton::clicked, this,
            &ExportSheetView::chooseDestinationAndExport);
    footer->addWidget(exportButton_);
    optionRows->addLayout(footer);
    content->addWidget(options_);

    // Progress.
    progress_ = new ui::CardFrame(ui::Palette::white(0.05), 12, this);
    progress_->setObjectName(QStringLiteral("progress"));
    auto* progressRows = new QVBoxLayout(progress_);
    progressRows->setContentsMargins(14, 14, 14, 14);
    progressRows->setSpacing(14);
    auto* phaseRow = new QHBoxLayout();
    phase_ =
        ui::PlainText::label({}, ui::Fonts::system(13.5, QFont::DemiBold), QColor(), progress_);
    phase_->setObjectName(QStringLiteral("phase"));
    percent_ = ui::PlainText::label({}, ui::Fonts::monospaced(13.5, QFont::Bold),
                                    ui::Palette::exportPercent(), progress_);
    percent_->setObjectName(QStringLiteral("percent"));
    phaseRow->addWidget(phase_);
    phaseRow->addStretch(1);
    phaseRow->addWidget(percent_);
    progressRows->addLayout(phaseRow);
    progressBar_ = new QProgressBar(progress_);
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(6);
    QPalette barPalette = progressBar_->palette();
    barPalette.setColor(QPalette::Highlight, ui::Palette::accent());
    progressBar_->setPalette(barPalette);
    progressRows->addWidget(progressBar_);
    auto* statsRow = new QHBoxLayout();
    const QFont statsFont = ui::Fonts::monospaced(11.5);
    renderedFrames_ = ui::PlainText::label({}, statsFont, ui::Palette::secondaryText(), progress_);
    speed_ = ui::PlainText::label({}, statsFont, ui::Palette::secondaryText(), progress_);
    statsRow->addWidget(renderedFrames_);
    statsRow->addStretch(1);
    statsRow->addWidget(speed_);
    progressRows->addLayout(statsRow);
    auto* cancelRow = new QHBoxLayout();
    cancelRow->addStretch(1);
    cancelExportButton_ =
        new ui::Button(AppL10n::text("Cancel export"), ui::Button::Style::Bordered, progress_);
    cancelExportButton_->setDestructive(true);
    cancelExportButton_->setObjectName(QStringLiteral("cancelExportButton"));
    connect(cancelExportButton_, &QPushButton::clicked, this, [this] {
        // The box stays, with its last values, until the job has noticed and cleaned up.
        if (const AppTaskHandle& task = appState_.exportTask()) task->cancel();
    });
    cancelRow->addWidget(cancelExportButton_);
    progressRows->addLayout(cancelRow);
    content->addWidget(progress_);

    // Result.
    const QColor resultGreen = ui::Palette::success();
    result_ = new ui::CardFrame(ui::Palette::withOpacity(resultGreen, 0.1), 12, this);
    result_->setBorder(ui::Palette::withOpacity(resultGreen, 0.32));
    result_->setObjectName(QStringLiteral("result"));
    auto* resultRows = new QVBoxLayout(result_);
    resultRows->setContentsMargins(14, 14, 14, 14);
    resultRows->setSpacing(14);
    auto* resultSummary = new QHBoxLayout();
    resultSummary->setSpacing(10);
    auto* seal = new QLabel(result_);
    const int sealSide = static_cast<int>(std::ceil(ui::Icons::sizeForFont(26)));
    seal->setPixmap(ui::Icons::pixmap(QStringLiteral("checkmark.seal.fill"),
                                      QSize(sealSide, sealSide), resultGreen));
    resultSummary->addWidget(seal, 0, Qt::AlignVCenter);
    auto* resultTexts = new QVBoxLayout();
    resultTexts->setSpacing(2);
    resultTexts->addWidget(ui::PlainText::label(
        AppL10n::text("Export finished"), ui::Fonts::system(15, QFont::Bold), QColor(), result_));
    resultDetails_ =
        ui::PlainText::label({}, ui::Fonts::monospaced(12), ui::Palette::secondaryText(), result_);
    resultDetails_->setObjectName(QStringLiteral("resultDetails"));
    resultTexts->addWidget(resultDetails_);
    resultSummary->addLayout(resultTexts, 1);
    resultRows->addLayout(resultSummary);
    auto* resultButtons = new QHBoxLayout();
    resultButtons->setSpacing(10);
    showInFileManager_ =
        new ui::Button(AppL10n::text("Show in the file manager"), QStringLiteral("folder.fill"),
                       ui::Button::Style::Bordered, result_);
    play_ = new ui::Button(AppL10n::text("Play"), QStringLiteral("play.fill"),
                           ui::Button::Style::Prominent, result_);
    play_->setTint(ui::Palette::playTint());
    showInFileManager_->setObjectName(QStringLiteral("showInFileManagerButton"));
    play_->setObjectName(QStringLiteral("playButton"));
    exportAgain_ =
        new ui::Button(AppL10n::text("Export again"), ui::Button::Style::Bordered, result_);
    exportAgain_->setObjectName(QStringLiteral("exportAgainButton"));
    done_ = new ui::Button(AppL10n::text("Done"), ui::Button::Style::Bordered, result_);
    done_->setObjectName(QStringLiteral("doneButton"));
    // The four buttons share the card's width; at the small size the longest label fits whole.
    for (ui::Button* resultButton : {showInFileManager_, play_, exportAgain_, done_}) {
        resultButton->setControlSize(ui::ControlSize::Small);
    }
    resultButtons->addWidget(showInFileManager_);
    resultButtons->addWidget(play_);
    resultButtons->addStretch(1);
    resultButtons->addWidget(exportAgain_);
    resultButtons->addWidget(done_);
    resultRows->addLayout(resultButtons);
    content->addWidget(result_);
    connect(showInFileManager_, &QPushButton::clicked, this, [this] {
        if (const auto& finished = appState_.lastExportResult()) {
            if (!platform::revealInFileManager({finished->outputURL})) {
                ui::showHandoffFailure(
                    this, AppL10n::text("No program on this desktop could open it. It is here:"),
                    QString::fromStdString(finished->outputURL.string()));
            }
        }
    });
    connect(play_, &QPushButton::clicked, this, [this] {
        if (const auto& finished = appState_.lastExportResult()) {
            const QString path = QString::fromStdString(finished->outputURL.string());
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
                ui::showHandoffFailure(
                    this, AppL10n::text("No program on this desktop could open it. It is here:"),
                    path);
            }
        }
    });
    // Presenting the sheet anew is the app state's way to drop the result (with the error and
    // the progress, which a finished export has already cleared).
    connect(exportAgain_, &QPushButton::clicked, this, [this] { appState_.presentExportSheet(); });
    connect(done_, &QPushButton::clicked, this, [this] {
        appState_.presentExportSheet();
        dismiss();
    });

    // Error strip.
    errorStrip_ =
        new ui::CardFrame(ui::Palette::withOpacity(ui::Palette::systemRed(), 0.2), 10, this);
    errorStrip_->setObjectName(QStringLiteral("errorStrip"));
    auto* errorRow = new QHBoxLayout(errorStrip_);
    errorRow->setContentsMargins(10, 10, 10, 10);
    errorRow->setSpacing(8);
    auto* warning = new QLabel(errorStrip_);
    const int warningSide = static_cast<int>(std::ceil(ui::Icons::sizeForFont(10)));
    warning->setPixmap(ui::Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                         QSize(warningSide, warningSide),
                                         ui::Palette::systemYellow()));
    errorRow->addWidget(warning, 0, Qt::AlignVCenter);
    errorMessage_ = ui::PlainText::label({}, ui::Fonts::caption(), QColor(), errorStrip_);
    errorMessage_->setWordWrap(true);
    errorRow->addWidget(errorMessage_, 1);
    content->addWidget(errorStrip_);
    content->addStretch(1);

    for (auto signal : {&AppState::activeProjectChanged, &AppState::activeTimeMapChanged,
                        &AppState::isExportingChanged, &AppState::lastExportResultChanged,
                        &AppState::exportErrorMessageChanged}) {
        connect(&appState_, signal, this, &ExportSheetView::syncAll);
    }
    connect(&appState_, &AppState::exportProgressChanged, this, &ExportSheetView::syncProgress);
    connect(&appState_, &AppState::isExportSheetPresentedChanged, this,
            &ExportSheetView::syncPresentation);
    syncAll();
    QTimer::singleShot(0, this, &ExportSheetView::syncPresentation);
}

ExportSheetView::MainArea ExportSheetView::mainArea() const {
    if (!appState_.activeProject()) return MainArea::none;
    if (appState_.isExporting()) return MainArea::progress;
    if (!appState_.lastExportResult()) return MainArea::options;
    return MainArea::result;
}

void ExportSheetView::syncAll() {
    const MainArea area = mainArea();
    closeButton_->setVisible(!appState_.isExporting());
    summary_->setVisible(area != MainArea::none);
    options_->setVisible(area == MainArea::options);
    progress_->setVisible(area == MainArea::progress);
    result_->setVisible(area == MainArea::result);
    const auto& error = appState_.exportErrorMessage();
    errorStrip_->setVisible(area != MainArea::none && error.has_value());
    if (error) errorMessage_->setText(*error);
    syncSummary();
    syncOptions();
    syncProgress();
    syncResult();
    fitHeight();
}

void ExportSheetView::syncSummary() {
    const auto& active = appState_.activeProject();
    if (!active) return;
    const ClipvaneProject& project = active->project;
    // The app state's map is read in place: one with a hundred thousand cuts is no small copy.
    std::optional<TimelineTimeMap> built;
    const TimelineTimeMap& map =
        appState_.activeTimeMap()
            ? *appState_.activeTimeMap()
            : built.emplace(project.trimSegments, project.exportSettings.autoTrimSilenceEnabled,
                            project.recording.durationSeconds);
    const double cut = map.sourceDuration - map.outputDuration;
    // A window of its own on this desktop: its title names the project it exports.
    setWindowTitle(AppL10n::format(
        "Export “%@”",
        {ui::PlainText::fromUtf8Start(project.title, ui::PlainText::windowTitleCharacters)}));
    aspectTile_->setValue(T::aspectTileText(project.canvas));
    lengthTile_->setValue(T::lengthTileText(map.outputDuration, cut));
    sizeTile_->setValue(
        T::sizeTileText(map.outputDuration, project.exportSettings.videoBitrateMbps));
    includes_->setText(T::includesText(project, cut));
}

void ExportSheetView::syncOptions() {
    const auto& active = appState_.activeProject();
    if (!active) return;
    const ExportSettings& settings = active->project.exportSettings;
    codecPicker_->setSelectedIndex(settings.codec == ExportCodec::h264 ? 0 : 1);
    const std::optional<int> fps = T::selectedFrameRate(settings.targetFPS);
    frameRatePicker_->setSelectedIndex(!fps ? -1 : *fps == 60 ? 0 : 1);
    const std::optional<int> bitrate = T::selectedBitrate(settings.videoBitrateMbps);
    int bitrateIndex = -1;
    for (int i = 0; i < 3; ++i) {
        if (bitrate == T::bitrateChoices[i]) bitrateIndex = i;
    }
    bitratePicker_->setSelectedIndex(bitrateIndex);
}

void ExportSheetView::syncProgress() {
    if (!appState_.isExporting()) return;
    const ExportJobProgress& report = appState_.exportProgress();
    phase_->setText(T::phaseText(report.phase));
    percent_->setText(T::percentText(report.fractionCompleted));
    const double fraction = std::isfinite(report.fractionCompleted)
                                ? std::clamp(report.fractionCompleted, 0.0, 1.0)
                                : 0.0;
    progressBar_->setValue(static_cast<int>(fraction * 1000));
    renderedFrames_->setText(T::renderedFramesText(report.renderedFrames, report.totalFrames));
    const std::optional<QString> speed = T::speedText(report.encodingFPS, report.elapsedSeconds);
    speed_->setText(speed.value_or(QString()));
    speed_->setVisible(speed.has_value());
}

void ExportSheetView::syncResult() {
    if (const auto& finished = appState_.lastExportResult()) {
        resultDetails_->setText(T::resultDetailsText(*finished));
    }
}

void ExportSheetView::fitHeight() {
    QLayout* content = layout();
    content->activate();
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(520)
                                                    : content->totalSizeHint().height();
    setFixedHeight(height);
}

void ExportSheetView::syncPresentation() {
    if (appState_.isExportSheetPresented()) {
        if (!isVisible()) {
            // Placed before the window exists, so it is made where it shows: moved only once
            // made, the window manager can take it over while Qt still has it at 0,0, and Qt
            // then keeps that position (mapToGlobal, the dialogs centred on the sheet) for good.
            placeOverParent();
            open();
        }
    } else if (isVisible()) {
        QDialog::hide();
    }
}

void ExportSheetView::dismiss() {
    if (appState_.isExporting()) return;
    QDialog::hide();
    appState_.setIsExportSheetPresented(false);
}

void ExportSheetView::reject() {
    // Esc while an export runs keeps the sheet; so does the window manager's close.
    if (appState_.isExporting()) return;
    dismiss();
}

void ExportSheetView::closeEvent(QCloseEvent* event) {
    if (appState_.isExporting()) {
        event->ignore();
        return;
    }
    event->accept();
    dismiss();
}

void ExportSheetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Palette::inspectorBackground());
    // Without a frame, a line keeps the sheet apart from the dark Studio under it.
    painter.setPen(ui::Palette::separator());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ExportSheetView::showEvent(QShowEvent* event) {
    placeOverParent();
    QDialog::showEvent(event);
}

bool ExportSheetView::eventFilter(QObject* watched, QEvent* event) {
    if (isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeOverParent();
    }
    return QDialog::eventFilter(watched, event);
}

void ExportSheetView::placeOverParent() {
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (owner == nullptr) return;
    // Centred over the Studio and kept on its screen.
    const QRect frame = owner->geometry();
    QPoint at(frame.left() + (frame.width() - width()) / 2,
              frame.top() + (frame.height() - height()) / 2);
    if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
    }
    if (pos() != at) move(at);
}

QString& ExportSheetView::lastExportFolder() {
    static QString folder;
    return folder;
}

QString ExportSheetView::startFolder() {
    // The last folder exported to while it still exists, else the Videos folder; never the
    // process's working directory.
    const QString& last = lastExportFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) return videos;
    return QDir::homePath();
}

void ExportSheetView::chooseDestinationAndExport() {
    const auto& active = appState_.activeProject();
    if (!active) return;
    const QString suggested = T::defaultExportFileName(
        QString::fromStdString(active->project.title), active->project.canvas);

    QFileDialog panel(this);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(AppL10n::text("MPEG-4 movie (*.mp4)"));
    // The dialog would only add a suffix when none is typed, and would ask about the typed name
    // rather than the one written; both are settled below for the final name.
    panel.setOption(QFileDialog::DontConfirmOverwrite);
    panel.setDirectory(startFolder());
    panel.selectFile(suggested);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;

    const QString path = T::forcedMp4Path(panel.selectedFiles().constFirst());
    const QFileInfo target(path);
    lastExportFolder() = target.absolutePath();
    if (target.exists()) {
        QMessageBox question(
            QMessageBox::Warning, QString(),
            AppL10n::format("“%@” already exists. Do you want to replace it?", {target.fileName()}),
            QMessageBox::NoButton, this);
        question.setTextFormat(Qt::PlainText);
        QPushButton* replace =
            question.addButton(AppL10n::text("Replace"), QMessageBox::DestructiveRole);
        question.addButton(AppL10n::text("Cancel"), QMessageBox::RejectRole);
        question.exec();
        if (question.clickedButton() != replace) return;
    }
    appState_.startExport(path.toStdString(), std::nullopt);
}

}  // namespace clipvane
