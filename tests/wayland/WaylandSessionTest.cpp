#include "support/Artifacts.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"
#include "support/WaylandSession.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <ostream>
#include <sstream>

namespace clipvane::testing {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCast = "org.freedesktop.portal.ScreenCast";

// The answer a portal request gives later, as the Response signal of its request object.
class PortalResponse : public QObject {
    Q_OBJECT
  public slots:
    void response(uint code, const QVariantMap& results) {
        this->code = code;
        this->results = results;
        answered = true;
    }

  public:
    bool answered = false;
    uint code = 0;
    QVariantMap results;
};

namespace {

// A connection of its own to the session's bus: Qt's shared session connection belongs to
// whatever bus the process started with.
QDBusConnection sessionBus(const WaylandSession& session) {
    const QString address = QString::fromStdString(session.value("DBUS_SESSION_BUS_ADDRESS"));
    return QDBusConnection::connectToBus(address, address);
}

QDBusMessage portalProperty(const QDBusConnection& bus, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QString(screenCast) << name;
    return bus.call(call, QDBus::Block, 10000);
}

uint unsignedOf(const QDBusMessage& reply) {
    return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
}

struct PortalAnswer {
    std::string error;  // the call itself failed
    uint code = 99;     // 0 success, 1 cancelled, 2 failed
    QVariantMap results;
};

// Calls a ScreenCast method that answers through a request object, and waits for the answer.
PortalAnswer portalRequest(QDBusConnection& bus, const QString& method, QVariantList arguments) {
    static int serial = 0;
    const QString token = QStringLiteral("clipvane%1").arg(++serial);
    QVariantMap options = arguments.takeLast().toMap();
    options.insert("handle_token", token);
    arguments << options;
    // The request's path is known before the call, so nothing of its answer can be missed.
    const QString sender = bus.baseService().mid(1).replace('.', '_');
    const QString request =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    PortalResponse response;
    bus.connect(portalService, request, "org.freedesktop.portal.Request", "Response", &response,
                SLOT(response(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, screenCast, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    PortalAnswer answer;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        answer.error = reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
        return answer;
    }
    if (!waitUntil([&] { return response.answered; }, std::chrono::seconds(30))) {
        answer.error = "no Response to " + method.toStdString();
        return answer;
    }
    answer.code = response.code;
    answer.results = response.results;
    return answer;
}

struct Stream {
    uint node = 0;
    int width = 0;
    int height = 0;
};

std::vector<Stream> streamsOf(const QVariantMap& results) {
    std::vector<Stream> streams;
    const QDBusArgument list = results.value("streams").value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Stream stream;
        QVariantMap properties;
        list.beginStructure();
        list >> stream.node >> properties;
        list.endStructure();
        const QDBusArgument size = properties.value("size").value<QDBusArgument>();
        size.beginStructure();
        size >> stream.width >> stream.height;
        size.endStructure();
        streams.push_back(stream);
    }
    list.endArray();
    return streams;
}

// CreateSession and SelectSources for a monitor; the answer of SelectSources, and the
// session's handle.
PortalAnswer selectMonitor(QDBusConnection& bus, QDBusObjectPath* handle) {
    PortalAnswer created =
        portalRequest(bus, "CreateSession", {QVariantMap{{"session_handle_token", "clipvane"}}});
    if (!created.error.empty() || created.code != 0) return created;
    *handle = QDBusObjectPath(created.results.value("session_handle").toString());
    return portalRequest(
        bus, "SelectSources",
        {QVariant::fromValue(*handle),
         QVariantMap{
             {"types", 1u}, {"multiple", false}, {"cursor_mode", 1u}, {"persist_mode", 2u}}});
}

class Grab {
  public:
    explicit Grab(const WaylandSession& session) : session_(session) {}
    // The output's pixels in a rectangle, through the compositor's own screen copy.
    QImage operator()(int x, int y, int width, int height) {
        const std::string path = (folder_ / ("grab" + std::to_string(++count_) + ".png")).string();
        if (!session_.screenshot(path, x, y, width, height)) return {};
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

  private:
    const WaylandSession& session_;
    TempDir folder_;
    int count_ = 0;
};

// The animation's frame number, from its row of squares.
uint32_t frameNumber(const QImage& image) {
    uint32_t number = 0;
    for (int bit = 0; bit < 32; ++bit) {
        number = number << 1 | (qGray(image.pixel(bit * 16 + 8, 8)) > 128 ? 1u : 0u);
    }
    return number;
}

TEST(WaylandSessionTest, PortalOffersTheMonitorForScreenCastsAndTheSessionEndsWithoutTrace) {
    std::filesystem::path folder;
    pid_t compositor = 0;
    {
        WaylandSession session;
        folder = session.folder();
        compositor = session.pid(WaylandSession::Part::compositor);
        EXPECT_EQ(session.value("XDG_SESSION_TYPE"), "wayland");
        EXPECT_FALSE(session.value("WAYLAND_DISPLAY").empty());
        EXPECT_FALSE(session.value("DISPLAY").empty());

        QDBusConnection bus = sessionBus(session);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        const QDBusMessage types = portalProperty(bus, "AvailableSourceTypes");
        ASSERT_EQ(types.type(), QDBusMessage::ReplyMessage) << types.errorMessage().toStdString();
        EXPECT_TRUE(unsignedOf(types) & 1u) << "monitor sources";
        const QDBusMessage version = portalProperty(bus, "version");
        ASSERT_EQ(version.type(), QDBusMessage::ReplyMessage);
        EXPECT_GE(unsignedOf(version), 4u);
        QDBusConnection::disconnectFromBus(bus.name());
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_NE(::kill(compositor, 0), 0) << "sway outlived its session";
}

struct OutputSize {
    int width;
    int height;
    friend std::ostream& operator<<(std::ostream& out, const OutputSize& size) {
        return out << size.width << "x" << size.height;
    }
};

// The portal as this session builds it streams on a compositor without a GPU: Start gives one
// stream of the whole output, whatever its size, and a restore token for a later recording.
class WaylandScreenCastTest : public ::testing::TestWithParam<OutputSize> {};

TEST_P(WaylandScreenCastTest, StartGivesAStreamOfTheWholeOutput) {
    WaylandSessionOptions options;
    options.width = GetParam().width;
    options.height = GetParam().height;
    WaylandSession session(options);
    QDBusConnection bus = sessionBus(session);
    QDBusObjectPath handle;
    const PortalAnswer selected = selectMonitor(bus, &handle);
    ASSERT_EQ(selected.error, "");
    ASSERT_EQ(selected.code, 0u);
    const PortalAnswer started =
        portalRequest(bus, "Start", {QVariant::fromValue(handle), QString(), QVariantMap()});
    ASSERT_EQ(started.error, "");
    ASSERT_EQ(started.code, 0u) << session.log(WaylandSession::Part::portalBackend);
    const std::vector<Stream> streams = streamsOf(started.results);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_GT(streams[0].node, 0u);
    EXPECT_EQ(streams[0].width, options.width);
    EXPECT_EQ(streams[0].height, options.height);
    EXPECT_FALSE(started.results.value("restore_token").toString().isEmpty());
    QDBusConnection::disconnectFromBus(bus.name());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WaylandScreenCastTest,
                         ::testing::Values(OutputSize{1920, 1080}, OutputSize{3840, 2160}),
                         [](const ::testing::TestParamInfo<OutputSize>& size) {
                             std::ostringstream name;
                             name << size.param;
                             return name.str();
                         });

TEST(WaylandSessionTest, ChooserThatPicksNothingCancelsTheSelection) {
    WaylandSessionOptions options;
    options.chooserCancels = true;
    WaylandSession session(options);
    QDBusConnection bus = sessionBus(session);
    QDBusObjectPath handle;
    const PortalAnswer selected = selectMonitor(bus, &handle);
    ASSERT_EQ(selected.error, "");
    EXPECT_EQ(selected.code, 1u);
    QDBusConnection::disconnectFromBus(bus.name());
}

TEST(WaylandSessionTest, SessionWithoutPortalHasNoneToStartOnTheBus) {
    WaylandSessionOptions options;
    options.portal = false;
    WaylandSession session(options);
    EXPECT_EQ(session.pid(WaylandSession::Part::portal), 0);
    QDBusConnection bus = sessionBus(session);
    ASSERT_TRUE(bus.isConnected());
    const QDBusMessage types = portalProperty(bus, "AvailableSourceTypes");
    EXPECT_EQ(types.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(types.errorName().toStdString(), "org.freedesktop.DBus.Error.ServiceUnknown");
    QDBusConnection::disconnectFromBus(bus.name());
}

TEST(WaylandSessionTest, KilledPartIsGoneAndTheRestKeepsRunning) {
    WaylandSession session;
    QDBusConnection bus = sessionBus(session);
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.interface()->isServiceRegistered(portalService).value());

    session.kill(WaylandSession::Part::portal);
    EXPECT_FALSE(session.running(WaylandSession::Part::portal));
    EXPECT_TRUE(session.running(WaylandSession::Part::pipewire));
    // Nothing on this bus may start it again: the test wants it gone.
    EXPECT_EQ(portalProperty(bus, "AvailableSourceTypes").type(), QDBusMessage::ErrorMessage);

    session.kill(WaylandSession::Part::pipewire);
    EXPECT_FALSE(session.running(WaylandSession::Part::pipewire));
    EXPECT_TRUE(session.running(WaylandSession::Part::compositor));
    QDBusConnection::disconnectFromBus(bus.name());
}

// Our own clients in one session: what the compositor shows of them, and the input they get.
class WaylandClientsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { session_ = std::make_unique<WaylandSession>(); }
    static void TearDownTestSuite() { session_.reset(); }
    static std::unique_ptr<WaylandSession> session_;
};
std::unique_ptr<WaylandSession> WaylandClientsTest::session_;

TEST_F(WaylandClientsTest, AnimatedWindowShowsANewPictureEveryFrame) {
    WaylandTestWindow window(*session_);
    EXPECT_EQ(window.width(), 1920);
    EXPECT_EQ(window.height(), 1080);
    Grab grab(*session_);
    const QImage first = grab(0, 0, 1920, 1080);
    ASSERT_FALSE(first.isNull());
    spinEventLoop(std::chrono::milliseconds(200));
    const QImage second = grab(0, 0, 1920, 1080);
    ASSERT_FALSE(second.isNull());
    // Its background is never black.
    EXPECT_GT(qGray(first.pixel(1000, 900)) + qGray(first.pixel(100, 900)), 60);
    EXPECT_NE(first, second);
    EXPECT_GT(frameNumber(second), frameNumber(first));
}

TEST_F(WaylandClientsTest, PatternWindowSitsWhereSwayMovesIt) {
    WaylandWindowOptions options;
    options.width = 400;
    options.height = 300;
    options.pattern = true;
    options.appId = "clipvane-test-pattern";
    WaylandTestWindow window(*session_, options);
    ASSERT_EQ(
        session_->swaymsg({"[app_id=\"clipvane-test-pattern\"]", "move", "position", "100", "200"}),
        0);
    Grab grab(*session_);
    // A pixel wider all round: the frame is the window's edge.
    const QImage image = grab(99, 199, 402, 302);
    ASSERT_EQ(image.size(), QSize(402, 302));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(400, 300), qRgb(0, 0, 0));
    EXPECT_NE(image.pixel(0, 0), qRgb(0, 0, 0)) << "outside the window";
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(399, 2), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(2, 299), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(399, 299), qRgb(255, 255, 255));
    // For a person to look at.
    EXPECT_TRUE(session_->screenshot(artifactPath("wayland_session_pattern_window").toStdString()));
}

TEST_F(WaylandClientsTest, VirtualPointerAndKeyboardReachTheWindow) {
    WaylandTestWindow window(*session_);
    ASSERT_EQ(session_->input({"move", "300", "200", "click", "click", "right", "type", "a", "key",
                               "ctrl+shift+2"}),
              0);
    ASSERT_TRUE(window.waitForLine("key 3 released"));
    const std::vector<std::string> lines = window.lines();
    const auto seen = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(seen("enter 300 200") || seen("motion 300 200"));
    // BTN_LEFT, BTN_RIGHT; KEY_A; KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_2 with Ctrl and Shift held.
    for (const char* line : {"button 272 pressed", "button 272 released", "button 273 pressed",
                             "button 273 released", "key 30 pressed", "key 29 pressed",
                             "key 42 pressed", "key 3 pressed", "modifiers 5 0 0 0"}) {
        EXPECT_TRUE(seen(line)) << line;
    }
}

}  // namespace
}  // namespace clipvane::testing

#include "WaylandSessionTest.moc"
