#include "Compositor/FrameCompositor.hpp"

#include "Motion/ViewportGeometry.hpp"
#include "Platform/Media/VideoFileReader.hpp"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace clipvane {

using platform::AffineTransform;
using platform::Canvas;
using platform::Image;
using platform::ImageRect;

FrameCompositor::FrameCompositor() : outputColorSpace_(QColorSpace::SRgb) {}

// ---- cache

template <typename Key, typename Value, typename Draw>
Value FrameCompositor::cachedLookup(std::optional<Key> CacheState::*keySlot,
                                    std::optional<Value> CacheState::*valueSlot,
                                    int DrawCounts::*counter, Key key, Draw draw) {
    {
        std::lock_guard lock(cacheLock_);
        if (cache_.*keySlot && *(cache_.*keySlot) == key && cache_.*valueSlot)
            return *(cache_.*valueSlot);
    }
    // Drawn without the lock, so a slow bitmap never stalls another thread's frame. Two
    // threads missing on the same key both draw; the later store wins and both are right.
    Value value = draw();
    std::lock_guard lock(cacheLock_);
    cache_.*keySlot = std::move(key);
    cache_.*valueSlot = value;
    ++(cache_.drawn.*counter);
    return value;
}

Image FrameCompositor::cachedBackground(int width, int height, const BackgroundTheme& theme) {
    return cachedLookup(&CacheState::backgroundKey, &CacheState::backgroundImage,
                        &DrawCounts::background, BackgroundCacheKey{{width, height}, theme}, [&] {
                            return OverlayAssetRenderer::backgroundImage(width, height, theme);
                        });
}

OverlayAssetRenderer::CursorAsset FrameCompositor::cachedCursorAsset(int pixelSize,
                                                                     CursorVisualStyle style) {
    return cachedLookup(&CacheState::cursorKey, &CacheState::cursorAsset, &DrawCounts::cursor,
                        CursorCacheKey{pixelSize, style},
                        [&] { return OverlayAssetRenderer::cursorAsset(pixelSize, style); });
}

Image FrameCompositor::cachedPillImage(const std::string& label, bool isShortcut, int minDim) {
    return cachedLookup(
        &CacheState::pillKey, &CacheState::pillImage, &DrawCounts::pill,
        PillCacheKey{label, isShortcut, minDim},
        [&] { return OverlayAssetRenderer::pillImage(label, isShortcut, double(minDim)); });
}

int FrameCompositor::activeWordIndex(const CaptionSegment& caption, double t) {
    for (size_t i = 0; i < caption.words.size(); ++i)
        if (OverlayAssetRenderer::isWordActive(caption.words[i], t)) return int(i);
    return -1;
}

Image FrameCompositor::cachedCaptionImage(const CaptionSegment& caption, int width, int height,
                                          double t) {
    CaptionCacheKey key{caption.id, caption.text, activeWordIndex(caption, t), {width, height}};
    return cachedLookup(
        &CacheState::captionKey, &CacheState::captionImage, &DrawCounts::caption, std::move(key),
        [&] { return OverlayAssetRenderer::captionImage(caption, width, height, t); });
}

Image FrameCompositor::cachedBannerImage(const HookBannerConfig& banner, int width, int height,
                                         bool isLightBackground) {
    return cachedLookup(&CacheState::bannerKey, &CacheState::bannerImage, &DrawCounts::banner,
                        BannerCacheKey{banner, {width, height}, isLightBackground}, [&] {
                            return OverlayAssetRenderer::bannerImage(banner, width, height,
                                                                     isLightBackground);
                        });
}

FrameCompositor::DrawCounts FrameCompositor::drawCounts() const {
    std::lock_guard lock(cacheLock_);
    return cache_.drawn;
}

// ---- composition

namespace {

struct OverlayPlacement {
    double badge;
    double caption;
    double banner;
};
// Fractions of the canvas height from the bottom edge to the overlay's centre.
constexpr OverlayPlacement kVerticalPlacement{0.25, 0.16, 0.875};
constexpr OverlayPlacement kLandscapePlacement{0.11, 0.10, 0.905};

ImageRect toImageRect(const PixelRect& r) {
    return {r.x, r.y, r.width, r.height};
}

Image centred(const Image& image, double x, double y) {
    const ImageRect e = image.extent();
    return image.transformed(AffineTransform::translation(x - e.midX(), y - e.midY()));
}

bool isBlank(const std::string& text) {
    return QString::fromStdString(text).trimmed().isEmpty();
}

// The intro rule: the banner shows fully, fades out over the last 0.35 s of its duration and
// is gone after it; without a duration (or with one of 0.2 s or less) it stays throughout.
std::optional<double> bannerOpacity(const HookBannerConfig& banner, double t) {
    const auto d = banner.introDurationSeconds;
    if (!d || *d <= 0.2) return 1.0;
    if (t > *d) return std::nullopt;
    if (t <= *d - 0.35) return 1.0;
    const double opacity = (*d - t) / 0.35;
    if (!(opacity > 0.01)) return std::nullopt;
    return opacity;
}

platform::Image wrapFrame(const platform::VideoFrame& frame) {
    if (frame.isNull()) return {};
    // Video pictures are opaque: the fourth byte of a BGRA frame is not read as alpha (screen
    // captures leave it undefined).
    return Image::fromRaster(
        QImage(frame.data(), frame.width(), frame.height(), frame.stride(), QImage::Format_RGB32));
}

}  // namespace

void FrameCompositor::composeInto(Canvas& canvas, const Image& source, int sourceWidth,
                                  int sourceHeight, const CameraFrameState& frameState,
                                  const CompositorRenderSettings& settings, double f) {
    // 1. Canvas and overlay scale.
    const PixelSize size = pixelSize(settings.canvas);
    const int W = int(size.width);
    const int H = int(size.height);
    const double s = std::max(std::min(W, H) / 1080.0, 0.5);
    const int minDim = int(std::lround(double(std::min(W, H))));
    const OverlayPlacement& place =
        isPortrait(settings.canvas) ? kVerticalPlacement : kLandscapePlacement;
    const BackgroundTheme& theme = settings.theme;
    // The raster drawn into: the canvas itself, or the canvas fitted into a view at scale f.
    // Geometry is worked out at the canvas size and scaled, so the picture is the export's.
    const bool scaled = f != 1.0;
    const int Wo = scaled ? canvas.width() : W;
    const int Ho = scaled ? canvas.height() : H;
    const auto toOutput = [&](const ImageRect& r) {
        return scaled ? ImageRect{r.x * f, Ho - (H - r.y) * f, r.width * f, r.height * f} : r;
    };

    // 3. Card geometry, flipped into the bottom-up plane.
    const ViewportCardLayout layout = ViewportGeometry::layout(
        {sourceWidth, sourceHeight}, size, theme.paddingFraction, frameState.viewportCenter,
        frameState.zoomScale, settings.verticalCenterBias);
    const ImageRect crop =
        toImageRect(ViewportGeometry::coreImageRect(layout.sourceCropPixels, sourceHeight));
    const ImageRect card =
        toOutput(toImageRect(ViewportGeometry::coreImageRect(layout.cardRectCanvasPixels, H)));

    // 4. The visible part of the source, scaled onto the card.
    const double sx = card.width / std::max(crop.width, 1.0);
    const double sy = card.height / std::max(crop.height, 1.0);
    const Image cardImage =
        source.cropped(crop)
            .transformed(AffineTransform::translation(-crop.x, -crop.y)
                             .then(AffineTransform::scaling(sx, sy))
                             .then(AffineTransform::translation(card.x, card.y)),
                         settings.highQualityScaling)
            .cropped(card);

    // 5. The rounded mask's geometry.
    // (A radius below zero or not a number draws square corners, as the generator does; the
    // card's opaque part below then never reaches past the card.)
    const double radius = theme.cornerRadiusPoints * s * f;
    const double r = std::clamp(std::isfinite(radius) ? radius : 0.0, 0.0,
                                0.25 * std::min(card.width, card.height));
    const ImageRect cardPixels = card.integral();
    if (cardPixels.isEmpty()) {
        // 2. Background, then the card as it is.
        canvas.drawOver(cachedBackground(Wo, Ho, theme));
        canvas.drawOver(cardImage);
    } else {
        // 2 and 6. The background with the card's shadow, which depend only on the canvas, the
        // theme and the card's geometry. Where the card is opaque it replaces them next, so
        // they are not copied there.
        const ImageRect shown = cardImage.extent().integral();
        const bool cardCoversMask = !cardImage.isEmpty() && shown.x <= cardPixels.x &&
                                    shown.y <= cardPixels.y && shown.maxX() >= cardPixels.maxX() &&
                                    shown.maxY() >= cardPixels.maxY();
        std::vector<ImageRect> opaqueCard;
        if (cardCoversMask)
            opaqueCard = {{card.x, card.y + r, card.width, card.height - 2 * r},
                          {card.x + r, card.y, card.width - 2 * r, card.height}};
        backdrops_.draw(
            canvas, {{Wo, Ho}, theme, card, r, s * f},
            [&] { return cachedBackground(Wo, Ho, theme); }, opaqueCard);
        // 7. The card through its mask.
        canvas.blendWithRoundedRectangle(cardImage, card, r);
    }

    // 8. Click ripples, later ones on top.
    if (theme.showClickRipples) {
        for (const ClickRippleState& ripple : frameState.activeClickRipples) {
            const CardCanvasPoint at = layout.canvasPoint(ripple.position.x, ripple.position.y);
            if (!at.isInsideCard) continue;
            const Image image =
                OverlayAssetRenderer::rippleImage(ripple.button, 46 * s * f, ripple.progress);
            if (image.isEmpty()) continue;
            canvas.drawOver(centred(image, at.point.x * f, Ho - at.point.y * f));
        }
    }

    // 9. Pointer, its hotspot on the pointer position; scale and tilt act about the hotspot.
    if (frameState.cursorVisible && theme.cursorStyle != CursorVisualStyle::hidden) {
        const CardCanvasPoint at =
            layout.canvasPoint(frameState.cursorPosition.x, frameState.cursorPosition.y);
        if (at.isInsideCard) {
            const int pointerSize = int(std::lround(84 * s));
            // Scaled down, the pointer is drawn at the size it shows (never below the
            // renderer's 32 px square) and reduced the rest of the way.
            const int assetSize = scaled ? std::clamp(int(std::lround(pointerSize * f)),
                                                      std::min(32, pointerSize), pointerSize)
                                         : pointerSize;
            const OverlayAssetRenderer::CursorAsset asset =
                cachedCursorAsset(assetSize, theme.cursorStyle);
            if (!asset.image.isEmpty()) {
                const double k = std::max(frameState.cursorScale, 0.5) *
                                 (scaled ? pointerSize * f / assetSize : 1.0);
                // A positive angle turns counter-clockwise here, so a positive tilt turns the
                // pointer clockwise.
                canvas.drawOver(asset.image.transformed(
                    AffineTransform::translation(-asset.hotspotInCI.x, -asset.hotspotInCI.y)
                        .then(AffineTransform::scaling(k, k))
                        .then(AffineTransform::rotation(-frameState.cursorTiltRadians))
                        .then(AffineTransform::translation(at.point.x * f, Ho - at.point.y * f))));
            }
        }
    }

    // 10. Keystroke badge.
    const KeystrokePillMode mode = theme.keystrokePillMode;
    if (mode != KeystrokePillMode::off && frameState.activeKeystrokePill &&
        frameState.activeKeystrokePill->opacity > 0.01 &&
        (mode == KeystrokePillMode::all || frameState.activeKeystrokePill->isShortcut)) {
        const KeystrokePillState& pill = *frameState.activeKeystrokePill;
        Image image = scaledOverlay(0, cachedPillImage(pill.label, pill.isShortcut, minDim), f);
        if (!image.isEmpty()) {
            const ImageRect e = image.extent();
            image = image.transformed(
                AffineTransform::translation(-e.midX(), -e.midY())
                    .then(AffineTransform::scaling(pill.scale, pill.scale))
                    .then(AffineTransform::translation(0.5 * Wo, place.badge * Ho)));
            if (pill.opacity < 0.999) {
                image = image.applyingOpacity(pill.opacity);
            } else {
                image = placedOverlay(0, image);
            }
            canvas.drawOver(image);
        }
    }

    // 11. Caption (its text is tested untrimmed).
    if (theme.showCaptions && settings.activeCaption && !settings.activeCaption->text.empty()) {
        const Image image = scaledOverlay(
            1, cachedCaptionImage(*settings.activeCaption, W, H, frameState.timestamp), f);
        if (!image.isEmpty())
            canvas.drawOver(placedOverlay(1, centred(image, 0.5 * Wo, place.caption * Ho)));
    }

    // 12. Headline banner.
    const HookBannerConfig& banner = theme.hookBanner;
    if (banner.isEnabled && !isBlank(banner.headline)) {
        if (const auto opacity = bannerOpacity(banner, frameState.timestamp)) {
            const RGBAColor& start = theme.gradientStart;
            const double luma = 0.299 * start.red + 0.587 * start.green + 0.114 * start.blue;
            const Image image = scaledOverlay(2, cachedBannerImage(banner, W, H, luma > 0.72), f);
            if (!image.isEmpty()) {
                Image placed = centred(image, 0.5 * Wo, place.banner * Ho);
                placed =
                    *opacity < 0.999 ? placed.applyingOpacity(*opacity) : placedOverlay(2, placed);
                canvas.drawOver(placed);
            }
        }
    }
    // 13. The canvas is exactly (0, 0, W, H): whatever reaches past its edge is already cut.
}

Image FrameCompositor::composite(const Image& source, int sourceWidth, int sourceHeight,
                                 const CameraFrameState& frameState,
                                 const CompositorRenderSettings& settings) {
    const PixelSize size = pixelSize(settings.canvas);
    Canvas canvas(takeCanvasRaster(int(size.width), int(size.height)));
    composeInto(canvas, source, sourceWidth, sourceHeight, frameState, settings);
    Image frame = canvas.image();
    keepCanvasRaster(frame.raster());
    return frame;
}

Image FrameCompositor::scaledOverlay(int slot, const Image& image, double scale) {
    if (scale == 1.0 || image.isEmpty()) return image;
    const qint64 key = image.raster().cacheKey();
    {
        std::lock_guard lock(cacheLock_);
        const ScaledOverlay& kept = scaledOverlays_[slot];
        if (kept.sourceKey == key && kept.scale == scale) return kept.image;
    }
    // Reduced by area averaging once, like the export's text, then only placed per frame.
    const ImageRect e = image.extent();
    const Image reduced = image
                              .transformed(AffineTransform::translation(-e.x, -e.y)
                                               .then(AffineTransform::scaling(scale, scale)),
                                           true)
                              .materialized();
    std::lock_guard lock(cacheLock_);
    scaledOverlays_[slot] = {key, scale, reduced};
    return reduced;
}

Image FrameCompositor::placedOverlay(int slot, const Image& image) {
    // Only an image moved by a fraction of a pixel: the painter draws it, here as there.
    const AffineTransform& p = image.placement();
    if (image.isEmpty() || image.opacity() != 1 || !p.keepsAxes() || p.a != 1 || p.d != 1 ||
        (p.tx == std::round(p.tx) && p.ty == std::round(p.ty)))
        return image;
    const PlacedOverlay::Key key{image.raster().cacheKey(), p};
    {
        std::lock_guard lock(cacheLock_);
        PlacedOverlay& kept = placedOverlays_[slot];
        if (kept.kept == key && !kept.image.isEmpty()) return kept.image;
        if (kept.lastSeen != key) {
            // A placement seen once (the badge popping in) is drawn as it is.
            kept.lastSeen = key;
            return image;
        }
    }
    const Image resampled = image.materialized();
    std::lock_guard lock(cacheLock_);
    placedOverlays_[slot].kept = key;
    placedOverlays_[slot].image = resampled;
    return resampled;
}

FrameCompositor::FittedPlacement FrameCompositor::fittedPlacement(CanvasAspectPreset canvasPreset,
                                                                  int viewWidth, int viewHeight) {
    const PixelSize size = pixelSize(canvasPreset);
    const double W = double(std::max<std::int64_t>(size.width, 1));
    const double H = double(std::max<std::int64_t>(size.height, 1));
    if (viewWidth < 1 || viewHeight < 1) return {0, 0, 0, 0, 0};
    const double f = std::min(viewWidth / W, viewHeight / H);
    const int w = std::clamp(int(std::lround(W * f)), 1, viewWidth);
    const int h = std::clamp(int(std::lround(H * f)), 1, viewHeight);
    return {(viewWidth - w) / 2, (viewHeight - h) / 2, w, h, f};
}

QImage FrameCompositor::composeFitted(const platform::VideoFrame& source,
                                      const CameraFrameState& frameState,
                                      const CompositorRenderSettings& settings, int viewWidth,
                                      int viewHeight, platform::ImageColor backdrop) {
    return composeFitted(wrapFrame(source), source.width(), source.height(), frameState, settings,
                         viewWidth, viewHeight, backdrop);
}

QImage FrameCompositor::composeFitted(const Image& source, int sourceWidth, int sourceHeight,
                                      const CameraFrameState& frameState,
                                      const CompositorRenderSettings& settings, int viewWidth,
                                      int viewHeight, platform::ImageColor backdrop) {
    const FittedPlacement place = fittedPlacement(settings.canvas, viewWidth, viewHeight);
    if (place.width < 1 || place.height < 1) return {};
    QImage raster = takeCanvasRaster(viewWidth, viewHeight);
    if (raster.isNull()) return {};
    const QColor bars = QColor::fromRgbF(float(backdrop.red), float(backdrop.green),
                                         float(backdrop.blue), float(backdrop.alpha));
    const QRgb barPixel = qPremultiply(bars.rgba());
    // Only the bars are filled: the canvas covers the rest opaquely.
    for (int y = 0; y < viewHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(raster.scanLine(y));
        if (y < place.y || y >= place.y + place.height) {
            std::fill(row, row + viewWidth, barPixel);
        } else {
            std::fill(row, row + place.x, barPixel);
            std::fill(row + place.x + place.width, row + viewWidth, barPixel);
        }
    }
    {
        Canvas canvas(raster.scanLine(place.y) + std::ptrdiff_t(place.x) * 4, place.width,
                      place.height, raster.bytesPerLine());
        composeInto(canvas, source, sourceWidth, sourceHeight, frameState, settings, place.scale);
    }
    // Tagged before it is kept, so that tagging does not copy a shared raster.
    if (raster.colorSpace() != outputColorSpace_) raster.setColorSpace(outputColorSpace_);
    keepCanvasRaster(raster);
    return raster;
}

QImage FrameCompositor::takeCanvasRaster(int width, int height) {
    {
        std::lock_guard lock(cacheLock_);
        for (auto it = canvasRasters_.begin(); it != canvasRasters_.end(); ++it) {
            // Only this list holds a detached raster: no frame handed out still shows it.
            if (it->isDetached() && it->width() == width && it->height() == height) {
                QImage raster = std::move(*it);
                canvasRasters_.erase(it);
                return raster;
            }
        }
    }
    // Every pixel is drawn or cleared by the canvas, so the new raster is not filled here.
    return QImage(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
}

void FrameCompositor::keepCanvasRaster(const QImage& raster) {
    if (raster.isNull()) return;
    // Two: a preview holding on to the frame it shows while the next one is drawn still gets
    // a buffer to reuse.
    constexpr size_t kKept = 2;
    std::lock_guard lock(cacheLock_);
    canvasRasters_.insert(canvasRasters_.begin(), raster);
    if (canvasRasters_.size() > kKept) canvasRasters_.resize(kKept);
}

Image FrameCompositor::compositePixelBuffer(const platform::VideoFrame& source,
                                            const CameraFrameState& frameState,
                                            const CompositorRenderSettings& settings) {
    return composite(wrapFrame(source), source.width(), source.height(), frameState, settings);
}

void FrameCompositor::render(const platform::VideoFrame& source, platform::VideoFrame& output,
                             const CameraFrameState& frameState,
                             const CompositorRenderSettings& settings) {
    if (output.isNull()) return;
    output.makeWritable();
    render(source, output.data(), output.width(), output.height(), output.stride(), frameState,
           settings);
}

void FrameCompositor::render(const platform::VideoFrame& source, std::uint8_t* outputBGRA,
                             int outputWidth, int outputHeight, std::ptrdiff_t outputBytesPerRow,
                             const CameraFrameState& frameState,
                             const CompositorRenderSettings& settings) {
    renderImage(wrapFrame(source), source.width(), source.height(), outputBGRA, outputWidth,
                outputHeight, outputBytesPerRow, frameState, settings);
}

void FrameCompositor::render(const platform::DecodedPicture& source,
                             platform::PictureConverter& converter, platform::VideoFrame& output,
                             const CameraFrameState& frameState,
                             const CompositorRenderSettings& settings) {
    if (output.isNull()) return;
    output.makeWritable();
    renderImage(cardSource(source, converter, frameState, settings), source.width(),
                source.height(), output.data(), output.width(), output.height(), output.stride(),
                frameState, settings);
}

Image FrameCompositor::cardSource(const platform::DecodedPicture& source,
                                  platform::PictureConverter& converter,
                                  const CameraFrameState& frameState,
                                  const CompositorRenderSettings& settings) {
    const int sourceWidth = source.width(), sourceHeight = source.height();
    if (sourceWidth < 1 || sourceHeight < 1) return {};
    // The crop and the card as composeInto() works them out at the canvas size.
    const ViewportCardLayout layout = ViewportGeometry::layout(
        {sourceWidth, sourceHeight}, pixelSize(settings.canvas), settings.theme.paddingFraction,
        frameState.viewportCenter, frameState.zoomScale, settings.verticalCenterBias);
    const PixelRect& crop = layout.sourceCropPixels;
    // With the pixels the card's resampling reads around the crop, so that the card is drawn
    // from the same pixels as from the whole frame: its reduction's window reaches from the
    // card's whole pixels (up to one card pixel out) back into the source, rounded out and two
    // pixels more; its bilinear taps one more.
    const double sourcePerCardPixel = crop.width / std::max(layout.cardRectCanvasPixels.width, 1.0);
    const double margin = 4 + std::ceil(std::max(sourcePerCardPixel, 1.0));
    const platform::PictureRegion region = platform::PictureConverter::regionCovering(
        source, crop.x - margin, crop.y - margin, crop.width + 2 * margin,
        crop.height + 2 * margin);
    if (region.width < 1 || region.height < 1) return {};
    // Converted at the picture's own size and reduced onto the card by the card's own
    // resampling, as the whole frame is: the converter scales several times slower than it
    // converts, and the card's area averaging is the one the preview shows.
    std::ptrdiff_t bytesPerRow = 0;
    const std::uint8_t* pixels =
        converter.convert(source, region, region.width, region.height, bytesPerRow);
    // Converted pictures are opaque.
    const QImage raster(pixels, region.width, region.height, qsizetype(bytesPerRow),
                        QImage::Format_RGB32);
    return Image::fromRaster(raster).transformed(
        AffineTransform::translation(region.x, sourceHeight - region.y - region.height));
}

void FrameCompositor::renderImage(const Image& sourceImage, int sourceWidth, int sourceHeight,
                                  std::uint8_t* outputBGRA, int outputWidth, int outputHeight,
                                  std::ptrdiff_t outputBytesPerRow,
                                  const CameraFrameState& frameState,
                                  const CompositorRenderSettings& settings) {
    if (!outputBGRA || outputWidth <= 0 || outputHeight <= 0 ||
        outputBytesPerRow < std::ptrdiff_t(outputWidth) * 4)
        return;
    const PixelSize size = pixelSize(settings.canvas);
    if (size.width == outputWidth && size.height == outputHeight) {
        // The usual case: compose straight into the encoder's buffer, no copy.
        Canvas canvas(outputBGRA, outputWidth, outputHeight, outputBytesPerRow);
        composeInto(canvas, sourceImage, sourceWidth, sourceHeight, frameState, settings);
        return;
    }
    // Another size: the bounds (0, 0, output width, output height) of the bottom-up frame, so
    // the canvas sits at the buffer's bottom-left and the rest is clear.
    Canvas canvas(outputBGRA, outputWidth, outputHeight, outputBytesPerRow);
    canvas.drawOver(composite(sourceImage, sourceWidth, sourceHeight, frameState, settings));
}

std::optional<QImage> FrameCompositor::renderCGImage(const Image& source, int width, int height,
                                                     const CameraFrameState& frameState,
                                                     const CompositorRenderSettings& settings) {
    const Image frame = composite(source, width, height, frameState, settings);
    if (frame.isEmpty()) return std::nullopt;
    QImage raster = frame.rendered(frame.extent());
    if (raster.isNull()) return std::nullopt;
    raster.setColorSpace(outputColorSpace_);
    return raster;
}

}  // namespace clipvane
