#pragma once

namespace clipvane {

// A rectangle in screen points, origin at the top left of the primary display, y downwards (on
// X11, root-window pixels with the origin moved there). The display server's layer reports
// displays and windows with it, and the recordings store it unchanged.
struct ScreenRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const ScreenRect&) const = default;
};

}  // namespace clipvane
