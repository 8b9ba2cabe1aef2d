#pragma once

// Keeps the windows of some processes out of grabs of the root window (Xlib types; see
// XConnection.hpp about including it).

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace clipvane::platform {

// Screen grabs show whatever is on top, and X11 has no way to leave a window out of them. This
// repairs each grab instead: inside the rectangles of the excluded windows it paints, from
// their Composite pixmaps and in stacking order, the other top-level windows, over the desktop's
// background (`_XROOTPMAP_ID`, or the root window's own background where no wallpaper is set).
//
// Top-level windows are redirected (automatically, which coexists with a compositing manager's
// manual redirection) so that the parts of them hidden under ours keep their pixels. The window
// tree is followed through SubstructureNotify events rather than asked for on every frame, so a
// frame costs nothing while none of our windows is in the grabbed area, and one small server-side
// composition and one shared-memory read while some are.
//
// Owned by the capture thread: every call on the connection that it was made with.
class WindowExclusion {
  public:
    // Windows are excluded when their `_NET_WM_PID` (or, for a window manager's frame, that of the
    // client inside) is one of `processIDs`.
    WindowExclusion(Display* display, std::vector<std::int32_t> processIDs);
    ~WindowExclusion();
    WindowExclusion(const WindowExclusion&) = delete;
    WindowExclusion& operator=(const WindowExclusion&) = delete;

    // Redirects the top-level windows, starts following the tree and reads it once. False when
    // the server lacks Composite 0.2, Render or XFixes 2: grabs are then left as they are.
    bool start();

    // Takes the tree's changes that the server made before it handled the request numbered
    // `grabSerial` (the grab's; see NextRequest), bringing the tree to the moment of that grab.
    // Later changes wait for the next grab.
    void takeEvents(unsigned long grabSerial);

    // Repaints the parts of `pixels` (a grab of the root rectangle at originX, originY, 32 bits
    // a pixel, rows `stride` bytes apart) that excluded windows cover. Returns whether anything
    // was repainted.
    bool repair(std::uint8_t* pixels, int stride, int originX, int originY, int width, int height);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
