#include "RunningProgram.hpp"
#include "ShellTestSupport.hpp"
#include "support/MediaProbe.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using clipvane::testing::ForeignWindowFocused;
using clipvane::testing::RunningProgram;
using clipvane::testing::TempDir;
using clipvane::testing::xdotool;

namespace fs = std::filesystem;

namespace {

// The real program on the managed test display, in a home folder of its own.
class ProgramTest : public ::testing::Test, protected RunningProgram {
  protected:
    void SetUp() override { ASSERT_TRUE(launch(30000)); }
    void TearDown() override { stop(); }
};

// Ctrl+Shift+2 in another program: the bar comes up, counts down, records; Ctrl+Shift+2 again
// saves, and the project is opened in the Studio.
TEST_F(ProgramTest, HotKeyFromAnotherProgramRecordsAndOpensTheSavedProject) {
    ForeignWindowFocused foreign;
    QTest::qWait(500);
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    ASSERT_TRUE(waitForControl("hud.row.countdown")) << controls().toStdString();
    ASSERT_TRUE(waitForControl("hud.row.recording", 20000)) << controls().toStdString();
    QTest::qWait(2000);
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = packages();
            return found.size() == 1 && fs::exists(found.front() / "project.json") &&
                   controls().contains("hud.row.idle");
        },
        30000));
    const auto movie = packages().front() / "raw_screen.mov";
    const auto info = clipvane::testing::probe(movie, {"-show_entries", "format=duration"});
    const double duration = std::stod(info["format"]["duration"].get<std::string>());
    // About the two seconds between the presses; a busy machine may start the first frame late
    // or handle the second press late, so only the order of magnitude is the program's promise.
    EXPECT_GT(duration, 1.0);
    EXPECT_LT(duration, 20.0);
    EXPECT_TRUE(waitForControl("studio.window"));
}

// SIGTERM while recording takes the safe way out: the recording is saved whole.
TEST_F(ProgramTest, TerminatedWhileRecordingLeavesACompletePackage) {
    ForeignWindowFocused foreign;
    QTest::qWait(500);
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    ASSERT_TRUE(waitForControl("hud.row.recording", 20000)) << controls().toStdString();
    QTest::qWait(1500);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const auto found = packages();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_TRUE(fs::exists(found.front() / "project.json"));
    EXPECT_TRUE(fs::exists(found.front() / "events.json"));
    const auto info = clipvane::testing::probe(found.front() / "raw_screen.mov",
                                               {"-show_entries", "format=duration"});
    EXPECT_GT(std::stod(info["format"]["duration"].get<std::string>()), 0.0);
}

// kill -9 while recording: the next launch finishes the recording from what is on disk and
// says so.
TEST_F(ProgramTest, KilledWhileRecordingIsRecoveredAtTheNextLaunch) {
    ForeignWindowFocused foreign;
    QTest::qWait(500);
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    ASSERT_TRUE(waitForControl("hud.row.recording", 20000)) << controls().toStdString();
    // Once three of the movie's one-second fragments are on disk: it decodes to two seconds.
    const auto holdsThreeFragments = [&] {
        const auto found = packages();
        return !found.empty() &&
               clipvane::testing::fragmentCount(found.front() / "raw_screen.mov") >= 3;
    };
    ASSERT_TRUE(QTest::qWaitFor(holdsThreeFragments, 60000));
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(30000));
    const auto package = packages().front();
    ASSERT_TRUE(fs::exists(package / "events.journal"));

    ASSERT_TRUE(launch(30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fs::exists(package / "events.json") && !fs::exists(package / "events.journal");
        },
        60000));
    EXPECT_TRUE(waitForControl("noticeBanner"));
    std::ifstream projectFile(package / "project.json");
    const auto project = nlohmann::json::parse(projectFile);
    EXPECT_GE(project["recording"]["durationSeconds"].get<double>(), 2.0);
}

}  // namespace
