#pragma once

#include <QObject>

class QSocketNotifier;

namespace clipvane::shell {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so that a terminal's
// Ctrl+C, a session ending or `kill` take the same safe way out as the Quit command instead of
// ending the process in the middle of a recording. The handler only writes the signal's number
// to a socket pair; a socket notifier reads it in the event loop.
class QuitSignals : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers. One object per process; a second one throws std::logic_error.
    explicit QuitSignals(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~QuitSignals() override;

  signals:
    // The signal's number. A second signal while the first is being handled arrives too.
    void quitRequested(int signalNumber);

  private:
    void readPending();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace clipvane::shell
