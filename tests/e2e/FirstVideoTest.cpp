#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTest>

#include "support/MediaProbe.hpp"
#include "support/TempDir.hpp"

#include "ShellTestSupport.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using clipvane::testing::ForeignWindowFocused;
using clipvane::testing::TempDir;
using clipvane::testing::xdotool;

namespace fs = std::filesystem;

namespace {

// A spoken sentence, a long pause, another sentence, another long pause, a last sentence: what
// the virtual microphone hears while the road records.
fs::path makeSpeech(const fs::path& folder) {
    const std::vector<std::string> sentences = {"Hello, this is my first video.",
                                                "Now I copy the text with control C.",
                                                "That is all, thank you for watching."};
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const auto spoken = (folder / ("spoken" + std::to_string(i) + ".wav")).string();
        EXPECT_EQ(clipvane::testing::runProgram(
                      "espeak-ng", {"-v", "en", "-s", "150", "-w", spoken, sentences[i]}),
                  0);
        const auto even = (folder / ("even" + std::to_string(i) + ".wav")).string();
        EXPECT_EQ(clipvane::testing::runProgram("sox", {spoken, "-r", "48000", "-c", "2", even}),
                  0);
        parts.push_back(even);
    }
    const auto silence = (folder / "silence.wav").string();
    EXPECT_EQ(clipvane::testing::runProgram(
                  "sox", {"-n", "-r", "48000", "-c", "2", silence, "trim", "0", "1.6"}),
              0);
    const auto speech = folder / "speech.wav";
    EXPECT_EQ(clipvane::testing::runProgram(
                  "sox", {parts[0], silence, parts[1], silence, parts[2], speech.string()}),
              0);
    return speech;
}

// A null sink and a source remapped from its monitor, made the server's default source while the
// test runs: what is played into the sink is what a microphone would hear. (A monitor itself is
// not offered as a microphone, so the remapped source stands in for one.)
class VirtualMicrophone {
  public:
    VirtualMicrophone() {
        std::string output;
        clipvane::testing::runProgram(
            "pactl",
            {"load-module", "module-null-sink", "sink_name=e2e_voice", "rate=48000", "channels=2"},
            &output);
        module_ = trimmed(output);
        output.clear();
        clipvane::testing::runProgram("pactl",
                                      {"load-module", "module-remap-source",
                                       "master=e2e_voice.monitor", "source_name=e2e_microphone"},
                                      &output);
        remap_ = trimmed(output);
        clipvane::testing::runProgram("pactl", {"set-default-source", "e2e_microphone"});
    }
    ~VirtualMicrophone() {
        const char* previous = std::getenv("CLIPVANE_TEST_SOURCE");
        if (previous != nullptr) {
            clipvane::testing::runProgram("pactl", {"set-default-source", previous});
        }
        if (!remap_.empty()) clipvane::testing::runProgram("pactl", {"unload-module", remap_});
        if (!module_.empty()) clipvane::testing::runProgram("pactl", {"unload-module", module_});
    }
    VirtualMicrophone(const VirtualMicrophone&) = delete;
    VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;
    bool valid() const { return !module_.empty() && !remap_.empty(); }

  private:
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
    std::string module_;
    std::string remap_;
};

nlohmann::json readJson(const fs::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

// A new user's first video through the real program on the managed test display, driven only
// by keys and clicks, with a home folder of its own.
class FirstVideoTest : public ::testing::Test {
  protected:
    TempDir home;
    QProcess program;
    QString rectsFile;

    void launch() {
        rectsFile = QString::fromStdString((home / "controls.txt").string());
        QFile::remove(rectsFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home / ".cache").string()));
        env.insert("CLIPVANE_TEST_CONTROL_RECTS", rectsFile);
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationDirPath() + "/../../Clipvane/App/clipvane", {});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(waitForControl("studio.window", 60000)) << controls().toStdString();
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(60000)) program.kill();
        }
    }

    QString controls() {
        QFile file(rectsFile);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
    // The first visible control of that name, in global coordinates.
    std::optional<QRect> control(const QString& name) {
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(' ');
            if (fields.size() == 5 && fields[0] == name) {
                return QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                             fields[4].toInt());
            }
        }
        return std::nullopt;
    }
    // The named control that lies inside the named container (names repeat across windows).
    std::optional<QRect> controlIn(const QString& name, const QString& container) {
        const auto outer = control(container);
        if (!outer) return std::nullopt;
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(' ');
            if (fields.size() != 5 || fields[0] != name) continue;
            const QRect rect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                             fields[4].toInt());
            if (outer->contains(rect)) return rect;
        }
        return std::nullopt;
    }
    bool clickAt(const QPoint& at) {
        return xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) == 0 &&
               xdotool({"click", "1"}) == 0;
    }
    bool waitForControl(const QString& name, int ms = 20000) {
        return QTest::qWaitFor([&] { return control(name).has_value(); }, ms);
    }
    // Moves the pointer to the middle of the named control and clicks it, as a person would.
    bool click(const QString& name) {
        if (!waitForControl(name)) return false;
        const QRect rect = *control(name);
        const QPoint at = rect.center();
        return xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) == 0 &&
               xdotool({"click", "1"}) == 0;
    }
    void screenshot(const QString& step) { clipvane::testing::saveScreenshot("e2e-" + step); }

    fs::path library() { return home / "Videos" / "Clipvane Projects"; }
    std::vector<fs::path> packages() {
        std::vector<fs::path> found;
        if (!fs::exists(library())) return found;
        for (const auto& entry : fs::directory_iterator(library())) {
            if (entry.path().extension() == ".clipvane") found.push_back(entry.path());
        }
        return found;
    }
};

TEST_F(FirstVideoTest, RecordsEditsAndFindsItAgainAfterARelaunch) {
    VirtualMicrophone microphone;
    ASSERT_TRUE(microphone.valid());
    TempDir sounds;
    const fs::path speech = makeSpeech(sounds.path());
    ASSERT_TRUE(fs::exists(speech));

    // An empty library: the welcome screen.
    launch();
    ASSERT_TRUE(waitForControl("welcomeScreen")) << controls().toStdString();
    EXPECT_FALSE(control("projectRow").has_value());
    screenshot("1-welcome");

    // Record the display from another program while speaking, clicking and copying in it.
    ForeignWindowFocused foreign("Notes", 500, 300);
    QTest::qWait(500);
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    ASSERT_TRUE(waitForControl("hud.row.countdown")) << controls().toStdString();
    screenshot("1-countdown");
    ASSERT_TRUE(waitForControl("hud.row.recording", 30000)) << controls().toStdString();
    QProcess voice;
    voice.start("paplay", {"--device=e2e_voice", QString::fromStdString(speech.string())});
    ASSERT_TRUE(voice.waitForStarted(10000));
    QTest::qWait(800);
    foreign.window.focus();
    // Two clicks inside the other program's window, wherever the window manager placed it.
    const std::string foreignId = std::to_string(foreign.window.id());
    for (const auto& [x, y] : {std::pair{120, 90}, std::pair{280, 200}}) {
        ASSERT_EQ(
            xdotool({"mousemove", "--window", foreignId, std::to_string(x), std::to_string(y)}), 0);
        QTest::qWait(400);
        ASSERT_EQ(xdotool({"click", "1"}), 0);
        QTest::qWait(800);
    }
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+c"}), 0);
    screenshot("1-recording");
    // Until the voice has said everything (the file lasts about eight seconds).
    ASSERT_TRUE(voice.waitForFinished(60000));
    QTest::qWait(500);
    foreign.window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);

    // Saved whole and opened in the Studio.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = packages();
            return found.size() == 1 && fs::exists(found.front() / "project.json") &&
                   control("hud.row.idle").has_value() && control("previewStage").has_value();
        },
        60000))
        << controls().toStdString();
    const fs::path package = packages().front();
    screenshot("1-opened");
    const auto movie = clipvane::testing::probe(
        package / "raw_screen.mov",
        {"-show_entries", "format=duration:stream=codec_type", "-select_streams", "v"});
    ASSERT_FALSE(movie["streams"].empty());
    EXPECT_EQ(movie["streams"][0]["codec_type"], "video");
    EXPECT_GT(std::stod(movie["format"]["duration"].get<std::string>()), 5.0);
    ASSERT_TRUE(fs::exists(package / "mic_audio.caf"));
    const auto voiceTrack =
        clipvane::testing::probe(package / "mic_audio.caf", {"-show_entries", "format=duration"});
    EXPECT_GT(std::stod(voiceTrack["format"]["duration"].get<std::string>()), 5.0);
    const auto events = readJson(package / "events.json");
    ASSERT_FALSE(events.is_discarded());
    const std::string eventsText = events.dump();
    EXPECT_NE(eventsText.find("isShortcut"), std::string::npos) << eventsText.substr(0, 2000);

    // The Studio: another theme and the 3:4 canvas.
    const auto before = readJson(package / "project.json");
    ASSERT_FALSE(before.is_discarded());
    ASSERT_TRUE(click("tab_appearance")) << controls().toStdString();
    ASSERT_TRUE(click("themeTile_sunset-reel")) << controls().toStdString();
    ASSERT_TRUE(click("canvasTile_xiaohongshu3x4")) << controls().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = readJson(package / "project.json");
            return !now.is_discarded() && now["theme"]["id"] == "sunset-reel" &&
                   now["canvas"] != before["canvas"];
        },
        30000))
        << readJson(package / "project.json").dump().substr(0, 2000);
    screenshot("2-themed");

    // The voice: cut the pauses, then write the captions on this computer.
    ASSERT_TRUE(click("tab_voice")) << controls().toStdString();
    ASSERT_TRUE(click("findPauses")) << controls().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = readJson(package / "project.json");
            return !now.is_discarded() && now["trimSegments"] != before["trimSegments"];
        },
        60000))
        << readJson(package / "project.json").dump().substr(0, 2000);
    screenshot("2-pauses-cut");
    ASSERT_TRUE(click("writeCaptions")) << controls().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = readJson(package / "project.json");
            return !now.is_discarded() && now["captions"].is_array() && !now["captions"].empty();
        },
        120000))
        << readJson(package / "project.json").dump().substr(0, 2000);
    screenshot("2-captions");
    const auto edited = readJson(package / "project.json");

    // Ctrl+E: the sheet; export to a file named in the save dialog; the result card.
    ASSERT_TRUE(click("previewStage"));
    ASSERT_EQ(xdotool({"key", "ctrl+e"}), 0);
    ASSERT_TRUE(waitForControl("exportSheet")) << controls().toStdString();
    QTest::qWait(500);
    screenshot("2-sheet");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controlIn("exportButton", "exportSheet").has_value(); }, 20000));
    ASSERT_TRUE(clickAt(controlIn("exportButton", "exportSheet")->center()));
    ASSERT_TRUE(waitForControl("fileNameEdit")) << controls().toStdString();
    const fs::path exported = home / "First video.mp4";
    ASSERT_TRUE(click("fileNameEdit"));
    ASSERT_EQ(xdotool({"key", "ctrl+a"}), 0);
    ASSERT_EQ(xdotool({"type", "--delay", "20", exported.string()}), 0);
    screenshot("2-save-dialog");
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controlIn("result", "exportSheet").has_value(); }, 240000))
        << controls().toStdString();
    screenshot("2-exported");
    ASSERT_TRUE(fs::exists(exported));
    const auto video = clipvane::testing::probe(
        exported,
        {"-show_entries", "stream=codec_type,codec_name,width,height,sample_rate,channels"});
    bool sawVideo = false;
    bool sawAudio = false;
    for (const auto& stream : video["streams"]) {
        if (stream["codec_type"] == "video") {
            sawVideo = true;
            EXPECT_EQ(stream["codec_name"], "h264");
            EXPECT_EQ(stream["width"], 1080);
            EXPECT_EQ(stream["height"], 1440);
        } else if (stream["codec_type"] == "audio") {
            sawAudio = true;
            EXPECT_EQ(stream["codec_name"], "aac");
            EXPECT_EQ(stream["sample_rate"], "48000");
            EXPECT_EQ(stream["channels"], 2);
        }
    }
    EXPECT_TRUE(sawVideo) << video.dump();
    EXPECT_TRUE(sawAudio) << video.dump();
    ASSERT_TRUE(clickAt(controlIn("doneButton", "exportSheet")->center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control("exportSheet").has_value(); }, 20000));

    // Quit with Ctrl+Q; a relaunch lists the project with its edits.
    ASSERT_TRUE(waitForControl("studio.window"));
    const QRect window = *control("studio.window");
    ASSERT_EQ(xdotool({"mousemove", std::to_string(window.center().x()),
                       std::to_string(window.top() + 10)}),
              0);
    ASSERT_EQ(xdotool({"click", "1"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+q"}), 0);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    launch();
    ASSERT_TRUE(waitForControl("projectRow")) << controls().toStdString();
    screenshot("3-relaunched");
    const auto after = readJson(package / "project.json");
    ASSERT_FALSE(after.is_discarded());
    EXPECT_EQ(after["theme"], edited["theme"]);
    EXPECT_EQ(after["canvas"], edited["canvas"]);
    EXPECT_EQ(after["captions"], edited["captions"]);
}

}  // namespace
