#include "Compositor/CardBackdropCache.hpp"
#include "Compositor/OverlayAssetRenderer.hpp"
#include "CompositorProbes.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

using platform::Canvas;
using platform::Image;
using platform::ImageRect;

CardBackdropCache::Key whiteCanvasKey() {
    return {{1080, 1920}, test::flatTheme({1, 1, 1, 1}), {59.4, 707.826, 961.2, 540.675}, 24, 1};
}

class CardBackdropCacheTest : public ::testing::Test {
  protected:
    QImage draw(const CardBackdropCache::Key& key, const std::vector<ImageRect>& keepOut = {}) {
        Canvas canvas(int(key.canvas.width), int(key.canvas.height));
        cache.draw(
            canvas, key,
            [&] {
                ++backgrounds;
                return OverlayAssetRenderer::backgroundImage(int(key.canvas.width),
                                                             int(key.canvas.height), key.theme);
            },
            keepOut);
        return canvas.raster();
    }

    CardBackdropCache cache;
    int backgrounds = 0;
};

TEST_F(CardBackdropCacheTest, KeptOnceTheSameCardComesTwiceAndCopiedAfterwards) {
    const CardBackdropCache::Key key = whiteCanvasKey();
    const QImage drawn = draw(key);
    EXPECT_EQ(cache.keptCount(), 0) << "a card seen once may be moving: not kept";
    EXPECT_EQ(draw(key), drawn);
    EXPECT_EQ(cache.keptCount(), 1);
    EXPECT_EQ(draw(key), drawn);
    EXPECT_EQ(cache.keptCount(), 1);
    EXPECT_EQ(backgrounds, 2) << "a copy of the kept backdrop needs no background";

    const struct {
        const char* name;
        void (*edit)(CardBackdropCache::Key&);
    } edits[] = {
        {"card grows", [](auto& k) { k.card.height += 40; }},
        {"card moves", [](auto& k) { k.card.y -= 1; }},
        {"radius", [](auto& k) { k.cornerRadius = 12; }},
        {"shadow", [](auto& k) { k.theme.shadowOpacity = 0.8; }},
        {"scale", [](auto& k) { k.scale = 2; }},
        {"canvas",
         [](auto& k) {
             k.canvas = {1080, 1440};
         }},
    };
    int kept = 1;
    for (const auto& e : edits) {
        CardBackdropCache::Key changed = key;
        e.edit(changed);
        const QImage other = draw(changed);
        EXPECT_NE(other, drawn) << e.name;
        EXPECT_EQ(draw(changed), other) << e.name;
        EXPECT_EQ(cache.keptCount(), ++kept) << e.name;
        // One slot: the first card is drawn again, and kept again when it stays.
        EXPECT_EQ(draw(key), drawn) << e.name;
        EXPECT_EQ(draw(key), drawn) << e.name;
        EXPECT_EQ(cache.keptCount(), ++kept) << e.name;
    }
}

TEST_F(CardBackdropCacheTest, ShadowFallsBelowTheCardAndKeptOutPixelsAreLeftAlone) {
    const CardBackdropCache::Key key = whiteCanvasKey();
    const ImageRect& card = key.card;
    const std::vector<ImageRect> keepOut{{card.x + 100, card.y + 100, 200, 200}};
    for (int pass = 0; pass < 3; ++pass) {  // drawn, kept, copied
        const QImage backdrop = draw(key, keepOut);
        EXPECT_LT(test::pixelAt(backdrop, 540, card.y - 14).red(), 230) << pass;
        EXPECT_EQ(test::pixelAt(backdrop, 540, card.midY()), QColor(Qt::white)) << pass;
        EXPECT_EQ(test::pixelAt(backdrop, 540, card.maxY() + 200), QColor(Qt::white)) << pass;
        EXPECT_EQ(test::pixelAt(backdrop, card.x + 150, card.y + 150).alpha(), 0) << pass;
    }
}

}  // namespace
}  // namespace clipvane
