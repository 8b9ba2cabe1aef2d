#pragma once

#include "Platform/Imaging/Image.hpp"
#include "Platform/Imaging/ImageGeometry.hpp"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::platform {

QColor toQColor(const ImageColor& color);

// A drop shadow for drawing: offset in bottom-up units (negative y is downwards), blur radius
// and colour.
struct DrawShadow {
    ImagePoint offset;
    double blur = 0;
    ImageColor color;
};

// A bitmap to draw overlays into: sRGB, 8 bits per component, premultiplied alpha, and a
// bottom-up coordinate system (origin at the bottom left, y upwards) for everything drawn
// through painter(). Text drawn through AttributedText stays upright.
class BitmapContext {
  public:
    BitmapContext(int width, int height);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    bool isValid() const { return painter_ != nullptr; }
    int width() const { return raster_.width(); }
    int height() const { return raster_.height(); }
    // Antialiased, with the bottom-up transform in place.
    QPainter& painter() { return *painter_; }

    // Runs `draw` on a layer of its own and composites the layer with its shadow underneath,
    // as drawing in a shadowed graphics state does: everything drawn casts the shadow.
    void drawWithShadow(const DrawShadow& shadow, const std::function<void(QPainter&)>& draw);

    // Ends drawing; the image has extent (0, 0, width, height).
    Image makeImage();

  private:
    QImage raster_;
    std::unique_ptr<QPainter> painter_;
};

// A font by family list (the first family that has a glyph draws it), pixel size and weight.
struct TextFont {
    QStringList families;
    double pixelSize = 12;
    int weight = QFont::Normal;

    bool operator==(const TextFont&) const = default;

    // Heavy sans text (Latin, Greek, Cyrillic), with the key symbols and CJK from fonts that
    // have them. Asked for by family so the output is the same on every machine.
    static TextFont system(double pixelSize, int weight);
    static TextFont monospacedSystem(double pixelSize, int weight);
};

struct TextRun {
    std::string text;  // UTF-8
    TextFont font;
    ImageColor color{1, 1, 1, 1};
    std::optional<ImageColor> strokeColor;
    // As a percentage of the font size; negative fills and outlines the glyphs.
    double strokeWidth = 0;
};

struct TextParagraphStyle {
    bool centered = false;
    double lineSpacing = 0;  // extra room between lines
};

// Styled text laid out in lines that wrap at word boundaries, measured and drawn the way
// attributed-string drawing does: each line's height is the font's ascent, descent and
// leading, and only whole lines that fit the height limit count.
class AttributedText {
  public:
    AttributedText(std::vector<TextRun> runs, TextParagraphStyle style = {});
    ~AttributedText();
    AttributedText(AttributedText&&) noexcept;
    AttributedText& operator=(AttributedText&&) noexcept;

    // The bounding rectangle of the text laid out within maxWidth × maxHeight; x and y are the
    // origin of the box (0 here).
    ImageRect measure(double maxWidth, double maxHeight) const;
    // Draws into `rect` (bottom-up) of a context: the first line at the rectangle's top, lines
    // that do not fit below its bottom left out.
    void draw(BitmapContext& context, const ImageRect& rect) const;
    // Draws unwrapped with the bottom-left of its box at `origin`.
    void draw(BitmapContext& context, ImagePoint origin) const;
    // The same on any painter whose transform is bottom-up (as a context's, or the layer
    // painter of drawWithShadow).
    void draw(QPainter& painter, const ImageRect& rect) const;

  private:
    struct Layout;
    std::unique_ptr<Layout> layout(double maxWidth, double maxHeight) const;
    void drawLayout(QPainter& painter, const Layout& layout, const ImageRect& rect) const;

    std::vector<TextRun> runs_;
    TextParagraphStyle style_;
};

}  // namespace clipvane::platform
