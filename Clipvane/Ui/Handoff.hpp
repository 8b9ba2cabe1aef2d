#pragma once

#include <QString>

class QWidget;

namespace clipvane::ui {

// Tells, in `parent`'s window, that the desktop had no program to open or show `path`:
// `message` (already localised) above the path, which can be selected and copied. Does not
// wait: the note is window-modal and goes away when closed.
void showHandoffFailure(QWidget* parent, const QString& message, const QString& path);

}  // namespace clipvane::ui
