#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace clipvane::shell {

// One Clipvane per desktop. The first program started on an X display of a user's session owns
// the desktop: it holds a unique name on the session bus (or, where no session bus runs, a lock
// file and a local socket in the user's runtime folder) for as long as it runs. A later launch
// on the same desktop asks it to bring its Studio window to the front and exits; two programs
// never hold the hot key or write the library at once.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.clipvane.Clipvane")
  public:
    enum class Outcome {
        primary,    // this program owns the desktop now and answers later launches
        activated,  // another program owns it and was asked to show its window
        failed,     // another program owns it but did not answer
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Where no session bus runs, keeps every part of the program (Qt's accessibility bridge
    // and tray among them) from launching one of its own. Call before the application object.
    static void preventBusAutolaunch();

    // Decides, once, whether this program runs. Needs the application object.
    Outcome claim();

    // The desktop this program runs on, as a name part ("0" for DISPLAY ":0",
    // "host_example_10" for "host.example:10.0").
    static QString desktopKey();
    // The name on the session bus that the desktop's owner holds.
    static QString busName();
    // The folder of the lock file and the socket when no session bus runs: the user's runtime
    // folder, else a folder of the user's own in the temporary folder; empty when neither can
    // be used safely.
    static QString socketFolder();

    // The object path of the owner's activation method.
    static constexpr const char* objectPath = "/com/clipvane/Clipvane";

  public slots:
    // Called over the session bus by a later launch.
    Q_SCRIPTABLE void Activate();

  signals:
    // A later launch asked for the Studio window.
    void activationRequested();

  private:
    Outcome claimOnBus();
    Outcome claimWithSocket();
    bool serveSocket(const QString& path);

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool onBus_ = false;
};

}  // namespace clipvane::shell
