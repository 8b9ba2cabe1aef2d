#include "Clipvane/Editor/ExportSheetView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/EditorLook.hpp"
#include "Clipvane/Editor/ExportSheetText.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "Platform/Desktop/Desktop.hpp"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace clipvane {

namespace T = ExportSheetText;

namespace exportdetail {

// A padded box on a rounded rectangle, optionally with a border drawn inside its edge.
class CardFrame : public QWidget {
  public:
    CardFrame(QColor fill, double radius, QWidget* parent, QColor border = Qt::transparent)
        : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
        if (border_.alpha() > 0) {
            painter.setPen(QPen(border_, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5,
                                    radius_ - 0.5);
        }
    }

  private:
    QColor fill_;
    QColor border_;
    double radius_;
};

// A summary tile: a small title over a one-line monospaced value.
class StatTile : public CardFrame {
  public:
    StatTile(const QString& title, QWidget* parent)
        : CardFrame(QColor::fromRgbF(1, 1, 1, 0.05f), 10, parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(3);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setFont(EditorLook::font(10.5));
        QPalette palette = titleLabel->palette();
        palette.setColor(QPalette::WindowText, ui::Palette::secondaryText());
        titleLabel->setPalette(palette);
        column->addWidget(titleLabel);
        // A long length ("… s of silence cut") does not fit a third of the row: it elides and
        // shows whole on hover, and never widens its tile past the others.
        value_ = ui::PlainText::elidedLabel({}, EditorLook::font(12, QFont::Bold, true), {}, this);
        value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(value_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setValue(const QString& value) { value_->setFullText(value); }
    QString value() const { return value_->fullText(); }

  private:
    ui::ElidedLabel* value_ = nullptr;
};

}  // namespace exportdetail

using exportdetail::CardFrame;
using exportdetail::StatTile;

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent,
                   std::optional<QColor> color = std::nullopt) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    return label;
}

ui::Button* button(const QString& text, ui::Button::Style style, QWidget* parent,
                   const char* symbol = nullptr) {
    auto* made = symbol != nullptr
                     ? new ui::Button(text, QString::fromLatin1(symbol), style, parent)
                     : new ui::Button(text, style, parent);
    return made;
}

// The caption text style.
QFont captionFont() {
    return EditorLook::font(10);
}

}  // namespace

ExportSheetView::ExportSheetView(AppState& appState, QWidget* parent)
    : QDialog(parent), appState_(appState) {
    setObjectName(QStringLiteral("exportSheet"));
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
    titles->addWidget(
        plainLabel(AppL10n::text("Export an HD MP4"), EditorLook::font(18, QFont::Bold), this));
    auto* subtitle = plainLabel(
        AppL10n::text(
            "Your aspect, background, zooms and captions go in; the overlay guides stay out"),
        captionFont(), this, ui::Palette::secondaryText());
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setAutoRaise(true);
    closeButton_->setIcon(
        EditorLook::symbolIcon("xmark.circle.fill", 18, ui::Palette::secondaryText()));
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
    const QFont pickerCaption = EditorLook::font(12, QFont::DemiBold);
    auto* codecColumn = new QVBoxLayout();
    codecColumn->setSpacing(6);
    codecColumn->addWidget(
        plainLabel(AppL10n::text("Codec"), pickerCaption, options_, ui::Palette::secondaryText()));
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
    fpsColumn->addWidget(plainLabel(AppL10n::text("Frame rate"), pickerCaption, options_,
                                    ui::Palette::secondaryText()));
    frameRatePicker_ = new ui::SegmentedControl(options_);
    frameRatePicker_->addSegment(AppL10n::text("60 FPS (smooth)"));
    frameRatePicker_->addSegment(AppL10n::text("30 FPS (lighter)"));
    fpsColumn->addWidget(frameRatePicker_);
    rates->addLayout(fpsColumn);
    auto* bitrateColumn = new QVBoxLayout();
    bitrateColumn->setSpacing(6);
    bitrateColumn->addWidget(plainLabel(AppL10n::text("Bitrate"), pickerCaption, options_,
                                        ui::Palette::secondaryText()));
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

    auto* divider = new QFrame(options_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.12f));
    divider->setPalette(dividerPalette);
    optionRows->addWidget(divider);

    includes_ = plainLabel({}, captionFont(), options_, ui::Palette::secondaryText());
    includes_->setObjectName(QStringLiteral("includes"));
    includes_->setWordWrap(true);
    optionRows->addWidget(includes_);

    auto* footer = new QHBoxLayout();
    cancelButton_ = button(AppL10n::text("Cancel"), ui::Button::Style::Bordered, options_);
    connect(cancelButton_, &QPushButton::clicked, this, &ExportSheetView::dismiss);
    footer->addWidget(cancelButton_);
    footer->addStretch(1);
    auto* exportButton = button(AppL10n::text("Choose a folder and export"),
                                ui::Button::Style::Prominent, options_, "square.and.arrow.up.fill");
    exportButton->setTint(ui::Palette::accent());
    exportButton->setLabelFont(EditorLook::font(13.5, QFont::Bold));
    exportButton->setPadding(QMargins(14, 6, 14, 6));
    exportButton_ = exportButton;
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    exportButton_->setDefault(true);
    connect(exportButton_, &QPushButton::clicked, this,
            &ExportSheetView::chooseDestinationAndExport);
    footer->addWidget(exportButton_);
    optionRows->addLayout(footer);
    content->addWidget(options_);

    // Progress.
    progress_ = new CardFrame(QColor::fromRgbF(1, 1, 1, 0.05f), 12, this);
    progress_->setObjectName(QStringLiteral("progress"));
    auto* progressRows = new QVBoxLayout(progress_);
    progressRows->setContentsMargins(14, 14, 14, 14);
    progressRows->setSpacing(14);
    auto* phaseRow = new QHBoxLayout();
    phase_ = plainLabel({}, EditorLook::font(13.5, QFont::DemiBold), progress_);
    phase_->setObjectName(QStringLiteral("phase"));
    percent_ = plainLabel({}, EditorLook::font(13.5, QFont::Bold, true), progress_,
                          QColor::fromRgbF(1.0f, 0.38f, 0.48f));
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
    const QFont statsFont = EditorLook::font(11.5, QFont::Normal, true);
    renderedFrames_ = plainLabel({}, statsFont, progress_, ui::Palette::secondaryText());
    speed_ = plainLabel({}, statsFont, progress_, ui::Palette::secondaryText());
    statsRow->addWidget(renderedFrames_);
    statsRow->addStretch(1);
    statsRow->addWidget(speed_);
    progressRows->addLayout(statsRow);
    auto* cancelRow = new QHBoxLayout();
    cancelRow->addStretch(1);
    auto* cancelExport =
        button(AppL10n::text("Cancel export"), ui::Button::Style::Bordered, progress_);
    cancelExport->setDestructive(true);
    cancelExportButton_ = cancelExport;
    cancelExportButton_->setObjectName(QStringLiteral("cancelExportButton"));
    connect(cancelExportButton_, &QPushButton::clicked, this, [this] {
        // The box stays, with its last values, until the job has noticed and cleaned up.
        if (const AppTaskHandle& task = appState_.exportTask()) task->cancel();
    });
    cancelRow->addWidget(cancelExportButton_);
    progressRows->addLayout(cancelRow);
    content->addWidget(progress_);

    // Result.
    const QColor resultGreen = QColor::fromRgbF(0.34f, 0.88f, 0.58f);
    QColor resultFill = resultGreen;
    resultFill.setAlphaF(0.1f);
    QColor resultBorder = resultGreen;
    resultBorder.setAlphaF(0.32f);
    result_ = new CardFrame(resultFill, 12, this, resultBorder);
    result_->setObjectName(QStringLiteral("result"));
    auto* resultRows = new QVBoxLayout(result_);
    resultRows->setContentsMargins(14, 14, 14, 14);
    resultRows->setSpacing(14);
    auto* resultSummary = new QHBoxLayout();
    resultSummary->setSpacing(10);
    auto* seal = new QLabel(result_);
    const int sealSide = static_cast<int>(std::ceil(EditorLook::symbolSide(26)));
    seal->setPixmap(ui::Icons::pixmap(QStringLiteral("checkmark.seal.fill"),
                                      QSize(sealSide, sealSide), resultGreen));
    resultSummary->addWidget(seal, 0, Qt::AlignVCenter);
    auto* resultTexts = new QVBoxLayout();
    resultTexts->setSpacing(2);
    resultTexts->addWidget(
        plainLabel(AppL10n::text("Export finished"), EditorLook::font(15, QFont::Bold), result_));
    resultDetails_ = plainLabel({}, EditorLook::font(12, QFont::Normal, true), result_,
                                ui::Palette::secondaryText());
    resultDetails_->setObjectName(QStringLiteral("resultDetails"));
    resultTexts->addWidget(resultDetails_);
    resultSummary->addLayout(resultTexts, 1);
    resultRows->addLayout(resultSummary);
    auto* resultButtons = new QHBoxLayout();
    resultButtons->setSpacing(10);
    showInFileManager_ = button(AppL10n::text("Show in the file manager"),
                                ui::Button::Style::Bordered, result_, "folder.fill");
    auto* play = button(AppL10n::text("Play"), ui::Button::Style::Prominent, result_, "play.fill");
    play->setTint(QColor::fromRgbF(0.34f, 0.82f, 0.58f));
    play_ = play;
    exportAgain_ = button(AppL10n::text("Export again"), ui::Button::Style::Bordered, result_);
    exportAgain_->setObjectName(QStringLiteral("exportAgainButton"));
    done_ = button(AppL10n::text("Done"), ui::Button::Style::Bordered, result_);
    done_->setObjectName(QStringLiteral("doneButton"));
    // The four buttons share the card's width; at the small size the longest label fits whole.
    for (QPushButton* resultButton : {showInFileManager_, play_, exportAgain_, done_}) {
        static_cast<ui::Button*>(resultButton)->setControlSize(ui::ControlSize::Small);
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
            platform::revealInFileManager({finished->outputURL});
        }
    });
    connect(play_, &QPushButton::clicked, this, [this] {
        if (const auto& finished = appState_.lastExportResult()) {
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(QString::fromStdString(finished->outputURL.string())));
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
    QColor errorFill = ui::Palette::systemRed();
    errorFill.setAlphaF(0.2f);
    errorStrip_ = new CardFrame(errorFill, 10, this);
    errorStrip_->setObjectName(QStringLiteral("errorStrip"));
    auto* errorRow = new QHBoxLayout(errorStrip_);
    errorRow->setContentsMargins(10, 10, 10, 10);
    errorRow->setSpacing(8);
    auto* warning = new QLabel(errorStrip_);
    const int warningSide = static_cast<int>(std::ceil(EditorLook::symbolSide(10)));
    warning->setPixmap(ui::Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                         QSize(warningSide, warningSide),
                                         ui::Palette::systemYellow()));
    errorRow->addWidget(warning, 0, Qt::AlignVCenter);
    errorMessage_ = plainLabel({}, captionFont(), errorStrip_);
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
    const TimelineTimeMap map =
        appState_.activeTimeMap()
            ? *appState_.activeTimeMap()
            : TimelineTimeMap(project.trimSegments, project.exportSettings.autoTrimSilenceEnabled,
                              project.recording.durationSeconds);
    const double cut = map.sourceDuration - map.outputDuration;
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
        if (!isVisible()) open();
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
    painter.fillRect(rect(), EditorLook::background());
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
    panel.selectFile(suggested);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;

    const QString path = T::forcedMp4Path(panel.selectedFiles().constFirst());
    const QFileInfo target(path);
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
