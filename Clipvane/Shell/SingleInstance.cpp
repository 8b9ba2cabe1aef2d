#include "Clipvane/Shell/SingleInstance.hpp"

#include "Platform/Log/Log.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace clipvane::shell {

namespace {

const QLoggingCategory& instanceLog() {
    return platform::logCategory("Shell");
}

constexpr const char* interfaceName = "com.clipvane.Clipvane";
const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
// How long a later launch waits for the owner to answer: it may still be starting.
constexpr int answerWaitMs = 10000;

// Whether a session bus can be reached without starting one: libdbus would otherwise launch a
// bus of its own for the X display ("autolaunch"), which outlives us and belongs to nobody.
bool sessionBusRuns() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + "/bus").exists();
}

// A folder only this user can enter, made when missing; false when it exists but belongs to
// someone else or others may write into it.
bool privateFolder(const QString& path) {
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (onBus_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(busName());
        bus.unregisterObject(objectPath);
    }
}

QString SingleInstance::desktopKey() {
    QString display = qEnvironmentVariable("DISPLAY");
    // ":0.1" and ":0" are the same X server: the screen number does not make another desktop.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon >= 0 && dot > colon) display.truncate(dot);
    QString key;
    for (const QChar c : display) {
        if (c == ':') {
            if (!key.isEmpty()) key += '_';
        } else {
            key += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar('_');
        }
    }
    return key.isEmpty() ? QStringLiteral("none") : key;
}

QString SingleInstance::busName() {
    // A bus name element may not start with a digit.
    return QStringLiteral("com.clipvane.Clipvane.Display_") + desktopKey();
}

QString SingleInstance::socketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QString folder = runtime + "/clipvane";
        if (privateFolder(folder)) return folder;
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/clipvane-%1").arg(::getuid());
    return privateFolder(folder) ? folder : QString();
}

void SingleInstance::preventBusAutolaunch() {
    if (sessionBusRuns()) return;
    // libdbus would fork a dbus-launch for the X display: a bus that outlives us and belongs to
    // nobody, and a child forked from a process already running threads can hang before its
    // exec, with our first window waiting on it. The runtime folder's socket is where a
    // session's bus would listen; naming it makes a connection fail at once instead.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(runtime + "/bus");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path.toPercentEncoding("/*", "~"));
}

SingleInstance::Outcome SingleInstance::claim() {
    if (sessionBusRuns() && QDBusConnection::sessionBus().isConnected()) return claimOnBus();
    return claimWithSocket();
}

void SingleInstance::Activate() {
    emit activationRequested();
}

SingleInstance::Outcome SingleInstance::claimOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object first, so that whoever sees the name finds the method.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(instanceLog) << "could not offer the activation on the session bus";
    }
    const auto reply =
        bus.interface()->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        onBus_ = true;
        return Outcome::primary;
    }
    bus.unregisterObject(objectPath);
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName(), objectPath, interfaceName, "Activate");
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerWaitMs);
    if (answer.type() == QDBusMessage::ReplyMessage) return Outcome::activated;
    qCWarning(instanceLog) << "the running Clipvane did not answer:" << answer.errorMessage();
    return Outcome::failed;
}

SingleInstance::Outcome SingleInstance::claimWithSocket() {
    const QString folder = socketFolder();
    if (folder.isEmpty()) {
        // Nowhere safe to meet another launch: run rather than refuse to.
        qCWarning(instanceLog) << "no private folder for the single-instance lock";
        return Outcome::primary;
    }
    const QString base = folder + "/desktop-" + desktopKey();
    auto lock = std::make_unique<QLockFile>(base + ".lock");
    // Held for as long as this program runs, so only a lock of a program that ended is stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        if (!serveSocket(base + ".socket")) {
            qCWarning(instanceLog) << "could not listen for later launches";
        }
        return Outcome::primary;
    }
    // Another program holds the desktop; it may not be listening yet.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < answerWaitMs) {
        QLocalSocket socket;
        socket.connectToServer(base + ".socket");
        if (socket.waitForConnected(500)) {
            socket.write(activateRequest);
            socket.waitForBytesWritten(1000);
            while (!socket.canReadLine() && socket.waitForReadyRead(answerWaitMs)) {
            }
            if (socket.readLine() == activateAnswer) return Outcome::activated;
            break;
        }
        // The owner ended meanwhile: this launch takes its place.
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            serveSocket(base + ".socket");
            return Outcome::primary;
        }
        QThread::msleep(100);
    }
    qCWarning(instanceLog) << "the running Clipvane did not answer";
    return Outcome::failed;
}

bool SingleInstance::serveSocket(const QString& path) {
    // A socket file left by a program that ended answers nobody: the lock says it is ours now.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    // Only the one short request is read; anything longer is not a launch.
                    if (socket->bytesAvailable() > 64) socket->abort();
                    return;
                }
                if (socket->readLine() == activateRequest) {
                    emit activationRequested();
                    socket->write(activateAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

}  // namespace clipvane::shell
