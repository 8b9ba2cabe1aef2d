#include "Platform/Desktop/Desktop.hpp"
#include "support/TempDir.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace clipvane::platform;
using clipvane::testing::TempDir;

namespace {

// Points the freedesktop Trash at a temporary data folder for the test's life. Qt reads
// XDG_DATA_HOME at every call, so setting it here is enough.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

// Runs in a temporary working folder, so that a Trash that cannot be set up never lets an item
// land in the folder the tests were started from.
class ScopedWorkingFolder {
  public:
    explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DesktopTest, MovesFilesAndFoldersToTheFreedesktopTrash) {
    TempDir dir;
    const ScopedWorkingFolder cwd(dir.path());
    // The data folder does not exist yet, as on a fresh account.
    const ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    fs::create_directories(dir / "lib/Demo.clipvane");
    std::ofstream(dir / "lib/Demo.clipvane/project.json") << "{}";
    std::ofstream(dir / "lib/notes.txt") << "x";

    const auto folderInTrash = moveToTrash(dir / "lib/Demo.clipvane");
    ASSERT_TRUE(folderInTrash.has_value());
    EXPECT_EQ(folderInTrash->parent_path(), dir / "data/Trash/files");
    EXPECT_TRUE(fs::exists(*folderInTrash / "project.json"));
    EXPECT_FALSE(fs::exists(dir / "lib/Demo.clipvane"));
    const std::string info = readFile(dir.path() / "data/Trash/info" /
                                      (folderInTrash->filename().string() + ".trashinfo"));
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path="), std::string::npos);
    EXPECT_NE(info.find("Demo.clipvane"), std::string::npos);

    // A second item of the same name gets a name of its own in the Trash.
    fs::create_directories(dir / "lib/Demo.clipvane");
    const auto second = moveToTrash(dir / "lib/Demo.clipvane");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *folderInTrash);
    EXPECT_TRUE(fs::exists(*folderInTrash / "project.json"));

    const auto fileInTrash = moveToTrash(dir / "lib/notes.txt");
    ASSERT_TRUE(fileInTrash.has_value());
    EXPECT_EQ(readFile(*fileInTrash), "x");
}

TEST(DesktopTest, TrashingMissingItemFailsAndTouchesNothing) {
    TempDir dir;
    const ScopedWorkingFolder cwd(dir.path());
    const ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    try {
        moveToTrash(dir / "nothing.clipvane");
        FAIL() << "expected an error";
    } catch (const DesktopError& error) {
        EXPECT_EQ(error.code(), DesktopError::Code::itemMissing);
        EXPECT_NE(std::string(error.what()).find("nothing.clipvane"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "data/Trash/files/nothing.clipvane"));
}

TEST(DesktopTest, TrashingALinkMovesTheLinkNotItsTarget) {
    TempDir dir;
    const ScopedWorkingFolder cwd(dir.path());
    const ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere/keep.txt") << "keep";
    fs::create_directory_symlink(dir / "elsewhere", dir / "link.clipvane");
    const auto inTrash = moveToTrash(dir / "link.clipvane");
    ASSERT_TRUE(inTrash.has_value());
    EXPECT_EQ(inTrash->parent_path(), dir / "data/Trash/files");
    EXPECT_TRUE(fs::is_symlink(*inTrash));
    EXPECT_EQ(readFile(dir / "elsewhere/keep.txt"), "keep");
}

// A stand-in file manager on a private session bus that records what it was asked to show.
class FakeFileManager : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "ShowItems") {
            return false;
        }
        {
            const std::lock_guard lock(mutex);
            shown = message.arguments().value(0).toStringList();
        }
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::mutex mutex;
    QStringList shown;
};

TEST(DesktopTest, RevealAsksTheFileManagerToShowTheItems) {
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // The first session-bus connection of the process goes to this private bus.
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.toStdString());

    FakeFileManager fileManager;
    {
        QDBusConnection service = QDBusConnection::connectToBus(address, "fake-file-manager");
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

        TempDir dir;
        fs::create_directories(dir / "Clipvane Projects/A b#c.clipvane");
        // The call blocks for its reply, so it runs beside the event loop that serves it.
        auto revealed = std::async(std::launch::async, [&] {
            return revealInFileManager({dir / "Clipvane Projects/A b#c.clipvane"});
        });
        while (revealed.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(revealed.get());
        const std::lock_guard lock(fileManager.mutex);
        ASSERT_EQ(fileManager.shown.size(), 1);
        EXPECT_EQ(QUrl(fileManager.shown[0]).toLocalFile().toStdString(),
                  (dir / "Clipvane Projects/A b#c.clipvane").string());
        service.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus("fake-file-manager");
    daemon.kill();
    daemon.waitForFinished();
}

TEST(DesktopTest, StartsProgramsWithLiteralArgumentsNeverThroughAShell) {
    TempDir dir;
    // A shell would split this at the blank and run the part after the semicolon.
    const fs::path target = dir / "a b; touch injected";
    const auto pid = startDetached("touch", {target.string()}, dir.path());
    EXPECT_GT(pid, 0);
    for (int i = 0; i < 500 && !fs::exists(target); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(dir / "injected"));
    EXPECT_FALSE(fs::exists(dir / "a"));

    try {
        startDetached((dir / "no-such-program").string(), {});
        FAIL() << "expected an error";
    } catch (const DesktopError& error) {
        EXPECT_EQ(error.code(), DesktopError::Code::startFailed);
    }
}

}  // namespace
