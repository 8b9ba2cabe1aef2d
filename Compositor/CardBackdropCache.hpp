#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/Geometry.hpp"
#include "Platform/Imaging/Image.hpp"

namespace clipvane {

// The part of a frame under the card that does not change with the recording: the background
// with the card's soft shadow on it. It depends only on the canvas, the theme and the card's
// rectangle and corner radius, so the last one is kept (one slot, drawn outside the lock like
// the overlay caches) and a frame with a steady card starts from a copy of it.
class CardBackdropCache {
  public:
    struct Key {
        PixelSize canvas;
        BackgroundTheme theme;
        platform::ImageRect card;  // bottom-up canvas pixels
        double cornerRadius = 0;
        double scale = 1;  // the overlay scale of the canvas
        bool operator==(const Key&) const = default;
    };

    // The backdrop for `key`, drawn on a miss over `background()` (the theme's background at
    // the canvas size).
    platform::Image backdrop(const Key& key, const std::function<platform::Image()>& background);
    // How many backdrops were drawn on a miss.
    int drawCount() const;

    // The card's shadow, shaped and blurred at a quarter of the resolution, 14 px per scale
    // below the card. The card's inner part (inside its corner arcs) is left out: the opaque
    // card replaces whatever lies there.
    static void drawShadow(platform::Canvas& canvas, const Key& key);

  private:
    mutable std::mutex lock_;
    std::optional<Key> key_;  // guarded by lock_
    platform::Image image_;   // guarded by lock_
    int drawn_ = 0;           // guarded by lock_
};

}  // namespace clipvane
