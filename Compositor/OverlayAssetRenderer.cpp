#include "Compositor/OverlayAssetRenderer.hpp"

#include "Platform/Imaging/BitmapContext.hpp"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace clipvane::OverlayAssetRenderer {

using platform::BitmapContext;
using platform::Image;
using platform::ImageColor;
using platform::toQColor;

namespace {

QColor themeColor(const RGBAColor& c) {
    return toQColor({c.red, c.green, c.blue, c.alpha});
}

QPainterPath circle(double cx, double cy, double radius) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), radius, radius);
    return path;
}

ImageColor rippleColor(MouseButton button) {
    switch (button) {
        case MouseButton::left:
            return {1.0, 0.32, 0.45, 1};
        case MouseButton::right:
            return {0.28, 0.82, 1.0, 1};
        case MouseButton::other:
            return {0.72, 0.52, 1.0, 1};
    }
    return {0.72, 0.52, 1.0, 1};
}

}  // namespace

Image backgroundImage(int width, int height, const BackgroundTheme& theme) {
    const int w = std::max(width, 2);
    const int h = std::max(height, 2);
    BitmapContext context(w, h);
    if (!context.isValid()) return Image::solid({0, 0, 0, 1}, {0, 0, double(w), double(h)});
    QPainter& p = context.painter();

    const double angle = theme.gradientAngleDegrees * std::numbers::pi / 180;
    const double diagonal = std::hypot(double(w), double(h));
    const double ca = std::isfinite(angle) ? std::cos(angle) : 1;
    const double sa = std::isfinite(angle) ? std::sin(angle) : 0;
    QLinearGradient gradient(QPointF(w / 2.0 - ca * diagonal / 2, h / 2.0 + sa * diagonal / 2),
                             QPointF(w / 2.0 + ca * diagonal / 2, h / 2.0 - sa * diagonal / 2));
    gradient.setSpread(QGradient::PadSpread);  // extended past both ends
    gradient.setColorAt(0, themeColor(theme.gradientStart));
    if (theme.gradientMid) gradient.setColorAt(0.52, themeColor(*theme.gradientMid));
    gradient.setColorAt(1, themeColor(theme.gradientEnd));
    p.fillRect(QRectF(0, 0, w, h), gradient);

    // The glow towards the top right; its outer colour is clear, so padding past the outer
    // circle draws nothing.
    QRadialGradient glow(QPointF(0.82 * w, 0.84 * h), 0.58 * std::max(w, h));
    glow.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.1f));
    glow.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    p.fillRect(QRectF(0, 0, w, h), glow);

    Image image = context.makeImage();
    if (image.isEmpty()) return Image::solid({0, 0, 0, 1}, {0, 0, double(w), double(h)});
    return image;
}

// The ripple is three concentric circles, drawn here per pixel from each pixel's distance to
// the centre (a circle's antialiased edge covers a pixel by about how far the edge passes its
// centre, plus one half): a new bitmap every frame while ripples run, so it has to be cheap.
Image rippleImage(MouseButton button, double baseRadius, double progress) {
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    const double fade = std::pow(1 - p, 1.8);
    if (fade <= 0.01) return {};
    const double R = std::isfinite(baseRadius) ? std::clamp(baseRadius, 0.0, 4096.0) : 0.0;
    const int side = std::max(int(std::ceil(2.4 * R)), 16);
    const double c = side / 2.0;
    QImage raster(side, side, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) return {};
    raster.fill(Qt::transparent);

    const ImageColor color = rippleColor(button);
    const double eased = 1 - std::pow(1 - p, 3);
    const double rho = std::max((eased * 0.78 + 0.22) * R, 4.0);
    // The filled disc, the ring stroked on its edge, the white ring inside.
    const double fillAlpha = 0.24 * fade;
    const double ringAlpha = 0.92 * fade;
    const double ringHalf = std::max((1 - 0.35 * p) * 0.095 * R, 2.0) / 2;
    const double innerAlpha = 0.65 * fade;
    const double inner = 0.62 * rho;
    const double innerHalf = std::max(0.04 * R, 1.2) / 2;
    const auto disc = [](double radius, double d) {
        return std::clamp(radius - d + 0.5, 0.0, 1.0);
    };
    const auto ring = [&](double radius, double half, double d) {
        return disc(radius + half, d) - disc(std::max(radius - half, 0.0), d);
    };
    const auto level = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const auto pixelAt = [&](double d) {
        // Premultiplied source-over of the three layers, in order.
        double a = fillAlpha * disc(rho, d);
        double r = color.red * a, g = color.green * a, b = color.blue * a;
        const auto over = [&](double red, double green, double blue, double alpha) {
            r = red * alpha + r * (1 - alpha);
            g = green * alpha + g * (1 - alpha);
            b = blue * alpha + b * (1 - alpha);
            a = alpha + a * (1 - alpha);
        };
        over(color.red, color.green, color.blue, ringAlpha * ring(rho, ringHalf, d));
        over(1, 1, 1, innerAlpha * ring(inner, innerHalf, d));
        return qRgba(level(r), level(g), level(b), level(a));
    };
    // Inside the disc away from both rings every pixel is the fill alone: told apart by the
    // squared distance, and only the pixels near an edge are worked out.
    const QRgb fill = qRgba(level(color.red * fillAlpha), level(color.green * fillAlpha),
                            level(color.blue * fillAlpha), level(fillAlpha));
    const auto squared = [](double v) { return v > 0 ? v * v : -1.0; };
    const double plainInside = squared(std::min(rho - ringHalf, inner - innerHalf) - 0.5);
    const double ringInnerFrom = squared(inner + innerHalf + 0.5);
    const double ringOuterTo = squared(rho - ringHalf - 0.5);
    const double reach = rho + ringHalf + 1;
    const double outside = reach * reach;
    const int first = std::max(0, int(std::floor(c - reach)));
    const int last = std::min(side - 1, int(std::ceil(c + reach)));
    for (int y = first; y <= last; ++y) {
        auto* row = reinterpret_cast<QRgb*>(raster.scanLine(y));
        const double dy = y + 0.5 - c;
        for (int x = first; x <= last; ++x) {
            const double dx = x + 0.5 - c;
            const double d2 = dx * dx + dy * dy;
            if (d2 > outside) continue;
            if (d2 <= plainInside || (d2 >= ringInnerFrom && d2 <= ringOuterTo)) {
                row[x] = fill;
            } else {
                row[x] = pixelAt(std::sqrt(d2));
            }
        }
    }
    return Image::fromRaster(std::move(raster));
}

CursorAsset cursorAsset(int pixelSize, CursorVisualStyle style) {
    const int S = std::clamp(pixelSize, 32, 4096);
    const double c = S / 2.0;
    const platform::ImagePoint centre{c, c};
    if (style == CursorVisualStyle::hidden) return {Image{}, centre};
    BitmapContext context(S, S);
    if (!context.isValid()) return {Image{}, centre};
    QPainter& painter = context.painter();

    if (style == CursorVisualStyle::softSpotlight) {
        painter.fillPath(circle(c, c, 0.34 * S), toQColor({1.0, 0.33, 0.44, 0.28}));
        painter.strokePath(circle(c, c, 0.15 * S),
                           QPen(toQColor({1, 1, 1, 0.92}), std::max(0.045 * S, 2.0)));
        painter.fillPath(circle(c, c, 0.65 * 0.15 * S), toQColor({1.0, 0.33, 0.44, 0.95}));
        return {context.makeImage(), centre};
    }

    const double x0 = 0.24 * S, y0 = 0.8 * S, u = 0.58 * S;
    static constexpr double outline[7][2] = {{0, 0},        {0, -0.94},    {0.24, -0.70},
                                             {0.43, -1.05}, {0.58, -0.96}, {0.39, -0.61},
                                             {0.70, -0.58}};
    QPainterPath arrow;
    arrow.moveTo(x0, y0);
    for (int i = 1; i < 7; ++i) arrow.lineTo(x0 + outline[i][0] * u, y0 + outline[i][1] * u);
    arrow.closeSubpath();
    arrow.setFillRule(Qt::WindingFill);

    // Only the white border casts the shadow; the dark body is filled over it afterwards.
    const platform::DrawShadow shadow{{0, -0.04 * S}, 0.08 * S, {0, 0, 0, 0.48}};
    context.drawWithShadow(shadow, [&](QPainter& layer) {
        layer.strokePath(arrow, QPen(Qt::white, std::max(0.075 * S, 2.0), Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
    });
    painter.fillPath(arrow, toQColor({0.06, 0.07, 0.10, 1.0}));
    return {context.makeImage(), {x0, y0}};
}

}  // namespace clipvane::OverlayAssetRenderer
