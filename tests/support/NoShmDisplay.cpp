#include "NoShmDisplay.hpp"

#include <QDeadlineTimer>

namespace clipvane::testing {

NoShmDisplay::NoShmDisplay() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                           "-extension", "MIT-SHM"});
    if (!server_.waitForStarted()) return;
    // The server writes its display number once it accepts connections.
    const QDeadlineTimer deadline(10000);
    while (!server_.canReadLine() && !deadline.hasExpired()) {
        server_.waitForReadyRead(100);
    }
    if (server_.canReadLine()) name_ = ":" + server_.readLine().trimmed();
}

NoShmDisplay::~NoShmDisplay() {
    server_.terminate();
    server_.waitForFinished();
}

}  // namespace clipvane::testing
