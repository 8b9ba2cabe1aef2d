#pragma once

// Helpers of the editor tests: mouse events at fractional points sent to real widgets, waiting
// for a condition while the event loop runs, and screenshots saved as test artefacts.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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

// Runs the event loop until `done` holds or the time is up; returns whether it held.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 10'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QTest::qWait(10);
    }
    return true;
}

// Saves a grab of the widget under build/test/artifacts/ (or $CLIPVANE_ARTIFACT_DIR).
inline QString saveScreenshot(QWidget* widget, const QString& name) {
    QString folder = qEnvironmentVariable("CLIPVANE_ARTIFACT_DIR");
    if (folder.isEmpty()) folder = QStringLiteral(CLIPVANE_SOURCE_DIR "/build/test/artifacts");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

}  // namespace clipvane::editortest
