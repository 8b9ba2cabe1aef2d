#include "Compositor/CardBackdropCache.hpp"

#include <algorithm>

namespace clipvane {

using platform::AffineTransform;
using platform::Canvas;
using platform::Image;
using platform::ImageRect;

void CardBackdropCache::draw(Canvas& canvas, const Key& key,
                             const std::function<Image()>& background,
                             const std::vector<ImageRect>& keepOut) {
    std::optional<Image> hit;
    bool keep = false;
    {
        std::lock_guard lock(lock_);
        if (keptKey_ && *keptKey_ == key) {
            hit = kept_;
        } else {
            keep = lastKey_ && *lastKey_ == key;
            lastKey_ = key;
        }
    }
    if (hit) {
        canvas.drawOver(*hit, keepOut);
        return;
    }
    if (!keep) {
        canvas.drawOver(background(), keepOut);
        drawShadow(canvas, key, keepOut);
        return;
    }
    // Every pixel of the new raster is drawn over by the background.
    Canvas backdrop(
        QImage(int(key.canvas.width), int(key.canvas.height), QImage::Format_ARGB32_Premultiplied));
    backdrop.drawOver(background());
    drawShadow(backdrop, key);
    const Image image = backdrop.image();
    {
        std::lock_guard lock(lock_);
        keptKey_ = key;
        kept_ = image;
        ++keptCount_;
    }
    canvas.drawOver(image, keepOut);
}

int CardBackdropCache::keptCount() const {
    std::lock_guard lock(lock_);
    return keptCount_;
}

void CardBackdropCache::drawShadow(Canvas& canvas, const Key& key, std::vector<ImageRect> keepOut) {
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
    keepOut.push_back({card.x + r, card.y + r, card.width - 2 * r, card.height - 2 * r});
    canvas.drawOver(platform::gaussianBlur(shape, sigma)
                        .transformed(AffineTransform::scaling(4, 4).then(
                            AffineTransform::translation(0, -14 * s)))
                        .cropped(canvas.bounds()),
                    keepOut);
}

}  // namespace clipvane
