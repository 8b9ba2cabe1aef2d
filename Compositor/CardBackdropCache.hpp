#pragma once

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/Geometry.hpp"
#include "Platform/Imaging/Image.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace clipvane {

// The part of a frame under the card that does not change with the recording: the background
// with the card's soft shadow on it. It depends only on the canvas, the theme and the card's
// rectangle and corner radius, so a frame with a steady card starts from a copy of the last
// one. While the card moves or grows (a zoom on a tall canvas) every frame has another one, so
// a backdrop is kept only once its key comes twice in a row; until then it is drawn straight
// onto the frame. One slot, drawn outside the lock like the overlay caches.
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

    // Draws the backdrop for `key` onto `canvas`, but not on the whole pixels inside
    // `keepOut`, which the caller covers next. `background()` gives the theme's background at
    // the canvas size; it is asked for only when the backdrop is drawn.
    void draw(platform::Canvas& canvas, const Key& key,
              const std::function<platform::Image()>& background,
              const std::vector<platform::ImageRect>& keepOut = {});
    // How many backdrops were drawn to be kept.
    int keptCount() const;

    // The card's shadow, shaped and blurred at a quarter of the resolution, 14 px per scale
    // below the card. The card's inner part (inside its corner arcs) is left out, as are the
    // `keepOut` pixels: the opaque card replaces whatever lies there.
    static void drawShadow(platform::Canvas& canvas, const Key& key,
                           std::vector<platform::ImageRect> keepOut = {});

  private:
    mutable std::mutex lock_;
    std::optional<Key> lastKey_;  // guarded by lock_
    std::optional<Key> keptKey_;  // guarded by lock_
    platform::Image kept_;        // guarded by lock_
    int keptCount_ = 0;           // guarded by lock_
};

}  // namespace clipvane
