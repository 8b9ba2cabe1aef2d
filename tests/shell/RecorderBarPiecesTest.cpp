#include "Clipvane/Shell/LiveLevelBarsView.hpp"
#include "Clipvane/Shell/RegionSelectionOverlay.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using clipvane::shell::formatElapsedTime;
using clipvane::shell::LiveLevelBarsView;

namespace {

TEST(FormatElapsedTimeTest, CutsTenthsAndNeverMisbehavesOnOddTimes) {
    struct Case {
        double seconds;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : std::vector<Case>{
             {0, "00:00.0"},
             {65.37, "01:05.3"},
             {3599.99, "59:59.9"},
             {6000, "100:00.0"},
             {-2, "00:00.0"},
             {59.96, "00:59.9"},
             {60.0, "01:00.0"},
             // Not a number, infinite or too large for whole seconds: shown, never undefined.
             {std::nan(""), "00:00.0"},
             {-inf, "00:00.0"},
             {inf, "00:00.0"},
             {1e300, "150000000000000:00.0"},
         }) {
        EXPECT_EQ(formatElapsedTime(c.seconds).toStdString(), c.text) << c.seconds;
    }
}

TEST(LiveLevelBarsTest, LightsBarsAboveTheirThresholdsInTheirColours) {
    struct Case {
        float level;
        int lit;
    };
    for (const Case& c : std::vector<Case>{{0.0F, 0},
                                           {0.04F, 0},  // equal is not lit
                                           {0.05F, 1},
                                           {0.6F, 4},
                                           {0.9F, 6},
                                           {std::nanf(""), 0}}) {
        LiveLevelBarsView view;
        view.setLevel(c.level);
        view.resize(view.sizeHint());
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int i = 0; i < LiveLevelBarsView::barCount; ++i) {
            const bool lit = i < c.lit;
            EXPECT_EQ(LiveLevelBarsView::isBarLit(i, c.level), lit) << c.level << " bar " << i;
            // Probe the bar's middle pixel: its colour, or the dim white of an unlit bar.
            const QPoint centre = LiveLevelBarsView::barRect(i).center().toPoint();
            const QColor pixel = image.pixelColor(centre);
            const QColor expected = LiveLevelBarsView::levelBarColor(i, lit);
            if (lit) {
                EXPECT_NEAR(pixel.red(), expected.red(), 8) << c.level << " bar " << i;
                EXPECT_NEAR(pixel.green(), expected.green(), 8) << c.level << " bar " << i;
                EXPECT_NEAR(pixel.blue(), expected.blue(), 8) << c.level << " bar " << i;
            } else {
                EXPECT_NEAR(pixel.red(), 46, 8) << c.level << " bar " << i;  // white at 0.18
                EXPECT_EQ(pixel.red(), pixel.green());
            }
        }
    }
    // 0.6: three green and one amber.
    EXPECT_EQ(LiveLevelBarsView::levelBarColor(2, true), LiveLevelBarsView::levelBarColor(0, true));
    EXPECT_NE(LiveLevelBarsView::levelBarColor(3, true), LiveLevelBarsView::levelBarColor(2, true));
    EXPECT_NE(LiveLevelBarsView::levelBarColor(5, true), LiveLevelBarsView::levelBarColor(4, true));
}

TEST(RegionGeometryTest, SelectionBadgeAndDisplayMatching) {
    using namespace clipvane::shell;
    EXPECT_EQ(selectionRect(QPointF(300, 250), QPointF(100, 100)), QRectF(100, 100, 200, 150));

    // The badge sits 12 above the selection, centred, and 12 inside the view's edges.
    const QSizeF view(1920, 1080);
    EXPECT_EQ(sizeBadgeRect(QRectF(500, 500, 200, 100), QSizeF(100, 30), view),
              QRectF(550, 458, 100, 30));
    EXPECT_EQ(sizeBadgeRect(QRectF(1800, 5, 115, 100), QSizeF(300, 30), view),
              QRectF(1920 - 300 - 12, 12, 300, 30));
    EXPECT_EQ(sizeBadgeRect(QRectF(0, 300, 10, 10), QSizeF(300, 30), view).x(), 12);
    // The sizes are pixels of the screen, cut to whole ones.
    EXPECT_EQ(sizeBadgeText(QSizeF(320.7, 180.2)),
              QString::fromUtf8("320 × 180 px  (release to confirm · Esc to cancel)"));

    std::vector<clipvane::platform::ShareableDisplay> displays(2);
    displays[0].id = 70;
    displays[0].name = "screen";
    displays[0].frame = {0, 0, 1920, 1080};
    displays[1].id = 81;
    displays[1].name = "right";
    displays[1].frame = {1920, -300, 1280, 1024};
    EXPECT_EQ(matchDisplay("right", QRectF(), displays)->id, 81U);  // by name first
    EXPECT_EQ(matchDisplay("HDMI-9", QRectF(1920, -300, 1280, 1024), displays)->id, 81U);
    EXPECT_FALSE(matchDisplay("HDMI-9", QRectF(10, 10, 100, 100), displays).has_value());
}

}  // namespace
