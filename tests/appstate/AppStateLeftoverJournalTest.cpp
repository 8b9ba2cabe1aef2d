// A journal left in a recording's package that was saved (a stop that could not remove it, a
// folder copied along with one, a journal partly written or another recording's) never undoes
// the saving: the package lists and opens as the project it is, and the journal is set aside.

#include "AppStateFixtures.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/RecordingRecovery.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

namespace clipvane {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;
using testing::TempDir;
using testing::waitUntil;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void xdotool(std::initializer_list<std::string> arguments) {
    ASSERT_EQ(runProgram("xdotool", arguments), 0);
}

// A recording made by the recording session with `clicks` clicks and `shortcuts` shortcut keys,
// stopped and saved. Its journal and its project file as they were while it recorded are kept
// beside it (the journal through a second name, so the stop's removal leaves its whole
// content).
struct SavedRecording {
    fs::path bundle;
    std::string journal;
    std::string begunProject;
};

SavedRecording record(const ProjectStore& store, const fs::path& aside, int clicks, int shortcuts) {
    const auto displays = CaptureSourceDiscovery::discover(std::nullopt).displays;
    EXPECT_FALSE(displays.empty());
    RecordingConfiguration configuration{CaptureSourceSelection::display(displays.front())};
    configuration.targetFPS = 15;
    configuration.projectTitle = "Saved";
    std::atomic<std::int64_t> clickCount = 0;
    std::atomic<std::int64_t> keyCount = 0;
    ScreenRecorderSession session(store);
    session.start(configuration,
                  [&](const RecordingLiveMetrics& metrics) {
                      clickCount = metrics.clickCount;
                      keyCount = metrics.keystrokeCount;
                  },
                  {}, {});
    SavedRecording saved;
    saved.bundle = fs::directory_iterator(store.rootDirectory())->path();
    fs::create_hard_link(saved.bundle / "events.journal", aside);
    saved.begunProject = readFile(saved.bundle / "project.json");
    for (int i = 0; i < clicks; ++i) {
        xdotool({"mousemove", std::to_string(200 + 100 * i), "300"});
        xdotool({"click", "1"});
    }
    for (int i = 0; i < shortcuts; ++i) xdotool({"key", "ctrl+c"});
    EXPECT_TRUE(waitUntil([&] { return clickCount == clicks && keyCount == shortcuts; }));
    session.stop();
    EXPECT_FALSE(fs::exists(saved.bundle / "events.journal"));
    saved.journal = readFile(aside);
    return saved;
}

struct Counts {
    std::size_t presses = 0;
    std::size_t keys = 0;
    bool operator==(const Counts&) const = default;
};

Counts countsOf(const RecordedEventTrack& track) {
    Counts counts;
    for (const ClickEvent& click : track.clicks) {
        if (click.phase == ClickPhase::down) ++counts.presses;
    }
    counts.keys = track.keystrokes.size();
    return counts;
}

// The package's own files, byte for byte.
struct PackageFiles {
    std::string project;
    std::string events;
    std::string movie;
    bool operator==(const PackageFiles&) const = default;
};

PackageFiles filesOf(const fs::path& bundle) {
    return {readFile(bundle / "project.json"), readFile(bundle / "events.json"),
            readFile(bundle / "raw_screen.mov")};
}

TEST(AppStateLeftoverJournal, ASavedRecordingIsNeverRecoveredFromAJournalLeftBesideIt) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const ProjectStore otherStore(dir / "Other");
    const SavedRecording saved = record(store, dir / "own.journal", 3, 2);
    const SavedRecording other = record(otherStore, dir / "other.journal", 1, 1);
    // With a zoom, as once opened: opening a copy then writes nothing.
    {
        ClipvaneProject project = store.loadProject(saved.bundle);
        CameraSegment overview;
        overview.id = QUuid::createUuid();
        overview.endTime = project.recording.durationSeconds;
        overview.mode = CameraMode::overview;
        overview.targetZoom = 1;
        project.cameraSegments = {overview};
        store.saveProject(project, saved.bundle);
    }
    const PackageFiles original = filesOf(saved.bundle);
    const Counts recorded = countsOf(store.loadEventTrack(saved.bundle));
    ASSERT_EQ(recorded, (Counts{3, 2}));
    ASSERT_EQ(countsOf(otherStore.loadEventTrack(other.bundle)), (Counts{1, 1}));

    const std::size_t headerEnd = saved.journal.find('\n');
    ASSERT_NE(headerEnd, std::string::npos);
    struct Form {
        const char* name;
        std::string journal;
    };
    const Form forms[] = {
        {"an empty journal", ""},
        {"a journal cut inside its header line", saved.journal.substr(0, headerEnd / 2)},
        {"its own journal cut halfway", saved.journal.substr(0, saved.journal.size() / 2)},
        {"its own whole journal", saved.journal},
        {"the whole journal of another recording", other.journal},
    };
    std::vector<fs::path> copies;
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        const fs::path copy = store.rootDirectory() /
                              ("20200101-00000" + std::to_string(i) + "_Copy_AAAAAA.clipvane");
        fs::copy(saved.bundle, copy, fs::copy_options::recursive);
        writeFile(copy / "events.journal", forms[i].journal);
        copies.push_back(copy);
    }
    writeFile(saved.bundle / "events.journal", saved.journal.substr(0, saved.journal.size() / 2));
    copies.push_back(saved.bundle);

    // The listing tells them for what they are before anything is set aside.
    const ProjectLibrarySnapshot listed = store.loadLibrarySnapshot();
    EXPECT_TRUE(listed.corrupted.empty());
    EXPECT_EQ(listed.projects.size(), copies.size());
    for (const fs::path& copy : copies) {
        EXPECT_FALSE(ProjectStore::isInterruptedRecording(copy)) << copy;
    }

    AppState state{ProjectStore(store)};
    ASSERT_TRUE(waitUntil([&] {
        return !state.isOpeningProject() &&
               std::none_of(copies.begin(), copies.end(), [](const fs::path& copy) {
                   return fs::exists(copy / "events.journal");
               });
    }));
    EXPECT_EQ(state.savedProjects().size(), copies.size());
    EXPECT_TRUE(state.corruptedProjects().empty());
    EXPECT_FALSE(state.lastErrorMessage()) << state.lastErrorMessage()->toStdString();
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const fs::path& copy = copies[i];
        SCOPED_TRACE(i < std::size(forms) ? forms[i].name : "the package itself");
        EXPECT_EQ(filesOf(copy), original);
        EXPECT_EQ(countsOf(store.loadEventTrack(copy)), recorded);
        const std::string expectedJournal = i < std::size(forms)
                                                ? forms[i].journal
                                                : saved.journal.substr(0, saved.journal.size() / 2);
        EXPECT_EQ(readFile(copy / RecordingRecovery::leftoverJournalFileName), expectedJournal);
    }
}

// A stop cut short between its events file and its project file: the project file is the one
// of the recording's start, so the package is finished from its journal, and the events file
// the stop wrote stays when the journal (here cut halfway) holds fewer events.
TEST(AppStateLeftoverJournal, RecoveryNeverReplacesAnEventsFileWithFewerEvents) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const SavedRecording saved = record(store, dir / "own.journal", 3, 2);
    const std::string events = readFile(saved.bundle / "events.json");
    writeFile(saved.bundle / "project.json", saved.begunProject);
    writeFile(saved.bundle / "events.journal", saved.journal.substr(0, saved.journal.size() / 2));
    EXPECT_TRUE(ProjectStore::isInterruptedRecording(saved.bundle));

    AppState state{ProjectStore(store)};
    ASSERT_TRUE(waitUntil([&] {
        return !state.isOpeningProject() && state.activeProject() &&
               state.activeProject()->bundleURL == saved.bundle;
    }));
    EXPECT_TRUE(state.corruptedProjects().empty());
    EXPECT_GT(state.activeProject()->project.recording.durationSeconds, 0.0);
    EXPECT_EQ(readFile(saved.bundle / "events.json"), events);
    EXPECT_EQ(countsOf(store.loadEventTrack(saved.bundle)), (Counts{3, 2}));
    EXPECT_FALSE(fs::exists(saved.bundle / "events.journal"));
}

}  // namespace
}  // namespace clipvane
