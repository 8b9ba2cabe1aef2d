#include "Clipvane/Ui/BalancedLabel.hpp"
#include "Clipvane/Ui/Fonts.hpp"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using clipvane::ui::BalancedLabel;

}  // namespace

// At a width where plain wrapping leaves one character alone on the last line, the label draws
// in a narrower, centred column that takes no more lines and ends on a fuller one; the height it
// asks for stays that of the plain wrap.
TEST(BalancedLabelTest, NoCharacterIsLeftAloneOnTheLastLine) {
    const QString text =
        QString::fromUtf8("このコンピュータの画面を録画して、動画を書き出せます。");
    BalancedLabel label(text, clipvane::ui::Fonts::system(14.5), QColor());
    // Find a width at which the plain wrap leaves one character (with its full stop) on a
    // second line.
    int width = 0;
    for (int w = 600; w > 50; --w) {
        const QStringList lines = label.linesAt(w);
        if (lines.size() == 2 && lines.last().size() <= 2) {
            width = w;
            break;
        }
    }
    ASSERT_GT(width, 0);
    label.resize(width, label.heightForWidth(width));
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const QStringList shown = label.linesAt(label.contentsRect().width());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_GE(shown.last().size(), text.size() / 3);
    EXPECT_EQ(label.contentsRect().center().x(), label.rect().center().x());
    EXPECT_LE(label.heightForWidth(width), label.height());
    // One line needs no balancing.
    label.resize(2000, label.heightForWidth(2000));
    QTest::qWait(10);
    EXPECT_EQ(label.contentsRect().width(), 2000);
}
