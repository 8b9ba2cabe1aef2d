// The X server goes away (it crashed, the session ended) while every kind of thread of the X11
// layer talks to it.

#include "Platform/X11/GlobalHotKey.hpp"
#include "Platform/X11/InputTap.hpp"
#include "Platform/X11/ScreenStream.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/Wait.hpp"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

using clipvane::platform::GlobalHotKey;
using clipvane::platform::InputTap;
using clipvane::platform::InputTapEvent;
using clipvane::platform::ScreenStream;
using clipvane::platform::VideoFrame;
using clipvane::testing::waitUntil;

// An X server of the test's own, which the test can end at once.
class OwnServer {
  public:
    OwnServer() {
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                               "-noreset"});
        if (!server_.waitForStarted()) return;
        const QDeadlineTimer deadline(10000);
        while (!server_.canReadLine() && !deadline.hasExpired()) server_.waitForReadyRead(100);
        if (server_.canReadLine()) name = ":" + server_.readLine().trimmed().toStdString();
    }
    ~OwnServer() { crash(); }
    void crash() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished();
    }
    std::string name;

  private:
    QProcess server_;
};

// Every thread that loses its connection stops by itself, saying so where it can, and the
// process goes on: nothing calls exit(), and closing the lost connections waits for nothing.
TEST(X11ServerGone, EveryThreadStopsWithoutEndingTheProcess) {
    OwnServer server;
    ASSERT_FALSE(server.name.empty());
    clipvane::testing::EnvironmentOverride display("DISPLAY", server.name);

    GlobalHotKey hotKey{[] {}};
    ASSERT_TRUE(hotKey.grab().connected);
    InputTap tap{[](const InputTapEvent&) {}};
    ASSERT_TRUE(tap.start(std::chrono::seconds(10)));
    std::atomic<int> frames{0};
    std::mutex mutex;
    std::string stopMessage;
    ScreenStream::Configuration configuration;
    configuration.sourceWidth = 320;
    configuration.sourceHeight = 240;
    configuration.width = 320;
    configuration.height = 240;
    configuration.framesPerSecond = 30;
    ScreenStream stream(
        configuration, [&](VideoFrame&&) { ++frames; },
        [&](const std::string& message) {
            const std::lock_guard lock(mutex);
            stopMessage = message;
        });
    stream.startCapture();
    ASSERT_TRUE(waitUntil([&] { return frames.load() > 3; }));

    server.crash();
    EXPECT_TRUE(waitUntil([&] {
        const std::lock_guard lock(mutex);
        return !stopMessage.empty();
    }));
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(stopMessage, "The connection to the X server was lost");
    }
    EXPECT_TRUE(waitUntil([&] { return !tap.isRunning(); }));
    EXPECT_TRUE(waitUntil([&] { return !hotKey.state().connected; }));
    EXPECT_FALSE(hotKey.grab().connected);

    // Each closes its lost connection, from this thread, not the one that found it lost.
    stream.stopCapture();
    tap.stop();
}

}  // namespace
