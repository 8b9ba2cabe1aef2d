#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace clipvane::ui;

const QString markup = QStringLiteral("<b>x</b><img src=/tmp/p.png> & a  b");

TEST(PlainText, DataIsShownLiterallyNeverAsMarkup) {
    std::unique_ptr<QLabel> label(PlainText::label(markup, Fonts::system(13)));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), markup);

    ElidedLabel elided(markup);
    EXPECT_EQ(elided.textFormat(), Qt::PlainText);

    // The tooltip form is markup that displays the data verbatim, spaces kept.
    QTextDocument document;
    document.setHtml(PlainText::toolTip(markup + QStringLiteral("\nsecond line")));
    EXPECT_EQ(document.toPlainText(), markup + QStringLiteral("\nsecond line"));
    EXPECT_TRUE(PlainText::toolTip(QString()).isEmpty());
}

TEST(PlainText, ElidedLabelElidesToItsWidthAgainOnEveryResize) {
    const QString title = QStringLiteral("A very long recording title that does not fit at all");
    ElidedLabel label(title);
    label.setFont(Fonts::system(13));
    label.resize(label.sizeHint());
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    EXPECT_EQ(label.text(), title);
    EXPECT_FALSE(label.isElided());
    EXPECT_TRUE(label.toolTip().isEmpty());

    label.resize(90, label.height());
    EXPECT_TRUE(label.isElided());
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), 90);
    EXPECT_FALSE(label.toolTip().isEmpty());
    EXPECT_EQ(label.fullText(), title);

    label.resize(label.sizeHint().width() + 20, label.height());
    EXPECT_EQ(label.text(), title);
    EXPECT_TRUE(label.toolTip().isEmpty());

    // A new text while narrow is elided at once.
    label.resize(60, label.height());
    label.setFullText(QStringLiteral("Another long title for the same label"));
    EXPECT_TRUE(label.isElided());
    EXPECT_LT(label.minimumSizeHint().width(), 60);
}

// A wrapping label takes the height its width needs in a layout, never the taller height its
// text would have at the width it guesses for itself: a heading above a block leaves no gap.
TEST(PlainText, AWrappingLabelIsAsTallAsItsLinesAtTheWidthItIsGiven) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel* heading = PlainText::label(QStringLiteral("Platform overlay (preview only)"),
                                       Fonts::system(13, QFont::Bold), {}, &column, true);
    layout->addWidget(heading);
    layout->addStretch(1);
    column.setFixedWidth(294);
    column.resize(294, 400);
    layout->activate();
    EXPECT_TRUE(heading->sizePolicy().hasHeightForWidth());
    EXPECT_EQ(heading->height(), heading->heightForWidth(294));
    EXPECT_LT(heading->height(), 2 * QFontMetrics(heading->font()).lineSpacing());
}

// Eliding measures only the start (or end) that can be seen, and gives what eliding the whole
// text gives: a text a little past the measured span, with wide and zero-width characters
// around the span's edges and a character outside the basic plane cut by it.
TEST(PlainText, ElidingABoundedSpanGivesWhatElidingTheWholeTextGives) {
    const QFontMetrics metrics(Fonts::system(13));
    const QFontMetricsF metricsF(Fonts::system(13));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC");  // outside the BMP
    const QString texts[] = {
        QString(3000, QLatin1Char('W')),
        QString(255, QLatin1Char('a')) + emoji + QString(2000, QLatin1Char('b')),
        QString(600, QChar(0x200B)) + QString(900, QLatin1Char('x')),  // zero-width start
        QString(700, QLatin1Char('m')) + QString(700, QChar(0x200B)),  // zero-width end
        QStringLiteral("Short title"),
    };
    for (const QString& text : texts) {
        for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
            for (const int width : {40, 300, 2000}) {
                EXPECT_EQ(PlainText::elided(metrics, text, mode, width),
                          metrics.elidedText(text, mode, width))
                    << "length " << text.size() << " mode " << int(mode) << " width " << width;
                EXPECT_EQ(PlainText::elided(metricsF, text, mode, width),
                          metricsF.elidedText(text, mode, width))
                    << "length " << text.size() << " mode " << int(mode) << " width " << width;
            }
        }
    }
}

// A title of two million characters: the label shows an elided start, its hint is bounded,
// and its tooltip shows the start of the title, not all of it.
TEST(PlainText, AHugeTextIsElidedFromItsStartWithABoundedTooltip) {
    const QString huge = QStringLiteral("Title ") + QString(2'000'000, QLatin1Char('x'));
    ElidedLabel label;
    label.setFont(Fonts::system(13));
    label.setFullText(huge);
    label.resize(300, label.sizeHint().height());
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    EXPECT_EQ(label.fullText(), huge);
    EXPECT_TRUE(label.isElided());
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("Title x")));
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), 300);
    QTextDocument document;
    document.setHtml(label.toolTip());
    const QString shown = document.toPlainText();
    EXPECT_EQ(shown.size(), PlainText::toolTipCharacters + 1);
    EXPECT_TRUE(huge.startsWith(shown.chopped(1)));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

// A title from a project file is converted only as far as a view can show it: the start, whole
// code points only, with an ellipsis when something was left out.
TEST(PlainText, OnlyTheStartOfAUtf8TextIsTaken) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    const std::string han = "\xE6\xBC\xA2";        // U+6F22
    struct Case {
        std::string utf8;
        qsizetype characters;
        QString expected;
    };
    const QString ellipsis(QChar(0x2026));
    const std::vector<Case> cases{
        {"", 10, ""},
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"eleven char", 10, QStringLiteral("eleven cha") + ellipsis},
        {han + han + han, 2, QString::fromStdString(han + han) + ellipsis},
        // The cut never splits a surrogate pair.
        {"ab" + emoji + "cd", 3, QStringLiteral("ab") + ellipsis},
        {"ab" + emoji + "cd", 4, QString::fromStdString("ab" + emoji) + ellipsis},
        {std::string(10'000'000, 'x') + "end", 5, QStringLiteral("xxxxx") + ellipsis},
        // Cut in the middle of a long run of four-byte characters.
        {[&] {
             std::string many;
             for (int i = 0; i < 5000; ++i) many += emoji;
             return many;
         }(),
         7, QString::fromStdString(emoji + emoji + emoji) + ellipsis},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainText::fromUtf8Start(c.utf8, c.characters), c.expected)
            << c.utf8.substr(0, 40) << " / " << c.characters;
    }
    // By default as much as a tooltip shows.
    const QString start = PlainText::fromUtf8Start(std::string(3'000'000, 'y'));
    EXPECT_EQ(start.size(), PlainText::toolTipCharacters + 1);
    EXPECT_EQ(PlainText::toolTip(start), PlainText::toolTip(QString(3'000'000, QLatin1Char('y'))));
}

}  // namespace
