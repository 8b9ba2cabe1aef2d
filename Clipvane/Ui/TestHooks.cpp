#include "Clipvane/Ui/TestHooks.hpp"

#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace clipvane::ui::TestHooks {
namespace {

QString& lastWritten() {
    static QString text;
    return text;
}

}  // namespace

QString controlRectsPath() {
    return qEnvironmentVariable("CLIPVANE_TEST_CONTROL_RECTS");
}

bool isEnabled() {
    return !controlRectsPath().isEmpty();
}

QString controlRectsText() {
    QString text;
    if (!qApp) return text;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        const QString name = widget->objectName();
        // Qt's own helpers name themselves "qt_..."; they are not controls of the app.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        if (!widget->isVisible() || !widget->window()->isVisible()) continue;
        const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
        QString line = name;
        line.replace(QLatin1Char(' '), QLatin1Char('_'))
            .replace(QLatin1Char('\n'), QLatin1Char('_'));
        text += QStringLiteral("%1 %2 %3 %4 %5\n")
                    .arg(line)
                    .arg(topLeft.x())
                    .arg(topLeft.y())
                    .arg(widget->width())
                    .arg(widget->height());
    }
    return text;
}

bool dumpControlRects() {
    const QString path = controlRectsPath();
    if (path.isEmpty()) return false;
    const QString text = controlRectsText();
    if (text == lastWritten() && QFile::exists(path)) return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    if (!file.commit()) return false;
    lastWritten() = text;
    return true;
}

void startAutoDump(int intervalMs) {
    if (!isEnabled() || !qApp) return;
    static QTimer* timer = nullptr;
    if (timer) return;
    timer = new QTimer(qApp);
    timer->setInterval(std::max(20, intervalMs));
    QObject::connect(timer, &QTimer::timeout, [] { dumpControlRects(); });
    timer->start();
}

}  // namespace clipvane::ui::TestHooks
