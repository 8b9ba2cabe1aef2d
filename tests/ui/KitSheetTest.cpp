#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/DoubleSlider.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "Clipvane/Ui/Spinner.hpp"
#include "Clipvane/Ui/SymbolLabel.hpp"
#include "Clipvane/Ui/ToggleSwitch.hpp"
#include "support/Artifacts.hpp"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace clipvane::ui;

// Every symbol with its name, at the sizes the views use.
class SymbolSheet : public QWidget {
  public:
    SymbolSheet() {
        names_ = Icons::knownNames();
        setFixedSize(columns * cell, ((names_.size() + columns - 1) / columns) * (cell + 8));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setFont(Fonts::system(8.5));
        for (int i = 0; i < names_.size(); ++i) {
            const int x = (i % columns) * cell;
            const int y = (i / columns) * (cell + 8);
            Icons::paint(painter, names_[i], QRectF(x + cell / 2 - 30, y + 6, 28, 28), Qt::white);
            Icons::paint(painter, names_[i], QRectF(x + cell / 2 + 6, y + 14, 13, 13),
                         Palette::accent());
            painter.setPen(Palette::secondaryText());
            painter.drawText(QRectF(x + 2, y + 38, cell - 4, 24),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, names_[i]);
        }
    }

  private:
    static constexpr int columns = 8;
    static constexpr int cell = 118;
    QStringList names_;
};

QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return holder;
}

TEST(KitSheet, ShowsEveryControlAndSymbolInTheDarkScheme) {
    QWidget sheet;
    Palette::setBackground(&sheet, Palette::studioBackground());
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(PlainText::label(QStringLiteral("Symbols"), Fonts::system(13, QFont::Bold)));
    layout->addWidget(new SymbolSheet);

    layout->addWidget(PlainText::label(QStringLiteral("Buttons"), Fonts::system(13, QFont::Bold)));
    auto* export_ = new Button(QStringLiteral("Export"), QStringLiteral("square.and.arrow.up.fill"),
                               Button::Style::Prominent);
    export_->setLabelFont(Fonts::system(12.5, QFont::Bold));
    export_->setPadding(QMargins(14, 6, 14, 6));
    auto* pauses = new Button(QStringLiteral("Find and cut pauses"), QStringLiteral("scissors"),
                              Button::Style::Prominent);
    pauses->setTint(Palette::systemOrange());
    pauses->setControlSize(ControlSize::Small);
    pauses->setLabelFont(Fonts::system(12, QFont::DemiBold));
    auto* busy = new Button(QStringLiteral("Find and cut pauses"), Button::Style::Prominent);
    busy->setTint(Palette::systemOrange());
    busy->setControlSize(ControlSize::Small);
    busy->setBusy(true);
    auto* cancel = new Button(QStringLiteral("Cancel"), Button::Style::Bordered);
    cancel->setControlSize(ControlSize::Small);
    auto* folder = new Button(QStringLiteral("Open folder"), QStringLiteral("folder"),
                              Button::Style::Bordered);
    folder->setControlSize(ControlSize::Mini);
    folder->setLabelFont(Fonts::system(10.5, QFont::Medium));
    auto* remove =
        new Button(QStringLiteral("Delete"), QStringLiteral("trash"), Button::Style::Bordered);
    remove->setDestructive(true);
    auto* plain = new Button(QStringLiteral("Reset zooms"), QStringLiteral("arrow.clockwise"),
                             Button::Style::Plain);
    auto* disabled = new Button(QStringLiteral("Disabled"), Button::Style::Prominent);
    disabled->setEnabled(false);
    auto* hud = new Button(QStringLiteral("Open the recording bar (Ctrl+Shift+2)"),
                           QStringLiteral("record.circle.fill"), Button::Style::Prominent);
    hud->setLabelFont(Fonts::system(14, QFont::Bold));
    hud->setPadding(QMargins(22, 10, 22, 10));
    layout->addWidget(row({export_, pauses, busy, cancel, folder, remove, plain, disabled}));
    layout->addWidget(row({hud}));

    layout->addWidget(PlainText::label(QStringLiteral("Pickers, slider, switch"),
                                       Fonts::system(13, QFont::Bold)));
    auto* none = new SegmentedControl;
    none->addSegment(QStringLiteral("H.264"));
    none->addSegment(QStringLiteral("HEVC"));
    none->setSelectedIndex(-1);
    auto* styles = new SegmentedControl;
    styles->addSegment(QStringLiteral("Default"));
    styles->addSegment(QStringLiteral("Highlight"));
    styles->addSegment(QStringLiteral("Spotlight"));
    styles->setSelectedIndex(1);
    styles->setControlSize(ControlSize::Small);
    auto* tabs = new SegmentedControl;
    tabs->addSegment(QStringLiteral("Appearance"), QStringLiteral("paintbrush"));
    tabs->addSegment(QStringLiteral("Camera"), QStringLiteral("scope"));
    tabs->addSegment(QStringLiteral("Voice"), QStringLiteral("waveform.and.mic"));
    tabs->setSelectedIndex(0);
    tabs->setControlSize(ControlSize::Regular);
    tabs->setFixedWidth(300);
    auto* slider = new DoubleSlider(0.0, 0.14);
    slider->setValue(0.055);
    slider->setFixedWidth(220);
    auto* on = new ToggleSwitch(QStringLiteral("Pauses found: 3 (4.2 s) · cut them"));
    on->setChecked(true);
    auto* off = new ToggleSwitch;
    layout->addWidget(row({none, styles, tabs}));
    layout->addWidget(
        row({slider, on, off, new Spinner(ControlSize::Small), new Spinner(ControlSize::Regular)}));

    layout->addWidget(
        PlainText::label(QStringLiteral("Labels and cards"), Fonts::system(13, QFont::Bold)));
    auto* elided = PlainText::elidedLabel(
        QStringLiteral("<b>x</b><img src=/tmp/p.png> a long project title that is cut"),
        Fonts::system(12), Palette::secondaryText());
    elided->setFixedWidth(200);
    auto* mic = new SymbolLabel(QStringLiteral("mic.fill"), QString(), Fonts::system(11),
                                Palette::srgb(0.38, 0.88, 0.62));
    auto* clicks = new SymbolLabel(QStringLiteral("cursorarrow.click.2"), QStringLiteral("12"),
                                   Fonts::monospaced(12, QFont::DemiBold), Palette::white(0.88));
    auto* keys = new SymbolLabel(QStringLiteral("keyboard"), QStringLiteral("48"),
                                 Fonts::monospaced(12, QFont::DemiBold), Palette::white(0.88));
    auto* warn = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                 QStringLiteral("Accessibility access is off"), Fonts::system(11),
                                 Palette::systemYellow());
    layout->addWidget(row({elided, mic, clicks, keys, warn}));

    auto* card = new CardFrame;
    card->setCornerRadius(20);
    card->setFill(Palette::black(0.42).lighter());
    card->setFill(Palette::srgb(0.11, 0.11, 0.13));
    card->setBorder(Palette::white(0.16), 1);
    card->setShadow({Palette::black(0.45), 22, QPointF(0, 10)});
    card->setPadding(QMargins(16, 10, 16, 10));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setSpacing(12);
    auto* record = new Button(QStringLiteral("Record"), Button::Style::Prominent);
    record->setCapsule(true);
    record->setLabelFont(Fonts::system(13, QFont::Bold));
    record->setPadding(QMargins(14, 8, 14, 8));
    cardLayout->addWidget(new SymbolLabel(QStringLiteral("display"), QStringLiteral("Screen"),
                                          Fonts::system(12, QFont::Medium), Qt::white));
    cardLayout->addWidget(new SymbolLabel(QStringLiteral("macwindow"), QStringLiteral("Window"),
                                          Fonts::system(12, QFont::Medium), Palette::white(0.72)));
    cardLayout->addWidget(new SymbolLabel(QStringLiteral("viewfinder"), QStringLiteral("Region"),
                                          Fonts::system(12, QFont::Medium), Palette::white(0.72)));
    cardLayout->addWidget(record);
    auto* capsule = new CardFrame;
    capsule->setCapsule(true);
    capsule->setFill(Palette::white(0.08));
    capsule->setPadding(QMargins(8, 5, 8, 5));
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->addWidget(new SymbolLabel(QStringLiteral("mic.fill"), QStringLiteral("Mic"),
                                             Fonts::system(11), Palette::srgb(0.38, 0.88, 0.62)));
    layout->addWidget(row({card, capsule}));

    sheet.adjustSize();
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::qWait(50);
    const QImage image = sheet.grab().toImage();

    // The card casts its shadow below itself: darker than the backdrop under its bottom edge.
    const QPoint below = card->mapTo(
        &sheet, QPoint(card->width() / 2, card->height() - card->shadowMargins().bottom() + 6));
    const QColor backdrop = Palette::studioBackground();
    EXPECT_LT(image.pixelColor(below).lightness(), backdrop.lightness());
    // The prominent button is filled with the accent.
    const QColor exportFill =
        image.pixelColor(export_->mapTo(&sheet, QPoint(3, export_->height() / 2)));
    EXPECT_NEAR(exportFill.red(), Palette::accent().red(), 8);
    EXPECT_NEAR(exportFill.green(), Palette::accent().green(), 8);

    EXPECT_TRUE(image.save(clipvane::testing::artifactPath(QStringLiteral("ui-kit"))));
}

}  // namespace
