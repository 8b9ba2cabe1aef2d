#include "Clipvane/Shell/QuitSignals.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using clipvane::shell::QuitSignals;

namespace {

// A terminating signal becomes a Qt signal in the event loop instead of ending the process;
// each of the three arrives with its number, and none is lost when two come at once.
TEST(QuitSignalsTest, TerminatingSignalsArriveInTheEventLoop) {
    QuitSignals quitSignals;
    QSignalSpy spy(&quitSignals, &QuitSignals::quitRequested);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::raise(number);
    ::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 4; }, 3000));
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGINT);
    EXPECT_EQ(spy.at(2).at(0).toInt(), SIGHUP);
    EXPECT_EQ(spy.at(3).at(0).toInt(), SIGTERM);
    EXPECT_THROW(QuitSignals second, std::logic_error);
}

}  // namespace
