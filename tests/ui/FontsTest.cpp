#include "Clipvane/Ui/Fonts.hpp"

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using namespace clipvane::ui;

TEST(Fonts, APointSizeIsThatManyLogicalPixelsAndFractionsStay) {
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    EXPECT_NEAR(Fonts::system(13).pointSizeF(), 13 * 72 / dpi, 1e-6);
    EXPECT_NEAR(Fonts::system(11.5).pointSizeF(), 11.5 * 72 / dpi, 1e-6);
    EXPECT_NEAR(Fonts::pixelSize(Fonts::system(11.5)), 11.5, 1e-6);
    EXPECT_EQ(QFontInfo(Fonts::system(13)).pixelSize(), 13);

    EXPECT_EQ(Fonts::system(12, QFont::DemiBold).weight(), QFont::DemiBold);
    EXPECT_TRUE(QFontInfo(Fonts::system(12)).family() == QStringLiteral("Noto Sans") ||
                QFontInfo(Fonts::system(12)).family() == QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(Fonts::monospaced(12)).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(QFontInfo(Fonts::monospaced(12)).fixedPitch());
    // Without a rounded design installed the rounded font is the system font's family.
    EXPECT_FALSE(QFontInfo(Fonts::rounded(12, QFont::Bold)).family().isEmpty());
}

}  // namespace
