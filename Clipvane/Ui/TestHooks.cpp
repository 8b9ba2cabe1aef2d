#include "Clipvane/Ui/TestHooks.hpp"

#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace clipvane::ui::TestHooks {
namespace {

// The painted pieces ride on the widget itself, so they go when it goes.
constexpr const char* partsProperty = "clipvaneTestNamedParts";

QString line(QString name, const QPoint& topLeft, const QSize& size) {
    name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('\n'), QLatin1Char('_'));
    return QStringLiteral("%1 %2 %3 %4 %5\n")
        .arg(name)
        .arg(topLeft.x())
        .arg(topLeft.y())
        .arg(size.width())
        .arg(size.height());
}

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
        text += line(name, widget->mapToGlobal(QPoint(0, 0)), widget->size());
        // What a painted control says (a counter, a chip) is only in its accessible name.
        if (QString said = widget->accessibleName(); !said.isEmpty()) {
            said.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QString key = name;
            key.replace(QLatin1Char(' '), QLatin1Char('_'));
            text += QStringLiteral("text:%1 %2\n").arg(key, said);
        }
        const QVariant parts = widget->property(partsProperty);
        if (!parts.isValid()) continue;
        for (const NamedPart& part : parts.value<QList<NamedPart>>()) {
            text += line(part.name, widget->mapToGlobal(part.rect.topLeft()), part.rect.size());
        }
    }
    return text;
}

void setNamedParts(QWidget* widget, const QList<NamedPart>& parts) {
    if (!isEnabled() || widget == nullptr) return;
    widget->setProperty(partsProperty, QVariant::fromValue(parts));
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
