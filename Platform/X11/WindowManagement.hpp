#pragma once

#include "Platform/X11/ShareableContent.hpp"

#include <cstdint>
#include <vector>

namespace clipvane::platform {

// Whether a compositing manager runs on the default screen (someone owns `_NET_WM_CM_Sn`), so
// that windows can be translucent. False also when no X server answers.
bool compositingManagerRunning();

// The monitors as discovery lists them (ids, names, frames in screen points), on a connection
// of its own; empty when no X server answers.
std::vector<ShareableDisplay> queryDisplays();

// Asks the window manager (EWMH client messages) to show a mapped top-level window on every
// workspace and to leave it out of taskbars and pagers. False when no X server answers.
bool keepOnAllWorkspacesOutOfTaskbars(std::uint32_t window);

}  // namespace clipvane::platform
