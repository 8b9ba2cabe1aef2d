#include "Clipvane/Ui/DoubleSlider.hpp"

#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using clipvane::ui::DoubleSlider;

struct ShownSlider {
    explicit ShownSlider(double minimum, double maximum) : slider(minimum, maximum) {
        slider.resize(220, slider.sizeHint().height());
        slider.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&slider));
    }
    QRect handleRect() {
        QStyleOptionSlider option;
        option.initFrom(slider.slider());
        option.orientation = Qt::Horizontal;
        option.minimum = slider.slider()->minimum();
        option.maximum = slider.slider()->maximum();
        option.sliderPosition = slider.slider()->sliderPosition();
        option.sliderValue = slider.slider()->value();
        return slider.slider()->style()->subControlRect(QStyle::CC_Slider, &option,
                                                        QStyle::SC_SliderHandle, slider.slider());
    }
    DoubleSlider slider;
};

TEST(DoubleSlider, MapsTheRangeOntoTenThousandStepsBothWays) {
    DoubleSlider slider(0.0, 0.14);
    EXPECT_EQ(slider.positionForValue(0.0), 0);
    EXPECT_EQ(slider.positionForValue(0.14), 10000);
    EXPECT_EQ(slider.positionForValue(0.07), 5000);
    EXPECT_EQ(slider.positionForValue(-1.0), 0);
    EXPECT_EQ(slider.positionForValue(99.0), 10000);
    EXPECT_EQ(slider.positionForValue(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_DOUBLE_EQ(slider.valueForPosition(10000), 0.14);
    EXPECT_NEAR(slider.valueForPosition(3929), 0.055, 0.14 / 10000);

    DoubleSlider empty(2.0, 2.0);
    EXPECT_EQ(empty.positionForValue(2.0), 0);
    EXPECT_DOUBLE_EQ(empty.valueForPosition(7000), 2.0);
}

TEST(DoubleSlider, SynchronisingNeverWritesBackEvenWhenTheValueIsOutsideTheRange) {
    ShownSlider shown(0.0, 0.14);
    QSignalSpy edited(&shown.slider, &DoubleSlider::valueEdited);

    // A value between two steps stays exactly as the model holds it.
    shown.slider.setValue(0.055);
    EXPECT_EQ(shown.slider.value(), 0.055);
    // A value outside the range is shown at the end of the track but kept.
    shown.slider.setValue(0.5);
    EXPECT_EQ(shown.slider.slider()->value(), 10000);
    EXPECT_EQ(shown.slider.value(), 0.5);
    shown.slider.setRange(0.0, 1.0);
    EXPECT_EQ(shown.slider.slider()->value(), 5000);
    QTest::qWait(20);
    EXPECT_EQ(edited.count(), 0);

    // End while shown at the end moves nothing, so nothing is written...
    shown.slider.setRange(0.0, 0.14);
    shown.slider.slider()->setFocus();
    QTest::keyClick(shown.slider.slider(), Qt::Key_End);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(shown.slider.value(), 0.5);
    // ...while a key that moves the knob writes the value it moved to.
    QTest::keyClick(shown.slider.slider(), Qt::Key_Home);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toDouble(), 0.0);
}

TEST(DoubleSlider, AClickOnTheTrackJumpsThereAndWritesOnce) {
    ShownSlider shown(10.0, 20.0);
    shown.slider.setValue(10.0);
    QSignalSpy edited(&shown.slider, &DoubleSlider::valueEdited);
    QSignalSpy finished(&shown.slider, &DoubleSlider::editingFinished);
    QSlider* inner = shown.slider.slider();
    const QPoint target(inner->width() * 3 / 4, inner->height() / 2);
    QTest::mouseClick(inner, Qt::LeftButton, {}, target);
    ASSERT_EQ(edited.count(), 1);
    const double value = edited.at(0).at(0).toDouble();
    EXPECT_NEAR(value, 17.5, 0.6);  // the handle's width makes the ends a few pixels short
    EXPECT_EQ(shown.slider.value(), value);
    EXPECT_EQ(finished.count(), 1);
}

TEST(DoubleSlider, ADragWritesEveryStepAndTheModelCannotPullTheKnobBack) {
    ShownSlider shown(0.0, 1.0);
    shown.slider.setValue(0.0);
    QSignalSpy edited(&shown.slider, &DoubleSlider::valueEdited);
    QSlider* inner = shown.slider.slider();
    const QPoint start = shown.handleRect().center();
    QTest::mousePress(inner, Qt::LeftButton, {}, start);
    QTest::mouseMove(inner, start + QPoint(40, 0));
    const int afterFirstMove = inner->sliderPosition();
    // A stale model value arriving mid-drag is stored but does not move the knob.
    shown.slider.setValue(0.0);
    EXPECT_EQ(inner->sliderPosition(), afterFirstMove);
    QTest::mouseMove(inner, start + QPoint(80, 0));
    QTest::mouseRelease(inner, Qt::LeftButton, {}, start + QPoint(80, 0));
    ASSERT_GE(edited.count(), 2);
    EXPECT_LT(edited.at(0).at(0).toDouble(), edited.last().at(0).toDouble());
    EXPECT_GT(edited.last().at(0).toDouble(), 0.2);
    EXPECT_EQ(shown.slider.value(), edited.last().at(0).toDouble());
}

}  // namespace
