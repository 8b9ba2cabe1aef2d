#pragma once

#include <cstdint>

namespace clipvane::platform {

// Asks the window manager to bring a top-level window it manages to the user: out of the
// minimised state, raised and focused. The request says it comes on the user's behalf (a
// launcher click, a tray icon click), with the server's time of now, so that a window manager's
// focus stealing prevention lets it through; an application's own request with an old time is
// often only answered with an "is ready" hint. False when no X server answers or the window is
// gone.
bool presentWindowToUser(std::uint32_t window);

}  // namespace clipvane::platform
