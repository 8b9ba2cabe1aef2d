#include "Clipvane/Ui/Fonts.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace clipvane::ui::Fonts {
namespace {

qreal logicalDpiY() {
    if (QGuiApplication::instance()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const qreal dpi = screen->logicalDotsPerInchY();
            if (dpi > 0 && std::isfinite(dpi)) return dpi;
        }
    }
    return 96.0;
}

QFont make(const QStringList& families, qreal points, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families);
    const qreal px = (std::isfinite(points) && points > 0) ? points : 13.0;
    font.setPointSizeF(pointSizeForPixels(px));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Rounded designs a desktop may have; none ships by default, so the system font stands in.
QStringList roundedFamilies() {
    static const QStringList families = [] {
        QStringList result;
        if (QGuiApplication::instance()) {
            const QStringList installed = QFontDatabase::families();
            for (const char* name : {"Nunito", "M PLUS Rounded 1c", "Varela Round", "Quicksand"}) {
                if (installed.contains(QString::fromLatin1(name)))
                    result << QString::fromLatin1(name);
            }
        }
        result << QStringLiteral("Noto Sans") << QStringLiteral("DejaVu Sans")
               << QStringLiteral("sans-serif");
        return result;
    }();
    return families;
}

}  // namespace

qreal pointSizeForPixels(qreal pixels) {
    return pixels * 72.0 / logicalDpiY();
}

qreal pixelSize(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpiY() / 72.0;
}

QFont system(qreal points, QFont::Weight weight) {
    return make(
        {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")},
        points, weight);
}

QFont monospaced(qreal points, QFont::Weight weight) {
    QFont font = make({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                       QStringLiteral("monospace")},
                      points, weight);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

QFont rounded(qreal points, QFont::Weight weight) {
    return make(roundedFamilies(), points, weight);
}

QFont font(qreal points, QFont::Weight weight, Design design) {
    switch (design) {
        case Design::Monospaced:
            return monospaced(points, weight);
        case Design::Rounded:
            return rounded(points, weight);
        case Design::Default:
            break;
    }
    return system(points, weight);
}

QFont caption() {
    return system(10);
}

}  // namespace clipvane::ui::Fonts
