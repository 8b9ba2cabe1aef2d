// The real clipvane program in a real Wayland session: sway with XWayland, a session bus,
// PipeWire and the desktop portal with its wlroots backend. Its windows run through XWayland;
// the screen is recorded through the ScreenCast portal while a Wayland client animates beside
// it, with the hot key, the bar and the Studio, and every way the portal's handshake or its
// stream can end is met as a user would meet it.

#include "Platform/Media/VideoFileReader.hpp"
#include "support/Artifacts.hpp"
#include "support/TempDir.hpp"
#include "support/WaylandSession.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using clipvane::testing::TempDir;
using clipvane::testing::WaylandSession;
using clipvane::testing::WaylandSessionOptions;
using clipvane::testing::WaylandTestWindow;
using clipvane::testing::WaylandWindowOptions;

namespace fs = std::filesystem;

namespace {

// sway's windows: each one's title, the shell it came through and whether it floats.
struct SwayWindow {
    QString name;
    QString shell;
    bool floating = false;
    QRect rect;
};

void collectWindows(const QJsonObject& node, bool floating, std::vector<SwayWindow>& out) {
    if (node.contains("shell")) {
        const QJsonObject rect = node["rect"].toObject();
        out.push_back({node["name"].toString(), node["shell"].toString(), floating,
                       QRect(rect["x"].toInt(), rect["y"].toInt(), rect["width"].toInt(),
                             rect["height"].toInt())});
    }
    for (const auto& child : node["nodes"].toArray())
        collectWindows(child.toObject(), floating, out);
    for (const auto& child : node["floating_nodes"].toArray()) {
        collectWindows(child.toObject(), true, out);
    }
}

std::vector<SwayWindow> swayWindows(const WaylandSession& session) {
    std::string tree;
    if (session.swaymsg({"-t", "get_tree"}, &tree) != 0) return {};
    std::vector<SwayWindow> windows;
    collectWindows(QJsonDocument::fromJson(QByteArray::fromStdString(tree)).object(), false,
                   windows);
    return windows;
}

// The ink of the bar's Record button and the Studio's own red buttons.
bool isRecordRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 120 && qBlue(pixel) > 60 && qBlue(pixel) < 150;
}

int recordRedPixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            if (isRecordRed(image.pixel(x, y))) ++count;
        }
    }
    return count;
}

// The output as the compositor shows it (all of it, or a rectangle), through its own screen
// copy, as a PNG.
bool screenshot(const WaylandSession& session, const std::string& path, QRect area = {}) {
    std::vector<std::string> arguments;
    if (!area.isEmpty()) {
        arguments = {"-g", std::to_string(area.x()) + "," + std::to_string(area.y()) + " " +
                               std::to_string(area.width()) + "x" + std::to_string(area.height())};
    }
    arguments.push_back(path);
    return session.run("grim", arguments) == 0;
}

// A PulseAudio server of the session user's own, with a null output and a null input, so that
// the recordings take their two sound tracks as on a desktop.
class TestSoundServer {
  public:
    TestSoundServer() {
        address_ = "unix:" + QString::fromStdString((folder_ / "pulse.sock").string());
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(
            "pulseaudio",
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes",
             "--log-target=file:" + QString::fromStdString((folder_ / "pulse.log").string()),
             "--load=module-native-protocol-unix socket=" +
                 QString::fromStdString((folder_ / "pulse.sock").string()) + " auth-anonymous=1",
             "--load=module-null-sink sink_name=wayland_test_sink rate=48000",
             "--load=module-null-source source_name=wayland_test_source rate=48000"});
        started_ = server_.waitForStarted(10000) &&
                   QTest::qWaitFor(
                       [&] {
                           QProcess info;
                           QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                           env.insert("PULSE_SERVER", address_);
                           info.setProcessEnvironment(env);
                           info.start("pactl", {"info"});
                           return info.waitForFinished(5000) && info.exitCode() == 0;
                       },
                       20000);
    }
    ~TestSoundServer() {
        server_.terminate();
        if (!server_.waitForFinished(10000)) server_.kill();
        server_.waitForFinished(5000);
    }
    bool started() const { return started_; }
    const QString& address() const { return address_; }

  private:
    TempDir folder_;
    QProcess server_;
    QString address_;
    bool started_ = false;
};

// The program in the session, in a home folder of its own; its controls are read through the
// control-rectangles hook and clicked and typed at through the compositor's virtual devices.
class WaylandProgram {
  public:
    explicit WaylandProgram(const WaylandSession& session) : session_(session) {
        EXPECT_TRUE(sound_.started()) << "the test's sound server did not start";
    }
    ~WaylandProgram() { stop(); }

    bool launch() {
        rectsFile_ = QString::fromStdString((home_ / "controls.txt").string());
        QProcessEnvironment env = session_.processEnvironment();
        const auto set = [&](const char* name, const fs::path& path) {
            fs::create_directories(path);
            env.insert(name, QString::fromStdString(path.string()));
        };
        set("HOME", home_.path());
        set("XDG_CONFIG_HOME", home_ / ".config");
        set("XDG_DATA_HOME", home_ / ".local/share");
        set("XDG_CACHE_HOME", home_ / ".cache");
        set("XDG_STATE_HOME", home_ / ".local/state");
        env.insert("CLIPVANE_TEST_CONTROL_RECTS", rectsFile_);
        env.insert("PULSE_SERVER", sound_.address());
        program_.setProcessEnvironment(env);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(QCoreApplication::applicationDirPath() + "/../../Clipvane/App/clipvane", {});
        if (!program_.waitForStarted(10000) || !waitForControl("studio.window", 60000)) {
            return false;
        }
        // Shown by the compositor, not only by Qt: a click before that reaches nothing.
        const bool mapped = QTest::qWaitFor(
            [&] {
                for (const auto& window : swayWindows(session_)) {
                    if (window.name == "Clipvane" && window.rect.width() > 0) return true;
                }
                return false;
            },
            30000);
        QTest::qWait(500);
        return mapped;
    }

    // Shows the bar and waits until the compositor shows it too (Qt's word comes first): its
    // Record button's red is on the screen.
    bool showBar() const {
        if (!control("hud.panel") && !click("newRecordingButton")) return false;
        if (!waitForControl("hud.record")) return false;
        return QTest::qWaitFor(
            [&] {
                const auto record = control("hud.record");
                const std::string path = (home_ / "bar.png").string();
                return record && screenshot(session_, path, *record) &&
                       recordRedPixels(QImage(QString::fromStdString(path)),
                                       QRect(QPoint(0, 0), record->size())) > 10;
            },
            20000);
    }

    void stop() {
        if (program_.state() == QProcess::NotRunning) return;
        program_.terminate();
        if (!program_.waitForFinished(60000)) program_.kill();
        program_.waitForFinished(5000);
    }

    QString controls() const {
        QFile file(rectsFile_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
    std::optional<QRect> control(const QString& name) const {
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(' ');
            if (fields.size() == 5 && fields[0] == name) {
                return QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                             fields[4].toInt());
            }
        }
        return std::nullopt;
    }
    // The words the hook writes for a control with an accessible name.
    QString text(const QString& name) const {
        const QString prefix = "text:" + name + " ";
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        return {};
    }
    bool waitForControl(const QString& name, int ms = 30000) const {
        return QTest::qWaitFor([&] { return control(name).has_value(); }, ms);
    }
    bool waitForNoControl(const QString& name, int ms = 30000) const {
        return QTest::qWaitFor([&] { return !control(name).has_value(); }, ms);
    }

    // XWayland places its pointer from the compositor's motion events: one absolute move onto a
    // window that the pointer was not over may leave it where it was, so a small move follows.
    bool clickAt(QPoint at) const {
        return session_.input({"move", std::to_string(at.x() - 1), std::to_string(at.y()), "moveby",
                               "1", "0", "click"}) == 0;
    }
    bool click(const QString& name) const {
        if (!waitForControl(name)) return false;
        return clickAt(control(name)->center());
    }
    bool hotKey() const { return session_.input({"key", "ctrl+shift+2"}) == 0; }

    fs::path library() const { return home_ / "Videos" / "Clipvane Projects"; }
    std::vector<fs::path> packages() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(library(), error)) {
            if (entry.path().extension() == ".clipvane") found.push_back(entry.path());
        }
        return found;
    }
    const fs::path& home() const { return home_.path(); }
    bool running() const { return program_.state() == QProcess::Running; }

  private:
    const WaylandSession& session_;
    TestSoundServer sound_;
    TempDir home_;
    QProcess program_;
    QString rectsFile_;
};

double meanLevel(const QImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 16) {
        for (int x = 0; x < image.width(); x += 16) {
            const QRgb pixel = image.pixel(x, y);
            sum += qRed(pixel) + qGreen(pixel) + qBlue(pixel);
            count += 3;
        }
    }
    return count ? sum / count : 0;
}

// The animated client's frame number, read from its 32 squares at `windowTopLeft`; none when
// a square is neither clearly white nor clearly black (not the client's picture there).
std::optional<std::uint32_t> clientFrameNumber(const QImage& image, QPoint windowTopLeft) {
    std::uint32_t value = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const QPoint at = windowTopLeft + QPoint(bit * 16 + 8, 8);
        if (!image.rect().contains(at)) return std::nullopt;
        const int level = qGray(image.pixel(at));
        if (level > 200) {
            value |= 1u << (31 - bit);
        } else if (level > 55) {
            return std::nullopt;
        }
    }
    return value;
}

struct Movie {
    int width = 0;
    int height = 0;
    int frames = 0;
    double lastFrameSeconds = 0;
    int blackFrames = 0;
    std::vector<QImage> images;  // every frame, at a quarter of its size when `small`
};

QImage imageOf(const clipvane::platform::VideoFrame& frame) {
    return QImage(frame.data(), frame.width(), frame.height(), frame.stride(), QImage::Format_RGB32)
        .copy();
}

Movie readMovie(const fs::path& path, bool keepEvery = true) {
    Movie movie;
    clipvane::platform::VideoFileReader reader(path);
    while (auto frame = reader.nextFrame()) {
        QImage image = imageOf(*frame);
        movie.width = image.width();
        movie.height = image.height();
        movie.lastFrameSeconds = frame->presentationTime.seconds();
        if (meanLevel(image) < 4) ++movie.blackFrames;
        if (keepEvery || movie.frames % 10 == 0) movie.images.push_back(std::move(image));
        ++movie.frames;
    }
    return movie;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

QString artifact(const char* name) {
    return clipvane::testing::artifactPath(QString::fromUtf8(name));
}

// What the engine says when the user closes the desktop's dialog.
constexpr const char* cancelledText =
    "Screen sharing was cancelled in the desktop's dialog, so nothing was recorded.";

}  // namespace

// Ctrl+Shift+2 in the Studio records the screen through the portal while a Wayland client
// animates: the bar counts down, leaves the screen for the recording and comes back at the
// stop; the movie has the output's size and length, is not black, follows the client frame by
// frame, never shows the bar, and opens in the Studio.
TEST(WaylandProgram, TheHotKeyRecordsTheScreenWhileAWaylandClientAnimates) {
    WaylandSession wayland;
    WaylandWindowOptions clientOptions;
    clientOptions.width = 800;
    clientOptions.height = 600;
    WaylandTestWindow client(wayland, clientOptions);
    const QPoint clientTopLeft((1920 - client.width()) / 2, (1080 - client.height()) / 2);
    WaylandProgram app(wayland);
    ASSERT_TRUE(app.launch());

    // Our windows come through XWayland, whatever Qt could pick by itself there.
    std::vector<SwayWindow> windows = swayWindows(wayland);
    ASSERT_FALSE(windows.empty());
    bool studioThroughXWayland = false;
    for (const SwayWindow& window : windows) {
        if (window.name == "Clipvane") studioThroughXWayland = window.shell == "xwayland";
    }
    EXPECT_TRUE(studioThroughXWayland);

    // The Studio is the newest window and has the focus: the hot key reaches us there.
    ASSERT_TRUE(app.hotKey());
    ASSERT_TRUE(app.waitForControl("hud.row.countdown")) << app.controls().toStdString();
    const QRect bar = *app.control("hud.panel");
    // At the bottom centre of the output, as placed, not where a window manager would put it
    // (sway centres a floating window).
    EXPECT_NEAR(bar.center().x(), 960, 2);
    EXPECT_GT(bar.center().y(), 960);
    // The bar as the compositor shows it: this is what must never be in the movie.
    const std::string barShot = artifact("wayland-bar-countdown").toStdString();
    ASSERT_TRUE(screenshot(wayland, barShot));
    EXPECT_GT(recordRedPixels(QImage(QString::fromStdString(barShot)), bar), 20)
        << "the bar's red is what the movie is searched for";

    // Recording: the bar is off the screen, and the Studio offers the stop.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.text("newRecordingButton") == "Stop recording"; }, 60000))
        << app.controls().toStdString();
    EXPECT_FALSE(app.control("hud.panel").has_value());
    QTest::qWait(3000);
    EXPECT_FALSE(app.control("hud.panel").has_value());
    ASSERT_TRUE(screenshot(wayland, artifact("wayland-screen-while-recording").toStdString()));

    ASSERT_TRUE(app.hotKey());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = app.packages();
            return found.size() == 1 && fs::exists(found.front() / "project.json");
        },
        60000));
    // Back where it was at the stop, and the new recording open in the Studio.
    ASSERT_TRUE(app.waitForControl("hud.row.idle", 60000)) << app.controls().toStdString();
    const QRect back = *app.control("hud.panel");
    EXPECT_EQ(back.center().x(), bar.center().x());
    EXPECT_EQ(back.bottom(), bar.bottom());
    EXPECT_EQ(app.text("newRecordingButton"), "New recording");
    ASSERT_TRUE(app.waitForControl("previewStage", 60000)) << app.controls().toStdString();
    QTest::qWait(1500);
    ASSERT_TRUE(screenshot(wayland, artifact("wayland-studio-after-recording").toStdString()));

    const fs::path package = app.packages().front();
    const Movie movie = readMovie(package / "raw_screen.mov");
    EXPECT_EQ(movie.width, 1920);
    EXPECT_EQ(movie.height, 1080);
    // About three seconds and the countdown's end; only the order of magnitude is promised.
    EXPECT_GT(movie.lastFrameSeconds, 2.0);
    EXPECT_LT(movie.lastFrameSeconds, 30.0);
    EXPECT_EQ(movie.blackFrames, 0);
    ASSERT_GT(movie.frames, 30);

    // The client's frame number, as the movie shows it, only ever goes up, and goes up in
    // most frames (the movie is made at the stream's rate, the client draws at the output's).
    int read = 0;
    int advanced = 0;
    std::optional<std::uint32_t> previous;
    for (const QImage& image : movie.images) {
        const auto number = clientFrameNumber(image, clientTopLeft);
        if (!number) continue;
        ++read;
        if (previous) {
            EXPECT_GE(*number, *previous) << "the movie went back in the client's frames";
            if (*number > *previous) ++advanced;
        }
        previous = number;
    }
    EXPECT_GT(read, movie.frames * 9 / 10) << "the client is in the movie where it was";
    EXPECT_GT(advanced, read / 2);

    // The bar was never filmed.
    int framesWithBar = 0;
    for (const QImage& image : movie.images) {
        if (recordRedPixels(image, bar) > 0) ++framesWithBar;
    }
    EXPECT_EQ(framesWithBar, 0);
    movie.images.front().save(artifact("wayland-movie-first-frame"));
    movie.images[movie.images.size() / 2].save(artifact("wayland-movie-middle-frame"));
    movie.images.back().save(artifact("wayland-movie-last-frame"));

    // The pointer is drawn into this portal's picture: none is recorded beside it, so the
    // Studio draws no second one.
    const std::string events = readFile(package / "events.json");
    const auto samples = QJsonDocument::fromJson(QByteArray::fromStdString(events))
                             .object()["pointerSamples"]
                             .toArray();
    EXPECT_TRUE(samples.isEmpty()) << events.substr(0, 400);
}

// A region dragged out on the overlay, then Record on the bar and Stop in the Studio: the movie
// is the monitor's stream cut to exactly that rectangle.
TEST(WaylandProgram, ARegionRecordingIsCutToTheDraggedRectangle) {
    WaylandSession wayland;
    WaylandWindowOptions pattern;
    pattern.width = 640;
    pattern.height = 480;
    pattern.pattern = true;
    WaylandTestWindow client(wayland, pattern);
    const QRect region((1920 - 640) / 2, (1080 - 480) / 2, 640, 480);
    WaylandProgram app(wayland);
    ASSERT_TRUE(app.launch());

    ASSERT_TRUE(app.showBar());
    ASSERT_TRUE(app.click("hud.source.region"));
    // The overlay covers the output and takes the drag.
    QTest::qWait(1000);
    ASSERT_EQ(wayland.input({"move",
                             std::to_string(region.left() - 1),
                             std::to_string(region.top()),
                             "moveby",
                             "1",
                             "0",
                             "down",
                             "sleep",
                             "100",
                             "move",
                             "900",
                             "500",
                             "sleep",
                             "100",
                             "move",
                             std::to_string(region.left() + region.width()),
                             std::to_string(region.top() + region.height()),
                             "sleep",
                             "300",
                             "up"}),
              0);
    // The overlay has closed and handed the region over: the bar shows it as the source.
    QTest::qWait(1000);
    ASSERT_TRUE(app.click("hud.record"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.text("newRecordingButton") == "Stop recording"; }, 60000))
        << app.controls().toStdString();
    EXPECT_FALSE(app.control("hud.panel").has_value());
    QTest::qWait(2000);
    // The Studio's own stop.
    ASSERT_TRUE(app.click("newRecordingButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.packages().size() == 1; }, 60000));
    ASSERT_TRUE(app.waitForControl("hud.row.idle", 60000));

    const Movie movie = readMovie(app.packages().front() / "raw_screen.mov", false);
    EXPECT_EQ(movie.width, 640);
    EXPECT_EQ(movie.height, 480);
    ASSERT_FALSE(movie.images.empty());
    const QImage& last = movie.images.back();
    last.save(artifact("wayland-region-movie-frame"));
    // The client's quadrants, each where it belongs: nothing of the desktop around is in it.
    const auto near = [](QRgb pixel, int r, int g, int b) {
        return std::abs(qRed(pixel) - r) < 40 && std::abs(qGreen(pixel) - g) < 40 &&
               std::abs(qBlue(pixel) - b) < 40;
    };
    EXPECT_TRUE(near(last.pixel(8, 8), 255, 0, 0)) << std::hex << last.pixel(8, 8);
    EXPECT_TRUE(near(last.pixel(631, 8), 0, 255, 0)) << std::hex << last.pixel(631, 8);
    EXPECT_TRUE(near(last.pixel(8, 471), 0, 0, 255)) << std::hex << last.pixel(8, 471);
    EXPECT_TRUE(near(last.pixel(631, 471), 255, 255, 255)) << std::hex << last.pixel(631, 471);
}

// The user closes the desktop's chooser: the start ends at idle with the engine's sentence in
// the Studio's banner, the bar back, and nothing on disk.
TEST(WaylandProgram, ACancelledChooserEndsAtIdleWithTheMessageAndNoPackage) {
    WaylandSessionOptions options;
    options.chooserCancels = true;
    WaylandSession wayland(options);
    WaylandProgram app(wayland);
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(app.hotKey());
    ASSERT_TRUE(app.waitForControl("hud.row.countdown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.text("noticeMessage") == cancelledText; }, 60000))
        << app.controls().toStdString();
    ASSERT_TRUE(app.waitForControl("hud.row.idle", 30000));
    EXPECT_EQ(app.text("newRecordingButton"), "New recording");
    QTest::qWait(500);
    EXPECT_TRUE(app.packages().empty());
    ASSERT_TRUE(screenshot(wayland, artifact("wayland-chooser-cancelled").toStdString()));
}

// No portal on the session bus: the card says what is missing, and a start ends at idle with
// the same in the banner.
TEST(WaylandProgram, WithoutAPortalTheStartSaysWhatIsMissing) {
    WaylandSessionOptions options;
    options.portal = false;
    WaylandSession wayland(options);
    WaylandProgram app(wayland);
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(app.waitForControl("permissions.screen.problem", 30000))
        << app.controls().toStdString();
    ASSERT_TRUE(app.waitForControl("permissions.waylandInput"));
    QTest::qWait(500);
    ASSERT_TRUE(screenshot(wayland, artifact("wayland-permissions-card-no-portal").toStdString()));

    ASSERT_TRUE(app.hotKey());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.text("noticeMessage").startsWith("Clipvane cannot capture this screen"); },
        60000))
        << app.controls().toStdString();
    const QString message = app.text("noticeMessage");
    EXPECT_TRUE(message.contains("xdg-desktop-portal")) << message.toStdString();
    EXPECT_TRUE(message.contains("PipeWire")) << message.toStdString();
    ASSERT_TRUE(app.waitForControl("hud.row.idle"));
    EXPECT_TRUE(app.packages().empty());
}

// The desktop's grant is kept in the user's state folder and offered at the next recording: the
// portal restores its choice instead of asking again.
TEST(WaylandProgram, TheSecondRecordingReusesTheDesktopsGrant) {
    WaylandSession wayland;
    WaylandTestWindow client(wayland);
    WaylandProgram app(wayland);
    ASSERT_TRUE(app.launch());
    const std::string restored = "restore data available";
    const auto record = [&](std::size_t count) {
        ASSERT_TRUE(app.hotKey());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app.text("newRecordingButton") == "Stop recording"; }, 60000))
            << app.controls().toStdString();
        QTest::qWait(1000);
        ASSERT_TRUE(app.hotKey());
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.packages().size() == count; }, 60000));
        ASSERT_TRUE(app.waitForControl("hud.row.idle", 60000));
    };
    record(1);
    EXPECT_EQ(occurrences(wayland.log(WaylandSession::Part::portalBackend), restored), 0u);
    const fs::path grants = app.home() / ".local/state/clipvane";
    ASSERT_TRUE(fs::is_directory(grants));
    EXPECT_FALSE(fs::is_empty(grants));
    // The hot key needs an X11 window with the focus: the Studio, clicked.
    ASSERT_TRUE(app.click("recordingsSidebar"));
    record(2);
    EXPECT_EQ(occurrences(wayland.log(WaylandSession::Part::portalBackend), restored), 1u)
        << wayland.log(WaylandSession::Part::portalBackend);
}

// PipeWire goes away in the middle of a recording: the recording stops, what was recorded is
// saved and opened, and the banner says what happened.
TEST(WaylandProgram, AStreamLostWhileRecordingSavesWhatWasRecorded) {
    WaylandSession wayland;
    WaylandTestWindow client(wayland);
    WaylandProgram app(wayland);
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(app.hotKey());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.text("newRecordingButton") == "Stop recording"; }, 60000))
        << app.controls().toStdString();
    QTest::qWait(2500);
    wayland.kill(WaylandSession::Part::pipewire);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.packages().size() == 1; }, 60000));
    ASSERT_TRUE(app.waitForControl("hud.row.idle", 60000)) << app.controls().toStdString();
    ASSERT_TRUE(app.waitForControl("previewStage", 60000));
    EXPECT_TRUE(app.text("noticeMessage").startsWith("The recording stopped unexpectedly: "))
        << app.text("noticeMessage").toStdString();
    EXPECT_TRUE(app.running());
    const Movie movie = readMovie(app.packages().front() / "raw_screen.mov", false);
    EXPECT_GT(movie.lastFrameSeconds, 1.5);
    EXPECT_EQ(movie.blackFrames, 0);
    ASSERT_TRUE(screenshot(wayland, artifact("wayland-studio-after-stream-lost").toStdString()));
}

// Where the portal offers no single window, the Window choice says so in its popover and the
// source stays the screen; the permissions card says where clicks and keys come from.
TEST(WaylandProgram, TheWindowChoiceAndTheCardSayWhatThisDesktopOffers) {
    WaylandSession wayland;
    WaylandProgram app(wayland);
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(app.showBar());
    ASSERT_TRUE(app.click("hud.source.window"));
    ASSERT_TRUE(app.waitForControl("hud.windowPicker.desktopPicks"))
        << app.controls().toStdString();
    EXPECT_FALSE(app.control("hud.windowPicker.list").has_value());
    QTest::qWait(500);
    const QRect bar = *app.control("hud.panel");
    const QRect picker = *app.control("hud.windowPicker");
    const QRect both = bar.united(picker).adjusted(-20, -20, 20, 20);
    ASSERT_TRUE(screenshot(wayland, artifact("wayland-bar-window-choice").toStdString(), both));
    // Closed by a click beside it; the source is still the screen.
    ASSERT_TRUE(app.clickAt(QPoint(1500, 300)));
    ASSERT_TRUE(app.waitForNoControl("hud.windowPicker"));
    // Still clickable after another window had the click (the Studio went up in XWayland's
    // stacking): the countdown switch flips.
    const QString before = app.text("hud.countdown");
    ASSERT_TRUE(app.click("hud.countdown"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.text("hud.countdown") != before; }, 5000));

    ASSERT_TRUE(app.click("welcomeCheckPermissions"));
    ASSERT_TRUE(app.waitForControl("permissions.waylandInput"));
    QTest::qWait(500);
    const QRect card = *app.control("permissions.card");
    ASSERT_TRUE(screenshot(wayland, artifact("wayland-permissions-card").toStdString(), card));
}
