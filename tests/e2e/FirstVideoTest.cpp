#include "ExportedMovie.hpp"
#include "RunningProgram.hpp"
#include "ShellTestSupport.hpp"
#include "support/MediaProbe.hpp"
#include "support/TempDir.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using clipvane::testing::ForeignWindowFocused;
using clipvane::testing::RunningProgram;
using clipvane::testing::TempDir;
using clipvane::testing::xdotool;

namespace fs = std::filesystem;

namespace {

// What the voice says: three sentences of common words, about what the road does.
const std::vector<std::string> spokenSentences = {
    "This is my first video. It is about the new program.",
    "Now I click on the window and copy the text.",
    "That is all for today. Thank you for watching."};

// A spoken sentence, a long pause, another sentence, another long pause, a last sentence: what
// the virtual microphone hears while the road records. espeak-ng's Klatt voice at a moderate
// rate is the synthetic voice the installed US English model follows best; quieter than full
// scale so that nothing clips on the way to 48 kHz stereo.
fs::path makeSpeech(const fs::path& folder) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < spokenSentences.size(); ++i) {
        const auto spoken = (folder / ("spoken" + std::to_string(i) + ".wav")).string();
        EXPECT_EQ(
            clipvane::testing::runProgram("espeak-ng", {"-v", "en-us+klatt2", "-s", "160", "-a",
                                                        "60", "-w", spoken, spokenSentences[i]}),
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

// The distinct words of a text, lower case, without punctuation.
std::set<std::string> distinctWords(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

// Paints a window of another program in one bright colour, so its picture can be found again
// in the exported movie however it is scaled.
void paintWindow(unsigned long windowID, unsigned long rgb) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowBackground(display, windowID, rgb);
    XClearWindow(display, windowID);
    XSync(display, False);
    XCloseDisplay(display);
}
// The other program's colour, and how it comes out of the video encoder.
constexpr unsigned long foreignColour = 0x00c850;
bool isForeignColour(QColor c) {
    return c.green() > 150 && c.red() < 90 && c.blue() < 150 && c.green() - c.red() > 100;
}
// A caption's spoken word is drawn in a warm yellow; nothing else in the frame is that colour.
bool isActiveCaptionWord(QColor c) {
    return c.red() > 200 && c.green() > 170 && c.green() < 245 && c.blue() < 130;
}

// The pause finder leaves this much quiet next to speech on either side of a cut, and never
// cuts within this radius of a click or a shortcut.
constexpr double breathPadding = 0.12;
constexpr double protectionRadius = 0.28;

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
class FirstVideoTest : public ::testing::Test, protected RunningProgram {
  protected:
    void startProgram() { ASSERT_TRUE(launch(60000)) << controls().toStdString(); }
    void TearDown() override { stop(); }

    // What a painted control says (its accessible name), if it is shown.
    std::optional<QString> controlText(const QString& name) {
        const QString prefix = "text:" + name + " ";
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        return std::nullopt;
    }
    // Presses at one point, moves there in small steps, releases: a drag by hand.
    bool drag(const QPoint& from, const QPoint& to) {
        const auto move = [](const QPoint& at) {
            return xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) == 0;
        };
        if (!move(from)) return false;
        QTest::qWait(150);
        if (xdotool({"mousedown", "1"}) != 0) return false;
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            QTest::qWait(40);
            if (!move(from + (to - from) * i / steps)) return false;
        }
        QTest::qWait(150);
        return xdotool({"mouseup", "1"}) == 0;
    }
    // The playhead's left edge once it has stood still for a second, or nothing while it moves.
    std::optional<int> restingPlayhead() {
        const auto first = control("timelinePlayhead");
        if (!first) return std::nullopt;
        QTest::qWait(1000);
        const auto second = control("timelinePlayhead");
        if (!second || second->x() != first->x()) return std::nullopt;
        return second->x();
    }
    void screenshot(const QString& step) { clipvane::testing::saveScreenshot("e2e-" + step); }
    // The screenshot once the named control shows on the screen: a window that is mapped has
    // not always painted yet, least of all on a busy machine.
    void screenshotOnceShown(const QString& step, const QString& name) {
        // A window that never paints is still worth a picture: the test's checks say what broke.
        (void)QTest::qWaitFor(
            [&] {
                const auto rect = control(name);
                if (!rect) return false;
                const QImage shown =
                    QGuiApplication::primaryScreen()
                        ->grabWindow(0, rect->x(), rect->y(), rect->width(), rect->height())
                        .toImage();
                const int lit = clipvane::testing::countPixels(
                    shown, shown.rect(), [](QColor c) { return c.lightness() > 40; });
                return lit * 50 > shown.width() * shown.height();
            },
            30000);
        screenshot(step);
    }
    // A file of the package kept beside the screenshots, to look at after the run.
    void keep(const fs::path& file, const std::string& as) {
        std::error_code ignored;
        fs::copy_file(file,
                      fs::path(clipvane::testing::artifactsDir().toStdString()) / ("e2e-" + as),
                      fs::copy_options::overwrite_existing, ignored);
    }
    fs::path artefact(const std::string& name) {
        return fs::path(clipvane::testing::artifactsDir().toStdString()) / ("e2e-" + name);
    }

    // Looks inside the exported movie: its frame rate and length, a caption where the project
    // has one, a zoom where it has one, and no pause the pause finder should have cut.
    void checkMovie(const fs::path& movie, const fs::path& recordedMovie,
                    const nlohmann::json& project, const nlohmann::json& events) {
        using namespace clipvane::testing;
        const auto video = probe(
            movie, {"-select_streams", "v", "-show_entries", "stream=avg_frame_rate,duration"});
        ASSERT_FALSE(video["streams"].empty()) << video.dump();
        const auto& stream = video["streams"][0];
        const int fps = std::clamp<int>(project["exportSettings"]["targetFPS"].get<int>(), 24, 60);
        const std::string rate = stream["avg_frame_rate"].get<std::string>();
        const double measuredRate =
            std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
        EXPECT_NEAR(measuredRate, fps, 0.01) << rate;

        // Kept time: the recording less its cuts. The export runs over the recorded movie's own
        // length, which ends with its last frame and so may fall short of the stored duration
        // (taken when the stop was asked for) by a frame or two.
        const auto source =
            probe(recordedMovie, {"-select_streams", "v", "-show_entries", "stream=duration"});
        ASSERT_FALSE(source["streams"].empty()) << source.dump();
        const double recorded =
            std::max(std::stod(source["streams"][0]["duration"].get<std::string>()), 0.05);
        const std::vector<Cut> cuts = activeCuts(project);
        // A piece left between two cuts, or after the last one, shorter than 0.04 s is no
        // picture worth showing and goes with its cuts.
        double kept = 0;
        double keptFrom = 0;
        for (const Cut& cut : cuts) {
            const double piece = std::min(cut.start, recorded) - keptFrom;
            if (piece >= 0.04) kept += piece;
            keptFrom = std::max(keptFrom, std::min(cut.end, recorded));
        }
        if (recorded - keptFrom >= 0.04) kept += recorded - keptFrom;
        EXPECT_LT(kept, recorded - 1.0) << "the two long pauses are cut";
        const double frame = 1.0 / fps;
        EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), kept, frame + 0.002)
            << video.dump();
        // The file as a whole may run on by the last packet of the sound (1024 samples).
        const auto format = probe(movie, {"-show_entries", "format=duration"});
        EXPECT_NEAR(std::stod(format["format"]["duration"].get<std::string>()), kept,
                    frame + 1024.0 / 48000 + 0.002)
            << format.dump();
        std::cout << "[ road ] recorded " << recorded << " s, kept " << kept << " s, movie "
                  << format["format"]["duration"].get<std::string>() << " s at " << rate
                  << ", microphone from " << project["recording"]["micAudioStartOffset"] << " s"
                  << std::endl;

        const int width = 1080;
        const int height = 1440;
        // A caption's word while it is spoken: yellow in the caption band (centred 16 % of the
        // height above the bottom), and nowhere else in the frame.
        const nlohmann::json* longest = nullptr;
        for (const auto& caption : project["captions"]) {
            for (const auto& word : caption["words"]) {
                const double middle =
                    (word["startTime"].get<double>() + word["endTime"].get<double>()) / 2;
                const bool isCut = std::any_of(cuts.begin(), cuts.end(), [&](const Cut& cut) {
                    return middle > cut.start - 0.05 && middle < cut.end + 0.05;
                });
                if (isCut) continue;
                const auto length = [](const nlohmann::json& w) {
                    return w["endTime"].get<double>() - w["startTime"].get<double>();
                };
                if (longest == nullptr || length(word) > length(*longest)) longest = &word;
            }
        }
        ASSERT_NE(longest, nullptr) << project["captions"].dump();
        const double spokenAt = outputTime(
            cuts,
            ((*longest)["startTime"].get<double>() + (*longest)["endTime"].get<double>()) / 2);
        const QImage captioned = frameAt(movie, spokenAt, artefact("4-caption-frame.png"));
        ASSERT_FALSE(captioned.isNull());
        const int bandMiddle = static_cast<int>(height * 0.84);
        const QRect band(0, bandMiddle - 150, width, 300);
        const int inBand = countPixels(captioned, band, isActiveCaptionWord);
        const int everywhere = countPixels(captioned, captioned.rect(), isActiveCaptionWord);
        EXPECT_GE(inBand, 150) << "word " << longest->dump() << " at " << spokenAt;
        EXPECT_LE(everywhere - inBand, 30) << "word " << longest->dump() << " at " << spokenAt;

        // The same window inside a zoom and in the full view: its colour covers clearly more
        // of the frame when zoomed in.
        const auto inside = [&](const nlohmann::json& segment) -> std::optional<double> {
            const double from = segment["startTime"].get<double>();
            const double to = segment["endTime"].get<double>();
            for (const double f : {0.6, 0.5, 0.7, 0.4, 0.8}) {
                const double t = from + f * (to - from);
                const bool isCut = std::any_of(cuts.begin(), cuts.end(), [&](const Cut& cut) {
                    return t > cut.start - 0.1 && t < cut.end + 0.1;
                });
                if (!isCut) return t;
            }
            return std::nullopt;
        };
        const auto longestOf = [&](const char* mode) -> std::optional<double> {
            std::optional<double> best;
            double bestLength = 0;
            for (const auto& segment : project["cameraSegments"]) {
                const double length =
                    segment["endTime"].get<double>() - segment["startTime"].get<double>();
                if (segment["mode"] != mode || length <= bestLength) continue;
                if (const auto t = inside(segment)) {
                    best = t;
                    bestLength = length;
                }
            }
            return best;
        };
        const auto zoomed = longestOf("followFocus");
        const auto full = longestOf("overview");
        ASSERT_TRUE(zoomed && full) << project["cameraSegments"].dump();
        const QImage zoomFrame =
            frameAt(movie, outputTime(cuts, *zoomed), artefact("4-zoom-frame.png"));
        const QImage fullFrame =
            frameAt(movie, outputTime(cuts, *full), artefact("4-full-frame.png"));
        ASSERT_FALSE(zoomFrame.isNull() || fullFrame.isNull());
        const int zoomArea = countPixels(zoomFrame, zoomFrame.rect(), isForeignColour);
        const int fullArea = countPixels(fullFrame, fullFrame.rect(), isForeignColour);
        EXPECT_GT(fullArea, 2000) << "the window shows in the full view";
        EXPECT_GT(zoomArea, fullArea * 3 / 2) << "zoom at " << *zoomed << ", full at " << *full;
        std::cout << "[ road ] window area " << fullArea << " px in the full view at " << *full
                  << " s, " << zoomArea << " px zoomed at " << *zoomed << " s; caption yellow "
                  << inBand << " px in the band, " << everywhere - inBand << " elsewhere"
                  << std::endl;

        // No pause is left that the finder would have cut: a quiet stretch longer than the
        // shortest cut plus the breathing room beside speech must hold a click or a shortcut,
        // whose surroundings are never cut.
        const double floorDB = project["exportSettings"]["silenceThresholdDB"].get<double>();
        const double longestKept =
            project["exportSettings"]["minimumSilenceDuration"].get<double>() + 2 * breathPadding +
            0.05;
        std::vector<double> interactions;
        for (const auto& click : events["clicks"]) {
            if (click["phase"] == "down") {
                interactions.push_back(outputTime(cuts, click["timestamp"].get<double>()));
            }
        }
        for (const auto& key : events["keystrokes"]) {
            if (key["isShortcut"] == true) {
                interactions.push_back(outputTime(cuts, key["timestamp"].get<double>()));
            }
        }
        // Before the microphone's first sound there is no voice to cut. The virtual microphone
        // (a remapped monitor of a null sink) first delivers about when the voice starts, over
        // a second into the video; a source that always delivers starts with the video.
        const double voiceFrom =
            outputTime(cuts, project["recording"]["micAudioStartOffset"].get<double>());
        const double length = std::stod(format["format"]["duration"].get<std::string>());
        for (QuietStretch quiet : quietStretches(movie, floorDB, longestKept)) {
            const double end = quiet.end < 0 ? length : quiet.end;
            quiet.start = std::max(quiet.start, voiceFrom);
            if (end - quiet.start < longestKept) continue;
            std::cout << "[ road ] quiet from " << quiet.start << " to " << end << " s in the movie"
                      << std::endl;
            const bool protectedStretch =
                std::any_of(interactions.begin(), interactions.end(), [&](double t) {
                    return t + protectionRadius + 0.05 >= quiet.start &&
                           t - protectionRadius - 0.05 <= end;
                });
            EXPECT_TRUE(protectedStretch)
                << "quiet from " << quiet.start << " to " << end << " s in the movie";
        }
    }
};

TEST_F(FirstVideoTest, RecordsEditsAndFindsItAgainAfterARelaunch) {
    VirtualMicrophone microphone;
    ASSERT_TRUE(microphone.valid());
    TempDir sounds;
    const fs::path speech = makeSpeech(sounds.path());
    ASSERT_TRUE(fs::exists(speech));

    // An empty library: the welcome screen.
    startProgram();
    ASSERT_TRUE(waitForControl("welcomeScreen")) << controls().toStdString();
    EXPECT_FALSE(control("projectRow").has_value());
    screenshotOnceShown("1-welcome", "welcomeScreen");

    // Record the display from another program while speaking, clicking and copying in it.
    ForeignWindowFocused foreign("Notes", 500, 300);
    paintWindow(foreign.window.id(), foreignColour);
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
    // The bar counts the two clicks and the shortcut while it records.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return controlText("hud.keyCount") == QString("1") &&
                   controlText("hud.clickCount") == QString("2");
        },
        20000))
        << controls().toStdString();
    screenshot("1-recording");
    // Until the voice has said everything (the file lasts about thirteen seconds).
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
    screenshotOnceShown("1-opened", "previewStage");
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
    // The two clicks and the copy shortcut, as the bar counted them.
    const auto presses = std::count_if(events["clicks"].begin(), events["clicks"].end(),
                                       [](const auto& click) { return click["phase"] == "down"; });
    EXPECT_EQ(presses, 2) << events["clicks"].dump();
    EXPECT_TRUE(std::any_of(events["keystrokes"].begin(), events["keystrokes"].end(),
                            [](const auto& key) {
                                return key["isShortcut"] == true && key["displayLabel"] == "Ctrl+C";
                            }))
        << events["keystrokes"].dump();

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

    // The captions hold most of what was said. The recogniser hears the synthetic voice well but
    // not perfectly (17 to 20 of these 25 distinct words over several runs, busy machine
    // included), so a fair share is what is asserted: half of the distinct spoken words.
    {
        const auto captioned = readJson(package / "project.json");
        std::string heard;
        for (const auto& caption : captioned["captions"]) {
            heard += caption["text"].get<std::string>() + " ";
        }
        std::string said;
        for (const auto& sentence : spokenSentences) said += sentence + " ";
        const auto spoken = distinctWords(said);
        const auto recognised = distinctWords(heard);
        std::size_t found = 0;
        for (const auto& word : spoken) found += recognised.count(word);
        EXPECT_GE(found * 2, spoken.size()) << "heard: " << heard;
        std::cout << "[ road ] captions hold " << found << " of " << spoken.size()
                  << " spoken words: " << heard << std::endl;
    }

    // The timeline: stretch (or, where the next zoom leaves no room, shorten) the longest zoom
    // bar by its right edge, as a person would with the mouse.
    const auto planned = readJson(package / "project.json");
    std::vector<nlohmann::json> focus;
    for (const auto& segment : planned["cameraSegments"]) {
        if (segment["mode"] == "followFocus") focus.push_back(segment);
    }
    ASSERT_FALSE(focus.empty()) << planned["cameraSegments"].dump();
    const auto lengthOf = [](const nlohmann::json& segment) {
        return segment["endTime"].get<double>() - segment["startTime"].get<double>();
    };
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < focus.size(); ++i) {
        if (lengthOf(focus[i]) > lengthOf(focus[chosen])) chosen = i;
    }
    const QString barName = QString("zoomBar.%1").arg(chosen);
    ASSERT_TRUE(waitForControl(barName)) << controls().toStdString();
    const QRect bar = *control(barName);
    const auto stretched = focus[chosen];
    const double roomAfter =
        (chosen + 1 < focus.size() ? focus[chosen + 1]["startTime"].get<double>()
                                   : planned["recording"]["durationSeconds"].get<double>()) -
        stretched["endTime"].get<double>();
    const bool longer = roomAfter > 1.5;
    const QPoint edge(bar.right() - 3, bar.center().y());
    ASSERT_TRUE(drag(edge, edge + QPoint(longer ? 40 : -std::min(25, bar.width() / 4), 0)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = readJson(package / "project.json");
            if (now.is_discarded()) return false;
            for (const auto& segment : now["cameraSegments"]) {
                if (segment["id"] != stretched["id"]) continue;
                const double end = segment["endTime"].get<double>();
                const double was = stretched["endTime"].get<double>();
                return segment["isUserEdited"] == true &&
                       segment["startTime"] == stretched["startTime"] &&
                       (longer ? end > was + 0.1 : end < was - 0.05);
            }
            return false;
        },
        30000))
        << "stretched " << stretched.dump() << " now "
        << readJson(package / "project.json")["cameraSegments"].dump();
    screenshot("2-zoom-dragged");

    // Play for two seconds from the start and pause: the playhead goes forward, then stays.
    ASSERT_TRUE(click("backToStartButton"));
    ASSERT_TRUE(waitForControl("timelineTrack"));
    const QRect track = *control("timelineTrack");
    std::optional<int> start;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            start = restingPlayhead();
            return start && *start < track.x() + 10;
        },
        20000))
        << controls().toStdString();
    ASSERT_EQ(xdotool({"key", "space"}), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = control("timelinePlayhead");
            return now && now->x() > *start;
        },
        30000))
        << controls().toStdString();
    QTest::qWait(2000);
    ASSERT_TRUE(click("playPauseButton"));
    std::optional<int> paused;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            paused = restingPlayhead();
            return paused.has_value();
        },
        20000))
        << controls().toStdString();
    EXPECT_GT(*paused, *start);
    screenshot("2-played");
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
    keep(package / "project.json", "project.json");
    keep(package / "events.json", "events.json");
    checkMovie(exported, package / "raw_screen.mov", edited, readJson(package / "events.json"));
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

    startProgram();
    ASSERT_TRUE(waitForControl("projectRow")) << controls().toStdString();
    screenshotOnceShown("3-relaunched", "projectRow");
    const auto after = readJson(package / "project.json");
    ASSERT_FALSE(after.is_discarded());
    EXPECT_EQ(after["theme"], edited["theme"]);
    EXPECT_EQ(after["canvas"], edited["canvas"]);
    EXPECT_EQ(after["captions"], edited["captions"]);
}

}  // namespace
