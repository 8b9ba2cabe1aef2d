#pragma once

#include "Platform/X11/ShareableContent.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace clipvane::platform {

// Whether a compositing manager runs on the default screen (someone owns `_NET_WM_CM_Sn`), so
// that windows can be translucent. False also when no X server answers.
bool compositingManagerRunning();

// Follows whether a compositing manager runs on the default screen, on a connection of its own
// that the server tells of every change of the `_NET_WM_CM_Sn` selection's owner (a compositor
// starting, stopping or dying). Nothing is read by itself: when fileDescriptor() becomes
// readable, readChanges() takes what the server sent.
class CompositingManagerWatch {
  public:
    CompositingManagerWatch();
    ~CompositingManagerWatch();
    CompositingManagerWatch(const CompositingManagerWatch&) = delete;
    CompositingManagerWatch& operator=(const CompositingManagerWatch&) = delete;

    // False when no X server answered or it lacks XFixes: running() then stays as it was found.
    bool watching() const;
    bool running() const { return running_; }
    // The connection's socket; -1 when not watching.
    int fileDescriptor() const;
    // Takes every event the server sent (without waiting for any); true when running()
    // changed.
    bool readChanges();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    bool running_ = false;
};

// The monitors as discovery lists them (ids, names, frames in screen points), on a connection
// of its own; empty when no X server answers.
std::vector<ShareableDisplay> queryDisplays();

// Asks the window manager (EWMH client messages) to show a mapped top-level window on every
// workspace and to leave it out of taskbars and pagers. False when no X server answers.
bool keepOnAllWorkspacesOutOfTaskbars(std::uint32_t window);

}  // namespace clipvane::platform
