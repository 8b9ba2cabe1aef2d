#include "Clipvane/Ui/SegmentedControl.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using clipvane::ui::SegmentedControl;

struct Segments {
    Segments() {
        control.addSegment(QStringLiteral("Default"));
        control.addSegment(QStringLiteral("Highlight"), QStringLiteral("cursorarrow.click.2"));
        control.addSegment(QStringLiteral("Hidden"));
        control.resize(control.sizeHint());
        control.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&control));
    }
    SegmentedControl control;
};

TEST(SegmentedControl, ShowsNoSegmentSelectedAndSynchronisesSilently) {
    Segments s;
    QSignalSpy activated(&s.control, &SegmentedControl::segmentActivated);
    EXPECT_EQ(s.control.selectedIndex(), -1);

    s.control.setSelectedIndex(2);
    EXPECT_EQ(s.control.selectedIndex(), 2);
    EXPECT_TRUE(s.control.button(2)->isChecked());

    // A model value that no segment stands for clears the selection, though the group is
    // exclusive.
    s.control.setSelectedIndex(-1);
    EXPECT_EQ(s.control.selectedIndex(), -1);
    for (int i = 0; i < s.control.count(); ++i) EXPECT_FALSE(s.control.button(i)->isChecked());
    s.control.setSelectedIndex(7);
    EXPECT_EQ(s.control.selectedIndex(), -1);
    EXPECT_EQ(activated.count(), 0);
}

TEST(SegmentedControl, AClickChoosesOnceAndTheSelectedSegmentStaysSelected) {
    Segments s;
    s.control.setSelectedIndex(-1);
    QSignalSpy activated(&s.control, &SegmentedControl::segmentActivated);

    QTest::mouseClick(s.control.button(1), Qt::LeftButton);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
    EXPECT_EQ(s.control.selectedIndex(), 1);

    // Clicking the selected segment keeps it and reports nothing.
    QTest::mouseClick(s.control.button(1), Qt::LeftButton);
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(s.control.selectedIndex(), 1);

    // After the model moved the selection away, choosing the earlier segment again counts.
    s.control.setSelectedIndex(0);
    QTest::mouseClick(s.control.button(1), Qt::LeftButton);
    EXPECT_EQ(activated.count(), 2);

    // After none was shown, clicking the segment that was last chosen is a choice too.
    s.control.setSelectedIndex(-1);
    QTest::mouseClick(s.control.button(1), Qt::LeftButton);
    EXPECT_EQ(activated.count(), 3);
}

}  // namespace

// In a narrow row a long label beside two short ones ("Ganzes Video", "Erste 3 s") keeps its
// whole word when the widths follow the words, and equal shares give way to them where equal
// thirds would cut it; with room for equal thirds they stay equal. Either way the widths do not
// follow the selection.
TEST(SegmentedControl, WidthsThatFollowTheWordsKeepALongLabelWhole) {
    using clipvane::ui::SegmentedControl;
    const QStringList labels = {QString::fromUtf8("Ganzes Video"), QStringLiteral("Erste 3 s"),
                                QStringLiteral("Erste 5 s")};
    SegmentedControl control(labels, nullptr);
    // Just the room the words need.
    control.setEqualWidths(false);
    const QSize needed = control.sizeHint();
    control.setEqualWidths(true);
    ASSERT_GT(control.sizeHint().width(), needed.width()) << "equal thirds need more room";
    control.resize(needed);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    for (const bool equal : {true, false}) {
        control.setEqualWidths(equal);
        for (const int chosen : {0, 2}) {
            control.setSelectedIndex(chosen);
            QTest::qWait(20);
            for (int i = 0; i < control.count(); ++i) {
                SCOPED_TRACE(::testing::Message() << equal << " " << chosen << " " << i);
                EXPECT_GE(control.button(i)->width(), control.button(i)->sizeHint().width());
            }
        }
    }
    control.setEqualWidths(true);
    control.resize(control.sizeHint().width() + 30, needed.height());
    QTest::qWait(20);
    EXPECT_EQ(control.button(0)->width(), control.button(1)->width());
    EXPECT_EQ(control.button(1)->width(), control.button(2)->width());
}

// Where not even the words fit, the chosen segment keeps its whole label and the other gives
// way, whichever is chosen.
TEST(SegmentedControl, TheChosenSegmentKeepsItsWholeLabelWhenRoomIsShort) {
    using clipvane::ui::SegmentedControl;
    SegmentedControl control(
        {QStringLiteral("Dem Zeiger folgen"), QStringLiteral("Fest (zum Verschieben ziehen)")},
        nullptr);
    control.setEqualWidths(false);
    const int needed = control.sizeHint().width();
    control.resize(needed * 3 / 4, control.sizeHint().height());
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    for (const int chosen : {0, 1, 0}) {
        SCOPED_TRACE(chosen);
        control.setSelectedIndex(chosen);
        QTest::qWait(20);
        EXPECT_GE(control.button(chosen)->width(), control.button(chosen)->sizeHint().width());
        EXPECT_LT(control.button(1 - chosen)->width(),
                  control.button(1 - chosen)->sizeHint().width());
    }
}
