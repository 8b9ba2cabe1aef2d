#include "Clipvane/Shell/QuitSignals.hpp"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace clipvane::shell {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The writing end for the handler; -1 while no object listens.
std::atomic<int> writeFd{-1};

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = writeFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        // Async-signal-safe; a full socket only drops a repeat of a signal already queued.
        [[maybe_unused]] const auto written = ::send(fd, &number, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (writeFd.load() >= 0) throw std::logic_error("QuitSignals is installed already");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
        throw std::runtime_error("could not make the socket pair for quit signals");
    }
    writeFd.store(fds_[0]);
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPending);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handledSignals) sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : handledSignals) sigaction(number, &action, nullptr);
    writeFd.store(-1);
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void QuitSignals::readPending() {
    unsigned char numbers[16];
    for (;;) {
        const auto count = ::recv(fds_[1], numbers, sizeof numbers, MSG_DONTWAIT);
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) emit quitRequested(numbers[i]);
    }
}

}  // namespace clipvane::shell
