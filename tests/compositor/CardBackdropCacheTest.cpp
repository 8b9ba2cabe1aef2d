#include "Compositor/CardBackdropCache.hpp"

#include <gtest/gtest.h>

#include "Compositor/OverlayAssetRenderer.hpp"
#include "CompositorProbes.hpp"

namespace clipvane {
namespace {

using platform::Image;
using platform::ImageRect;

CardBackdropCache::Key whiteCanvasKey() {
    return {{1080, 1920}, test::flatTheme({1, 1, 1, 1}), {59.4, 707.826, 961.2, 540.675}, 24, 1};
}

TEST(CardBackdropCache, DrawsAgainOnlyWhenTheCardOrTheThemeChanges) {
    CardBackdropCache cache;
    int backgrounds = 0;
    const auto background = [&] {
        ++backgrounds;
        return OverlayAssetRenderer::backgroundImage(1080, 1920, test::flatTheme({1, 1, 1, 1}));
    };
    const CardBackdropCache::Key key = whiteCanvasKey();
    const Image first = cache.backdrop(key, background);
    cache.backdrop(key, background);
    EXPECT_EQ(cache.drawCount(), 1);
    EXPECT_EQ(backgrounds, 1) << "the background is asked for only on a miss";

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
    int expected = 1;
    for (const auto& e : edits) {
        CardBackdropCache::Key changed = key;
        e.edit(changed);
        cache.backdrop(changed, background);
        cache.backdrop(changed, background);
        EXPECT_EQ(cache.drawCount(), ++expected) << e.name;
        cache.backdrop(key, background);  // one slot: the first key is drawn again
        EXPECT_EQ(cache.drawCount(), ++expected) << e.name;
    }
    EXPECT_EQ(test::rasterOf(cache.backdrop(key, background)), test::rasterOf(first));
}

TEST(CardBackdropCache, ShadowFallsBelowTheCardAndNotUnderItsInnerPart) {
    CardBackdropCache cache;
    const CardBackdropCache::Key key = whiteCanvasKey();
    const QImage backdrop = test::rasterOf(cache.backdrop(key, [] {
        return OverlayAssetRenderer::backgroundImage(1080, 1920, test::flatTheme({1, 1, 1, 1}));
    }));
    ASSERT_EQ(backdrop.size(), QSize(1080, 1920));
    const ImageRect& card = key.card;
    EXPECT_LT(test::pixelAt(backdrop, 540, card.y - 14).red(), 230);  // the moved bottom edge
    EXPECT_EQ(test::pixelAt(backdrop, 540, card.midY()), QColor(Qt::white));
    EXPECT_EQ(test::pixelAt(backdrop, 540, card.maxY() + 200), QColor(Qt::white));
}

}  // namespace
}  // namespace clipvane
