#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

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

}  // namespace
