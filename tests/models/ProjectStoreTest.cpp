#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "support/TempDir.hpp"

#include <QString>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace clipvane;
using clipvane::testing::TempDir;
using Clock = std::chrono::system_clock;

namespace {

Clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm));
}

ClipvaneProject makeProject(const std::string& title, Clock::time_point createdAt) {
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = title;
    project.recording.createdAt = std::chrono::floor<std::chrono::seconds>(createdAt);
    project.recording.durationSeconds = 12.5;
    project.recording.videoSize = {1920, 1080};
    return project;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ProjectStoreTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path root = dir / "Videos/Clipvane Projects";
    ProjectStore store{root};

    fs::path package(const std::string& name) {
        const fs::path p = root / name;
        fs::create_directories(p);
        return p;
    }
};

TEST_F(ProjectStoreTest, MissingRootListsEmptyAndIsCreatedOnlyOnDemand) {
    EXPECT_EQ(store.loadLibrarySnapshot(), ProjectLibrarySnapshot{});
    EXPECT_FALSE(fs::exists(root));
    store.ensureRootDirectory();
    EXPECT_TRUE(fs::is_directory(root));
    store.ensureRootDirectory();  // an existing root is fine
}

TEST_F(ProjectStoreTest, DefaultRootIsInTheVideosFolder) {
    EXPECT_EQ(ProjectStore().rootDirectory().filename(), "Clipvane Projects");
    EXPECT_EQ(ProjectStore().rootDirectory(), ProjectStore::defaultRootDirectory());
}

TEST_F(ProjectStoreTest, RootThatIsAFileFailsTheListing) {
    fs::create_directories(root.parent_path());
    writeFile(root, "not a folder");
    EXPECT_THROW(store.loadLibrarySnapshot(), fs::filesystem_error);
    EXPECT_THROW(store.createProjectBundle("x", Clock::now()), fs::filesystem_error);
}

TEST_F(ProjectStoreTest, ListingTellsDamagedPackagesApartAndSurvivesHostileOnes) {
    const auto good = package("20240101-100000_Good_AAAAAA.clipvane");
    store.saveProject(makeProject("Good", localTime(2024, 1, 1, 10, 0, 0)), good);

    // Not packages: passed over without a trace.
    writeFile(root / "notes.txt", "x");
    package("Demo.CLIPVANE");
    package(".old.clipvane");

    const std::string valid = encodeProjectFile(makeProject("Valid", Clock::now()));
    struct Damaged {
        std::string name;
        std::function<void(const fs::path&)> make;
        CorruptedProjectKind kind;
        bool recoverable;
    };
    const fs::path outside = dir / "outside.clipvane";
    fs::create_directories(outside);
    writeFile(outside / "project.json", valid);
    writeFile(dir / "outside.json", valid);

    const std::vector<Damaged> cases = {
        {"empty", [](const fs::path&) {}, CorruptedProjectKind::incompleteRecording, false},
        {"video only", [](const fs::path& p) { writeFile(p / "raw_screen.mov", "mov"); },
         CorruptedProjectKind::incompleteRecording, true},
        {"empty object", [](const fs::path& p) { writeFile(p / "project.json", "{}"); },
         CorruptedProjectKind::corruptedMetadata, false},
        {"not json",
         [](const fs::path& p) {
             writeFile(p / "project.json", "\x89PNG not json");
             writeFile(p / "raw_screen.mov", "mov");
         },
         CorruptedProjectKind::corruptedMetadata, true},
        {"truncated",
         [&](const fs::path& p) {
             writeFile(p / "project.json", valid.substr(0, valid.size() / 2));
         },
         CorruptedProjectKind::corruptedMetadata, false},
        {"wrong types",
         [](const fs::path& p) {
             writeFile(p / "project.json",
                       R"({"recording": {"durationSeconds": "long", "videoSize": [1, 2]}})");
         },
         CorruptedProjectKind::corruptedMetadata, false},
        {"project file is a folder",
         [](const fs::path& p) { fs::create_directories(p / "project.json"); },
         CorruptedProjectKind::corruptedMetadata, false},
        {"project file is a pipe",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo((p / "project.json").c_str(), 0600), 0); },
         CorruptedProjectKind::corruptedMetadata, false},
        {"project file links outside",
         [&](const fs::path& p) {
             fs::create_symlink(dir / "outside.json", p / "project.json");
             fs::create_symlink(dir / "outside.json", p / "raw_screen.mov");
         },
         CorruptedProjectKind::corruptedMetadata, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].make(package("2023010" + std::to_string(i) + "-000000_" + cases[i].name +
                              "_BBBBBB.clipvane"));
    }
    // A package that is a link to a readable package elsewhere is not followed.
    fs::create_directory_symlink(outside, root / "20220101-000000_link_CCCCCC.clipvane");
    // A plain file with the extension is a package without a project file.
    writeFile(root / "20220102-000000_file_DDDDDD.clipvane", "x");

    const auto snapshot = store.loadLibrarySnapshot();
    ASSERT_EQ(snapshot.projects.size(), 1u);
    EXPECT_EQ(snapshot.projects[0].bundleURL, good);
    EXPECT_EQ(snapshot.projects[0].project.title, "Good");

    ASSERT_EQ(snapshot.corrupted.size(), cases.size() + 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Folder names descending: the last case comes first.
        const auto& entry = snapshot.corrupted[cases.size() - 1 - i];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(entry.folderName,
                  "2023010" + std::to_string(i) + "-000000_" + cases[i].name + "_BBBBBB");
        EXPECT_EQ(entry.kind, cases[i].kind);
        EXPECT_EQ(entry.hasRecoverableVideo, cases[i].recoverable);
        EXPECT_FALSE(entry.errorDescription.empty());
    }
    const auto& file = snapshot.corrupted[cases.size()];
    EXPECT_EQ(file.folderName, "20220102-000000_file_DDDDDD");
    EXPECT_EQ(file.kind, CorruptedProjectKind::incompleteRecording);
    const auto& link = snapshot.corrupted[cases.size() + 1];
    EXPECT_EQ(link.folderName, "20220101-000000_link_CCCCCC");
    EXPECT_EQ(link.kind, CorruptedProjectKind::incompleteRecording);
    EXPECT_NE(link.errorDescription.find("Not a valid Clipvane project folder: "),
              std::string::npos);

    const auto& empty = snapshot.corrupted[cases.size() - 1];
    CoreL10n::withLanguageOverride("en", [&] {
        EXPECT_EQ(empty.errorDescription,
                  "The project file is missing: " + (empty.bundleURL / "project.json").string());
    });
    EXPECT_EQ(store.listProjects(), snapshot.projects);
}

TEST_F(ProjectStoreTest, ProjectsAreListedNewestFirst) {
    const auto early = localTime(2024, 5, 1, 10, 0, 0);
    const auto later = localTime(2024, 5, 1, 10, 0, 5);
    store.saveProject(makeProject("early", early), store.createProjectBundle("early", early));
    store.saveProject(makeProject("later", later), store.createProjectBundle("later", later));
    store.saveProject(makeProject("oldest", early - std::chrono::hours(24)),
                      store.createProjectBundle("oldest", later));
    // Damaged packages by name descending, which puts the newer stamp first.
    package("20240101-235959_b_AAAAAA.clipvane");
    package("20240102-090000_a_AAAAAA.clipvane");

    const auto snapshot = store.loadLibrarySnapshot();
    ASSERT_EQ(snapshot.projects.size(), 3u);
    EXPECT_EQ(snapshot.projects[0].project.title, "later");
    EXPECT_EQ(snapshot.projects[1].project.title, "early");
    EXPECT_EQ(snapshot.projects[2].project.title, "oldest");
    ASSERT_EQ(snapshot.corrupted.size(), 2u);
    EXPECT_EQ(snapshot.corrupted[0].folderName, "20240102-090000_a_AAAAAA");
}

TEST_F(ProjectStoreTest, PackageNames) {
    const auto at = localTime(2024, 3, 5, 14, 7, 9);
    const std::string stamp = "20240305-140709_";
    const auto name = [&](const std::string& title) {
        return ProjectStore::bundleFolderName(title, at, "0A1B2C");
    };
    EXPECT_EQ(name("  My/Demo: take 1  "), stamp + "My-Demo- take 1_0A1B2C.clipvane");
    EXPECT_EQ(name(" \t\n "), stamp + "Recording_0A1B2C.clipvane");
    EXPECT_EQ(name(std::string(40, 'a')), stamp + std::string(32, 'a') + "_0A1B2C.clipvane");
    // Control characters and NUL are dropped, not turned into anything.
    EXPECT_EQ(name(std::string("A\x01"
                               "B\0C\x7F"
                               "D\xC2\x85"
                               "E",
                               10)),
              stamp + "ABCDE_0A1B2C.clipvane");
    EXPECT_EQ(name(std::string("\0\x1b", 2)), stamp + "Recording_0A1B2C.clipvane");
    // Characters as the user sees them: an accented letter of two code points counts once.
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "e\xCC\x81";
    EXPECT_EQ(name(accented), stamp + accented.substr(0, 32 * 3) + "_0A1B2C.clipvane");

    const auto created = store.createProjectBundle("  My/Demo: take 1  ", at);
    const std::string createdName = created.filename().string();
    const std::string prefix = stamp + "My-Demo- take 1_";
    ASSERT_EQ(createdName.size(), prefix.size() + 6 + std::string(".clipvane").size())
        << createdName;
    EXPECT_EQ(createdName.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(std::all_of(
        createdName.begin() + static_cast<std::ptrdiff_t>(prefix.size()), createdName.end() - 9,
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
        << createdName;
    EXPECT_TRUE(createdName.ends_with(".clipvane")) << createdName;
    EXPECT_TRUE(fs::is_directory(created));
    EXPECT_TRUE(fs::is_empty(created));
}

TEST_F(ProjectStoreTest, LongNamesFitTheFileSystemOnACharacterBoundary) {
    const auto at = localTime(2024, 3, 5, 14, 7, 9);
    const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // one flag, 8 bytes
    std::string flags;
    for (int i = 0; i < 40; ++i) flags += flag;
    std::string zalgo = "Z";  // one character of many combining marks
    for (int i = 0; i < 200; ++i) zalgo += "\xCC\x81";

    for (const std::string& title : {flags, zalgo, std::string(300, 'x')}) {
        const std::string name = ProjectStore::bundleFolderName(title, at, "0A1B2C");
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.ends_with("_0A1B2C.clipvane"));
        const QString decoded = QString::fromUtf8(name);
        EXPECT_EQ(decoded.toUtf8().toStdString(), name) << "cut inside a character";
        // Really creatable on disk.
        const auto bundle = store.createProjectBundle(title, at);
        EXPECT_TRUE(fs::is_directory(bundle));
    }
    const std::string flagName = ProjectStore::bundleFolderName(flags, at, "0A1B2C");
    const std::string titlePart = flagName.substr(16, flagName.size() - 16 - 16);
    EXPECT_EQ(titlePart.size() % flag.size(), 0u) << "a flag was split";
    EXPECT_GT(titlePart.size(), 0u);
}

TEST_F(ProjectStoreTest, NewPackageNeverReusesAnExistingFolder) {
    const auto at = localTime(2024, 3, 5, 14, 7, 9);
    std::vector<std::string> suffixes = {"AAAAAA", "AAAAAA", "AAAAAA", "BBBBBB"};
    std::size_t next = 0;
    const auto draw = [&] { return suffixes.at(next++); };
    const auto first = store.createProjectBundle("Demo", at, draw);
    writeFile(first / "raw_screen.mov", "someone else's video");
    const auto second = store.createProjectBundle("Demo", at, draw);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.filename().string().ends_with("_BBBBBB.clipvane"));
    EXPECT_TRUE(fs::is_empty(second));
    EXPECT_EQ(readFile(first / "raw_screen.mov"), "someone else's video");

    // A name that stays taken ends in an error instead of taking the folder over.
    EXPECT_THROW(store.createProjectBundle("Demo", at, [] { return std::string("AAAAAA"); }),
                 fs::filesystem_error);
}

TEST_F(ProjectStoreTest, SavesAndLoadsBothFilesAtomically) {
    const auto bundle = root / "new.clipvane";
    auto project = makeProject("First", Clock::now());
    // A save never makes the package: a folder removed from outside stays removed.
    EXPECT_THROW(store.saveProject(project, bundle), fs::filesystem_error);
    EXPECT_THROW(store.saveEventTrack(RecordedEventTrack{}, bundle), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(bundle));
    fs::create_directories(bundle);
    store.saveProject(project, bundle);
    project.title = "Second";
    store.saveProject(project, bundle);
    EXPECT_EQ(store.loadProject(bundle), project);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundle)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"project.json"});

    RecordedEventTrack track;
    track.videoOriginHostSeconds = 1234.5;
    track.pointerSamples.push_back({0.5, {0.25, 0.75}, true, CursorKind::arrow});
    store.saveEventTrack(track, bundle);
    EXPECT_EQ(store.loadEventTrack(bundle), track);

    // A number that cannot be written leaves the previous file as it was.
    const std::string before = readFile(bundle / "project.json");
    project.recording.durationSeconds = std::nan("");
    EXPECT_THROW(store.saveProject(project, bundle), JsonCodingError);
    EXPECT_EQ(readFile(bundle / "project.json"), before);
    const auto fresh = root / "fresh.clipvane";
    EXPECT_THROW(store.saveProject(project, fresh), JsonCodingError);
    EXPECT_FALSE(fs::exists(fresh / "project.json"));
}

TEST_F(ProjectStoreTest, MissingFilesAreTheStoresOwnErrors) {
    const auto bundle = package("a.clipvane");
    try {
        store.loadEventTrack(bundle);
        FAIL();
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.code(), ProjectStoreError::Code::eventsFileMissing);
        EXPECT_EQ(error.url(), bundle / "events.json");
        CoreL10n::withLanguageOverride("en", [&] {
            EXPECT_EQ(error.description(),
                      "The event track file is missing: " + (bundle / "events.json").string());
        });
    }
    try {
        store.loadProject(bundle);
        FAIL();
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.code(), ProjectStoreError::Code::projectFileMissing);
        CoreL10n::withLanguageOverride("ja", [&] {
            EXPECT_EQ(error.description(),
                      "プロジェクトファイルがありません: " + (bundle / "project.json").string());
        });
    }
}

TEST_F(ProjectStoreTest, WritesReplaceALinkInsteadOfWritingThroughIt) {
    const auto bundle = package("a.clipvane");
    writeFile(dir / "victim.json", "keep me");
    fs::create_symlink(dir / "victim.json", bundle / "project.json");
    store.saveProject(makeProject("Mine", Clock::now()), bundle);
    EXPECT_EQ(readFile(dir / "victim.json"), "keep me");
    EXPECT_FALSE(fs::is_symlink(bundle / "project.json"));
    EXPECT_EQ(store.loadProject(bundle).title, "Mine");
}

// A full disk, made real by a file-size limit in a child process: every write of either file
// that does not fit fails with the system's error and leaves the previous file as it was, with
// no temporary file beside it.
TEST_F(ProjectStoreTest, AFullDiskFailsTheSaveAndKeepsThePreviousFile) {
    const auto bundle = package("full.clipvane");
    auto project = makeProject("Before", Clock::now());
    RecordedEventTrack track;
    store.saveProject(project, bundle);
    store.saveEventTrack(track, bundle);
    // The new versions are larger than the old ones; the limit lies between.
    project.title = std::string(4000, 'x');
    for (int i = 0; i < 2000; ++i) {
        track.pointerSamples.push_back({i * 0.01, {0.5, 0.5}, true, CursorKind::arrow});
    }

    enum Outcome { failedWithTheSystemsError = 10, reportedSuccess, failedOtherwise };
    struct Case {
        const char* name;
        std::function<void()> save;
        fs::path file;
        rlim_t limit;
    };
    const Case cases[] = {
        {"small project file, nothing fits", [&] { store.saveProject(project, bundle); },
         bundle / "project.json", 0},
        {"small project file, a part fits", [&] { store.saveProject(project, bundle); },
         bundle / "project.json", 1000},
        {"large event track", [&] { store.saveEventTrack(track, bundle); }, bundle / "events.json",
         20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = readFile(c.file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            int outcome = failedOtherwise;
            try {
                c.save();
                outcome = reportedSuccess;
            } catch (const fs::filesystem_error& error) {
                if (error.code() == std::errc::file_too_large && error.path1() == c.file) {
                    outcome = failedWithTheSystemsError;
                }
            } catch (...) {
            }
            ::_exit(outcome);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), failedWithTheSystemsError);
        EXPECT_EQ(readFile(c.file), before);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bundle)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"events.json", "project.json"}));
    }
}

// The Trash goes to a temporary data folder; Qt reads XDG_DATA_HOME at every call.
class ProjectStoreTrashTest : public ProjectStoreTest {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        previousCwd_ = fs::current_path();
        fs::current_path(dir.path());
    }
    void TearDown() override {
        fs::current_path(previousCwd_);
        if (previous_) {
            setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    void expectRefused(const fs::path& bundle) {
        SCOPED_TRACE(bundle.string());
        try {
            store.moveProjectToTrash(bundle);
            FAIL() << "expected invalidBundleDirectory";
        } catch (const ProjectStoreError& error) {
            EXPECT_EQ(error.code(), ProjectStoreError::Code::invalidBundleDirectory);
            CoreL10n::withLanguageOverride("en", [&] {
                EXPECT_EQ(error.description(),
                          "Not a valid Clipvane project folder: " + bundle.string());
            });
        }
    }

  private:
    std::optional<std::string> previous_;
    fs::path previousCwd_;
};

TEST_F(ProjectStoreTrashTest, MovesOnlyPackagesThatAreDirectChildrenOfTheRoot) {
    const auto at = Clock::now();
    const auto bundle = store.createProjectBundle("Bin me", at);
    store.saveProject(makeProject("Bin me", at), bundle);

    // Refused, and nothing moves.
    const auto plain = package("no-extension");
    expectRefused(plain);
    const auto elsewhere = dir / "elsewhere/Other.clipvane";
    fs::create_directories(elsewhere);
    expectRefused(elsewhere);
    const auto nested = package("sub/Nested.clipvane");
    expectRefused(nested);
    fs::create_directory_symlink(elsewhere, root / "Link.clipvane");
    expectRefused(root / "Link.clipvane");
    fs::create_directory_symlink(bundle, root / "Sibling.clipvane");
    expectRefused(root / "Sibling.clipvane");
    expectRefused(root / ".." / "Clipvane Projects" / ".." / "Other.clipvane");
    for (const auto& kept : {plain, elsewhere, nested, root / "Link.clipvane"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    }
    EXPECT_FALSE(fs::exists(dir / "data/Trash/files/Other.clipvane"));

    fs::remove(root / "Sibling.clipvane");
    // A path that only spells the root another way is still the root.
    const auto spelled = root / ".." / "Clipvane Projects" / bundle.filename();
    const auto inTrash = store.moveProjectToTrash(spelled);
    ASSERT_TRUE(inTrash.has_value());
    EXPECT_EQ(inTrash->parent_path(), dir / "data/Trash/files");
    EXPECT_TRUE(fs::exists(*inTrash / "project.json"));
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_TRUE(store.listProjects().empty());

    // A package that is gone fails as the Trash reports it.
    EXPECT_THROW(store.moveProjectToTrash(bundle), platform::DesktopError);
}

}  // namespace

namespace {

class PackageSafetyTest : public ProjectStoreTest {};

TEST_F(PackageSafetyTest, APackageFolderThatIsALinkIsRefusedByPath) {
    const auto real = dir / "elsewhere" / "Real.clipvane";
    fs::create_directories(real);
    store.saveProject(makeProject("Real", Clock::now()), real);
    store.saveEventTrack(RecordedEventTrack{}, real);
    fs::create_directories(root);
    const auto link = root / "Link.clipvane";
    fs::create_directory_symlink(real, link);
    for (const fs::path& path : {link, fs::path(link.string() + "/")}) {
        SCOPED_TRACE(path.string());
        for (const bool events : {false, true}) {
            try {
                if (events) {
                    store.loadEventTrack(path);
                } else {
                    store.loadProject(path);
                }
                ADD_FAILURE() << "a linked package was read";
            } catch (const ProjectStoreError& error) {
                EXPECT_EQ(error.code(), ProjectStoreError::Code::invalidBundleDirectory);
            }
        }
    }
    // The package itself still reads.
    EXPECT_NO_THROW(store.loadProject(real));
    EXPECT_NO_THROW(store.loadEventTrack(real));
}

TEST_F(PackageSafetyTest, AnEventTrackAboveTheLimitIsRefusedBeforeItIsRead) {
    const auto bundle = package("big.clipvane");
    const auto file = bundle / "events.json";
    { std::ofstream out(file, std::ios::binary); }
    // Sparse: the size is there, the disk blocks are not; nothing of it is read.
    fs::resize_file(file, static_cast<std::uintmax_t>(ProjectStore::maximumEventsFileBytes) + 1);
    try {
        store.loadEventTrack(bundle);
        FAIL() << "an oversized event track was read";
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.code(), ProjectStoreError::Code::fileTooLarge);
        CoreL10n::withLanguageOverride("en", [&] {
            EXPECT_EQ(error.description(), "The file is too large to open: " + file.string());
        });
    }
    writeFile(bundle / "project.json", "{}");
    fs::resize_file(bundle / "project.json",
                    static_cast<std::uintmax_t>(ProjectStore::maximumProjectFileBytes) + 1);
    try {
        store.loadProject(bundle);
        FAIL() << "an oversized project file was read";
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.code(), ProjectStoreError::Code::fileTooLarge);
    }
}

TEST_F(PackageSafetyTest, AnEventTrackStreamsFromTheFileWithTheRecordsRules) {
    const auto bundle = package("stream.clipvane");
    RecordedEventTrack track;
    track.videoOriginHostSeconds = 99.5;
    for (int i = 0; i < 20000; ++i) {  // several read buffers long
        track.pointerSamples.push_back({i * 0.008, {0.25, 0.5}, i % 2 == 0, CursorKind::arrow});
    }
    track.clicks.push_back({QUuid::createUuid(),
                            1.0,
                            {0.1, 0.2},
                            MouseButton::right,
                            ClickPhase::down,
                            2,
                            KeyModifierFlags::option});
    store.saveEventTrack(track, bundle);
    EXPECT_EQ(store.loadEventTrack(bundle), track);

    // Damage far into the file still fails the whole read, naming the place.
    std::string text = readFile(bundle / "events.json");
    const auto at = text.rfind("\"arrow\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "\"hand\"");
    writeFile(bundle / "events.json", text);
    try {
        store.loadEventTrack(bundle);
        FAIL();
    } catch (const JsonCodingError& error) {
        EXPECT_EQ(error.code(), JsonCodingError::Code::dataCorrupted);
        EXPECT_NE(error.detail().find("pointerSamples[19999].cursorKind"), std::string::npos)
            << error.detail();
    }
}

// A name from a package someone else made reaches error texts shortened in its middle.
TEST_F(PackageSafetyTest, LongNamesInErrorTextsAreShortenedInTheirMiddle) {
    const std::string longName = "start" + std::string(100000, 'x') + "end.json";
    const fs::path path = dir / longName / "events.json";
    const ProjectStoreError error(ProjectStoreError::Code::eventsFileMissing, path);
    EXPECT_EQ(error.url(), path);
    const std::string text = error.description();
    EXPECT_LT(text.size(), 320 + dir.path().string().size());
    EXPECT_NE(text.find("/startxxx"), std::string::npos) << text;
    EXPECT_NE(text.find("x\u2026x"), std::string::npos) << text;
    EXPECT_NE(text.find("xxxend.json/events.json"), std::string::npos) << text;
}

}  // namespace
