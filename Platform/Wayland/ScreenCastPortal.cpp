#include "Platform/Wayland/ScreenCastPortal.hpp"

#include "Platform/Log/Log.hpp"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>

namespace clipvane::platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

const QLoggingCategory& portalLog() {
    return logCategory("ScreenCast");
}

std::string codeText(ScreenCastError::Code code) {
    switch (code) {
        case ScreenCastError::Code::noSessionBus:
            return "No D-Bus session bus to reach the desktop portal on";
        case ScreenCastError::Code::portalUnavailable:
            return "No ScreenCast portal answers on the session bus";
        case ScreenCastError::Code::sourceUnavailable:
            return "The ScreenCast portal does not offer this kind of source";
        case ScreenCastError::Code::cancelled:
            return "The screen sharing was cancelled";
        case ScreenCastError::Code::timedOut:
            return "The ScreenCast portal did not answer in time";
        case ScreenCastError::Code::refused:
            return "The ScreenCast portal refused the request";
        case ScreenCastError::Code::noStream:
            return "The ScreenCast portal started without a stream";
        case ScreenCastError::Code::pipeWireFailed:
            return "The PipeWire connection for the screen failed";
        case ScreenCastError::Code::streamFailed:
            return "The screen stream failed";
    }
    return "Screen sharing failed";
}

// A bus name as the portal puts it into object paths: ":1.42" becomes "1_42".
QString senderPathPart(const QString& uniqueName) {
    QString part = uniqueName;
    if (part.startsWith(QLatin1Char(':'))) part.remove(0, 1);
    part.replace(QLatin1Char('.'), QLatin1Char('_'));
    return part;
}

// A fresh token: the request and session objects are named after it, so it must be a valid
// object path element and not repeat within the connection.
QString newToken(const char* prefix) {
    QString uuid = QUuid::createUuid().toString(QUuid::Id128);
    return QString::fromLatin1(prefix) + uuid;
}

std::uint32_t toUInt(const QVariant& value) {
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? number : 0;
}

// The "position" and "size" properties of a stream, each a (ii) structure.
bool readPair(const QVariant& value, std::int32_t& first, std::int32_t& second) {
    if (!value.canConvert<QDBusArgument>()) return false;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) return false;
    int a = 0;
    int b = 0;
    argument.beginStructure();
    argument >> a >> b;
    argument.endStructure();
    first = a;
    second = b;
    return true;
}

std::vector<ScreenCastStreamInfo> readStreams(const QVariant& value) {
    std::vector<ScreenCastStreamInfo> streams;
    if (!value.canConvert<QDBusArgument>()) return streams;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType) return streams;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        ScreenCastStreamInfo info;
        info.nodeID = node;
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (readPair(properties.value(QStringLiteral("position")), a, b)) {
            info.x = a;
            info.y = b;
        }
        if (readPair(properties.value(QStringLiteral("size")), a, b)) {
            info.width = a;
            info.height = b;
        }
        info.sourceType = toUInt(properties.value(QStringLiteral("source_type")));
        streams.push_back(info);
    }
    argument.endArray();
    return streams;
}

ScreenCastAvailability availabilityFrom(const QVariantMap& properties) {
    ScreenCastAvailability availability;
    availability.reachable = true;
    availability.sourceTypes = toUInt(properties.value(QStringLiteral("AvailableSourceTypes")));
    availability.cursorModes = toUInt(properties.value(QStringLiteral("AvailableCursorModes")));
    availability.version = toUInt(properties.value(QStringLiteral("version")));
    return availability;
}

QDBusMessage availabilityQuestion() {
    QDBusMessage message = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    message << screenCastInterface;
    return message;
}

// The portal's properties from the answer to availabilityQuestion; an error or a silence
// counts as no portal.
ScreenCastAvailability availabilityFromReply(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(portalLog()) << "The ScreenCast portal's properties could not be read:"
                            << reply.errorName() << reply.errorMessage();
        return {};
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().front());
    // A portal without a ScreenCast backend has no such interface, or an empty one.
    if (properties.isEmpty()) return {};
    return availabilityFrom(properties);
}

// Reads the portal's properties on `connection`, blocking the caller.
ScreenCastAvailability readAvailability(QDBusConnection& connection,
                                        std::chrono::milliseconds limit) {
    return availabilityFromReply(
        connection.call(availabilityQuestion(), QDBus::Block, static_cast<int>(limit.count())));
}

std::atomic<int> connectionCounter{0};

// A private connection to the session bus. The address is read from the environment at every
// connection (libdbus reads it once a process), so that the connection follows the session the
// process is in now.
QDBusConnection connectToSessionBus(const QString& name) {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    }
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

QString newConnectionName(const char* purpose) {
    return QStringLiteral("clipvane-%1-%2-%3")
        .arg(QString::fromLatin1(purpose))
        .arg(QCoreApplication::applicationPid())
        .arg(connectionCounter.fetch_add(1));
}

}  // namespace

std::string ScreenCastError::describe(Code code, const std::string& detail) {
    return detail.empty() ? codeText(code) : codeText(code) + ": " + detail;
}

ScreenCastAvailability probeScreenCastPortal(std::chrono::milliseconds limit) {
    const QString name = newConnectionName("probe");
    ScreenCastAvailability availability;
    {
        QDBusConnection connection = connectToSessionBus(name);
        if (connection.isConnected()) availability = readAvailability(connection, limit);
    }
    QDBusConnection::disconnectFromBus(name);
    return availability;
}

// Lives on the session's own thread, which runs an event loop for the portal's signals.
class ScreenCastWorker : public QObject {
    Q_OBJECT

  public:
    explicit ScreenCastWorker(ScreenCastLimits limits) : limits_(limits) {}

    // On the worker's thread: the whole handshake up to Start.
    ScreenCastGrant start(const ScreenCastRequest& request) {
        connectionName_ = newConnectionName("screencast");
        connection_ = std::make_unique<QDBusConnection>(connectToSessionBus(connectionName_));
        if (!connection_->isConnected()) {
            throw ScreenCastError(ScreenCastError::Code::noSessionBus,
                                  connection_->lastError().message().toStdString());
        }
        sender_ = senderPathPart(connection_->baseService());

        availability_ = availabilityFromReply(callAndWait(availabilityQuestion()));
        checkCancelled();
        if (!availability_.reachable) {
            throw ScreenCastError(ScreenCastError::Code::portalUnavailable);
        }
        if ((availability_.sourceTypes & request.sourceTypes) != request.sourceTypes) {
            throw ScreenCastError(ScreenCastError::Code::sourceUnavailable);
        }
        checkCancelled();

        // CreateSession.
        const QString sessionToken = newToken("clipvane_session_");
        {
            QVariantMap options;
            options.insert(QStringLiteral("session_handle_token"), sessionToken);
            const QVariantMap results =
                request_(QStringLiteral("CreateSession"), {}, options, limits_.response);
            QString handle = results.value(QStringLiteral("session_handle")).toString();
            if (handle.isEmpty()) {
                handle = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                             .arg(sender_, sessionToken);
            }
            sessionPath_ = handle;
            connection_->connect(portalService, sessionPath_, sessionInterface,
                                 QStringLiteral("Closed"), this,
                                 SLOT(onSessionClosed(QDBusMessage)));
        }
        checkCancelled();

        std::uint32_t cursorMode = request.cursorMode;
        if (cursorMode == 0) {
            const std::uint32_t offered = availability_.cursorModes;
            for (const std::uint32_t mode :
                 {screenCastCursorMetadata, screenCastCursorEmbedded, screenCastCursorHidden}) {
                if ((offered & mode) != 0) {
                    cursorMode = mode;
                    break;
                }
            }
        }

        // SelectSources.
        {
            QVariantMap options;
            options.insert(QStringLiteral("types"), QVariant::fromValue<uint>(request.sourceTypes));
            options.insert(QStringLiteral("multiple"), false);
            // Cursor modes came with version 2, persistence with version 4.
            if (availability_.version >= 2 && cursorMode != 0) {
                options.insert(QStringLiteral("cursor_mode"),
                               QVariant::fromValue<uint>(cursorMode));
            }
            if (availability_.version >= 4) {
                options.insert(QStringLiteral("persist_mode"),
                               QVariant::fromValue<uint>(request.persistMode));
                if (!request.restoreToken.empty()) {
                    options.insert(QStringLiteral("restore_token"),
                                   QString::fromStdString(request.restoreToken));
                }
            }
            request_(QStringLiteral("SelectSources"),
                     {QVariant::fromValue(QDBusObjectPath(sessionPath_))}, options,
                     limits_.response);
        }
        checkCancelled();

        // Start: the desktop may ask the user here.
        ScreenCastGrant grant;
        grant.cursorMode = availability_.version >= 2 ? cursorMode : 0;
        {
            const QVariantMap results =
                request_(QStringLiteral("Start"),
                         {QVariant::fromValue(QDBusObjectPath(sessionPath_)), QString()}, {},
                         limits_.chooser);
            grant.streams = readStreams(results.value(QStringLiteral("streams")));
            grant.restoreToken =
                results.value(QStringLiteral("restore_token")).toString().toStdString();
        }
        if (grant.streams.empty()) throw ScreenCastError(ScreenCastError::Code::noStream);
        return grant;
    }

    int openPipeWireRemote() {
        if (!connection_ || sessionPath_.isEmpty()) {
            throw ScreenCastError(ScreenCastError::Code::pipeWireFailed, "no session");
        }
        QDBusMessage message = QDBusMessage::createMethodCall(
            portalService, portalPath, screenCastInterface, QStringLiteral("OpenPipeWireRemote"));
        message << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QVariantMap();
        const QDBusMessage reply = callAndWait(message);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            throw ScreenCastError(timedOut(reply) ? ScreenCastError::Code::timedOut
                                                  : ScreenCastError::Code::pipeWireFailed,
                                  reply.errorMessage().toStdString());
        }
        const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
        if (!descriptor.isValid()) {
            throw ScreenCastError(ScreenCastError::Code::pipeWireFailed,
                                  "the portal sent no file descriptor");
        }
        const int fd = fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            throw ScreenCastError(ScreenCastError::Code::pipeWireFailed,
                                  "the file descriptor could not be kept");
        }
        return fd;
    }

    // Ends the session and the connection; no signal is handled after it.
    void close() {
        // Asked while a request's wait runs the event loop: the start, which ends with
        // `cancelled` now, closes on its way out.
        if (waitLoop_) return;
        if (!connection_) return;
        if (!pendingRequest_.isEmpty()) closeRequest(pendingRequest_);
        if (!sessionPath_.isEmpty()) {
            connection_->disconnect(portalService, sessionPath_, sessionInterface,
                                    QStringLiteral("Closed"), this,
                                    SLOT(onSessionClosed(QDBusMessage)));
            QDBusMessage message = QDBusMessage::createMethodCall(
                portalService, sessionPath_, sessionInterface, QStringLiteral("Close"));
            // The answer does not matter, and a portal that is gone must not hold the stop.
            connection_->call(message, QDBus::Block, 1000);
            sessionPath_.clear();
        }
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    // Ends the wait of a running request; queued onto the worker's thread.
    void abandonWait() {
        abandoned_ = true;
        if (waitLoop_) waitLoop_->quit();
    }

    std::function<void()> closedHandler;
    std::atomic<bool> cancelRequested{false};
    ScreenCastAvailability availability_;

  public slots:
    void onResponse(const QDBusMessage& message) {
        if (message.path() != pendingRequest_ || message.arguments().size() < 2) return;
        response_ = toUInt(message.arguments().at(0));
        results_ = qdbus_cast<QVariantMap>(message.arguments().at(1));
        answered_ = true;
        if (waitLoop_) waitLoop_->quit();
    }

    void onSessionClosed(const QDBusMessage&) {
        qCInfo(portalLog()) << "The portal closed the screen-sharing session";
        sessionPath_.clear();
        if (closedHandler) closedHandler();
    }

  private:
    static bool timedOut(const QDBusMessage& reply) {
        return reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
               reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
    }

    void checkCancelled() {
        if (cancelRequested.load()) throw ScreenCastError(ScreenCastError::Code::cancelled);
    }

    void closeRequest(const QString& path) {
        QDBusMessage message = QDBusMessage::createMethodCall(portalService, path, requestInterface,
                                                              QStringLiteral("Close"));
        connection_->call(message, QDBus::NoBlock);
    }

    // Calls a ScreenCast method that answers with a Request object and waits for that object's
    // Response. The signal is subscribed to before the call, at the path the portal derives from
    // the handle_token, so that an answer sent at once is not missed.
    QVariantMap request_(const QString& method, const QVariantList& arguments, QVariantMap options,
                         std::chrono::milliseconds responseLimit) {
        const QString token = newToken("clipvane_");
        options.insert(QStringLiteral("handle_token"), token);
        const QString expected =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender_, token);
        subscribe(expected);
        pendingRequest_ = expected;
        answered_ = false;
        abandoned_ = false;

        QDBusMessage message =
            QDBusMessage::createMethodCall(portalService, portalPath, screenCastInterface, method);
        QVariantList all = arguments;
        all.append(options);
        message.setArguments(all);
        const QDBusMessage reply = callAndWait(message);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            unsubscribe(expected);
            pendingRequest_.clear();
            checkCancelled();
            if (timedOut(reply)) {
                throw ScreenCastError(ScreenCastError::Code::timedOut, method.toStdString());
            }
            if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
                throw ScreenCastError(ScreenCastError::Code::portalUnavailable,
                                      reply.errorMessage().toStdString());
            }
            throw ScreenCastError(
                ScreenCastError::Code::refused,
                (method + QStringLiteral(": ") + reply.errorMessage()).toStdString());
        }
        const QString handle = qdbus_cast<QDBusObjectPath>(reply.arguments().front()).path();
        if (!handle.isEmpty() && handle != expected) {
            // An old portal names the request its own way.
            subscribe(handle);
            unsubscribe(expected);
            pendingRequest_ = handle;
        }

        if (!answered_ && !abandoned_) {
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            limit.start(static_cast<int>(responseLimit.count()));
            waitLoop_ = &loop;
            if (!cancelRequested.load()) loop.exec();
            waitLoop_ = nullptr;
        }
        const QString request = pendingRequest_;
        unsubscribe(request);
        pendingRequest_.clear();
        if (!answered_) {
            closeRequest(request);
            if (abandoned_ || cancelRequested.load()) {
                throw ScreenCastError(ScreenCastError::Code::cancelled);
            }
            throw ScreenCastError(ScreenCastError::Code::timedOut, method.toStdString());
        }
        switch (response_) {
            case 0:
                return results_;
            case 1:
                throw ScreenCastError(ScreenCastError::Code::cancelled);
            default:
                throw ScreenCastError(ScreenCastError::Code::refused, method.toStdString());
        }
    }

    // Calls a method and waits for its reply in the thread's event loop, so that cancel ends the
    // wait too (a portal whose backend hangs may hold a call's reply as well as a request's
    // answer). An error reply when no answer came within the call limit or the wait was given
    // up.
    QDBusMessage callAndWait(const QDBusMessage& message) {
        QDBusPendingCallWatcher watcher(
            connection_->asyncCall(message, static_cast<int>(limits_.call.count())));
        if (!watcher.isFinished() && !cancelRequested.load()) {
            QEventLoop loop;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop,
                             &QEventLoop::quit);
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            // A little past the bus's own limit, which answers with NoReply.
            limit.start(static_cast<int>(limits_.call.count()) + 500);
            waitLoop_ = &loop;
            loop.exec();
            waitLoop_ = nullptr;
        }
        if (!watcher.isFinished()) {
            return QDBusMessage::createError(
                cancelRequested.load() ? QStringLiteral("org.freedesktop.DBus.Error.Failed")
                                       : QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                QStringLiteral("no answer"));
        }
        return watcher.reply();
    }

    void subscribe(const QString& path) {
        connection_->connect(portalService, path, requestInterface, QStringLiteral("Response"),
                             this, SLOT(onResponse(QDBusMessage)));
    }
    void unsubscribe(const QString& path) {
        connection_->disconnect(portalService, path, requestInterface, QStringLiteral("Response"),
                                this, SLOT(onResponse(QDBusMessage)));
    }

    ScreenCastLimits limits_;
    QString connectionName_;
    std::unique_ptr<QDBusConnection> connection_;
    QString sender_;
    QString sessionPath_;
    QString pendingRequest_;
    bool answered_ = false;
    bool abandoned_ = false;
    std::uint32_t response_ = 2;
    QVariantMap results_;
    QEventLoop* waitLoop_ = nullptr;
};

struct ScreenCastSession::Impl {
    std::unique_ptr<QThread> thread;
    ScreenCastWorker* worker = nullptr;
    std::mutex lock;
    std::function<void()> closedHandler;
    ScreenCastAvailability availability;
    bool closed = false;

    // Runs `work` on the worker's thread and waits for it.
    template <typename Work>
    auto run(Work work) -> decltype(work()) {
        using Result = decltype(work());
        std::packaged_task<Result()> task(std::move(work));
        auto future = task.get_future();
        QMetaObject::invokeMethod(
            worker, [&task] { task(); }, Qt::QueuedConnection);
        return future.get();
    }
};

ScreenCastSession::ScreenCastSession(ScreenCastLimits limits) : impl_(std::make_shared<Impl>()) {
    impl_->thread = std::make_unique<QThread>();
    impl_->thread->setObjectName(QStringLiteral("com.clipvane.screencast"));
    impl_->worker = new ScreenCastWorker(limits);
    impl_->worker->moveToThread(impl_->thread.get());
    std::weak_ptr<Impl> weak = impl_;
    impl_->worker->closedHandler = [weak] {
        auto impl = weak.lock();
        if (!impl) return;
        std::function<void()> handler;
        {
            std::lock_guard guard(impl->lock);
            if (impl->closed) return;
            handler = impl->closedHandler;
        }
        if (handler) handler();
    };
    impl_->thread->start();
}

ScreenCastSession::~ScreenCastSession() {
    close();
    impl_->thread->quit();
    impl_->thread->wait();
    // Its thread has ended, so no event of it is being handled.
    delete impl_->worker;
    impl_->worker = nullptr;
}

ScreenCastGrant ScreenCastSession::start(const ScreenCastRequest& request) {
    ScreenCastWorker* worker = impl_->worker;
    try {
        ScreenCastGrant grant = impl_->run([worker, request] { return worker->start(request); });
        std::lock_guard guard(impl_->lock);
        impl_->availability = worker->availability_;
        return grant;
    } catch (...) {
        {
            std::lock_guard guard(impl_->lock);
            impl_->availability = worker->availability_;
        }
        impl_->run([worker] { worker->close(); });
        throw;
    }
}

int ScreenCastSession::openPipeWireRemote() {
    ScreenCastWorker* worker = impl_->worker;
    return impl_->run([worker] { return worker->openPipeWireRemote(); });
}

void ScreenCastSession::close() {
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->closed) return;
        impl_->closed = true;
    }
    cancel();
    ScreenCastWorker* worker = impl_->worker;
    impl_->run([worker] { worker->close(); });
}

void ScreenCastSession::cancel() {
    ScreenCastWorker* worker = impl_->worker;
    worker->cancelRequested.store(true);
    QMetaObject::invokeMethod(
        worker, [worker] { worker->abandonWait(); }, Qt::QueuedConnection);
}

void ScreenCastSession::setClosedHandler(std::function<void()> handler) {
    std::lock_guard guard(impl_->lock);
    impl_->closedHandler = std::move(handler);
}

const ScreenCastAvailability& ScreenCastSession::availability() const {
    return impl_->availability;
}

}  // namespace clipvane::platform

#include "ScreenCastPortal.moc"
