#include "Clipvane/Ui/Icons.hpp"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

namespace Icons = clipvane::ui::Icons;

// Every symbol the app's views name.
const char* const appSymbols[] = {
    "arrow.clockwise",
    "arrow.clockwise.circle.fill",
    "arrow.up.forward.square",
    "arrowshape.turn.up.right.fill",
    "backward.end.fill",
    "bubble.right.fill",
    "camera.metering.center.weighted",
    "captions.bubble.fill",
    "checkmark",
    "checkmark.circle.fill",
    "checkmark.seal.fill",
    "circle.dashed",
    "cursorarrow.click.2",
    "display",
    "exclamationmark.shield.fill",
    "exclamationmark.triangle.fill",
    "eye",
    "eye.fill",
    "film.stack",
    "folder",
    "folder.fill",
    "hand.draw.fill",
    "hand.point.down.fill",
    "hand.point.up.left.fill",
    "heart.fill",
    "info.circle.fill",
    "keyboard",
    "lock.shield.fill",
    "macwindow",
    "mic.fill",
    "mic.slash",
    "paintbrush",
    "pause.fill",
    "play.fill",
    "plus.magnifyingglass",
    "record.circle.fill",
    "rectangle",
    "rectangle.arrowtriangle.2.outward",
    "rectangle.portrait",
    "rectangle.stack",
    "scissors",
    "scope",
    "sparkles",
    "speaker.slash",
    "speaker.wave.2.fill",
    "square.and.arrow.up.fill",
    "star.fill",
    "trash",
    "video.badge.waveform",
    "viewfinder",
    "waveform.and.mic",
    "xmark",
    "xmark.circle.fill",
};

QImage render(const QString& name, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Icons::paint(painter, name, QRectF(0, 0, side, side), Qt::white);
    return image;
}

struct Ink {
    double coverage = 0;  // share of the box with any ink
    QRect bounds;
};

Ink inkOf(const QImage& image) {
    Ink ink;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 24) {
                ++covered;
                ink.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    ink.coverage = double(covered) / (image.width() * image.height());
    return ink;
}

TEST(Icons, EverySymbolTheViewsNameIsDrawnAsAVisibleDistinctGlyph) {
    QHash<QByteArray, QString> seen;
    for (const char* name : appSymbols) {
        const QString symbol = QString::fromLatin1(name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(Icons::isKnown(symbol));
        const QImage image = render(symbol, 48);
        const Ink ink = inkOf(image);
        // Not empty, not a solid block, and spread over most of the box in one direction.
        EXPECT_GT(ink.coverage, 0.06);
        EXPECT_LT(ink.coverage, 0.85);
        EXPECT_GE(std::max(ink.bounds.width(), ink.bounds.height()), 34);
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()),
                               image.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << "drawn like " << seen.value(bytes).toStdString();
        seen.insert(bytes, symbol);
    }
}

TEST(Icons, AnUnknownNameDrawsThePlaceholderAndKnownNamesAreListed) {
    EXPECT_FALSE(Icons::isKnown(QStringLiteral("no.such.symbol")));
    const QImage placeholder = render(QStringLiteral("no.such.symbol"), 32);
    EXPECT_GT(inkOf(placeholder).coverage, 0.05);
    EXPECT_EQ(render(QStringLiteral("another.unknown"), 32), placeholder);
    EXPECT_GE(Icons::knownNames().size(), int(std::size(appSymbols)));
    EXPECT_TRUE(Icons::knownNames().contains(QStringLiteral("stop.fill")));
}

TEST(Icons, PixmapsAreMadeAtTheDevicePixelRatioInTheGivenColour) {
    const QPixmap pixmap =
        Icons::pixmap(QStringLiteral("stop.fill"), QSize(20, 20), QColor(255, 0, 0), 2.0);
    EXPECT_EQ(pixmap.size(), QSize(40, 40));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixmap.toImage();
    const QColor centre = image.pixelColor(20, 20);
    EXPECT_EQ(centre, QColor(255, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_FALSE(Icons::icon(QStringLiteral("trash"), QSize(16, 16), Qt::white).isNull());
}

}  // namespace
