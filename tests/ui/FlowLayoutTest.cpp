#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/FlowLayout.hpp"
#include "Clipvane/Ui/Fonts.hpp"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace clipvane::ui;

// The Voice tab's two buttons with their German labels, in the inspector's 294-point column
// and in a wide one: never wider than the column, side by side where they fit, one under the
// other where they do not, and the column makes room for the second line.
TEST(FlowLayout, ARowOfButtonsWrapsInsteadOfOverflowingItsColumn) {
    QWidget column;
    auto* outer = new QVBoxLayout(&column);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget(&column);
    auto* flow = new FlowLayout(row, 8, 6);
    auto* find = new Button(QStringLiteral("Pausen finden und schneiden"),
                            QStringLiteral("scissors"), Button::Style::Prominent, row);
    find->setControlSize(ControlSize::Small);
    find->setLabelFont(Fonts::system(12, QFont::DemiBold));
    auto* restore = new Button(QStringLiteral("Wiederherstellen"), Button::Style::Bordered, row);
    restore->setControlSize(ControlSize::Small);
    flow->addWidget(find);
    flow->addWidget(restore);
    outer->addWidget(row);
    outer->addStretch(1);
    const int bothWidth = find->sizeHint().width() + 8 + restore->sizeHint().width();
    ASSERT_GT(bothWidth, 294) << "the German labels overflow the column side by side";

    struct Case {
        int width;
        bool oneLine;
    };
    for (const Case c : {Case{294, false}, Case{bothWidth + 40, true}}) {
        column.setFixedWidth(c.width);
        column.resize(c.width, 300);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        outer->activate();
        for (const Button* button : {find, restore}) {
            const QRect inColumn(button->mapTo(&column, QPoint(0, 0)), button->size());
            EXPECT_TRUE(column.rect().contains(inColumn)) << c.width;
            EXPECT_EQ(button->width(), button->sizeHint().width()) << "never squeezed";
        }
        EXPECT_EQ(find->y() == restore->y(), c.oneLine) << c.width;
        EXPECT_GE(row->height(),
                  c.oneLine ? find->height() : find->height() + 6 + restore->height());
    }
}

}  // namespace
