#include "Clipvane/Ui/TestHooks.hpp"
#include "support/TempDir.hpp"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace TestHooks = clipvane::ui::TestHooks;

TEST(TestHooks, WritesEveryVisibleNamedWidgetInGlobalCoordinates) {
    clipvane::testing::TempDir folder;
    const QString path = QString::fromStdString((folder / "rects.txt").string());
    qputenv("CLIPVANE_TEST_CONTROL_RECTS", path.toLocal8Bit());

    QWidget window;
    window.setObjectName(QStringLiteral("studioWindow"));
    window.setGeometry(100, 120, 300, 200);
    auto* record = new QPushButton(QStringLiteral("Record"), &window);
    record->setObjectName(QStringLiteral("recordButton"));
    record->setGeometry(20, 30, 90, 28);
    auto* hidden = new QPushButton(QStringLiteral("Hidden"), &window);
    hidden->setObjectName(QStringLiteral("hiddenButton"));
    hidden->hide();
    new QPushButton(QStringLiteral("Unnamed"), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(TestHooks::dumpControlRects());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QPoint origin = record->mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("recordButton %1 %2 90 28").arg(origin.x()).arg(origin.y())))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("hiddenButton")).size(), 0);
    EXPECT_EQ(lines.size(), 2);  // the window and the record button

    // Moving a control shows in the next dump.
    record->move(40, 30);
    ASSERT_TRUE(TestHooks::dumpControlRects());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("recordButton %1 ").arg(origin.x() + 20)));

    qunsetenv("CLIPVANE_TEST_CONTROL_RECTS");
    EXPECT_FALSE(TestHooks::isEnabled());
    EXPECT_FALSE(TestHooks::dumpControlRects());
}

// Painted pieces (bars on a track) are listed under their own names, placed in global
// coordinates through their widget, and vanish with it; a painted widget's words come along.
TEST(TestHooks, ListsThePaintedPartsOfAVisibleWidget) {
    clipvane::testing::TempDir folder;
    const QString path = QString::fromStdString((folder / "rects.txt").string());
    qputenv("CLIPVANE_TEST_CONTROL_RECTS", path.toLocal8Bit());

    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    auto* track = new QWidget(&window);
    track->setObjectName(QStringLiteral("track"));
    track->setGeometry(10, 50, 280, 60);
    track->setAccessibleName(QStringLiteral("2 zooms"));
    TestHooks::setNamedParts(track, {{QStringLiteral("bar.0"), QRect(5, 20, 40, 30)},
                                     {QStringLiteral("bar 1"), QRect(100, 20, 60, 30)}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QPoint origin = track->mapToGlobal(QPoint(0, 0));
    QStringList lines = TestHooks::controlRectsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("bar.0 %1 %2 40 30").arg(origin.x() + 5).arg(origin.y() + 20)))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("bar_1 %1 %2 60 30").arg(origin.x() + 100).arg(origin.y() + 20)))
        << lines.join(QLatin1Char('|')).toStdString();
    // What the painted widget says comes with it, for controls whose words are not widgets.
    EXPECT_TRUE(lines.contains(QStringLiteral("text:track 2 zooms")))
        << lines.join(QLatin1Char('|')).toStdString();

    // A new list replaces the old one; a hidden widget lists none.
    TestHooks::setNamedParts(track, {{QStringLiteral("bar.0"), QRect(0, 0, 10, 10)}});
    lines = TestHooks::controlRectsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("bar")).size(), 1);
    track->hide();
    EXPECT_TRUE(TestHooks::controlRectsText().indexOf(QStringLiteral("bar.0")) < 0);

    qunsetenv("CLIPVANE_TEST_CONTROL_RECTS");
}

}  // namespace
