#pragma once

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "Compositor/CompositorRenderSettings.hpp"
#include "Motion/CameraFrameState.hpp"
#include "Platform/Imaging/Image.hpp"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <optional>

namespace clipvane::test {

// Probes read pixels at bottom-up plane coordinates, as the compositor places things.
inline QColor pixelAt(const QImage& raster, double x, double y) {
    const int col = std::clamp(int(std::floor(x)), 0, raster.width() - 1);
    const int row = std::clamp(int(std::floor(raster.height() - y)), 0, raster.height() - 1);
    return raster.pixelColor(col, row);
}

inline QImage rasterOf(const platform::Image& image) {
    return image.rendered(image.extent());
}

inline int colorDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
}

// A uniform green 1920 × 1080 recording: anything green on the canvas is the card.
inline QImage greenSource(int width = 1920, int height = 1080) {
    QImage source(width, height, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(0, 255, 0));
    return source;
}

inline bool isGreen(const QColor& c) {
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

// A plain dark theme without glow-sensitive probes: flat colour, no banner.
inline BackgroundTheme flatTheme(RGBAColor color = {0.1, 0.1, 0.2, 1}) {
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    theme.gradientStart = color;
    theme.gradientMid.reset();
    theme.gradientEnd = color;
    return theme;
}

inline CameraFrameState restingState(double t = 1) {
    CameraFrameState state = CameraFrameState::neutral(t);
    state.cursorVisible = false;
    return state;
}

}  // namespace clipvane::test
