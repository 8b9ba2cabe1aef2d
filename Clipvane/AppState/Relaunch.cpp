#include "Clipvane/AppState/Relaunch.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Platform/Permissions/SystemPermissions.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace clipvane {

namespace {

// Starts this executable again with `start` (the platform's relaunch when empty) and only then
// asks the program to quit through its safe way out. When the new instance does not start,
// this one keeps running and `errorMessage` says why.
bool relaunchThenQuit(QString* errorMessage, const InstanceStarter& start) {
    // The new instance waits for this one to end, so the two never hold the hot key or write
    // the same project at once; only once it started does this one take the orderly way out.
    const std::vector<std::string> arguments{"--after-pid",
                                             std::to_string(QCoreApplication::applicationPid())};
    const bool started = start ? start(arguments) : platform::relaunchSelf(arguments);
    if (!started) {
        if (errorMessage) {
            *errorMessage = AppL10n::text(
                "Clipvane could not start a new instance of itself. Quit and open it again to "
                "apply the permission.");
        }
        return false;
    }
    // A quit request goes through the program's safe way out (it stops a recording, cancels an
    // export and writes the waiting save before the event loop ends).
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return true;
}

}  // namespace

void AppState::relaunchToApply() {
    QString error;
    if (!relaunchThenQuit(&error, instanceStarter_)) setLastErrorMessage(error);
}

}  // namespace clipvane
