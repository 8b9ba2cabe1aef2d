#include "support/WaylandSession.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <filesystem>

namespace clipvane::testing {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

// A connection of its own to the session's bus: Qt's shared session connection belongs to
// whatever bus the process started with.
QDBusConnection sessionBus(const WaylandSession& session) {
    const QString address = QString::fromStdString(session.value("DBUS_SESSION_BUS_ADDRESS"));
    return QDBusConnection::connectToBus(address, address);
}

QDBusMessage portalProperty(const QDBusConnection& bus, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.freedesktop.portal.ScreenCast") << name;
    return bus.call(call, QDBus::Block, 10000);
}

uint unsignedOf(const QDBusMessage& reply) {
    return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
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

        std::string outputs;
        ASSERT_EQ(session.swaymsg({"-t", "get_outputs", "--raw"}, &outputs), 0);
        EXPECT_NE(outputs.find("HEADLESS-1"), std::string::npos);
        QDBusConnection::disconnectFromBus(bus.name());
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_NE(::kill(compositor, 0), 0) << "sway outlived its session";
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

TEST(WaylandSessionTest, KilledPortalLeavesTheBusAndPipeWireKeepsRunning) {
    WaylandSession session;
    QDBusConnection bus = sessionBus(session);
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.interface()->isServiceRegistered(portalService).value());

    session.kill(WaylandSession::Part::portal);
    EXPECT_FALSE(session.running(WaylandSession::Part::portal));
    EXPECT_TRUE(session.running(WaylandSession::Part::pipewire));
    // Nothing on this bus may start it again: the test wants it gone.
    const QDBusMessage types = portalProperty(bus, "AvailableSourceTypes");
    EXPECT_EQ(types.type(), QDBusMessage::ErrorMessage);
    QDBusConnection::disconnectFromBus(bus.name());
}

}  // namespace
}  // namespace clipvane::testing
