#include "Platform/Imaging/BitmapContext.hpp"

#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace clipvane::platform {

QColor toQColor(const ImageColor& c) {
    const auto unit = [](double v) {
        return float(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0);
    };
    return QColor::fromRgbF(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

// ---- BitmapContext

BitmapContext::BitmapContext(int width, int height) {
    if (width <= 0 || height <= 0) return;
    raster_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (raster_.isNull()) return;
    raster_.fill(Qt::transparent);
    painter_ = std::make_unique<QPainter>(&raster_);
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setTransform(bottomUpFlip(height).toQTransform());
}

BitmapContext::~BitmapContext() = default;

void BitmapContext::drawWithShadow(const DrawShadow& shadow,
                                   const std::function<void(QPainter&)>& draw) {
    if (!painter_) return;
    QImage layer(raster_.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter_->renderHints());
        layerPainter.setTransform(painter_->transform());
        draw(layerPainter);
    }

    // The shadow is the layer's coverage in the shadow colour, blurred (the blur radius is
    // about two standard deviations) and moved by the offset.
    QImage tint = layer.copy();
    const QColor color = toQColor(shadow.color);
    const double ca = color.alphaF();
    const double cr = color.redF() * ca, cg = color.greenF() * ca, cb = color.blueF() * ca;
    for (int y = 0; y < tint.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(tint.scanLine(y));
        for (int x = 0; x < tint.width(); ++x) {
            const double a = qAlpha(px[x]) / 255.0;
            if (a == 0) continue;
            px[x] = qRgba(int(std::lround(cr * a * 255)), int(std::lround(cg * a * 255)),
                          int(std::lround(cb * a * 255)), int(std::lround(ca * a * 255)));
        }
    }
    const Image shadowImage =
        gaussianBlur(Image::fromRaster(std::move(tint)), std::max(shadow.blur, 0.0) / 2)
            .transformed(AffineTransform::translation(shadow.offset.x, shadow.offset.y));

    painter_->save();
    painter_->resetTransform();
    shadowImage.paint(*painter_, bottomUpFlip(raster_.height()));
    painter_->drawImage(QPointF(0, 0), layer);
    painter_->restore();
}

Image BitmapContext::makeImage() {
    if (!painter_) return {};
    painter_->end();
    painter_.reset();
    return Image::fromRaster(raster_);
}

// ---- fonts

namespace {

QFont qFont(const TextFont& f) {
    QFont font;
    font.setFamilies(f.families);
    font.setPixelSize(std::max(1, int(std::lround(f.pixelSize))));
    font.setWeight(QFont::Weight(std::clamp(f.weight, 1, 1000)));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

}  // namespace

TextFont TextFont::system(double pixelSize, int weight) {
    return {{"Noto Sans", "DejaVu Sans", "Noto Sans CJK SC"}, pixelSize, weight};
}

TextFont TextFont::monospacedSystem(double pixelSize, int weight) {
    return {{"DejaVu Sans Mono", "DejaVu Sans", "Noto Sans Mono CJK SC"}, pixelSize, weight};
}

// ---- AttributedText

struct AttributedText::Layout {
    QTextLayout text;
    int lineCount = 0;
    double width = 0;
    double height = 0;
    std::vector<int> runStarts;  // in UTF-16 code units
};

AttributedText::AttributedText(std::vector<TextRun> runs, TextParagraphStyle style)
    : runs_(std::move(runs)), style_(style) {}
AttributedText::~AttributedText() = default;
AttributedText::AttributedText(AttributedText&&) noexcept = default;
AttributedText& AttributedText::operator=(AttributedText&&) noexcept = default;

std::unique_ptr<AttributedText::Layout> AttributedText::layout(double maxWidth,
                                                               double maxHeight) const {
    auto result = std::make_unique<Layout>();
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : runs_) {
        const QString piece = QString::fromStdString(run.text);
        result->runStarts.push_back(int(text.size()));
        QTextLayout::FormatRange range;
        range.start = int(text.size());
        range.length = int(piece.size());
        range.format.setFont(qFont(run.font));
        formats.push_back(range);
        text += piece;
    }
    result->text.setText(text);
    if (!runs_.empty()) result->text.setFont(qFont(runs_.front().font));
    result->text.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignLeft);
    result->text.setTextOption(option);

    result->text.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = result->text.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(maxWidth);
        if (result->lineCount > 0 && y + line.height() > maxHeight) break;
        line.setPosition(QPointF(0, y));
        result->width = std::max(result->width, line.naturalTextWidth());
        result->height = y + line.height();
        y += line.height() + style_.lineSpacing;
        ++result->lineCount;
    }
    result->text.endLayout();
    return result;
}

ImageRect AttributedText::measure(double maxWidth, double maxHeight) const {
    if (runs_.empty()) return {};
    const auto l = layout(maxWidth, maxHeight);
    return {0, 0, l->width, l->height};
}

void AttributedText::drawLayout(QPainter& painter, const Layout& l, const ImageRect& rect) const {
    painter.save();
    // Text is set top-down: undo the bottom-up flip locally, with the rectangle's top-left
    // corner as the origin, so the glyphs come out upright.
    painter.translate(rect.x, rect.maxY());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < l.lineCount; ++i) {
        const QTextLine line = l.text.lineAt(i);
        if (line.y() + line.height() > rect.height + 0.5) break;
        const double dx = style_.centered ? (rect.width - line.naturalTextWidth()) / 2 : 0;
        for (size_t r = 0; r < runs_.size(); ++r) {
            const int start = l.runStarts[r];
            const int end = r + 1 < runs_.size() ? l.runStarts[r + 1] : int(l.text.text().size());
            const int from = std::max(start, line.textStart());
            const int to = std::min(end, line.textStart() + line.textLength());
            if (to <= from) continue;
            const TextRun& run = runs_[r];
            QPainterPath path;
            for (const QGlyphRun& glyphs : line.glyphRuns(from, to - from)) {
                const QRawFont font = glyphs.rawFont();
                const auto indexes = glyphs.glyphIndexes();
                const auto positions = glyphs.positions();
                for (qsizetype g = 0; g < indexes.size(); ++g)
                    path.addPath(font.pathForGlyph(indexes[g]).translated(positions[g]));
            }
            path.translate(dx, 0);
            path.setFillRule(Qt::WindingFill);
            painter.fillPath(path, toQColor(run.color));
            if (run.strokeColor && run.strokeWidth != 0) {
                const double width = std::abs(run.strokeWidth) / 100 * run.font.pixelSize;
                QPen pen(toQColor(*run.strokeColor), width, Qt::SolidLine, Qt::RoundCap,
                         Qt::RoundJoin);
                painter.strokePath(path, pen);
            }
        }
    }
    painter.restore();
}

void AttributedText::draw(BitmapContext& context, const ImageRect& rect) const {
    if (context.isValid()) draw(context.painter(), rect);
}

void AttributedText::draw(QPainter& painter, const ImageRect& rect) const {
    if (runs_.empty() || rect.isEmpty()) return;
    const auto l = layout(rect.width + 0.5, rect.height);
    drawLayout(painter, *l, rect);
}

void AttributedText::draw(BitmapContext& context, ImagePoint origin) const {
    if (!context.isValid() || runs_.empty()) return;
    const auto l = layout(1e7, 1e7);
    drawLayout(context.painter(), *l, {origin.x, origin.y, l->width, l->height});
}

}  // namespace clipvane::platform
