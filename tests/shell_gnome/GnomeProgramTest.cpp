// The real clipvane program on GNOME: gnome-shell (headless, software rendering) with the
// XWayland mutter starts, PipeWire, and the desktop portal with GNOME's backend, whose chooser
// is passed by clicking in it as a person would (clipvane-gnome-input, through mutter's own
// remote-desktop API). A Wayland client animates while the pointer is moved to known places:
// the recording's pointer path, its movie and the desktop's grant are checked as a user meets
// them. The sessions are shared by the tests of a fixture: gnome-shell starts slowly.

#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "support/Artifacts.hpp"
#include "support/TempDir.hpp"
#include "support/WaylandSession.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using clipvane::PointerSample;
using clipvane::RecordedEventTrack;
using clipvane::testing::TempDir;
using clipvane::testing::WaylandSession;
using clipvane::testing::WaylandSessionOptions;
using clipvane::testing::WaylandTestWindow;
using clipvane::testing::WaylandWindowOptions;

namespace fs = std::filesystem;

namespace {

QString artifact(const QString& name) {
    return clipvane::testing::artifactPath(name);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A PulseAudio server of the session user's own, with a null output and a null input, so that
// the recordings take their sound tracks as on a desktop.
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
             "--load=module-null-sink sink_name=gnome_test_sink rate=48000",
             "--load=module-null-source source_name=gnome_test_source rate=48000"});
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
// control-rectangles hook (in X11's coordinates, which are the monitor's logical pixels) and
// clicked through mutter's remote desktop (in the monitor's pixels).
class GnomeProgram {
  public:
    explicit GnomeProgram(const WaylandSession& session) : session_(session) {
        EXPECT_TRUE(sound_.started()) << "the test's sound server did not start";
    }
    ~GnomeProgram() { stop(); }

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
        if (!program_.waitForStarted(10000) || !waitForControl("studio.window", 90000)) {
            return false;
        }
        // Shown by mutter, not only by Qt: a click before that reaches nothing.
        QTest::qWait(2000);
        return true;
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
    QString text(const QString& name) const {
        const QString prefix = "text:" + name + " ";
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        return {};
    }
    bool waitForControl(const QString& name, int ms = 60000) const {
        return QTest::qWaitFor([&] { return control(name).has_value(); }, ms);
    }
    bool waitForText(const QString& name, const QString& text, int ms = 90000) const {
        return QTest::qWaitFor([&] { return this->text(name) == text; }, ms);
    }

    // A logical point of X11's screen, clicked in the monitor's pixels; XWayland places its
    // pointer from the compositor's motion, so a small move follows the jump.
    bool clickAt(QPoint at) const {
        const int scale = session_.options().scale;
        return session_.input({"move", std::to_string(at.x() * scale - 1),
                               std::to_string(at.y() * scale), "moveby", "1", "0", "sleep", "100",
                               "click"}) == 0;
    }
    bool click(const QString& name) const {
        if (!waitForControl(name)) return false;
        return clickAt(control(name)->center());
    }

    fs::path library() const { return home_ / "Videos" / "Clipvane Projects"; }
    std::vector<fs::path> packages() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(library(), error)) {
            if (entry.path().extension() == ".clipvane" &&
                fs::exists(entry.path() / "project.json")) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    bool running() const { return program_.state() == QProcess::Running; }
    const fs::path& home() const { return home_.path(); }

  private:
    const WaylandSession& session_;
    TestSoundServer sound_;
    TempDir home_;
    QProcess program_;
    QString rectsFile_;
};

double meanLevel(const QImage& image, QRect area = {}) {
    if (area.isEmpty()) area = image.rect();
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 8) {
        for (int x = area.left(); x <= area.right(); x += 8) {
            const QRgb pixel = image.pixel(x, y);
            sum += qRed(pixel) + qGreen(pixel) + qBlue(pixel);
            count += 3;
        }
    }
    return count ? sum / count : 0;
}

// The animated client's frame number, read from its 32 squares of `square` pixels at
// `topLeft`; none when a square is neither clearly white nor clearly black.
std::optional<std::uint32_t> clientFrameNumber(const QImage& image, QPoint topLeft, int square) {
    std::uint32_t value = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const QPoint at = topLeft + QPoint(bit * square + square / 2, square / 2);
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
    int blackFrames = 0;
    std::vector<QImage> images;
};

Movie readMovie(const fs::path& path) {
    Movie movie;
    clipvane::platform::VideoFileReader reader(path);
    while (auto frame = reader.nextFrame()) {
        QImage image = QImage(frame->data(), frame->width(), frame->height(), frame->stride(),
                              QImage::Format_RGB32)
                           .copy();
        movie.width = image.width();
        movie.height = image.height();
        if (meanLevel(image) < 4) ++movie.blackFrames;
        movie.images.push_back(std::move(image));
        ++movie.frames;
    }
    return movie;
}

RecordedEventTrack eventsOf(const fs::path& package) {
    return clipvane::decodeEventTrackFile(readFile(package / "events.json"));
}

// Where the animated client's top left is on the monitor, in the monitor's pixels: the pointer
// is put on places across the monitor until the client says where in its surface it went
// (mutter places a new window where it finds room).
std::optional<QPoint> clientTopLeft(const WaylandSession& session, WaylandTestWindow& client) {
    const int scale = session.options().scale;
    for (const QPoint probe :
         {QPoint(1500, 300), QPoint(1700, 600), QPoint(1300, 500), QPoint(600, 400),
          QPoint(960, 540), QPoint(300, 200), QPoint(1500, 800), QPoint(500, 800)}) {
        const std::size_t before = client.lines().size();
        if (session.input({"move", std::to_string(probe.x()), std::to_string(probe.y()), "moveby",
                           "1", "1", "sleep", "300"}) != 0) {
            return std::nullopt;
        }
        const QPoint target = probe + QPoint(1, 1);
        std::optional<QPoint> found;
        QTest::qWait(300);
        const std::vector<std::string> lines = client.lines();
        for (std::size_t i = before; i < lines.size(); ++i) {
            std::istringstream words(lines[i]);
            std::string kind;
            double x = 0, y = 0;
            if ((words >> kind >> x >> y) && (kind == "motion" || kind == "enter")) {
                found = target - QPoint(int(std::lround(x * scale)), int(std::lround(y * scale)));
            }
        }
        if (found) return found;
    }
    return std::nullopt;
}

// The pointer is put at each place in turn and held there; afterwards the recording's samples
// must pass through each one, in that order.
struct Place {
    int x;
    int y;
};

void visit(const WaylandSession& session, const std::vector<Place>& places) {
    // mutter sends the pointer's news when it moves (or the picture changes): it is held at
    // each place with small moves away and back.
    for (const Place& place : places) {
        const std::string x = std::to_string(place.x);
        const std::string y = std::to_string(place.y);
        const std::string nextX = std::to_string(place.x + 3);
        ASSERT_EQ(session.input({"move", x, y, "sleep", "300", "move", nextX, y, "sleep", "100",
                                 "move", x, y, "sleep", "300", "move", nextX, y, "sleep", "100",
                                 "move", x, y, "sleep", "300"}),
                  0);
    }
}

// The samples' positions are fractions of the recorded area; `size` is that area in the
// places' pixels. Each place is matched within 2 pixels, each after the one before.
void expectPathThrough(const RecordedEventTrack& track, const std::vector<Place>& places,
                       QSizeF size, QPointF origin = {}) {
    std::size_t from = 0;
    double lastTime = -1;
    for (const Place& place : places) {
        bool found = false;
        for (std::size_t i = from; i < track.pointerSamples.size(); ++i) {
            const PointerSample& sample = track.pointerSamples[i];
            const double x = origin.x() + sample.position.x * size.width();
            const double y = origin.y() + sample.position.y * size.height();
            if (std::abs(x - place.x) <= 2 && std::abs(y - place.y) <= 2) {
                EXPECT_GE(sample.timestamp, lastTime);
                lastTime = sample.timestamp;
                from = i + 1;
                found = true;
                break;
            }
        }
        if (!found) {
            std::ostringstream samples;
            for (const PointerSample& sample : track.pointerSamples) {
                samples << " " << sample.timestamp
                        << "s:" << origin.x() + sample.position.x * size.width() << ","
                        << origin.y() + sample.position.y * size.height();
            }
            ADD_FAILURE() << "no pointer sample at " << place.x << "," << place.y << " after "
                          << lastTime << " s among " << track.pointerSamples.size() << ":"
                          << samples.str();
        }
    }
}

// GNOME's session for a fixture's tests, started once (gnome-shell takes a while).
template <int Scale>
class GnomeSessionFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        WaylandSessionOptions options;
        options.desktop = WaylandSessionOptions::Desktop::gnome;
        options.scale = Scale;
        try {
            session_ = std::make_unique<WaylandSession>(options);
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override { ASSERT_TRUE(session_) << failure_; }

    WaylandSession& session() { return *session_; }

    // Record on the bar; with a chooser, passes it (the longest title for a window).
    void startRecording(GnomeProgram& app, bool chooser, bool window = false) {
        ASSERT_TRUE(app.click("hud.record")) << app.controls().toStdString();
        if (chooser) {
            ASSERT_EQ(session().input({"choose", window ? "longest" : "1"}), 0)
                << session().log(WaylandSession::Part::portalBackend);
        }
        // A window recording keeps the bar on the screen, with its Stop; a monitor's hides it
        // and the Studio offers the stop.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return app.text("newRecordingButton") == "Stop recording" ||
                       app.control("hud.row.recording").has_value();
            },
            90000))
            << app.controls().toStdString();
    }

    // The bar's Stop where the bar is on the screen, else the Studio's.
    void stopRecording(GnomeProgram& app, std::size_t packages) {
        ASSERT_TRUE(app.click(app.control("hud.stop") ? "hud.stop" : "newRecordingButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.packages().size() == packages; }, 90000))
            << app.controls().toStdString();
        ASSERT_TRUE(app.waitForControl("hud.row.idle", 90000)) << app.controls().toStdString();
    }

    // The Studio's New recording shows the bar. The first press on a window that another
    // program's window had the focus over may only bring it forward: pressed again then.
    bool showBar(GnomeProgram& app) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (app.control("hud.record")) return true;
            if (!app.control("hud.panel") && !app.click("newRecordingButton")) return false;
            if (app.waitForControl("hud.record", 10000)) return true;
        }
        return false;
    }

  private:
    static inline std::unique_ptr<WaylandSession> session_;
    static inline std::string failure_;
};

using GnomeProgram1x = GnomeSessionFixture<1>;
using GnomeProgram2x = GnomeSessionFixture<2>;

WaylandWindowOptions animated(const char* title) {
    WaylandWindowOptions options;
    options.width = 640;
    options.height = 480;
    options.title = title;
    options.appId = "clipvane-test-window";
    return options;
}

// The Studio to the left half of the monitor and the client, opened after it, to the right
// half, as a person would tile them with GNOME's keys: both in sight, neither over the other.
std::unique_ptr<WaylandTestWindow> clientBesideTheStudio(const WaylandSession& session,
                                                         const GnomeProgram& app,
                                                         const WaylandWindowOptions& options) {
    if (session.input({"key", "super+Left", "sleep", "500"}) != 0) return nullptr;
    const bool tiled = QTest::qWaitFor(
        [&] {
            const auto window = app.control("studio.window");
            return window && window->right() < 1000;
        },
        10000);
    if (!tiled) return nullptr;
    auto client = std::make_unique<WaylandTestWindow>(session, options);
    QTest::qWait(500);
    if (session.input({"key", "super+Right", "sleep", "500"}) != 0) return nullptr;
    QTest::qWait(1000);
    return client;
}

// The title the chooser's row is found by: far longer than any other window's.
constexpr const char* longTitle =
    "Clipvane test window with a title longer than every other window's";

}  // namespace

// A monitor recording from the bar, the chooser passed once: the pointer is moved to three known
// places while the client animates. The movie is the monitor, not black, and follows the client
// frame by frame; the recorded pointer path passes through the three places in order, within
// 2 pixels. A second recording takes the kept grant: no chooser.
TEST_F(GnomeProgram1x, AMonitorRecordingFollowsThePointerAndTheClientAndKeepsTheGrant) {
    GnomeProgram app(session());
    ASSERT_TRUE(app.launch());
    auto tiled = clientBesideTheStudio(session(), app, animated("Clipvane animated client"));
    ASSERT_TRUE(tiled);
    WaylandTestWindow& client = *tiled;
    const auto topLeft = clientTopLeft(session(), client);
    ASSERT_TRUE(topLeft) << "the client reported no pointer";
    ASSERT_TRUE(showBar(app)) << app.controls().toStdString();
    ASSERT_NO_FATAL_FAILURE(startRecording(app, true));
    const std::vector<Place> places = {{300, 250}, {1500, 400}, {900, 800}};
    // The stream's first picture may come a moment after the start on a busy machine.
    QTest::qWait(1500);
    ASSERT_NO_FATAL_FAILURE(visit(session(), places));
    ASSERT_TRUE(session().screenshot(artifact("gnome-desktop-while-recording").toStdString()));
    ASSERT_NO_FATAL_FAILURE(stopRecording(app, 1));
    ASSERT_TRUE(app.waitForControl("previewStage", 60000)) << app.controls().toStdString();
    QTest::qWait(1500);
    ASSERT_TRUE(session().screenshot(artifact("gnome-studio-after-recording").toStdString()));

    const fs::path package = app.packages().front();
    const Movie movie = readMovie(package / "raw_screen.mov");
    EXPECT_EQ(movie.width, 1920);
    EXPECT_EQ(movie.height, 1080);
    EXPECT_EQ(movie.blackFrames, 0);
    ASSERT_GT(movie.frames, 30);
    movie.images[movie.images.size() / 2].save(artifact("gnome-movie-middle-frame"));
    int read = 0;
    int advanced = 0;
    std::optional<std::uint32_t> previous;
    for (const QImage& image : movie.images) {
        const auto number = clientFrameNumber(image, *topLeft, 16);
        if (!number) continue;
        ++read;
        if (previous) {
            EXPECT_GE(*number, *previous) << "the movie went back in the client's frames";
            if (*number > *previous) ++advanced;
        }
        previous = number;
    }
    EXPECT_GT(read, movie.frames / 2) << "the client is in the movie where it was";
    // How often the client draws follows the machine's load (software rendering); that the
    // movie moves on with it is what is promised.
    EXPECT_GE(advanced, 10);

    const RecordedEventTrack track = eventsOf(package);
    expectPathThrough(track, places, QSizeF(1920, 1080));

    // The grant kept: Record starts at once, no chooser is passed.
    ASSERT_TRUE(showBar(app));
    ASSERT_NO_FATAL_FAILURE(startRecording(app, false));
    QTest::qWait(1500);
    ASSERT_NO_FATAL_FAILURE(stopRecording(app, 2));
    EXPECT_TRUE(app.running());
}

// The Window choice: the chooser lists windows, the client's is taken; the movie is the window
// alone at its size, and the pointer's positions are the window's own. Then ten window
// recordings in a row, each stopped from the Studio, save without a crash.
TEST_F(GnomeProgram1x, AWindowRecordingIsTheWindowAloneAndTenInARowSaveWithoutACrash) {
    GnomeProgram app(session());
    ASSERT_TRUE(app.launch());
    auto tiled = clientBesideTheStudio(session(), app, animated(longTitle));
    ASSERT_TRUE(tiled);
    WaylandTestWindow& client = *tiled;
    const auto topLeft = clientTopLeft(session(), client);
    ASSERT_TRUE(topLeft) << "the client reported no pointer";
    ASSERT_TRUE(showBar(app)) << app.controls().toStdString();
    ASSERT_TRUE(app.click("hud.source.window"));
    QTest::qWait(1000);
    ASSERT_NO_FATAL_FAILURE(startRecording(app, true, true));
    // Inside the window, relative to its top left.
    const std::vector<Place> places = {{100, 100}, {500, 380}, {320, 200}};
    std::vector<Place> onMonitor;
    for (const Place& place : places) {
        onMonitor.push_back({topLeft->x() + place.x, topLeft->y() + place.y});
    }
    // The stream's first picture may come a moment after the start on a busy machine.
    QTest::qWait(1500);
    ASSERT_NO_FATAL_FAILURE(visit(session(), onMonitor));
    ASSERT_NO_FATAL_FAILURE(stopRecording(app, 1));

    const fs::path package = app.packages().front();
    const Movie movie = readMovie(package / "raw_screen.mov");
    EXPECT_EQ(movie.width, client.width());
    EXPECT_EQ(movie.height, client.height());
    ASSERT_FALSE(movie.images.empty());
    movie.images.back().save(artifact("gnome-window-movie-frame"));
    EXPECT_EQ(movie.blackFrames, 0);
    int read = 0;
    for (const QImage& image : movie.images) {
        if (clientFrameNumber(image, QPoint(0, 0), 16)) ++read;
    }
    EXPECT_GT(read, movie.frames / 2) << "the window's own top left is the movie's";
    expectPathThrough(eventsOf(package), places, QSizeF(client.width(), client.height()));

    for (std::size_t count = 2; count <= 11; ++count) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(showBar(app));
        ASSERT_NO_FATAL_FAILURE(startRecording(app, false));
        QTest::qWait(1000);
        ASSERT_NO_FATAL_FAILURE(stopRecording(app, count));
        ASSERT_TRUE(app.running());
    }
}

// A monitor of scale 2 (GNOME's logical layout: X11 and the portal see 960 × 540, the stream's
// pictures are 1920 × 1080): the movie is at the stream's pixel size, and the pointer's places,
// moved in the monitor's pixels, are where the samples say.
TEST_F(GnomeProgram2x, AScaleTwoMonitorMapsThePointerAndTheMovie) {
    WaylandTestWindow client(session(), animated("Clipvane animated client"));
    GnomeProgram app(session());
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(showBar(app)) << app.controls().toStdString();
    ASSERT_NO_FATAL_FAILURE(startRecording(app, true));
    const std::vector<Place> places = {{400, 300}, {1600, 700}, {1000, 900}};
    // The stream's first picture may come a moment after the start on a busy machine.
    QTest::qWait(1500);
    ASSERT_NO_FATAL_FAILURE(visit(session(), places));
    ASSERT_NO_FATAL_FAILURE(stopRecording(app, 1));

    const fs::path package = app.packages().front();
    const Movie movie = readMovie(package / "raw_screen.mov");
    EXPECT_EQ(movie.width, 1920);
    EXPECT_EQ(movie.height, 1080);
    EXPECT_EQ(movie.blackFrames, 0);
    ASSERT_FALSE(movie.images.empty());
    movie.images.back().save(artifact("gnome-scale2-movie-frame"));
    expectPathThrough(eventsOf(package), places, QSizeF(1920, 1080));
}
