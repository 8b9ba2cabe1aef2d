// Moves, clicks and types in a GNOME session as a person would, through mutter's own
// remote-desktop D-Bus API (org.gnome.Mutter.RemoteDesktop), which needs no device and asks no
// permission; takes the screen's picture through gnome-shell's screenshot service; and answers
// the desktop portal's screen-cast chooser by clicking in it.
//
// clipvane-gnome-input --hold holds the remote-desktop session (mutter ends one when the peer
// that made it leaves the bus): it says "ready" once the session is started, and serves the
// actions of every later call until it gets a signal. Without --hold, the actions go to the
// holder in order and the call ends once mutter has taken them all, with status 0, or 1 and the
// reason on standard error.
//
// Actions:
//   move X Y          the pointer to monitor pixel (X, Y)
//   moveby DX DY      the pointer by (DX, DY) pixels
//   down [BUTTON]     press a button: left (default), right or middle
//   up [BUTTON]       release it
//   click [BUTTON]    press and release
//   key COMBO         press the keys of COMBO, joined by "+", in order, then release them in
//                     reverse: ctrl, shift, alt and super name the left modifiers, anything else
//                     is an XKB keysym name ("Return", "Escape", "a", "2", "F5")
//   type TEXT         type TEXT
//   sleep MS          wait
//   screenshot PATH   the monitor as gnome-shell shows it, a PNG at PATH (a folder the session's
//                     user may write)
//   choose [ROW|longest]
//                     wait for the portal's chooser (up to 30 s), click a row of its list (the
//                     first, the one numbered ROW from 1, or the one whose title is the longest
//                     on the screen: a test names its window so) and Share, and wait until the
//                     chooser has gone
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr const char* serviceName = "org.clipvane.GnomeInput";
constexpr const char* objectPath = "/org/clipvane/GnomeInput";
constexpr const char* remoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* screenCast = "org.gnome.Mutter.ScreenCast";
constexpr int buttonLeft = 0x110;  // BTN_LEFT of linux/input-event-codes.h

QDBusConnection bus() {
    return QDBusConnection::sessionBus();
}

// The chooser's Share button: GNOME's blue (#3584E4) once a row is chosen, a paler blue before.
bool isShareBlue(QRgb pixel) {
    return qBlue(pixel) > 200 && qBlue(pixel) - qRed(pixel) > 60 &&
           qBlue(pixel) - qGreen(pixel) > 25;
}

bool isEnabledShareBlue(QRgb pixel) {
    return qAbs(qRed(pixel) - 0x35) < 30 && qAbs(qGreen(pixel) - 0x84) < 30 &&
           qAbs(qBlue(pixel) - 0xe4) < 30;
}

// The Share button: a block of that blue of a button's size. The check box beside "Remember
// this selection" is the same blue but far smaller; a test client's picture far larger.
std::optional<QRect> shareButton(const QImage& image) {
    std::vector<QRect> blocks;
    for (int y = 0; y < image.height(); ++y) {
        // A run of blue on one line, through the white of the button's label.
        int runStart = -1;
        int lastBlue = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool blue = x < image.width() && isShareBlue(image.pixel(x, y));
            if (blue) {
                if (runStart < 0) runStart = x;
                lastBlue = x;
                continue;
            }
            if (runStart >= 0 && (x == image.width() || x - lastBlue > 48)) {
                const QRect run(runStart, y, lastBlue - runStart + 1, 1);
                bool merged = false;
                for (QRect& block : blocks) {
                    if (block.bottom() == y - 1 && qAbs(block.left() - run.left()) <= 3 &&
                        qAbs(block.right() - run.right()) <= 3) {
                        block.setBottom(y);
                        merged = true;
                        break;
                    }
                }
                if (!merged && run.width() >= 40) blocks.push_back(run);
                runStart = -1;
            }
        }
    }
    for (const QRect& block : blocks) {
        if (block.height() < 20 || block.height() > 120 || block.width() < block.height() * 3 / 2 ||
            block.width() > block.height() * 5 || block.center().x() < image.width() / 2) {
            continue;
        }
        // Its label, "Share", is white.
        int label = 0;
        for (int y = block.top(); y <= block.bottom(); ++y) {
            for (int x = block.left(); x <= block.right(); ++x) {
                if (qGray(image.pixel(x, y)) > 225) ++label;
            }
        }
        if (label >= 20) return block;
    }
    return std::nullopt;
}

bool isRowWhite(QRgb pixel) {
    return qRed(pixel) >= 253 && qGreen(pixel) >= 253 && qBlue(pixel) >= 253;
}

class Holder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.clipvane.GnomeInput")

  public:
    bool start(QString& error) {
        QDBusInterface desktop(remoteDesktop, "/org/gnome/Mutter/RemoteDesktop", remoteDesktop,
                               bus());
        QDBusReply<QDBusObjectPath> session = desktop.call("CreateSession");
        if (!session.isValid()) return fail(error, "CreateSession", session.error().message());
        sessionPath_ = session.value().path();
        QDBusInterface sessionProperties(remoteDesktop, sessionPath_,
                                         "org.freedesktop.DBus.Properties", bus());
        QDBusReply<QDBusVariant> id =
            sessionProperties.call("Get", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId");
        if (!id.isValid()) return fail(error, "SessionId", id.error().message());

        QDBusInterface cast(screenCast, "/org/gnome/Mutter/ScreenCast", screenCast, bus());
        QVariantMap castOptions{{"remote-desktop-session-id", id.value().variant()}};
        QDBusReply<QDBusObjectPath> castSession = cast.call("CreateSession", castOptions);
        if (!castSession.isValid()) {
            return fail(error, "ScreenCast.CreateSession", castSession.error().message());
        }
        // The absolute pointer moves go by a stream of the monitor: the virtual monitor's
        // connector.
        QDBusInterface castSessionObject(screenCast, castSession.value().path(),
                                         "org.gnome.Mutter.ScreenCast.Session", bus());
        QDBusReply<QDBusObjectPath> stream =
            castSessionObject.call("RecordMonitor", QString("Meta-0"), QVariantMap{});
        if (!stream.isValid()) return fail(error, "RecordMonitor", stream.error().message());
        streamPath_ = stream.value().path();
        bus().connect(screenCast, streamPath_, "org.gnome.Mutter.ScreenCast.Stream",
                      "PipeWireStreamAdded", this, SLOT(streamAdded(uint)));

        QDBusInterface sessionObject(remoteDesktop, sessionPath_,
                                     "org.gnome.Mutter.RemoteDesktop.Session", bus());
        const QDBusMessage started = sessionObject.call("Start");
        if (started.type() == QDBusMessage::ErrorMessage) {
            return fail(error, "Start", started.errorMessage());
        }
        QElapsedTimer waited;
        waited.start();
        while (!streamAdded_ && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        if (!streamAdded_) return fail(error, "PipeWireStreamAdded", "never came");

        // gnome-shell lets only a few named services take screenshots.
        if (!bus().registerService("org.gnome.Screenshot")) {
            return fail(error, "org.gnome.Screenshot", bus().lastError().message());
        }
        if (!bus().registerObject(objectPath, this, QDBusConnection::ExportAllSlots) ||
            !bus().registerService(serviceName)) {
            return fail(error, serviceName, bus().lastError().message());
        }
        // gnome-shell writes them: the session's own folder, which goes with the session.
        screenshots_ = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
        return true;
    }

  public slots:
    // Runs the actions in order; the reply's string is empty when they all went through.
    QString Run(const QStringList& actions) {
        QString error;
        for (int i = 0; i < actions.size() && error.isEmpty(); ++i) {
            const QString& action = actions[i];
            const auto argument = [&](int n) -> QString {
                return i + n < actions.size() ? actions[i + n] : QString();
            };
            const auto optionalButton = [&]() {
                const QString next = argument(1);
                if (next == "left" || next == "right" || next == "middle") {
                    ++i;
                    return next;
                }
                return QStringLiteral("left");
            };
            if (action == "move" && i + 2 < actions.size()) {
                error = call("NotifyPointerMotionAbsolute",
                             {streamPath_, argument(1).toDouble(), argument(2).toDouble()});
                i += 2;
            } else if (action == "moveby" && i + 2 < actions.size()) {
                error = call("NotifyPointerMotionRelative",
                             {argument(1).toDouble(), argument(2).toDouble()});
                i += 2;
            } else if (action == "down" || action == "up" || action == "click") {
                const int button = buttonCode(optionalButton());
                if (action != "up") error = call("NotifyPointerButton", {button, true});
                if (error.isEmpty() && action != "down") {
                    pause(20);
                    error = call("NotifyPointerButton", {button, false});
                }
            } else if (action == "key" && i + 1 < actions.size()) {
                error = key(argument(1));
                ++i;
            } else if (action == "type" && i + 1 < actions.size()) {
                for (const uint c : argument(1).toUcs4()) {
                    const uint keysym = xkb_utf32_to_keysym(c);
                    error = call("NotifyKeyboardKeysym", {keysym, true});
                    if (error.isEmpty()) error = call("NotifyKeyboardKeysym", {keysym, false});
                    if (!error.isEmpty()) break;
                }
                ++i;
            } else if (action == "sleep" && i + 1 < actions.size()) {
                pause(argument(1).toInt());
                ++i;
            } else if (action == "screenshot" && i + 1 < actions.size()) {
                error = screenshot(argument(1));
                ++i;
            } else if (action == "choose") {
                int row = 1;
                if (argument(1) == "longest") {
                    row = 0;
                    ++i;
                } else if (bool number = false; argument(1).toInt(&number) > 0 && number) {
                    row = actions[++i].toInt();
                }
                error = choose(row);
            } else {
                error = "unknown or incomplete action " + action;
            }
            pause(10);
        }
        return error;
    }

  private slots:
    void streamAdded(uint) { streamAdded_ = true; }

  private:
    static bool fail(QString& error, const QString& what, const QString& why) {
        error = what + ": " + why;
        return false;
    }

    static void pause(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QThread::msleep(qMin<qint64>(5, ms - timer.elapsed()));
    }

    static int buttonCode(const QString& name) {
        if (name == "right") return buttonLeft + 1;
        if (name == "middle") return buttonLeft + 2;
        return buttonLeft;
    }

    QString call(const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            remoteDesktop, sessionPath_, "org.gnome.Mutter.RemoteDesktop.Session", method);
        QList<QVariant> typed;
        for (const QVariant& argument : arguments) {
            // mutter's signatures: button codes are int32, keysyms uint32, states booleans.
            typed << argument;
        }
        message.setArguments(typed);
        const QDBusMessage reply = bus().call(message, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ErrorMessage) return method + ": " + reply.errorMessage();
        return {};
    }

    QString key(const QString& combo) {
        std::vector<uint> keysyms;
        for (const QString& name : combo.split('+')) {
            uint keysym = XKB_KEY_NoSymbol;
            if (name == "ctrl")
                keysym = XKB_KEY_Control_L;
            else if (name == "shift")
                keysym = XKB_KEY_Shift_L;
            else if (name == "alt")
                keysym = XKB_KEY_Alt_L;
            else if (name == "super")
                keysym = XKB_KEY_Super_L;
            else
                keysym = xkb_keysym_from_name(name.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
            if (keysym == XKB_KEY_NoSymbol) return "no key named " + name;
            keysyms.push_back(keysym);
        }
        for (const uint keysym : keysyms) {
            if (QString error = call("NotifyKeyboardKeysym", {keysym, true}); !error.isEmpty()) {
                return error;
            }
            pause(10);
        }
        for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
            if (QString error = call("NotifyKeyboardKeysym", {*it, false}); !error.isEmpty()) {
                return error;
            }
            pause(10);
        }
        return {};
    }

    QString screenshot(const QString& path) {
        QDBusInterface shell("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                             "org.gnome.Shell.Screenshot", bus());
        shell.setTimeout(30000);
        const QDBusMessage reply = shell.call("Screenshot", false, false, path);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return "Screenshot: " + reply.errorMessage();
        if (reply.arguments().isEmpty() || !reply.arguments().first().toBool()) {
            return "Screenshot: gnome-shell took none";
        }
        return {};
    }

    std::optional<QImage> screen(QString& error) {
        const QString path = screenshots_ + "/clipvane-gnome-input-screen.png";
        error = screenshot(path);
        if (!error.isEmpty()) return std::nullopt;
        QImage image(path);
        QFile::remove(path);
        if (image.isNull()) {
            error = "the screenshot could not be read";
            return std::nullopt;
        }
        return image;
    }

    // The chooser is a dialog centred on the monitor: Cancel and Share in its header, the list
    // of sources below, each row white on the dialog's lighter grey, under the Share button's
    // right half. `row` counts from 1; 0 takes the row whose title reaches farthest right.
    QString choose(int row) {
        QImage last;
        QString error = chooseIn(row, last);
        if (!error.isEmpty() && !last.isNull()) {
            // What the chooser looked like, for the person reading the failure.
            const QString path = screenshots_ + "/chooser-failed.png";
            last.save(path);
            error += " (the screen is at " + path + ")";
        }
        return error;
    }

    QString chooseIn(int row, QImage& image) {
        QElapsedTimer waited;
        waited.start();
        std::optional<QRect> share;
        QString error;
        while (waited.elapsed() < 30000) {
            auto shot = screen(error);
            if (!shot) return error;
            image = *shot;
            share = shareButton(image);
            if (share) break;
            pause(200);
        }
        if (!share) return "no chooser appeared";
        const int unit = qMax(1, share->height() / 28);
        const int x = share->left() + share->width() / 3;
        std::vector<QRect> rows;
        int runStart = -1;
        for (int y = share->bottom() + 20 * unit; y < image.height(); ++y) {
            const bool white = isRowWhite(image.pixel(x, y));
            if (white && runStart < 0) runStart = y;
            if (!white && runStart >= 0) {
                if (y - runStart >= 24 * unit) {
                    const int centreX = image.width() / 2;
                    rows.push_back(
                        QRect(2 * centreX - x, runStart, 2 * (x - centreX), y - runStart));
                }
                runStart = -1;
            }
            if (!white && !rows.empty() && y - rows.back().bottom() > 8 * unit) break;
        }
        if (rows.empty()) {
            return QStringLiteral("the chooser shows no rows under Share at %1,%2 %3x%4")
                .arg(share->x())
                .arg(share->y())
                .arg(share->width())
                .arg(share->height());
        }
        int chosen = row - 1;
        if (row == 0) {
            int farthest = -1;
            for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
                const QRect& r = rows[i];
                for (int px = r.right(); px > r.left(); --px) {
                    bool ink = false;
                    for (int py = r.top() + r.height() / 4; py < r.bottom() - r.height() / 4;
                         ++py) {
                        if (qGray(image.pixel(px, py)) < 160) ink = true;
                    }
                    if (ink) {
                        if (px > farthest) {
                            farthest = px;
                            chosen = i;
                        }
                        break;
                    }
                }
            }
        }
        if (chosen < 0 || chosen >= static_cast<int>(rows.size())) {
            return QStringLiteral("the chooser shows %1 rows").arg(rows.size());
        }
        const QPoint rowCentre = rows[chosen].center();
        // GTK's list takes a row only from a second click (the first merely hovers it here).
        QString result = Run({"move", QString::number(rowCentre.x()),
                              QString::number(rowCentre.y()), "click", "sleep", "100", "click"});
        if (!result.isEmpty()) return result;
        // Share turns GNOME's blue once a row is chosen.
        const QPoint shareCentre = share->center();
        waited.restart();
        bool enabled = false;
        while (!enabled && waited.elapsed() < 10000) {
            auto shot = screen(error);
            if (!shot) return error;
            image = *shot;
            enabled = isEnabledShareBlue(shot->pixel(shareCentre.x(), share->top() + 6 * unit));
            if (!enabled) pause(100);
        }
        if (!enabled) return "Share did not become active after choosing a row";
        result = Run(
            {"move", QString::number(shareCentre.x()), QString::number(shareCentre.y()), "click"});
        if (!result.isEmpty()) return result;
        waited.restart();
        while (waited.elapsed() < 20000) {
            auto shot = screen(error);
            if (!shot) return error;
            image = *shot;
            if (!shareButton(image)) return {};
            pause(200);
        }
        return "the chooser stayed after Share";
    }

    QString sessionPath_;
    QString streamPath_;
    QString screenshots_;
    bool streamAdded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (!bus().isConnected()) {
        std::fprintf(stderr, "clipvane-gnome-input: no session bus\n");
        return 1;
    }
    if (arguments.value(0) == "--hold") {
        Holder holder;
        QString error;
        if (!holder.start(error)) {
            std::fprintf(stderr, "clipvane-gnome-input: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: clipvane-gnome-input --hold | ACTION...\n");
        return 2;
    }
    QDBusInterface holder(serviceName, objectPath, "org.clipvane.GnomeInput", bus());
    holder.setTimeout(300000);
    QDBusReply<QString> reply = holder.call("Run", arguments);
    if (!reply.isValid()) {
        std::fprintf(stderr, "clipvane-gnome-input: %s\n", qPrintable(reply.error().message()));
        return 1;
    }
    if (!reply.value().isEmpty()) {
        std::fprintf(stderr, "clipvane-gnome-input: %s\n", qPrintable(reply.value()));
        return 1;
    }
    return 0;
}

#include "clipvane-gnome-input.moc"
