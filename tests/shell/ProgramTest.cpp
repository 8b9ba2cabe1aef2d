#include "Platform/Media/FragmentedMovie.hpp"
#include "RunningProgram.hpp"
#include "ShellTestSupport.hpp"
#include "support/MediaProbe.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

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

// The real program whose recordings go to a small disk of their own: a tmpfs mounted on its
// Videos folder before it starts.
class SmallDiskProgramTest : public ::testing::TestWithParam<int>, protected RunningProgram {
  protected:
    void SetUp() override {
        disk = home / "Videos";
        fs::create_directories(disk);
        ASSERT_EQ(clipvane::testing::runProgram(
                      "mount", {"-t", "tmpfs", "-o", "size=48m,mode=0700", "tmpfs", disk.string()}),
                  0)
            << "mounting a tmpfs needs root";
        mounted = true;
        ASSERT_TRUE(launch(30000));
    }
    void TearDown() override {
        stop();
        if (mounted) clipvane::testing::runProgram("umount", {disk.string()});
    }

    // Fills the disk to its last byte from outside the program, as another program would.
    void fillDisk() const {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> chunk(1 << 20, 'x');
        for (const std::size_t size : {chunk.size(), std::size_t{4096}, std::size_t{1}}) {
            while (::write(fd, chunk.data(), size) > 0) {
            }
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    std::optional<QString> noticeText() const {
        const QString prefix = "text:noticeMessage ";
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        return std::nullopt;
    }

    fs::path disk;
    bool mounted = false;
};

// The disk fills while the program records, once the movie holds the given number of whole
// fragments (each a second long): the program stops itself and says why, and what the whole
// fragments hold is saved and opens; with none, the package is removed and the banner says so.
// Never does a package stay that neither opens nor can be recovered.
TEST_P(SmallDiskProgramTest, ADiskThatFillsWhileRecordingKeepsWhatWasRecordedOrRemovesThePackage) {
    const int fragmentsBefore = GetParam();
    ForeignWindowFocused foreign;
    QTest::qWait(500);
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    // The movie exists with its header from the moment the recording runs.
    const auto movieHolds = [&](int fragments) {
        const auto found = packages();
        return found.size() == 1 && fs::exists(found.front() / "raw_screen.mov") &&
               clipvane::testing::fragmentCount(found.front() / "raw_screen.mov") >= fragments;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return movieHolds(fragmentsBefore); }, 60000))
        << controls().toStdString();
    const fs::path package = packages().front();
    fillDisk();
    // A busy machine may get a fragment in while the disk is being filled; none can follow.
    const int fragmentsKept =
        clipvane::platform::inspectFragmentedMovie(package / "raw_screen.mov").wholeFragments;

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return controls().contains("hud.row.idle") &&
                   noticeText().value_or("").startsWith(
                       "Writing the recording failed (check free disk space): ");
        },
        60000))
        << controls().toStdString();
    const QString notice = *noticeText();
    if (fragmentsKept == 0) {
        EXPECT_TRUE(notice.endsWith("Nothing of the recording could be kept, so it was removed."))
            << notice.toStdString();
        EXPECT_FALSE(fs::exists(package));
        EXPECT_TRUE(packages().empty());
        return;
    }
    EXPECT_FALSE(notice.contains("removed")) << notice.toStdString();
    ASSERT_TRUE(fs::exists(package / "project.json"));
    EXPECT_TRUE(fs::exists(package / "events.json"));
    EXPECT_FALSE(fs::exists(package / "events.journal"));
    std::ifstream projectFile(package / "project.json");
    const auto project = nlohmann::json::parse(projectFile);
    const auto frames = clipvane::testing::probe(
        package / "raw_screen.mov", {"-count_frames", "-show_entries", "stream=nb_read_frames"});
    EXPECT_EQ(project["recording"]["videoFrameCount"].get<int>(),
              std::stoi(frames["streams"][0]["nb_read_frames"].get<std::string>()));
    // At most the fragment that was being written is lost.
    EXPECT_GE(project["recording"]["durationSeconds"].get<double>(), fragmentsKept - 1 + 0.5);
}

INSTANTIATE_TEST_SUITE_P(FragmentsBeforeTheDiskFills, SmallDiskProgramTest,
                         ::testing::Values(0, 1));

}  // namespace
