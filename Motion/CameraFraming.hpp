#pragma once

#include "ClipvaneModels/Geometry.hpp"

namespace clipvane {

// How far the camera centre may move away from 0.5 on each axis, as fractions of the source.
struct PanOffset {
    double x = 0;
    double y = 0;

    bool operator==(const PanOffset&) const = default;
};

// The geometry that bounds panning: the recording's video size, the output canvas and the
// theme's card margin (a fraction of the canvas's shorter side).
struct CameraFraming {
    PixelSize sourceSize;
    PixelSize canvasSize;
    double paddingFraction = 0;

    // The pan room at a zoom: half of what the card crops away from the source on each axis.
    // The card first grows with the zoom before it crops, so the room can stay 0 on an axis.
    PanOffset maxPanOffset(double zoom) const;

    bool operator==(const CameraFraming&) const = default;
};

}  // namespace clipvane
