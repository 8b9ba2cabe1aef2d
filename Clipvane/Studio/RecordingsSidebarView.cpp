#include "Clipvane/Studio/RecordingsSidebarView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Separator.hpp"
#include "Clipvane/Ui/Shapes.hpp"
#include "Clipvane/Ui/SymbolLabel.hpp"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace clipvane {

namespace {

QString lengthText(double seconds) {
    // A fixed decimal point whatever the locale; a damaged length (not finite, or too large
    // for any number of whole seconds) shows a dash.
    const QString number = ui::Formatting::checkedWhole(seconds)
                               ? ui::Formatting::format("%.1f", seconds)
                               : QString::fromUtf16(ui::Formatting::noValue);
    return AppL10n::format("%@ s", {number});
}

// A button drawn as a symbol only, for the library header.
class SymbolButton : public QAbstractButton {
  public:
    SymbolButton(const QString& symbol, const QString& tooltip, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setFixedSize(20, 20);
        setCursor(Qt::ArrowCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double side = ui::Icons::sizeForFont(11);
        ui::Icons::paint(painter, symbol_,
                         QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                         isDown() ? ui::Palette::primaryText() : ui::Palette::secondaryText());
    }

  private:
    QString symbol_;
};

// A whole row as a flat button (the "New recording" and permissions rows); its look comes from
// the children it holds.
class RowButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!fill_.isValid()) return;
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
    }

  public:
    QColor fill_;
};

}  // namespace

// One saved project: its title and canvas badge, then its length and audio tracks.
class SidebarProjectRow : public QWidget {
  public:
    SidebarProjectRow(RecordingsSidebarView* sidebar, int index, QWidget* parent)
        : QWidget(parent), sidebar_(sidebar), index_(index) {
        setObjectName(QStringLiteral("projectRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 4, 8, 4);
        column->setSpacing(4);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        title_ = ui::PlainText::elidedLabel(QString(), ui::Fonts::system(13, QFont::DemiBold),
                                            ui::Palette::primaryText(), this);
        title_->setObjectName(QStringLiteral("projectTitle"));
        titleLine->addWidget(title_, 1);
        badge_ = new ui::CardFrame(ui::Palette::withOpacity(ui::Palette::accent(), 0.22), 0, this);
        badge_->setCapsule(true);
        auto* badgeLayout = new QHBoxLayout(badge_);
        badgeLayout->setContentsMargins(6, 2, 6, 2);
        badgeText_ = ui::PlainText::label(QString(), ui::Fonts::rounded(10, QFont::Bold),
                                          ui::Palette::accent(), badge_);
        badgeLayout->addWidget(badgeText_);
        titleLine->addWidget(badge_, 0, Qt::AlignVCenter);
        column->addLayout(titleLine);

        auto* details = new QHBoxLayout;
        details->setSpacing(7);
        length_ = ui::PlainText::label(QString(), ui::Fonts::monospaced(11, QFont::Normal),
                                       ui::Palette::secondaryText(), this);
        length_->setObjectName(QStringLiteral("projectLength"));
        details->addWidget(length_);
        mic_ =
            new ui::SymbolView(QStringLiteral("mic.fill"), 9, ui::Palette::secondaryText(), this);
        mic_->setObjectName(QStringLiteral("micSymbol"));
        details->addWidget(mic_);
        speaker_ = new ui::SymbolView(QStringLiteral("speaker.wave.2.fill"), 9,
                                      ui::Palette::secondaryText(), this);
        speaker_->setObjectName(QStringLiteral("speakerSymbol"));
        details->addWidget(speaker_);
        details->addStretch(1);
        column->addLayout(details);
    }

    void show(const SavedProjectSummary& summary) {
        const ClipvaneProject& project = summary.project;
        title_->setFullText(ui::PlainText::fromUtf8Start(project.title));
        badgeText_->setText(QString::fromStdString(shortLabel(project.canvas)));
        length_->setText(lengthText(project.recording.durationSeconds));
        mic_->setVisible(project.recording.hasMicAudio);
        speaker_->setVisible(project.recording.hasSystemAudio);
        bundle_ = summary.bundleURL;
    }

    void setSelected(bool selected) {
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }
    // Rows are told apart by package folder: a copied package keeps its original's project id.
    const std::filesystem::path& bundleURL() const { return bundle_; }
    ui::ElidedLabel* titleLabel() const { return title_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!selected_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ui::Shapes::roundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 6),
                         ui::Palette::withOpacity(ui::Palette::accent(), 0.30));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            sidebar_->setFocus(Qt::MouseFocusReason);
            // Ctrl-click on the selected row clears the selection, as in a list.
            sidebar_->selectRow(index_, selected_ && (event->modifiers() & Qt::ControlModifier));
        }
        event->accept();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        sidebar_->showRowMenu(index_, event->globalPos());
    }

  private:
    RecordingsSidebarView* sidebar_;
    int index_;
    std::filesystem::path bundle_;
    bool selected_ = false;
    ui::ElidedLabel* title_;
    ui::CardFrame* badge_;
    QLabel* badgeText_;
    QLabel* length_;
    ui::SymbolView* mic_;
    ui::SymbolView* speaker_;
};

// One damaged or unfinished package: its folder name, why it cannot open, and "Open folder".
class SidebarDamagedRow : public QWidget {
  public:
    SidebarDamagedRow(RecordingsSidebarView* sidebar, QWidget* parent)
        : QWidget(parent), sidebar_(sidebar) {
        setObjectName(QStringLiteral("damagedRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 4, 8, 4);
        column->setSpacing(5);
        auto* head = new QHBoxLayout;
        head->setSpacing(5);
        head->addWidget(new ui::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10.5,
                                           ui::Palette::systemOrange(), this));
        folder_ = ui::PlainText::elidedLabel(QString(), ui::Fonts::system(11.5, QFont::DemiBold),
                                             ui::Palette::primaryText(), this);
        folder_->setObjectName(QStringLiteral("damagedFolder"));
        head->addWidget(folder_, 1);
        column->addLayout(head);
        explanation_ = ui::PlainText::label(QString(), ui::Fonts::system(10),
                                            ui::Palette::secondaryText(), this, true);
        explanation_->setObjectName(QStringLiteral("damagedExplanation"));
        column->addWidget(explanation_);
        // What the library found wrong with this package, as the system reported it.
        reason_ = ui::PlainText::label(QString(), ui::Fonts::system(10),
                                       ui::Palette::tertiaryText(), this, true);
        reason_->setObjectName(QStringLiteral("damagedReason"));
        column->addWidget(reason_);
        auto* open = new ui::Button(AppL10n::text("Open folder"), ui::Button::Style::Bordered,
                                    ui::ControlSize::Mini, this);
        open->setObjectName(QStringLiteral("damagedOpenFolder"));
        open->setSymbol(QStringLiteral("folder"));
        open->setLabelFont(ui::Fonts::system(10.5, QFont::Medium));
        QObject::connect(open, &QPushButton::clicked, this,
                         [this] { emit sidebar_->revealInFileManagerRequested(path_); });
        column->addWidget(open, 0, Qt::AlignLeft);
    }

    void show(const CorruptedProjectSummary& damaged) {
        folder_->setFullText(QString::fromStdString(damaged.folderName));
        path_ = QString::fromStdString(damaged.bundleURL.string());
        QString text;
        if (damaged.kind == CorruptedProjectKind::corruptedMetadata) {
            text = AppL10n::text("The project file is damaged or in an unsupported format.");
        } else if (damaged.hasRecoverableVideo) {
            text = AppL10n::text(
                "The last recording was interrupted. The original video is still in the folder.");
        } else {
            text = AppL10n::text("The last recording did not finish and has no project file.");
        }
        explanation_->setText(text);
        const QString reason = QString::fromStdString(damaged.errorDescription).trimmed();
        reason_->setText(reason);
        reason_->setVisible(!reason.isEmpty() && reason != text);
        setToolTip(reason.isEmpty() ? QString() : ui::PlainText::toolTip(reason));
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

  private:
    RecordingsSidebarView* sidebar_;
    ui::ElidedLabel* folder_;
    QLabel* explanation_;
    QLabel* reason_;
    QString path_;
};

RecordingsSidebarView::RecordingsSidebarView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName(QStringLiteral("recordingsSidebar"));
    setFocusPolicy(Qt::StrongFocus);
    ui::Palette::setBackground(this, ui::Palette::sidebarBackground());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top block.
    auto* top = new QVBoxLayout;
    top->setContentsMargins(12, 12, 12, 12);
    top->setSpacing(10);
    auto* newRecording = new RowButton(this);
    newRecording->setObjectName(QStringLiteral("newRecordingButton"));
    newRecording->setAccessibleName(AppL10n::text("New recording"));
    newRecording->setCursor(Qt::ArrowCursor);
    {
        auto* fill = new ui::CardFrame(ui::Palette::white(0.08), 10, newRecording);
        auto* fillLayout = new QHBoxLayout(newRecording);
        fillLayout->setContentsMargins(0, 0, 0, 0);
        fillLayout->addWidget(fill);
        auto* row = new QHBoxLayout(fill);
        row->setContentsMargins(12, 9, 12, 9);
        row->setSpacing(8);
        newRecordingSymbol_ = new ui::SymbolView(QStringLiteral("record.circle.fill"), 13,
                                                 ui::Palette::recordSymbol(), fill);
        row->addWidget(newRecordingSymbol_);
        // At the narrowest sidebar the title gives way (elided) to the shortcut beside it.
        auto* title = ui::PlainText::elidedLabel(QString(), ui::Fonts::system(13, QFont::Bold),
                                                 ui::Palette::primaryText(), fill);
        title->setFullText(AppL10n::text("New recording"));
        title->setObjectName(QStringLiteral("newRecordingTitle"));
        newRecordingTitle_ = title;
        row->addWidget(title, 1);
        row->addWidget(ui::PlainText::label(AppL10n::text("Ctrl+Shift+2"),
                                            ui::Fonts::monospaced(10, QFont::DemiBold),
                                            ui::Palette::secondaryText(), fill));
        for (QWidget* child : fill->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        fill->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    newRecording_ = newRecording;
    connect(newRecording, &QAbstractButton::clicked, this, [this] {
        if (offersStop_) {
            appState_.toggleRecording();
        } else {
            emit showRecorderHUDClicked();
        }
    });
    top->addWidget(newRecording);

    auto* headerRow = new QHBoxLayout;
    header_ = ui::PlainText::label(QString(), ui::Fonts::system(11, QFont::DemiBold),
                                   ui::Palette::secondaryText(), this);
    header_->setObjectName(QStringLiteral("libraryHeader"));
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    auto* reload = new SymbolButton(QStringLiteral("arrow.clockwise"),
                                    AppL10n::text("Reload the list of recordings"), this);
    reload->setObjectName(QStringLiteral("reloadButton"));
    QObject::connect(reload, &QAbstractButton::clicked, reload,
                     [this] { appState_.reloadProjects(); });
    headerRow->addWidget(reload);
    auto* folder =
        new SymbolButton(QStringLiteral("folder"),
                         AppL10n::text("Open the recordings folder in the file manager"), this);
    folder->setObjectName(QStringLiteral("openLibraryButton"));
    QObject::connect(folder, &QAbstractButton::clicked, folder, [this] {
        const ProjectStore& store = appState_.projectStore();
        try {
            store.ensureRootDirectory();
        } catch (...) {
            // Opened regardless: the file manager says what is wrong with the folder.
        }
        emit openFolderRequested(QString::fromStdString(store.rootDirectory().string()));
    });
    headerRow->addWidget(folder);
    top->addLayout(headerRow);
    column->addLayout(top);
    column->addWidget(new ui::Separator(Qt::Horizontal, this));

    // Empty state.
    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("libraryEmptyState"));
    {
        auto* empty = new QVBoxLayout(emptyState_);
        empty->setContentsMargins(16, 16, 16, 16);
        empty->setSpacing(8);
        empty->addStretch(1);
        empty->addWidget(new ui::SymbolView(QStringLiteral("film.stack"), 26,
                                            ui::Palette::tertiaryText(), emptyState_),
                         0, Qt::AlignHCenter);
        QLabel* none = ui::PlainText::label(AppL10n::text("No recordings yet"),
                                            ui::Fonts::system(13, QFont::Medium),
                                            ui::Palette::secondaryText(), emptyState_);
        none->setAlignment(Qt::AlignHCenter);
        empty->addWidget(none);
        QLabel* how = ui::PlainText::label(
            AppL10n::text("Click “New recording” above or press Ctrl+Shift+2 to start"),
            ui::Fonts::system(10), ui::Palette::tertiaryText(), emptyState_, true);
        how->setAlignment(Qt::AlignHCenter);
        empty->addWidget(how);
        empty->addStretch(1);
    }
    column->addWidget(emptyState_, 1);

    // The list.
    list_ = new QScrollArea(this);
    list_->setObjectName(QStringLiteral("libraryList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(list_);
    rows->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(6, 6, 6, 6);
    rowsLayout_->setSpacing(2);
    damagedHeader_ = new QWidget(rows);
    {
        auto* h = new QVBoxLayout(damagedHeader_);
        h->setContentsMargins(8, 10, 8, 2);
        damagedTitle_ = ui::PlainText::label(QString(), ui::Fonts::system(11, QFont::DemiBold),
                                             ui::Palette::secondaryText(), damagedHeader_);
        damagedTitle_->setObjectName(QStringLiteral("damagedHeader"));
        h->addWidget(damagedTitle_);
    }
    rowsLayout_->addWidget(damagedHeader_);
    rowsLayout_->addStretch(1);
    list_->setWidget(rows);
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_, 1);
    column->addWidget(new ui::Separator(Qt::Horizontal, this));

    // Permissions row.
    auto* permissions = new RowButton(this);
    permissions->setObjectName(QStringLiteral("permissionsRow"));
    permissions->setCursor(Qt::ArrowCursor);
    {
        permissions->fill_ = ui::Palette::withOpacity(ui::Palette::systemOrange(), 0.1);
        auto* row = new QHBoxLayout(permissions);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        row->addWidget(new ui::SymbolView(QStringLiteral("exclamationmark.shield.fill"), 12,
                                          ui::Palette::systemOrange(), permissions));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(ui::PlainText::label(AppL10n::text("Recording permissions needed"),
                                              ui::Fonts::system(11.5, QFont::Bold),
                                              ui::Palette::primaryText(), permissions));
        texts->addWidget(ui::PlainText::label(AppL10n::text("Check recording permissions"),
                                              ui::Fonts::system(10), ui::Palette::secondaryText(),
                                              permissions));
        row->addLayout(texts);
        row->addStretch(1);
        for (QWidget* child : permissions->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    connect(permissions, &QAbstractButton::clicked, this,
            [this, permissions] { emit permissionsPopoverToggleClicked(permissions); });
    permissionsRow_ = permissions;
    column->addWidget(permissionsRow_);
    permissionsDivider_ = new ui::Separator(Qt::Horizontal, this);
    column->addWidget(permissionsDivider_);

    connect(&appState_, &AppState::savedProjectsChanged, this, [this] { syncLibrary(); });
    connect(&appState_, &AppState::corruptedProjectsChanged, this, [this] { syncLibrary(); });
    connect(&appState_, &AppState::activeProjectChanged, this, [this] { syncSelection(); });
    connect(&appState_, &AppState::openingProjectURLChanged, this, [this] { syncSelection(); });
    connect(&appState_, &AppState::permissionsChanged, this, [this] { syncPermissions(); });
    connect(&appState_, &AppState::recordingPhaseChanged, this, [this] { syncRecording(); });
    syncLibrary();
    syncPermissions();
}

void RecordingsSidebarView::syncLibrary() {
    const auto& saved = appState_.savedProjects();
    const auto& damaged = appState_.corruptedProjects();
    header_->setText(
        AppL10n::format("My recordings (%lld)", {static_cast<qlonglong>(saved.size())}));
    const bool empty = saved.empty() && damaged.empty();
    emptyState_->setVisible(empty);
    list_->setVisible(!empty);

    // Rows are kept and refilled by position, so a reload does not rebuild what it shows.
    QWidget* rows = list_->widget();
    while (projectRows_.size() < saved.size()) {
        auto* row = new SidebarProjectRow(this, static_cast<int>(projectRows_.size()), rows);
        rowsLayout_->insertWidget(static_cast<int>(projectRows_.size()), row);
        projectRows_.push_back(row);
    }
    while (projectRows_.size() > saved.size()) {
        delete projectRows_.back();
        projectRows_.pop_back();
    }
    for (std::size_t i = 0; i < saved.size(); ++i) projectRows_[i]->show(saved[i]);

    const int damagedStart = rowsLayout_->indexOf(damagedHeader_) + 1;
    while (damagedRows_.size() < damaged.size()) {
        auto* row = new SidebarDamagedRow(this, rows);
        rowsLayout_->insertWidget(damagedStart + static_cast<int>(damagedRows_.size()), row);
        damagedRows_.push_back(row);
    }
    while (damagedRows_.size() > damaged.size()) {
        delete damagedRows_.back();
        damagedRows_.pop_back();
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) damagedRows_[i]->show(damaged[i]);
    damagedHeader_->setVisible(!damaged.empty());
    damagedTitle_->setText(
        AppL10n::format("Damaged or unfinished (%lld)", {static_cast<qlonglong>(damaged.size())}));
    for (auto* row : projectRows_) row->QWidget::show();
    for (auto* row : damagedRows_) row->QWidget::show();
    syncSelection();
}

// The package the list shows as chosen: the one being opened, else the open one.
std::optional<std::filesystem::path> RecordingsSidebarView::chosenBundle() const {
    if (appState_.openingProjectURL()) return appState_.openingProjectURL();
    if (const auto& active = appState_.activeProject()) return active->bundleURL;
    return std::nullopt;
}

void RecordingsSidebarView::syncSelection() {
    const auto chosen = chosenBundle();
    for (auto* row : projectRows_) {
        row->setSelected(chosen == row->bundleURL());
        if (row->isSelected()) list_->ensureWidgetVisible(row, 0, 0);
    }
}

void RecordingsSidebarView::syncPermissions() {
    const auto permissions = appState_.permissions();
    const bool ready = permissions.screenRecording && permissions.accessibility;
    permissionsRow_->setVisible(!ready);
    permissionsDivider_->setVisible(!ready);
}

void RecordingsSidebarView::selectRow(int index, bool clear) {
    if (clear) {
        appState_.openProject(std::nullopt);
        return;
    }
    const auto& saved = appState_.savedProjects();
    if (index < 0 || static_cast<std::size_t>(index) >= saved.size()) return;
    // The row of the project already open (or opening) changes nothing.
    if (chosenBundle() == saved[static_cast<std::size_t>(index)].bundleURL) return;
    appState_.openProject(saved[static_cast<std::size_t>(index)]);
}

void RecordingsSidebarView::showRowMenu(int index, const QPoint& globalPos) {
    const auto& saved = appState_.savedProjects();
    if (index < 0 || static_cast<std::size_t>(index) >= saved.size()) return;
    const SavedProjectSummary summary = saved[static_cast<std::size_t>(index)];
    QMenu menu(this);
    QAction* reveal = menu.addAction(AppL10n::text("Show Original Files in the File Manager"));
    menu.addSeparator();
    QAction* trash = menu.addAction(AppL10n::text("Move to Trash"));
    QAction* chosen = menu.exec(globalPos);
    if (chosen == reveal) {
        emit revealInFileManagerRequested(QString::fromStdString(summary.bundleURL.string()));
    } else if (chosen == trash) {
        appState_.moveProjectToTrash(summary);
    }
}

void RecordingsSidebarView::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(projectRows_.size());
    const int current = selectedRow();
    if (event->key() == Qt::Key_Down && count > 0) {
        selectRow(std::min(current + 1, count - 1), false);
    } else if (event->key() == Qt::Key_Up && count > 0) {
        selectRow(std::max(current - 1, 0), false);
    } else {
        QWidget::keyPressEvent(event);
    }
}

int RecordingsSidebarView::selectedRow() const {
    for (std::size_t i = 0; i < projectRows_.size(); ++i) {
        if (projectRows_[i]->isSelected()) return static_cast<int>(i);
    }
    return -1;
}

int RecordingsSidebarView::projectRowCount() const {
    return static_cast<int>(projectRows_.size());
}
int RecordingsSidebarView::damagedRowCount() const {
    return static_cast<int>(damagedRows_.size());
}
QWidget* RecordingsSidebarView::projectRow(int index) const {
    return projectRows_.at(static_cast<std::size_t>(index));
}
QWidget* RecordingsSidebarView::damagedRow(int index) const {
    return damagedRows_.at(static_cast<std::size_t>(index));
}
QString RecordingsSidebarView::headerText() const {
    return header_->text();
}
bool RecordingsSidebarView::showsEmptyState() const {
    return !emptyState_->isHidden();
}
bool RecordingsSidebarView::offersStop() const {
    return offersStop_;
}

void RecordingsSidebarView::syncRecording() {
    // While the recording bar is off the screen for a recording, this is where the Studio
    // offers its Stop (besides the File menu and the tray).
    const bool stop = appState_.ownWindowsOffScreen();
    if (stop == offersStop_) return;
    offersStop_ = stop;
    newRecordingSymbol_->setSymbol(stop ? QStringLiteral("stop.fill")
                                        : QStringLiteral("record.circle.fill"));
    const QString title = stop ? AppL10n::text("Stop recording") : AppL10n::text("New recording");
    newRecordingTitle_->setFullText(title);
    newRecording_->setAccessibleName(title);
}

bool RecordingsSidebarView::showsPermissionsRow() const {
    return !permissionsRow_->isHidden();
}

}  // namespace clipvane
