#include "Platform/Imaging/BitmapContext.hpp"
#include "Platform/Imaging/Image.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace clipvane::platform {
namespace {

QImage filled(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Pixel of a canvas at bottom-up coordinates.
QColor at(const Canvas& canvas, int x, int yUp) {
    return canvas.raster().pixelColor(x, canvas.height() - 1 - yUp);
}

TEST(ImagingPlacement, RastersStayUprightOnTheBottomUpPlane) {
    // A 4×2 raster, red top row and blue bottom row, placed with its bottom-left at (3, 5).
    QImage raster = filled(4, 2, Qt::blue);
    for (int x = 0; x < 4; ++x) raster.setPixelColor(x, 0, Qt::red);
    const Image image = Image::fromRaster(raster).transformed(AffineTransform::translation(3, 5));
    EXPECT_EQ(image.extent(), (ImageRect{3, 5, 4, 2}));
    Canvas canvas(10, 10);
    canvas.drawOver(image);
    EXPECT_EQ(at(canvas, 3, 6), QColor(Qt::red));  // the upper row is higher up the plane
    EXPECT_EQ(at(canvas, 3, 5), QColor(Qt::blue));
    EXPECT_EQ(at(canvas, 3, 4).alpha(), 0);
    EXPECT_EQ(at(canvas, 7, 5).alpha(), 0);
    EXPECT_EQ(canvas.raster().pixelColor(3, 10 - 1 - 6), QColor(Qt::red));
}

TEST(ImagingPlacement, CropThenScaleThenRotateComposesLikeAffineMaps) {
    const AffineTransform t = AffineTransform::translation(-1, -2)
                                  .then(AffineTransform::scaling(2, 3))
                                  .then(AffineTransform::rotation(M_PI / 2));
    const ImagePoint p = t.apply(ImagePoint{2, 3});  // (1, 1) -> (2, 3) -> (-3, 2)
    EXPECT_NEAR(p.x, -3, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);

    const Image image = Image::fromRaster(filled(100, 50, Qt::green))
                            .cropped({10, 10, 20, 20})
                            .transformed(AffineTransform::scaling(0.5, 0.5));
    EXPECT_EQ(image.extent(), (ImageRect{5, 5, 10, 10}));
    EXPECT_TRUE(Image::fromRaster(filled(4, 4, Qt::green)).cropped({10, 10, 2, 2}).isEmpty());
}

TEST(ImagingFilters, RoundedRectangleCutsItsCorners) {
    const Image rect = roundedRectangle({1, 1, 1, 1}, {10.5, 20.25, 80, 40}, 12);
    EXPECT_EQ(rect.extent(), (ImageRect{10, 20, 81, 41}));
    Canvas canvas(120, 80);
    canvas.drawOver(rect);
    EXPECT_EQ(at(canvas, 50, 40).alpha(), 255);
    EXPECT_EQ(at(canvas, 11, 21).alpha(), 0);     // outside the arc
    EXPECT_EQ(at(canvas, 50, 21).alpha(), 255);   // along the bottom edge
    const int edge = at(canvas, 10, 40).alpha();  // half a pixel covered
    EXPECT_NEAR(edge, 128, 20);
}

TEST(ImagingFilters, BlendWithAlphaMaskInterpolatesByMaskAlpha) {
    Canvas canvas(40, 20);
    canvas.drawOver(Image::fromRaster(filled(40, 20, QColor(0, 0, 200))));
    const Image top = Image::fromRaster(filled(40, 20, QColor(200, 0, 0)));
    QImage mask = filled(40, 20, Qt::transparent);
    for (int y = 0; y < 20; ++y) {
        for (int x = 10; x < 30; ++x) mask.setPixelColor(x, y, QColor(255, 255, 255));
        mask.setPixelColor(9, y, QColor::fromRgbF(1, 1, 1, 0.5));
    }
    canvas.blendWithAlphaMask(top, Image::fromRaster(mask));
    EXPECT_EQ(at(canvas, 5, 10), QColor(0, 0, 200));
    EXPECT_EQ(at(canvas, 20, 10), QColor(200, 0, 0));
    const QColor half = at(canvas, 9, 10);
    EXPECT_NEAR(half.red(), 100, 2);
    EXPECT_NEAR(half.blue(), 100, 2);
    EXPECT_EQ(half.alpha(), 255);
}

// Coverage of the pixel (x, y) (raster coordinates, top-down) by a rounded rectangle given
// top-down, by supersampling.
double supersampledCoverage(int x, int y, double x0, double y0, double x1, double y1, double r) {
    constexpr int n = 32;
    int inside = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double px = x + (i + 0.5) / n, py = y + (j + 0.5) / n;
            if (px < x0 || px > x1 || py < y0 || py > y1) continue;
            const double cx = std::clamp(px, x0 + r, x1 - r), cy = std::clamp(py, y0 + r, y1 - r);
            inside += (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
        }
    }
    return double(inside) / (n * n);
}

TEST(ImagingFilters, BlendWithRoundedRectangleResamplesOnceThroughAnExactMask) {
    // A checkerboard of single pixels: resampled a hundredth of a pixel off, it changes by
    // several levels.
    QImage checks(100, 80, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < checks.height(); ++y)
        for (int x = 0; x < checks.width(); ++x)
            checks.setPixelColor(x, y, (x + y) % 2 ? QColor(250, 40, 10) : QColor(20, 90, 240));
    QImage video = checks.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < video.height(); ++y)  // a video frame's fourth byte is not alpha
        for (int x = 0; x < video.width(); ++x)
            reinterpret_cast<QRgb*>(video.scanLine(y))[x] &= 0x00ffffffu;
    const auto placed = [](double sx, double sy, double x, double y) {
        return AffineTransform::scaling(sx, sy).then(AffineTransform::translation(x, y));
    };
    const struct {
        const char* name;
        QImage raster;
        AffineTransform placement;
        bool highQuality;
    } cases[] = {
        {"whole pixels", checks, placed(1, 1, 10, 5), false},
        {"enlarged", checks, placed(2.5, 2.3, -60.7, -50.4), false},
        {"shrunk", checks, placed(0.7, 0.8, 20.2, 10.7), false},
        {"area averaged", checks, placed(0.55, 0.5, 25.5, 20.5), true},
        {"video frame", video, placed(1.6, 1.6, -20.1, -30.6), false},
    };
    const ImageRect rect{30.3, 25.6, 45.2, 30.7};  // bottom-up, inside every placed image
    const QImage black = filled(120, 100, Qt::black);
    for (const auto& c : cases) {
        const Image image = Image::fromRaster(c.raster).transformed(c.placement, c.highQuality);
        const ImageRect e = image.extent();
        ASSERT_TRUE(e.x <= rect.x && e.y <= rect.y && e.maxX() >= rect.maxX() &&
                    e.maxY() >= rect.maxY())
            << c.name;
        for (const double radius : {0.0, 9.5, 100.0}) {  // 100: clamped to half the height
            Canvas drawn(120, 100), blended(120, 100);
            drawn.drawOver(Image::fromRaster(black));
            drawn.drawOver(image);
            blended.drawOver(Image::fromRaster(black));
            blended.blendWithRoundedRectangle(image, rect, radius);
            const double r = std::min(radius, rect.height / 2);
            const double top = 100 - rect.maxY();
            int worst = 0;
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 120; ++x) {
                    const double cover =
                        supersampledCoverage(x, y, rect.x, top, rect.maxX(), top + rect.height, r);
                    const QColor expected = drawn.raster().pixelColor(x, y);
                    const QColor got = blended.raster().pixelColor(x, y);
                    ASSERT_EQ(got.alpha(), 255) << c.name << " " << x << "," << y;
                    const int error = std::max({std::abs(got.red() - expected.red() * cover),
                                                std::abs(got.green() - expected.green() * cover),
                                                std::abs(got.blue() - expected.blue() * cover)}) +
                                      0.5;
                    worst = std::max(worst, error);
                }
            }
            EXPECT_LE(worst, 6) << c.name << " radius " << radius;
        }
    }
}

TEST(ImagingFilters, OpacityMultipliesAlpha) {
    Canvas canvas(4, 4);
    canvas.drawOver(Image::fromRaster(filled(4, 4, Qt::white)).applyingOpacity(0.5));
    EXPECT_NEAR(at(canvas, 1, 1).alpha(), 128, 1);
}

TEST(ImagingFilters, GaussianBlurKeepsTheMassAndSpreadsBySigma) {
    // A one-pixel vertical line; after the blur its horizontal profile has variance sigma².
    QImage line = filled(1, 40, Qt::black);
    const double sigma = 6;
    const Image blurred = gaussianBlur(
        Image::fromRaster(line).transformed(AffineTransform::translation(50, 0)), sigma);
    const ImageRect e = blurred.extent();
    EXPECT_LT(e.x, 50 - 2.5 * sigma);
    EXPECT_GT(e.maxX(), 51 + 2.5 * sigma);
    const QImage raster = blurred.rendered(e);
    const int row = raster.height() / 2;
    double mass = 0, mean = 0, variance = 0;
    for (int x = 0; x < raster.width(); ++x) mass += qAlpha(raster.pixel(x, row));
    for (int x = 0; x < raster.width(); ++x)
        mean += (e.x + x + 0.5) * qAlpha(raster.pixel(x, row)) / mass;
    for (int x = 0; x < raster.width(); ++x)
        variance += std::pow(e.x + x + 0.5 - mean, 2) * qAlpha(raster.pixel(x, row)) / mass;
    EXPECT_NEAR(mass, 255, 12);
    EXPECT_NEAR(mean, 50.5, 0.2);
    EXPECT_NEAR(std::sqrt(variance), sigma, 0.5);
}

TEST(ImagingFilters, GaussianBlurTreatsRowsAndColumnsAlike) {
    // Scattered dots of several colours on an odd number of rows: blurring the transposed
    // picture and transposing back gives the same (but for rounding in another order).
    QImage dots = filled(37, 23, Qt::transparent);
    for (int i = 0; i < 40; ++i)
        dots.setPixelColor((i * 7) % 37, (i * 5) % 23,
                           QColor::fromHsv((i * 47) % 360, 255, 255, 128 + (i * 31) % 128));
    const QImage transposed = dots.transformed(QTransform(0, 1, 1, 0, 0, 0));
    const QImage direct = gaussianBlur(Image::fromRaster(dots), 2.5).raster();
    const QImage back = gaussianBlur(Image::fromRaster(transposed), 2.5)
                            .raster()
                            .transformed(QTransform(0, 1, 1, 0, 0, 0));
    ASSERT_EQ(direct.size(), back.size());
    int worst = 0;
    for (int y = 0; y < direct.height(); ++y) {
        for (int x = 0; x < direct.width(); ++x) {
            const QRgb a = direct.pixel(x, y), b = back.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(ImagingFilters, GaussianBlurOfAShadowIsTheAlphaOfTheSameShapeInAnyColour) {
    // A black shape (a card's shadow) blurs its alpha alone; the alpha must come out exactly
    // as that of the same shape in colour, for radii that need one box width or two.
    for (const double sigma : {0.8, 2.5, 6.3, 11.0}) {
        const Image black = roundedRectangle({0, 0, 0, 0.7}, {3.3, 2.6, 61.4, 37.9}, 6.5);
        const Image white = roundedRectangle({0.7, 0.7, 0.7, 0.7}, {3.3, 2.6, 61.4, 37.9}, 6.5);
        const Image a = gaussianBlur(black, sigma), b = gaussianBlur(white, sigma);
        ASSERT_EQ(a.extent(), b.extent()) << sigma;
        const QImage ra = a.rendered(a.extent()), rb = b.rendered(b.extent());
        for (int y = 0; y < ra.height(); ++y) {
            for (int x = 0; x < ra.width(); ++x) {
                ASSERT_EQ(ra.pixel(x, y), qRgba(0, 0, 0, qAlpha(rb.pixel(x, y))))
                    << sigma << " at " << x << "," << y;
            }
        }
    }
}

TEST(ImagingScaling, AreaAveragingDoesNotAliasFineStripes) {
    // Every third column white, reduced three times: each output pixel covers one white and
    // two black columns, so area averaging gives a third of white; bilinear sampling lands
    // between the black columns and misses the white ones.
    QImage stripes(300, 9, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 9; ++y) stripes.setPixelColor(x, y, x % 3 == 0 ? Qt::white : Qt::black);
    const Image shrink = Image::fromRaster(stripes);
    const AffineTransform third = AffineTransform::scaling(1.0 / 3, 1.0 / 3);
    Canvas smooth(100, 3), plain(100, 3);
    smooth.drawOver(shrink.transformed(third, true));
    plain.drawOver(shrink.transformed(third, false));
    for (int x = 10; x < 90; x += 7) {
        EXPECT_NEAR(at(smooth, x, 1).red(), 85, 3) << x;
        EXPECT_LT(at(plain, x, 1).red(), 40) << x;
    }
}

// Each output pixel is the mean of the source pixels under it, weighted by how much of each it
// covers (linear between the two nearest where an axis grows): against that sum in double
// precision, for reductions by whole and by odd factors, one axis kept or grown, a reduction of
// more than a hundred rows into one, translucent pixels and video frames whose fourth byte is
// not alpha.
TEST(ImagingScaling, AreaAveragingIsTheCoverageWeightedMean) {
    const auto reference = [](const QImage& source, int w, int h, int x, int y, int channel) {
        const auto taps = [](int n, int m, int o) {
            std::vector<std::pair<int, double>> result;
            const double scale = double(m) / n;
            if (scale < 1) {
                const double a = o / scale, b = (o + 1) / scale;
                for (int i = int(std::floor(a)); i < std::min(n, int(std::ceil(b))); ++i)
                    result.push_back({i, (std::min(b, i + 1.0) - std::max(a, double(i))) * scale});
            } else {
                const double f = (o + 0.5) / scale - 0.5, lower = std::floor(f);
                result.push_back({std::clamp(int(lower), 0, n - 1), 1 - (f - lower)});
                result.push_back({std::clamp(int(lower) + 1, 0, n - 1), f - lower});
            }
            return result;
        };
        double sum = 0;
        for (const auto& [sy, wy] : taps(source.height(), h, y)) {
            for (const auto& [sx, wx] : taps(source.width(), w, x)) {
                const QRgb p = reinterpret_cast<const QRgb*>(source.constScanLine(sy))[sx];
                const int values[4] = {qBlue(p), qGreen(p), qRed(p),
                                       source.format() == QImage::Format_RGB32 ? 255 : qAlpha(p)};
                sum += wx * wy * values[channel];
            }
        }
        return sum;
    };
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight, width, height;
        QImage::Format format;
        double tolerance;  // levels; within rounding, a little more where many rows add up
    };
    const Case cases[] = {
        {"halved", 96, 60, 48, 30, QImage::Format_ARGB32_Premultiplied, 0.6},
        {"by odd factors", 97, 61, 45, 29, QImage::Format_ARGB32_Premultiplied, 0.6},
        {"a video frame", 97, 61, 38, 27, QImage::Format_RGB32, 0.6},
        {"one axis kept, one grown", 40, 9, 40, 23, QImage::Format_ARGB32_Premultiplied, 0.6},
        {"a hundred rows into one", 21, 130, 5, 1, QImage::Format_ARGB32_Premultiplied, 1.0},
    };
    for (const Case& c : cases) {
        QImage source(c.sourceWidth, c.sourceHeight, c.format);
        for (int y = 0; y < source.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                // Premultiplied noise (colour never above alpha); a video frame's fourth byte
                // is left as noise.
                const int alpha = (x * 37 + y * 91) % 256;
                const int limit = c.format == QImage::Format_RGB32 ? 255 : alpha;
                row[x] = qRgba((x * 13 + y * 7) % (limit + 1), (x * y) % (limit + 1),
                               (x + 3 * y) % (limit + 1), alpha);
            }
        }
        const QImage scaled = areaAveragedScale(source, c.width, c.height);
        ASSERT_EQ(scaled.size(), QSize(c.width, c.height)) << c.name;
        double worst = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const QRgb p = reinterpret_cast<const QRgb*>(scaled.constScanLine(y))[x];
                const int got[4] = {qBlue(p), qGreen(p), qRed(p), qAlpha(p)};
                for (int channel = 0; channel < 4; ++channel)
                    worst =
                        std::max(worst, std::abs(got[channel] - reference(source, c.width, c.height,
                                                                          x, y, channel)));
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST(ImagingText, TextIsUprightAndWrapsAtTheWidth) {
    const AttributedText text({TextRun{"T", TextFont::system(60, QFont::Bold), {1, 1, 1, 1}}});
    const ImageRect box = text.measure(1000, 1000);
    EXPECT_GT(box.height, 60);
    BitmapContext context(int(std::ceil(box.width)) + 10, int(std::ceil(box.height)) + 10);
    text.draw(context, ImagePoint{5, 5});
    const QImage raster =
        Image(context.makeImage()).rendered({0, 0, box.width + 10, box.height + 10});
    int top = -1, bottom = -1, widestRow = -1, widest = 0;
    for (int y = 0; y < raster.height(); ++y) {
        int count = 0;
        for (int x = 0; x < raster.width(); ++x) count += qAlpha(raster.pixel(x, y)) > 128;
        if (count) {
            if (top < 0) top = y;
            bottom = y;
        }
        if (count > widest) widest = count, widestRow = y;
    }
    ASSERT_GE(top, 0);
    EXPECT_LT(widestRow, (top + bottom) / 2);  // the bar of the T is at the top

    const AttributedText words(
        {TextRun{"one two three four five six", TextFont::system(40, QFont::Bold), {1, 1, 1, 1}}});
    const ImageRect oneLine = words.measure(10000, 1000);
    const ImageRect wrapped = words.measure(oneLine.width / 2, 1000);
    EXPECT_LE(wrapped.width, oneLine.width / 2);
    EXPECT_GT(wrapped.height, 1.8 * oneLine.height);
    // Only whole lines that fit the height limit count.
    EXPECT_EQ(words.measure(oneLine.width / 2, oneLine.height * 1.5).height, oneLine.height);
}

TEST(ImagingContext, ShadowFallsWhereItsOffsetPoints) {
    BitmapContext context(60, 60);
    context.drawWithShadow({{0, -10}, 4, {0, 0, 0, 1}},
                           [](QPainter& p) { p.fillRect(QRectF(20, 30, 20, 10), Qt::white); });
    const QImage raster = context.makeImage().rendered({0, 0, 60, 60});
    const auto alphaUp = [&](int x, int y) { return qAlpha(raster.pixel(x, 59 - y)); };
    EXPECT_EQ(alphaUp(30, 35), 255);  // the shape
    EXPECT_GT(alphaUp(30, 25), 200);  // its shadow, 10 below
    EXPECT_LT(alphaUp(30, 45), 20);   // nothing above
}

}  // namespace
}  // namespace clipvane::platform
