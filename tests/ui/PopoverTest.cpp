#include "Clipvane/Ui/Popover.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using clipvane::ui::Popover;

// A click delivered the way the window system delivers one (through the window, where Qt's
// popup handling sees it and decides whether to replay the press), not straight to the widget.
void clickThroughWindow(QWidget* target) {
    QWindow* window = target->window()->windowHandle();
    const QPoint inWindow = target->mapTo(target->window(), target->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow);
    QApplication::processEvents();
}

TEST(Popover, ThePressThatClosesItOnItsAnchorDoesNotReopenIt) {
    QWidget window;
    window.resize(400, 300);
    auto* anchor = new QPushButton(QStringLiteral("Audio"), &window);
    anchor->setGeometry(150, 200, 100, 30);
    auto* elsewhere = new QPushButton(QStringLiteral("Other"), &window);
    elsewhere->setGeometry(10, 10, 80, 30);
    Popover popover(&window);
    popover.contentLayout()->addWidget(new QLabel(QStringLiteral("Microphone")));
    int anchorClicks = 0;
    QObject::connect(anchor, &QPushButton::clicked, [&] {
        ++anchorClicks;
        if (!popover.isVisible()) popover.showFor(anchor, Popover::Placement::Above);
    });
    int otherClicks = 0;
    QObject::connect(elsewhere, &QPushButton::clicked, [&] { ++otherClicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy closed(&popover, &Popover::closed);

    clickThroughWindow(anchor);
    ASSERT_TRUE(popover.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    EXPECT_EQ(QApplication::activePopupWidget(), &popover);
    // Opened above the anchor.
    EXPECT_LE(popover.geometry().bottom(), anchor->mapToGlobal(QPoint(0, 0)).y());

    clickThroughWindow(anchor);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(anchorClicks, 1);
    EXPECT_EQ(closed.count(), 1);

    // Open again, close by pressing another control: it closes, the press is not replayed.
    clickThroughWindow(anchor);
    ASSERT_TRUE(popover.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    clickThroughWindow(elsewhere);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(otherClicks, 0);
    EXPECT_EQ(closed.count(), 2);
}

// A button named as passing through acts on the first press even while the popover is open:
// the press closes the popover and clicks the button, once.
TEST(Popover, APassThroughButtonActsOnTheFirstPressWhileItIsOpen) {
    QWidget window;
    window.resize(400, 300);
    auto* anchor = new QPushButton(QStringLiteral("Window"), &window);
    anchor->setGeometry(150, 200, 100, 30);
    auto* record = new QPushButton(QStringLiteral("Record"), &window);
    record->setGeometry(280, 200, 100, 30);
    Popover popover(&window);
    popover.contentLayout()->addWidget(new QLabel(QStringLiteral("The desktop asks")));
    popover.letPressesThrough(record);
    int recordClicks = 0;
    QObject::connect(record, &QPushButton::clicked, [&] { ++recordClicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    popover.showFor(anchor, Popover::Placement::Above);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    clickThroughWindow(record);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordClicks == 1; }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(recordClicks, 1);
}

TEST(Popover, PlacementFlipsAndStaysOnTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(300, 200);
    // Above a bar at the bottom of the screen, centred on the anchor.
    EXPECT_EQ(
        Popover::placementFor(QRect(450, 700, 100, 30), size, Popover::Placement::Above, screen),
        QPoint(350, 700 - 6 - 200));
    // Asked above with no room there: below.
    EXPECT_EQ(
        Popover::placementFor(QRect(450, 20, 100, 30), size, Popover::Placement::Above, screen),
        QPoint(350, 50 + 6));
    // Automatic prefers below, flips above at the bottom edge.
    EXPECT_EQ(
        Popover::placementFor(QRect(450, 700, 100, 30), size, Popover::Placement::Automatic, screen)
            .y(),
        700 - 6 - 200);
    // Pushed back inside at the right edge.
    EXPECT_EQ(
        Popover::placementFor(QRect(950, 300, 40, 30), size, Popover::Placement::Below, screen).x(),
        700);
}

}  // namespace
