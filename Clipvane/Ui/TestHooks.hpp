#pragma once

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>

class QWidget;

// End-to-end tests click controls by name. When the environment variable
// CLIPVANE_TEST_CONTROL_RECTS names a file, the app writes to it every visible widget that has
// an object name, one per line: "name x y w h" in global logical coordinates, followed by a
// line "text:name words…" when the widget has an accessible name (the file is
// replaced whole, so a reader never sees half of it). Without the variable nothing happens.
namespace clipvane::ui::TestHooks {

// A named piece of a widget that is painted rather than made of child widgets (a bar on a
// track), in the widget's own coordinates.
struct NamedPart {
    QString name;
    QRect rect;
    bool operator==(const NamedPart&) const = default;
};

// The file named by CLIPVANE_TEST_CONTROL_RECTS, or empty.
QString controlRectsPath();
bool isEnabled();

// The lines that would be written now (every visible named widget of every top-level window).
QString controlRectsText();

// Lists the painted pieces of a widget: each is written after the widget's own line, as if it
// were a visible child of that name, while the widget is visible. Replaces the earlier list.
// Does nothing when the hooks are off, so painting code may call it freely.
void setNamedParts(QWidget* widget, const QList<NamedPart>& parts);

// Writes the file now, when enabled and the content changed since the last write. Returns
// whether the file holds the current rectangles.
bool dumpControlRects();

// When enabled: rewrites the file every `intervalMs` while the app runs (only when something
// moved), so tests can wait for a name to appear. Call once after the QApplication exists.
void startAutoDump(int intervalMs = 200);

}  // namespace clipvane::ui::TestHooks

Q_DECLARE_METATYPE(clipvane::ui::TestHooks::NamedPart)
