#pragma once

#include <QString>

// End-to-end tests click controls by name. When the environment variable
// CLIPVANE_TEST_CONTROL_RECTS names a file, the app writes to it every visible widget that has
// an object name, one per line: "name x y w h" in global logical coordinates (the file is
// replaced whole, so a reader never sees half of it). Without the variable nothing happens.
namespace clipvane::ui::TestHooks {

// The file named by CLIPVANE_TEST_CONTROL_RECTS, or empty.
QString controlRectsPath();
bool isEnabled();

// The lines that would be written now (every visible named widget of every top-level window).
QString controlRectsText();

// Writes the file now, when enabled and the content changed since the last write. Returns
// whether the file holds the current rectangles.
bool dumpControlRects();

// When enabled: rewrites the file every `intervalMs` while the app runs (only when something
// moved), so tests can wait for a name to appear. Call once after the QApplication exists.
void startAutoDump(int intervalMs = 200);

}  // namespace clipvane::ui::TestHooks
