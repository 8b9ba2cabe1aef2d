#pragma once

#include <QByteArray>
#include <QProcess>

namespace clipvane::testing {

// A private X server without the MIT-SHM extension, on which screen capture cannot work: the
// permission checks fail there the way they do on a desktop that refuses shared memory.
class NoShmDisplay {
  public:
    NoShmDisplay();
    ~NoShmDisplay();
    NoShmDisplay(const NoShmDisplay&) = delete;
    NoShmDisplay& operator=(const NoShmDisplay&) = delete;

    // Whether the server started and told its display number.
    bool started() const { return !name_.isEmpty(); }
    // ":N".
    const QByteArray& name() const { return name_; }

  private:
    QProcess server_;
    QByteArray name_;
};

}  // namespace clipvane::testing
