#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "Compositor/CardBackdropCache.hpp"
#include "Compositor/CompositorRenderSettings.hpp"
#include "Compositor/OverlayAssetRenderer.hpp"
#include "Motion/CameraFrameState.hpp"
#include "Platform/Imaging/Image.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <QColorSpace>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace clipvane::platform {
class DecodedPicture;
class PictureConverter;
}  // namespace clipvane::platform

namespace clipvane {

// Composes finished output frames: gradient background, the recording as a rounded card with
// a soft shadow, click ripples, the pointer, the keystroke badge, the caption and the headline
// banner. One compositor may be used from several threads at once; its only shared state is
// the overlay image cache, one slot per kind, the card's backdrop and the buffers composite()
// reuses, each behind a lock that is never held while drawing.
class FrameCompositor final {
  public:
    FrameCompositor();
    FrameCompositor(const FrameCompositor&) = delete;
    FrameCompositor& operator=(const FrameCompositor&) = delete;

    // sRGB: the working and output colour space of every frame.
    const QColorSpace& outputColorSpace() const { return outputColorSpace_; }

    // The finished canvas, extent (0, 0, W, H) of the settings' canvas, from a BGRA frame at
    // its own size. Used by the live preview.
    platform::Image compositePixelBuffer(const platform::VideoFrame& source,
                                         const CameraFrameState& frameState,
                                         const CompositorRenderSettings& settings);
    // The same from any image whose extent is (0, 0, sourceWidth, sourceHeight).
    platform::Image composite(const platform::Image& source, int sourceWidth, int sourceHeight,
                              const CameraFrameState& frameState,
                              const CompositorRenderSettings& settings);
    // Composes straight into the caller's BGRA buffer (premultiplied, bytes B, G, R, A), over
    // the bounds (0, 0, output width, output height); the caller sizes it to the canvas. Keeps
    // neither buffer. Used by the export for every output frame.
    void render(const platform::VideoFrame& source, platform::VideoFrame& output,
                const CameraFrameState& frameState, const CompositorRenderSettings& settings);
    void render(const platform::VideoFrame& source, std::uint8_t* outputBGRA, int outputWidth,
                int outputHeight, std::ptrdiff_t outputBytesPerRow,
                const CameraFrameState& frameState, const CompositorRenderSettings& settings);
    // The same from a picture as the decoder gave it: only the part the card shows is
    // converted, and then composed as its BGRA frame would be. `converter` is the calling
    // thread's own.
    void render(const platform::DecodedPicture& source, platform::PictureConverter& converter,
                platform::VideoFrame& output, const CameraFrameState& frameState,
                const CompositorRenderSettings& settings);
    // The part of `source` the card shows at the frame state, converted, as an image placed
    // over the picture's extent (0, 0, width, height); what render() composes from a decoded
    // picture. Empty when the card shows none of it.
    static platform::Image cardSource(const platform::DecodedPicture& source,
                                      platform::PictureConverter& converter,
                                      const CameraFrameState& frameState,
                                      const CompositorRenderSettings& settings);
    // The finished canvas fitted whole and centred into a raster of viewWidth × viewHeight
    // pixels, over `backdrop` in the bars left over. Every layer is drawn at the fitted scale
    // straight into that raster (the overlay caches are keyed by the fitted size), so a 4K
    // canvas shown in a 500 × 900 view composes 500 × 900 pixels. Used by the live preview.
    // Null for a view smaller than 1 × 1.
    QImage composeFitted(const platform::Image& source, int sourceWidth, int sourceHeight,
                         const CameraFrameState& frameState,
                         const CompositorRenderSettings& settings, int viewWidth, int viewHeight,
                         platform::ImageColor backdrop);
    QImage composeFitted(const platform::VideoFrame& source, const CameraFrameState& frameState,
                         const CompositorRenderSettings& settings, int viewWidth, int viewHeight,
                         platform::ImageColor backdrop);
    // Where composeFitted() puts the canvas inside the view (top-down pixels) and at what scale.
    struct FittedPlacement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        double scale = 1;
        bool operator==(const FittedPlacement&) const = default;
    };
    static FittedPlacement fittedPlacement(CanvasAspectPreset canvas, int viewWidth,
                                           int viewHeight);

    // The composed frame as a raster of its whole extent, tagged sRGB; none when it cannot
    // be made.
    std::optional<QImage> renderCGImage(const platform::Image& source, int width, int height,
                                        const CameraFrameState& frameState,
                                        const CompositorRenderSettings& settings);

    // The cached overlay lookups: each slot is drawn again only when its key changes.
    platform::Image cachedBackground(int width, int height, const BackgroundTheme& theme);
    OverlayAssetRenderer::CursorAsset cachedCursorAsset(int pixelSize, CursorVisualStyle style);
    platform::Image cachedPillImage(const std::string& label, bool isShortcut, int minDim);
    platform::Image cachedCaptionImage(const CaptionSegment& caption, int width, int height,
                                       double t);
    platform::Image cachedBannerImage(const HookBannerConfig& banner, int width, int height,
                                      bool isLightBackground);

    // How many overlay bitmaps were drawn on a cache miss, per kind (tests and benchmarks).
    struct DrawCounts {
        int background = 0;
        int cursor = 0;
        int pill = 0;
        int caption = 0;
        int banner = 0;
        bool operator==(const DrawCounts&) const = default;
    };
    DrawCounts drawCounts() const;

    // The index of the first word spoken at t (from its start to 0.08 s after its end), −1 for
    // none.
    static int activeWordIndex(const CaptionSegment& caption, double t);

  private:
    struct BackgroundCacheKey {
        PixelSize size;
        BackgroundTheme theme;
        bool operator==(const BackgroundCacheKey&) const = default;
    };
    struct CursorCacheKey {
        int pixelSize = 0;
        CursorVisualStyle style = CursorVisualStyle::macOSVector;
        bool operator==(const CursorCacheKey&) const = default;
    };
    struct PillCacheKey {
        std::string label;
        bool isShortcut = false;
        int minDim = 0;
        bool operator==(const PillCacheKey&) const = default;
    };
    struct CaptionCacheKey {
        QUuid captionID;
        std::string text;
        int activeWordIndex = -1;
        PixelSize canvasSize;
        bool operator==(const CaptionCacheKey&) const = default;
    };
    struct BannerCacheKey {
        HookBannerConfig banner;
        PixelSize canvasSize;
        bool isLightBackground = false;
        bool operator==(const BannerCacheKey&) const = default;
    };
    struct CacheState {
        std::optional<BackgroundCacheKey> backgroundKey;
        std::optional<platform::Image> backgroundImage;
        std::optional<CursorCacheKey> cursorKey;
        std::optional<OverlayAssetRenderer::CursorAsset> cursorAsset;
        std::optional<PillCacheKey> pillKey;
        std::optional<platform::Image> pillImage;
        std::optional<CaptionCacheKey> captionKey;
        std::optional<platform::Image> captionImage;
        std::optional<BannerCacheKey> bannerKey;
        std::optional<platform::Image> bannerImage;
        DrawCounts drawn;
    };

    template <typename Key, typename Value, typename Draw>
    Value cachedLookup(std::optional<Key> CacheState::*keySlot,
                       std::optional<Value> CacheState::*valueSlot, int DrawCounts::*counter,
                       Key key, Draw draw);

    void renderImage(const platform::Image& source, int sourceWidth, int sourceHeight,
                     std::uint8_t* outputBGRA, int outputWidth, int outputHeight,
                     std::ptrdiff_t outputBytesPerRow, const CameraFrameState& frameState,
                     const CompositorRenderSettings& settings);
    // Draws the canvas of the settings into `canvas`, every layer scaled by `scale` (1 for a
    // canvas of the settings' own size).
    void composeInto(platform::Canvas& canvas, const platform::Image& source, int sourceWidth,
                     int sourceHeight, const CameraFrameState& frameState,
                     const CompositorRenderSettings& settings, double scale = 1);
    // A text overlay drawn at the canvas size, reduced once per scale and kept while its
    // source bitmap stays the same.
    platform::Image scaledOverlay(int slot, const platform::Image& image, double scale);
    struct ScaledOverlay {
        qint64 sourceKey = 0;
        double scale = 0;
        platform::Image image;
    };
    // A text overlay moved by a fraction of a pixel is resampled wherever it is drawn. At the
    // same place twice in a row it is resampled once onto whole pixels (the same pixels) and
    // kept, and then only laid over each frame.
    platform::Image placedOverlay(int slot, const platform::Image& image);
    struct PlacedOverlay {
        struct Key {
            qint64 raster = 0;
            platform::AffineTransform placement;
            bool operator==(const Key&) const = default;
        };
        std::optional<Key> lastSeen;
        std::optional<Key> kept;
        platform::Image image;
    };
    // A raster for composite() to draw into: a kept one nobody else holds any more, or a new one.
    QImage takeCanvasRaster(int width, int height);
    void keepCanvasRaster(const QImage& raster);

    QColorSpace outputColorSpace_;
    mutable std::mutex cacheLock_;
    CacheState cache_;  // guarded by cacheLock_
    // The last frames composite() returned; one is drawn into again once its caller lets go.
    std::vector<QImage> canvasRasters_;  // guarded by cacheLock_
    CardBackdropCache backdrops_;
    ScaledOverlay scaledOverlays_[3];  // pill, caption, banner; guarded by cacheLock_
    PlacedOverlay placedOverlays_[3];  // pill, caption, banner; guarded by cacheLock_
};

}  // namespace clipvane
