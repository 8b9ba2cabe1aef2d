// A recording of a 3840 × 2160 display on a computer whose encoder cannot keep that size at 60
// frames a second: the real program, on an X server of that size, with the encoder's pace as an
// earlier measurement on this computer left it in the user's cache folder.

#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "RunningProgram.hpp"
#include "support/Artifacts.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/MediaProbe.hpp"
#include "support/TempDir.hpp"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

using clipvane::testing::RunningProgram;

namespace fs = std::filesystem;

namespace {

constexpr int displayWidth = 3840;
constexpr int displayHeight = 2160;

// An X server of the test's own at 4K, with a window manager, for as long as it lives.
class LargeDisplay {
  public:
    LargeDisplay() {
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                               QString("%1x%2x24").arg(displayWidth).arg(displayHeight),
                               "-nolisten", "tcp", "-ac", "-noreset", "+extension", "RANDR"});
        if (!server_.waitForStarted()) return;
        const QDeadlineTimer deadline(20000);
        while (!server_.canReadLine() && !deadline.hasExpired()) server_.waitForReadyRead(100);
        if (!server_.canReadLine()) return;
        name = ":" + server_.readLine().trimmed().toStdString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(name));
        windowManager_.setProcessEnvironment(environment);
        windowManager_.start("openbox", {});
        windowManager_.waitForStarted();
        QTest::qWait(500);
    }
    ~LargeDisplay() {
        for (QProcess* process : {&windowManager_, &server_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
            process->waitForFinished();
        }
    }
    std::string name;

  private:
    QProcess server_;
    QProcess windowManager_;
};

// A window of another program in one bright colour, exactly where it is put (no window
// manager moves it), so that a click on it can be found in the movie.
class Marker {
  public:
    Marker(int x, int y, int width, int height, unsigned long rgb) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~Marker() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// The whole screen of `display` as a PNG among the artifacts, to look at.
void screenshotOf(const std::string& display, const std::string& name) {
    const std::string path =
        clipvane::testing::artifactPath(QString::fromStdString(name)).toStdString();
    clipvane::testing::runProgram(
        "ffmpeg", {"-v", "error", "-y", "-f", "x11grab", "-video_size",
                   std::to_string(displayWidth) + "x" + std::to_string(displayHeight), "-i",
                   display + "+0,0", "-frames:v", "1", path});
}

nlohmann::json readJson(const fs::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

bool isMarkerColour(const std::uint8_t* bgra) {
    return bgra[1] > 150 && bgra[2] < 90 && bgra[0] < 120;
}

}  // namespace

class LargeDisplayTest : public ::testing::Test, protected RunningProgram {
  protected:
    // The program ends before its X server does.
    void TearDown() override {
        stop();
        display_.reset();
    }
    std::unique_ptr<LargeDisplay> display_;

    std::optional<QString> controlText(const QString& name) {
        const QString prefix = "text:" + name + " ";
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        return std::nullopt;
    }
};

TEST_F(LargeDisplayTest, A4KDisplayTheEncoderCannotKeepIsRecordedAt1440AndSaysSo) {
    display_ = std::make_unique<LargeDisplay>();
    const LargeDisplay& display = *display_;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    clipvane::testing::EnvironmentOverride useIt("DISPLAY", display.name);

    // An earlier measurement on this computer, at its core count: 40 frames a second at 4K,
    // which keeps 2560 × 1440 at 60 (90 there) but not 3840 × 2160.
    const fs::path paces = home / ".cache" / "clipvane" / "encoder-pace.json";
    fs::create_directories(paces.parent_path());
    nlohmann::json entry;
    entry["width"] = displayWidth;
    entry["height"] = displayHeight;
    entry["cores"] = clipvane::platform::usableCoreCount();
    entry["encoder"] = "libx264";
    entry["measuredWidth"] = displayWidth;
    entry["measuredHeight"] = displayHeight;
    entry["framesPerSecond"] = 40.0;
    nlohmann::json kept;
    kept["paces"] = nlohmann::json::array({entry});
    std::ofstream(paces) << kept.dump(2);

    ASSERT_TRUE(launch(60000)) << controls().toStdString();
    // A green block of another program's, right of and below the middle.
    const int markerX = 2400, markerY = 1200, markerWidth = 600, markerHeight = 400;
    Marker marker(markerX, markerY, markerWidth, markerHeight, 0x00c850);
    QTest::qWait(300);

    // The sizes with no-break spaces around their ×, so that neither is split over two lines.
    const std::string expected =
        "Recorded at 2560\u00a0×\u00a01440: this computer cannot encode 3840\u00a0×\u00a02160 at "
        "60 "
        "frames a second fast enough.";
    ASSERT_TRUE(sendInput({"key", "ctrl+shift+2"}));
    ASSERT_TRUE(waitForControl("hud.row.countdown")) << controls().toStdString();
    // The bar says so under its source line while it counts down, as soon as the start's
    // checks have answered (on a machine that keeps them past the countdown, the bar goes on
    // to the start without it).
    bool counting = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            counting = control("hud.row.countdown").has_value();
            return !counting ||
                   controlText("hud.countdownSizeNotice") == QString::fromStdString(expected);
        },
        10000))
        << controls().toStdString();
    if (counting) {
        screenshotOf(display.name, "e2e-4k-1-countdown");
    } else {
        std::cout << "[ 4k ] the checks answered after the countdown" << std::endl;
    }
    ASSERT_TRUE(waitForControl("hud.row.recording", 30000)) << controls().toStdString();

    // A click in the middle of the green block.
    const int clickX = markerX + markerWidth / 2, clickY = markerY + markerHeight / 2;
    QTest::qWait(500);
    ASSERT_TRUE(clickAt({clickX, clickY}));
    QTest::qWait(1500);
    ASSERT_TRUE(sendInput({"key", "ctrl+shift+2"}));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = packages();
            return found.size() == 1 && fs::exists(found.front() / "events.json") &&
                   control("previewStage").has_value();
        },
        60000))
        << controls().toStdString();
    const fs::path package = packages().front();

    // The movie is 2560 × 1440; the project says what it was scaled down from.
    const auto movie =
        clipvane::testing::probe(package / "raw_screen.mov",
                                 {"-select_streams", "v", "-show_entries", "stream=width,height"});
    ASSERT_FALSE(movie["streams"].empty()) << movie.dump();
    EXPECT_EQ(movie["streams"][0]["width"], 2560);
    EXPECT_EQ(movie["streams"][0]["height"], 1440);
    const nlohmann::json project = readJson(package / "project.json");
    EXPECT_EQ(project["recording"]["videoSize"],
              (nlohmann::json{{"width", 2560}, {"height", 1440}}));
    EXPECT_EQ(project["recording"]["fullVideoSize"],
              (nlohmann::json{{"width", 3840}, {"height", 2160}}));
    EXPECT_EQ(project["recording"]["captureSource"]["captureRectPoints"],
              (nlohmann::json{{"x", 0.0}, {"y", 0.0}, {"width", 3840.0}, {"height", 2160.0}}));

    // The click is stored against the capture's own bounds, and its place in the movie is the
    // green block's.
    const nlohmann::json events = readJson(package / "events.json");
    std::optional<nlohmann::json> click;
    for (const auto& candidate : events["clicks"]) {
        if (candidate["phase"] == "down") click = candidate;
    }
    ASSERT_TRUE(click) << events.dump();
    const double nx = (*click)["position"]["x"].get<double>();
    const double ny = (*click)["position"]["y"].get<double>();
    EXPECT_NEAR(nx, double(clickX) / displayWidth, 2.0 / displayWidth);
    EXPECT_NEAR(ny, double(clickY) / displayHeight, 2.0 / displayHeight);
    {
        clipvane::platform::VideoFileReader reader(package / "raw_screen.mov");
        std::optional<clipvane::platform::VideoFrame> frame;
        while (auto next = reader.nextFrame()) {
            frame = std::move(next);
            if (frame->presentationTime.seconds() >= (*click)["timestamp"].get<double>()) break;
        }
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->width(), 2560);
        const auto at = [&](double x, double y) {
            const int px = std::clamp(int(std::lround(x * frame->width())), 0, frame->width() - 1);
            const int py =
                std::clamp(int(std::lround(y * frame->height())), 0, frame->height() - 1);
            return frame->row(py) + px * 4;
        };
        EXPECT_TRUE(isMarkerColour(at(nx, ny)));
        // The block's corners, just inside and just outside, land where they should.
        const double left = double(markerX) / displayWidth, top = double(markerY) / displayHeight;
        const double right = double(markerX + markerWidth) / displayWidth;
        const double bottom = double(markerY + markerHeight) / displayHeight;
        EXPECT_TRUE(isMarkerColour(at(left + 0.003, top + 0.005)));
        EXPECT_FALSE(isMarkerColour(at(left - 0.003, top + 0.005)));
        EXPECT_FALSE(isMarkerColour(at(left + 0.003, top - 0.005)));
        EXPECT_TRUE(isMarkerColour(at(right - 0.003, bottom - 0.005)));
        EXPECT_FALSE(isMarkerColour(at(right + 0.003, bottom - 0.005)));
        EXPECT_FALSE(isMarkerColour(at(right - 0.003, bottom + 0.005)));
    }

    // The Studio's header says it in the same words.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controlText("headerSizeNotice") == QString::fromStdString(expected); }, 20000))
        << controls().toStdString();
    QTest::qWait(500);
    screenshotOf(display.name, "e2e-4k-2-studio");
}
