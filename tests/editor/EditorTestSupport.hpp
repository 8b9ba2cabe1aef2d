#pragma once

// Helpers of the editor tests: mouse events at fractional points sent to real widgets, and
// screenshots saved as test artefacts.

#include "support/Artifacts.hpp"
#include "support/Wait.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>

namespace clipvane::editortest {

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF point, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    const QPointF global = widget->mapToGlobal(point);
    QMouseEvent event(type, point, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, QPointF point) {
    sendMouse(widget, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
}
inline void drag(QWidget* widget, QPointF point) {
    sendMouse(widget, QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
}
inline void release(QWidget* widget, QPointF point) {
    sendMouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}
inline void hover(QWidget* widget, QPointF point) {
    sendMouse(widget, QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
}

// Saves a grab of the widget as a test artefact; returns its path.
inline QString saveScreenshot(QWidget* widget, const QString& name) {
    const QString path = testing::artifactPath(name);
    widget->grab().save(path);
    return path;
}

}  // namespace clipvane::editortest
