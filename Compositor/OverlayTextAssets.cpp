#include "Compositor/OverlayAssetRenderer.hpp"
#include "Platform/Imaging/BitmapContext.hpp"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace clipvane::OverlayAssetRenderer {

using platform::AttributedText;
using platform::BitmapContext;
using platform::Image;
using platform::ImageColor;
using platform::ImageRect;
using platform::TextFont;
using platform::TextRun;
using platform::toQColor;

namespace {

constexpr ImageColor kWhite{1, 1, 1, 1};
constexpr ImageColor kBadgeFill{0.07, 0.08, 0.13, 0.9};
constexpr ImageColor kBadgeShadow{0, 0, 0, 0.52};
constexpr ImageColor kBadgeBorderShortcut{1.0, 0.36, 0.48, 0.82};
constexpr ImageColor kBadgeBorderOther{1, 1, 1, 0.28};
constexpr ImageColor kCaptionFill{0.05, 0.06, 0.10, 0.72};
constexpr ImageColor kCaptionActive{1.0, 0.85, 0.24, 1.0};
constexpr ImageColor kCaptionOutline{0, 0, 0, 0.88};
constexpr ImageColor kHeadlineOnLight{0.08, 0.10, 0.15, 1.0};
constexpr ImageColor kHeadlineShadow{0, 0, 0, 0.55};
constexpr ImageColor kTagFill{0.98, 0.28, 0.42, 0.94};

// Overlay sizes follow the canvas; a NaN or absurd canvas must not turn into a huge bitmap.
double finiteDimension(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 16384.0) : 0.0;
}

int bitmapSide(double v) {
    return std::max(int(std::ceil(finiteDimension(v))), 2);
}

QPainterPath roundedRect(const ImageRect& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r.x, r.y, r.width, r.height), radius, radius);
    path.setFillRule(Qt::WindingFill);
    return path;
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

bool isWordActive(const CaptionWord& word, double t) {
    return word.startTime <= t && t <= word.endTime + 0.08;
}

Image pillImage(const std::string& label, bool isShortcut, double shortSide) {
    const double m = finiteDimension(shortSide);
    const double e = std::max(m / 1080, 1.0);
    const double f = std::round(34 * e);
    const AttributedText text({TextRun{label, TextFont::monospacedSystem(f, QFont::Bold), kWhite}});
    const ImageRect box = text.measure(0.8 * m, 2 * f);

    const double g = std::round(24 * e);
    const double px = std::round(28 * e);
    const double py = std::round(16 * e);
    const double cw = 2 * px + std::ceil(box.width);
    const double ch = 2 * py + std::ceil(box.height);
    BitmapContext context(bitmapSide(2 * g + cw), bitmapSide(2 * g + ch));
    if (!context.isValid()) return {};

    const QPainterPath capsule = roundedRect({g, g, cw, ch}, ch / 2);
    context.drawWithShadow({{0, -6 * e}, 18 * e, kBadgeShadow},
                           [&](QPainter& layer) { layer.fillPath(capsule, toQColor(kBadgeFill)); });
    context.painter().strokePath(
        capsule, QPen(toQColor(isShortcut ? kBadgeBorderShortcut : kBadgeBorderOther),
                      std::max(2.5 * e, 1.5)));
    text.draw(context, platform::ImagePoint{g + (cw - box.width) / 2 - box.x,
                                            g + (ch - box.height) / 2 - box.y});
    return context.makeImage();
}

Image captionImage(const CaptionSegment& caption, int canvasWidth, int canvasHeight, double t) {
    const double W = finiteDimension(canvasWidth);
    const double H = finiteDimension(canvasHeight);
    const double b = std::max(std::min(W, H) / 1080, 1.0);
    const double f = std::round(50 * b);
    const TextFont font = TextFont::system(f, QFont::ExtraBold);

    std::vector<TextRun> runs;
    const auto piece = [&](std::string s, ImageColor color) {
        runs.push_back(TextRun{std::move(s), font, color, kCaptionOutline, -3.5});
    };
    if (caption.words.empty()) {
        piece(caption.text, kWhite);
    } else {
        for (size_t i = 0; i < caption.words.size(); ++i) {
            const CaptionWord& word = caption.words[i];
            piece((i == 0 ? "" : " ") + word.text, isWordActive(word, t) ? kCaptionActive : kWhite);
        }
    }
    const AttributedText text(std::move(runs), {.centered = true});
    const ImageRect box = text.measure(0.82 * W, 3.2 * f);

    const double px = std::round(26 * b);
    const double py = std::round(14 * b);
    const int width = bitmapSide(2 * px + box.width);
    const int height = bitmapSide(2 * py + box.height);
    BitmapContext context(width, height);
    if (!context.isValid()) return {};
    context.painter().fillPath(roundedRect({0, 0, double(width), double(height)}, 16 * b),
                               toQColor(kCaptionFill));
    text.draw(context, ImageRect{px, 0.85 * py, std::ceil(box.width), std::ceil(box.height) + 4});
    return context.makeImage();
}

Image bannerImage(const HookBannerConfig& banner, int canvasWidth, int canvasHeight,
                  bool isLightBackground) {
    const std::string headline = trimmed(banner.headline);
    const std::string tagLine = trimmed(banner.subheadline);
    if (headline.empty()) return {};

    const double W = finiteDimension(canvasWidth);
    const double H = finiteDimension(canvasHeight);
    const double b = std::max(std::min(W, H) / 1080, 0.8);
    const double mw = 0.84 * W;
    const platform::TextParagraphStyle paragraph{.centered = true, .lineSpacing = 4 * b};

    const AttributedText headlineText(
        {TextRun{headline, TextFont::system(std::round(54 * b), QFont::Black),
                 isLightBackground ? kHeadlineOnLight : kWhite}},
        paragraph);
    const ImageRect headlineBox = headlineText.measure(mw, 180 * b);
    const double hw = headlineBox.width, hh = headlineBox.height;

    std::optional<AttributedText> tagText;
    double tw = 0, th = 0, ch = 0, gp = 0;
    const double vy = std::round(8 * b);
    const double vx = std::round(22 * b);
    if (!tagLine.empty()) {
        tagText.emplace(std::vector<TextRun>{TextRun{
                            tagLine, TextFont::system(std::round(28 * b), QFont::Bold), kWhite}},
                        paragraph);
        const ImageRect tagBox = tagText->measure(0.85 * mw, 60 * b);
        tw = tagBox.width;
        th = tagBox.height;
        ch = 2 * vy + std::ceil(th);
        gp = std::round(14 * b);
    }

    const double g = std::round(24 * b);
    const int width = bitmapSide(std::max(hw, tw + 2 * vx) + 2 * g);
    const int height = bitmapSide(hh + ch + gp + 2 * g);
    BitmapContext context(width, height);
    if (!context.isValid()) return {};

    double headlineBottom = g;
    if (tagText) {
        const double cw = 2 * vx + std::ceil(tw);
        const double x = (width - cw) / 2;
        context.painter().fillPath(roundedRect({x, g, cw, ch}, ch / 2), toQColor(kTagFill));
        tagText->draw(context, ImageRect{x + vx, g + 0.85 * vy, std::ceil(tw), std::ceil(th) + 4});
        headlineBottom = g + ch + gp;
    }
    const ImageRect headlineRect{(width - std::ceil(hw)) / 2, headlineBottom, std::ceil(hw) + 2,
                                 std::ceil(hh) + 4};
    if (isLightBackground) {
        headlineText.draw(context, headlineRect);
    } else {
        context.drawWithShadow({{0, -4 * b}, 14 * b, kHeadlineShadow},
                               [&](QPainter& layer) { headlineText.draw(layer, headlineRect); });
    }
    return context.makeImage();
}

}  // namespace clipvane::OverlayAssetRenderer
