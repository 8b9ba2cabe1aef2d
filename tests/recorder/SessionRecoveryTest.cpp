#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "DecodedMovie.hpp"
#include "Platform/Media/AudioFileReader.hpp"
#include "RecorderEngine/RecordingJournal.hpp"
#include "RecorderEngine/RecordingRecovery.hpp"
#include "support/MediaProbe.hpp"
#include "support/TempDir.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

using namespace clipvane;
using clipvane::testing::runProgram;
using clipvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The recording process of tests/recorder/child, run on the test display and sound server.
class RecordingChild {
  public:
    explicit RecordingChild(const fs::path& library) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationDirPath() + "/recording_child",
                       {QString::fromStdString(library.string())});
    }
    ~RecordingChild() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

    // Reads the child's lines until one passes `matches` (and answers it), or the deadline.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& matches,
                                           int timeoutMs = 120000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            while (process_.canReadLine()) {
                const std::string line = process_.readLine().trimmed().toStdString();
                if (line.rfind("elapsed ", 0) == 0) elapsed_ = std::stod(line.substr(8));
                if (matches(line)) return line;
            }
            if (process_.state() == QProcess::NotRunning && !process_.canReadLine()) break;
            process_.waitForReadyRead(100);
        }
        return std::nullopt;
    }
    bool waitFor(const std::string& prefix) {
        return waitForLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; })
            .has_value();
    }
    // Seconds of recording the child reported last.
    double elapsed() const { return elapsed_; }

    void send(const std::string& command) {
        process_.write((command + "\n").c_str());
        process_.waitForBytesWritten(10000);
    }
    void killHard() {
        process_.kill();  // SIGKILL
        ASSERT_TRUE(process_.waitForFinished(30000));
        EXPECT_EQ(process_.exitStatus(), QProcess::CrashExit);
    }
    bool waitForExit() { return process_.waitForFinished(120000); }

  private:
    QProcess process_;
    double elapsed_ = 0;
};

fs::path onlyPackage(const fs::path& library) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(library)) found.push_back(entry.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
}

void xdotool(std::initializer_list<std::string> arguments) {
    ASSERT_EQ(runProgram("xdotool", arguments), 0);
}

// A click and a shortcut once the first frame is in, then recording until three of the movie's
// fragments are on disk, so what decodes reaches two seconds and more.
void recordSomeInput(RecordingChild& child, const fs::path& movie) {
    ASSERT_TRUE(child.waitForLine([&](const std::string&) { return child.elapsed() > 0.3; }));
    xdotool({"mousemove", "960", "540"});
    xdotool({"click", "1"});
    xdotool({"key", "ctrl+c"});
    ASSERT_TRUE(child.waitForLine(
        [&](const std::string&) { return clipvane::testing::fragmentCount(movie) >= 3; }));
}

// What a finished recording must be: its length is the decodable movie's, both audio files
// are kept, and the input made at its start is in its event track.
void expectFinishedFromDisk(const ProjectStore& store, const SavedProjectSummary& summary,
                            const ClipvaneProject& begun) {
    const fs::path& bundle = summary.bundleURL;
    EXPECT_EQ(store.loadProject(bundle), summary.project);
    EXPECT_EQ(summary.project.id, begun.id);
    EXPECT_EQ(summary.project.title, "Interrupted");
    EXPECT_FALSE(fs::exists(bundle / "events.journal"));
    EXPECT_FALSE(fs::exists(bundle / ".events.reserve"));

    const RecordingMetadata& recording = summary.project.recording;
    const auto decoded = clipvane::testing::decodeWholeMovie(bundle / "raw_screen.mov");
    EXPECT_EQ(recording.videoFrameCount, decoded.frames);
    EXPECT_NEAR(recording.durationSeconds, decoded.lastFrameSeconds + 1.0 / 30, 1e-6);
    EXPECT_GE(recording.durationSeconds, 2.0);

    EXPECT_TRUE(recording.hasSystemAudio);
    EXPECT_TRUE(recording.hasMicAudio);
    EXPECT_EQ(recording.systemAudioFileName, "sys_audio.caf");
    EXPECT_EQ(recording.micAudioFileName, "mic_audio.caf");
    for (const auto& [offset, name] : {std::pair{recording.systemAudioStartOffset, "sys_audio.caf"},
                                       std::pair{recording.micAudioStartOffset, "mic_audio.caf"}}) {
        EXPECT_GT(offset, -0.5) << name;
        EXPECT_LT(offset, recording.durationSeconds) << name;
        EXPECT_GT(platform::AudioFileReader(bundle / name).lengthFrames(), 0) << name;
    }

    const RecordedEventTrack track = store.loadEventTrack(bundle);
    std::vector<ClickEvent> presses;
    for (const ClickEvent& click : track.clicks) {
        if (click.phase == ClickPhase::down) presses.push_back(click);
        EXPECT_LE(click.timestamp, recording.durationSeconds);
    }
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_NEAR(presses[0].position.x, 0.5, 0.002);
    EXPECT_NEAR(presses[0].position.y, 0.5, 0.002);
    ASSERT_EQ(track.keystrokes.size(), 1u);
    EXPECT_TRUE(track.keystrokes[0].isShortcut);
    EXPECT_GT(track.keystrokes[0].timestamp, presses[0].timestamp);
}

// A child recording into a library of its own, its package and the project written as it began.
class SessionRecovery : public ::testing::Test {
  protected:
    void SetUp() override {
        child.emplace(library.path());
        ASSERT_TRUE(child->waitFor("recording"));
        bundle = onlyPackage(library.path());
        begun = store.loadProject(bundle);
    }

    TempDir library;
    ProjectStore store{library.path()};
    std::optional<RecordingChild> child;
    fs::path bundle;
    ClipvaneProject begun;
};

}  // namespace

// kill -9 in the middle of a recording: the package is nobody's while it records, an interrupted
// recording afterwards, and finished from what is on disk it lists and opens like any other.
TEST_F(SessionRecovery, ARecordingKilledWhileItRunsIsFinishedFromWhatIsOnDisk) {
    EXPECT_TRUE(ProjectStore::isRecordingInProgress(bundle));
    EXPECT_EQ(store.loadLibrarySnapshot(), ProjectLibrarySnapshot{});
    try {
        RecordingRecovery::recover(store, bundle);
        ADD_FAILURE() << "a package that is being recorded is not finished";
    } catch (const RecordingRecoveryError& error) {
        EXPECT_EQ(error.code(), RecordingRecoveryError::Code::recordingInProgress);
    }

    recordSomeInput(*child, bundle / "raw_screen.mov");
    const double elapsedAtKill = child->elapsed();
    child->killHard();

    EXPECT_TRUE(ProjectStore::isInterruptedRecording(bundle));
    const ProjectLibrarySnapshot interrupted = store.loadLibrarySnapshot();
    EXPECT_TRUE(interrupted.projects.empty());
    ASSERT_EQ(interrupted.corrupted.size(), 1u);
    EXPECT_EQ(interrupted.corrupted[0].kind, CorruptedProjectKind::incompleteRecording);
    EXPECT_TRUE(interrupted.corrupted[0].hasRecoverableVideo);
    EXPECT_EQ(interrupted.corrupted[0].errorDescription,
              "The recording was interrupted before it was saved.");

    const SavedProjectSummary summary = RecordingRecovery::recover(store, bundle);
    expectFinishedFromDisk(store, summary, begun);
    EXPECT_LE(summary.project.recording.durationSeconds, elapsedAtKill + 0.5);
    // The project file of the start named the encoder; the movie is its H.264.
    EXPECT_EQ(summary.project.recording.videoEncoder, "libx264");
    EXPECT_EQ(clipvane::testing::probe(bundle / "raw_screen.mov",
                                       {"-show_streams"})["streams"][0]["codec_tag_string"],
              "avc1");
    const ProjectLibrarySnapshot finished = store.loadLibrarySnapshot();
    EXPECT_EQ(finished.projects, std::vector<SavedProjectSummary>{summary});
    EXPECT_TRUE(finished.corrupted.empty());
}

// A disk that fills up while recording (every file stops growing): the stop reports the failure,
// no file is cut short or emptied, and the package is finished from what was recorded.
TEST_F(SessionRecovery, ARecordingStoppedByAFullDiskKeepsWhatWasRecorded) {
    recordSomeInput(*child, bundle / "raw_screen.mov");

    child->send("limit 64");
    ASSERT_TRUE(child->waitFor("stream error "));
    child->send("stop");
    const auto stopped = child->waitForLine([](const std::string& line) {
        return line.rfind("stopped", 0) == 0 || line.rfind("stop failed ", 0) == 0;
    });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(
        stopped->rfind("stop failed Writing the recording failed (check free disk space): ", 0), 0u)
        << *stopped;
    ASSERT_TRUE(child->waitForExit());

    for (const auto& entry : fs::directory_iterator(bundle)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "project.json" || name == "events.json" || name == "events.journal" ||
                    name == "raw_screen.mov" || name == "sys_audio.caf" || name == "mic_audio.caf")
            << name;
        EXPECT_GT(entry.file_size(), 0u) << name;
    }
    EXPECT_EQ(store.loadProject(bundle).id, begun.id);
    const ProjectLibrarySnapshot stoppedLibrary = store.loadLibrarySnapshot();
    ASSERT_EQ(stoppedLibrary.corrupted.size(), 1u);
    EXPECT_TRUE(stoppedLibrary.corrupted[0].hasRecoverableVideo);

    // Once there is room again the next launch finishes it.
    expectFinishedFromDisk(store, RecordingRecovery::recover(store, bundle), begun);
}

// The journal reads back what was written, and a journal cut short or damaged by a power cut
// ends at its last whole line.
TEST(RecordingJournal, ReadsBackItsRecordsUpToTheFirstLineThatIsNotWhole) {
    TempDir package;
    const ScreenRect rect{100, 50, 1280, 720};
    const platform::MediaTime origin = platform::MediaTime::make(5'000'000'000, 1'000'000'000);
    const platform::MediaTime audioStart = platform::MediaTime::make(5'250, 1000);
    InputEventRecorder::StoppedRecording written;
    written.captureRect = rect;
    written.pointerRecords = {{5'100'000'000, {740, 410}}, {5'200'000'000, {741.5, 409.25}}};
    written.clickRecords = {{5'200'000'000,
                             {741.5, 409.25},
                             MouseButton::right,
                             ClickPhase::down,
                             2,
                             KeyModifierFlags{KeyModifierFlags::command}}};
    written.scrollRecords = {{5'300'000'000, {741.5, 409.25}, -1.5, 12, true}};
    written.keyRecords = {{5'400'000'000, 8, "c", KeyModifierFlags{KeyModifierFlags::control}},
                          {5'500'000'000, 0, "\xC3\xA9", KeyModifierFlags{}}};
    {
        RecordingJournal journal(package.path(), rect, [&] {
            return RecordingJournal::Marks{origin, audioStart, std::nullopt};
        });
        EXPECT_TRUE(ProjectStore::isRecordingInProgress(package.path()));
        EXPECT_FALSE(ProjectStore::isInterruptedRecording(package.path()));
        EXPECT_THROW(RecordingJournal(package.path(), rect, {}), fs::filesystem_error);
        for (const auto& record : written.pointerRecords) journal.append(record);
        for (const auto& record : written.clickRecords) journal.append(record);
        for (const auto& record : written.scrollRecords) journal.append(record);
        for (const auto& record : written.keyRecords) journal.append(record);
    }
    EXPECT_FALSE(ProjectStore::isRecordingInProgress(package.path()));
    EXPECT_TRUE(ProjectStore::isInterruptedRecording(package.path()));

    const fs::path file = package / "events.journal";
    std::string whole;
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        whole = bytes.str();
    }
    const std::string laterKey =
        R"({"characters":"v","keyCode":9,"modifiers":8,"t":6000000000,"type":"key"})";
    struct Case {
        const char* name;
        std::string tail;
        std::size_t keys;  // key records read back
    };
    const Case cases[] = {
        {"as written", "", 2},
        {"a last line cut off", laterKey.substr(0, 30), 2},
        {"a whole line more", laterKey + "\n", 3},
        {"a record of a kind not known yet",
         R"({"type":"gaze","t":1})"
         "\n" +
             laterKey + "\n",
         3},
        {"zeros left by a power cut", std::string(64, '\0') + "\n" + laterKey + "\n", 2},
        {"a record with a bad value",
         R"({"type":"key","t":-4})"
         "\n" +
             laterKey + "\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << whole << c.tail;
        const RecordingJournal::Contents read = RecordingJournal::read(package.path());
        EXPECT_EQ(read.recording.captureRect, rect);
        EXPECT_EQ(read.recording.pointerRecords, written.pointerRecords);
        EXPECT_EQ(read.recording.clickRecords, written.clickRecords);
        EXPECT_EQ(read.recording.scrollRecords, written.scrollRecords);
        ASSERT_EQ(read.recording.keyRecords.size(), c.keys);
        EXPECT_EQ(read.recording.keyRecords[1], written.keyRecords[1]);
        EXPECT_EQ(read.marks, (RecordingJournal::Marks{origin, audioStart, std::nullopt}));
    }

    std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"format":"other"})"
                                                               "\n";
    EXPECT_THROW(RecordingJournal::read(package.path()), JsonCodingError);
}

namespace {

// The screen movie's two codecs: H.264 from libx264, as the recorder makes it where no graphics
// hardware encodes, and HEVC from libx265, as earlier recordings hold it.
struct MovieCodec {
    const char* name;
    const char* encoder;
    std::vector<std::string> arguments;
};

const std::vector<MovieCodec>& movieCodecs() {
    static const std::vector<MovieCodec> codecs{
        {"h264",
         "libx264",
         {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-bf", "0", "-tag:v",
          "avc1"}},
        {"hevc",
         "libx265",
         {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none:bframes=0",
          "-tag:v", "hvc1"}},
    };
    return codecs;
}

// A package as a recording cut short leaves it: the project file of its start, a journal with
// clicks at 1, 5.5 and 6.5 s, system audio that began 0.25 s after the first frame, and a movie
// of six seconds made as the recorder makes its own (in `codec`, without B-frames, a fragment
// every 2 s), of which `keepMovie` tells how many bytes a crash left.
struct CutShortPackage {
    TempDir library;
    ProjectStore store{library.path()};
    fs::path bundle;
    ClipvaneProject begun;
    platform::MediaTime origin = platform::MediaTime::make(7'000'000'000, 1'000'000'000);

    explicit CutShortPackage(const std::function<std::size_t(const std::string&)>& keepMovie,
                             const MovieCodec& codec = movieCodecs().front()) {
        bundle = store.createProjectBundle("Cut short", std::chrono::system_clock::now());
        begun.id = QUuid::createUuid();
        begun.title = "Cut short";
        begun.recording.nominalFPS = 30;
        begun.recording.videoSize = {320, 240};
        begun.recording.videoEncoder = codec.encoder;
        store.saveProject(begun, bundle);
        {
            RecordingJournal journal(bundle, ScreenRect{0, 0, 320, 240}, [this] {
                return RecordingJournal::Marks{origin, origin + platform::MediaTime::make(1, 4),
                                               std::nullopt};
            });
            for (const std::uint64_t at :
                 {8'000'000'000ull, 12'500'000'000ull, 13'500'000'000ull}) {
                journal.append(InputEventRecorder::RawClickRecord{
                    at, {160, 120}, MouseButton::left, ClickPhase::down, 1, KeyModifierFlags{}});
            }
        }
        const fs::path whole = library / "whole.mov";
        std::vector<std::string> arguments{
            "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=6"};
        arguments.insert(arguments.end(), codec.arguments.begin(), codec.arguments.end());
        arguments.insert(arguments.end(),
                         {"-movflags", "+empty_moov+default_base_moof", "-frag_duration", "2000000",
                          "-f", "mov", whole.string()});
        EXPECT_EQ(runProgram("ffmpeg", arguments), 0);
        EXPECT_EQ(runProgram("ffmpeg",
                             {"-v", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000:duration=5", "-ac", "2", "-c:a",
                              "pcm_f32le", "-f", "caf", (bundle / "sys_audio.caf").string()}),
                  0);
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(bundle / "raw_screen.mov", std::ios::binary)
            << bytes.substr(0, keepMovie(bytes));
    }
};

}  // namespace

// The length is where the movie's whole fragments end, however its last one was cut; the input
// past that end is left out, and the audio starts where the journal says.
TEST(RecordingRecovery, FinishesAPackageFromItsWholeFragmentsJournalAndAudio) {
    struct Case {
        const char* name;
        std::function<std::size_t(const std::string&)> keepMovie;
        double seconds;      // the recording's length afterwards
        std::size_t clicks;  // of those at 1, 5.5 and 6.5 s
    };
    // The last fragment's header starts four bytes before its type.
    const auto lastHeader = [](const std::string& bytes) { return bytes.rfind("moof") - 4; };
    const Case cases[] = {
        {"the whole movie", [](const std::string& bytes) { return bytes.size(); }, 6.0, 2},
        {"cut inside its last fragment",
         [](const std::string& bytes) {
             const std::size_t lastData = bytes.rfind("mdat");
             return lastData + (bytes.size() - lastData) / 2;
         },
         4.0, 1},
        // FFmpeg refuses the whole movie as it was left.
        {"cut a hundred bytes into its last fragment's header",
         [&](const std::string& bytes) { return lastHeader(bytes) + 100; }, 4.0, 1},
        {"cut one byte short of its last fragment's data",
         [&](const std::string& bytes) { return bytes.rfind("mdat") - 5; }, 4.0, 1},
    };
    for (const MovieCodec& codec : movieCodecs())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(codec.name) + ": " + c.name);
            CutShortPackage package(c.keepMovie, codec);
            const SavedProjectSummary summary =
                RecordingRecovery::recover(package.store, package.bundle);

            const auto decoded =
                clipvane::testing::decodeWholeMovie(package.bundle / "raw_screen.mov");
            const RecordingMetadata& recording = summary.project.recording;
            EXPECT_NEAR(recording.durationSeconds, c.seconds, 1e-6);
            EXPECT_NEAR(recording.durationSeconds, decoded.lastFrameSeconds + 1.0 / 30, 1e-6);
            EXPECT_EQ(recording.videoFrameCount, decoded.frames);
            EXPECT_EQ(recording.videoFrameCount, std::lround(c.seconds * 30));
            EXPECT_EQ(recording.videoSize, (PixelSize{320, 240}));
            EXPECT_EQ(summary.project.id, package.begun.id);
            // The encoder the start named stays the recording's.
            EXPECT_EQ(recording.videoEncoder, codec.encoder);
            EXPECT_EQ(clipvane::testing::probe(package.bundle / "raw_screen.mov",
                                               {"-show_streams"})["streams"][0]["codec_name"],
                      codec.name);
            EXPECT_TRUE(recording.hasSystemAudio);
            EXPECT_DOUBLE_EQ(recording.systemAudioStartOffset, 0.25);
            EXPECT_FALSE(recording.hasMicAudio);
            EXPECT_FALSE(recording.micAudioFileName);

            const RecordedEventTrack track = package.store.loadEventTrack(package.bundle);
            EXPECT_DOUBLE_EQ(track.videoOriginHostSeconds, 7.0);
            ASSERT_EQ(track.clicks.size(), c.clicks);
            EXPECT_DOUBLE_EQ(track.clicks[0].timestamp, 1.0);
            EXPECT_LE(track.clicks.back().timestamp, recording.durationSeconds);
            EXPECT_EQ(package.store.loadLibrarySnapshot().projects,
                      std::vector<SavedProjectSummary>{summary});
        }
}

// A movie that holds no more than its header was never more than the start of a recording:
// nothing of it can ever open, so the package goes, and the reason says so. A movie of another
// kind that does not decode is not the recorder's to judge: that package stays as it was,
// damaged, and the reason says why.
TEST(RecordingRecovery, APackageWhoseMovieHoldsNoFragmentIsRemovedAndOneOfAnotherKindStays) {
    struct Case {
        const char* name;
        std::function<std::size_t(const std::string&)> keepMovie;
    };
    // The first fragment's header starts four bytes before its type.
    const auto firstHeader = [](const std::string& bytes) { return bytes.find("moof") - 4; };
    const Case cases[] = {
        {"nothing", [](const std::string&) { return std::size_t{0}; }},
        {"half its header", [&](const std::string& bytes) { return firstHeader(bytes) / 2; }},
        {"only its header", firstHeader},
        {"cut inside its first fragment's header",
         [&](const std::string& bytes) { return firstHeader(bytes) + 100; }},
    };
    for (const MovieCodec& codec : movieCodecs())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(codec.name) + ": " + c.name);
            CutShortPackage package(c.keepMovie, codec);
            try {
                RecordingRecovery::recover(package.store, package.bundle);
                ADD_FAILURE() << "a movie without a fragment cannot be finished";
            } catch (const RecordingRecoveryError& error) {
                EXPECT_EQ(error.code(), RecordingRecoveryError::Code::nothingRecorded);
                EXPECT_EQ(error.description(),
                          "An interrupted recording held no video and was removed.");
            }
            EXPECT_FALSE(fs::exists(package.bundle));
            EXPECT_EQ(package.store.loadLibrarySnapshot(), ProjectLibrarySnapshot{});
        }

    CutShortPackage foreign([](const std::string&) { return std::size_t{0}; });
    std::ofstream(foreign.bundle / "raw_screen.mov", std::ios::trunc) << "not a movie";
    const std::string projectBefore = [&] {
        std::ifstream in(foreign.bundle / "project.json", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    try {
        RecordingRecovery::recover(foreign.store, foreign.bundle);
        ADD_FAILURE() << "a movie without a frame cannot be finished";
    } catch (const RecordingRecoveryError& error) {
        EXPECT_EQ(error.code(), RecordingRecoveryError::Code::videoUnreadable);
        EXPECT_EQ(error.description().rfind("The recording’s video can’t be read: ", 0), 0u)
            << error.description();
    }
    std::ifstream in(foreign.bundle / "project.json", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), projectBefore);
    EXPECT_EQ(fs::file_size(foreign.bundle / "raw_screen.mov"), 11u);
    EXPECT_TRUE(fs::exists(foreign.bundle / "events.journal"));
    EXPECT_FALSE(fs::exists(foreign.bundle / "events.json"));
    EXPECT_TRUE(ProjectStore::isInterruptedRecording(foreign.bundle));
}
