#include "Compositor/CardBackdropCache.hpp"

#include <algorithm>

namespace clipvane {

using platform::AffineTransform;
using platform::Canvas;
using platform::Image;
using platform::ImageRect;

platform::Image CardBackdropCache::backdrop(const Key& key,
                                            const std::function<platform::Image()>& background) {
    {
        std::lock_guard lock(lock_);
        if (key_ && *key_ == key) return image_;
    }
    Canvas canvas(int(key.canvas.width), int(key.canvas.height));
    canvas.drawOver(background());
    drawShadow(canvas, key);
    Image image = canvas.image();
    std::lock_guard lock(lock_);
    key_ = key;
    image_ = image;
    ++drawn_;
    return image;
}

int CardBackdropCache::drawCount() const {
    std::lock_guard lock(lock_);
    return drawn_;
}

void CardBackdropCache::drawShadow(Canvas& canvas, const Key& key) {
    const BackgroundTheme& theme = key.theme;
    if (!(theme.shadowOpacity > 0.01 && theme.shadowRadiusPoints > 0.5)) return;
    const ImageRect& card = key.card;
    const double r = key.cornerRadius;
    const double s = key.scale;
    const Image shape =
        platform::roundedRectangle({0, 0, 0, std::min(theme.shadowOpacity, 1.0)},
                                   {card.x * 0.25, card.y * 0.25, std::max(card.width * 0.25, 2.0),
                                    std::max(card.height * 0.25, 2.0)},
                                   r * 0.25);
    if (shape.isEmpty()) return;
    const double sigma = std::max(theme.shadowRadiusPoints * s * 0.6 * 0.25, 0.5);
    const ImageRect covered{card.x + r, card.y + r, card.width - 2 * r, card.height - 2 * r};
    canvas.drawOver(platform::gaussianBlur(shape, sigma)
                        .transformed(AffineTransform::scaling(4, 4).then(
                            AffineTransform::translation(0, -14 * s)))
                        .cropped(canvas.bounds()),
                    {covered});
}

}  // namespace clipvane
