#include "Clipvane/Ui/KitStyle.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "support/Artifacts.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace clipvane::ui;

// The brightest pixel of each row of `image`, as a grey level.
int brightest(const QImage& image, int top, int bottom) {
    int best = 0;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
        for (int x = 0; x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
    }
    return best;
}

class KitStyleTest : public ::testing::Test {
  protected:
    void SetUp() override { Palette::applyDarkScheme(*qApp); }
};

}  // namespace

// No role of the disabled group falls back to Qt's light defaults: every one differs from the
// light palette Qt starts from, or equals the active one.
TEST_F(KitStyleTest, TheDisabledGroupIsDarkForEveryRole) {
    const QPalette dark = Palette::darkPalette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (r == QPalette::NoRole) continue;
        SCOPED_TRACE(role);
        const QColor disabled = dark.color(QPalette::Disabled, r);
        // Nothing in the dark scheme is an opaque light colour except the text roles, which
        // are dimmed when disabled.
        EXPECT_FALSE(disabled.alpha() == 255 && disabled.lightness() > 160);
    }
}

// A disabled menu item reads dimmer than an enabled one (no white etched copy under it), and
// the separators show on the dark menu.
TEST_F(KitStyleTest, DisabledItemsAreDimAndSeparatorsShow) {
    QMenu menu;
    menu.addAction(QStringLiteral("Enabled item"));
    menu.addSeparator();
    QAction* off = menu.addAction(QStringLiteral("Disabled item"));
    off->setEnabled(false);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::qWait(50);
    const QImage image = menu.grab().toImage();
    image.save(clipvane::testing::artifactPath(QStringLiteral("kit_menu")));
    const QRect on = menu.actionGeometry(menu.actions().at(0));
    const QRect separator = menu.actionGeometry(menu.actions().at(1));
    const QRect disabled = menu.actionGeometry(off);
    const int enabledText = brightest(image, on.top(), on.bottom());
    const int disabledText = brightest(image, disabled.top(), disabled.bottom());
    EXPECT_GT(enabledText, 200);
    EXPECT_LT(disabledText, 140);
    const int background = qGray(image.pixel(2, separator.top()));
    EXPECT_GT(brightest(image, separator.top(), separator.bottom() + 1), background + 12);
    menu.hide();
}

// The pop-up button is drawn dark, like the kit's bordered controls, not as a light bevel.
TEST_F(KitStyleTest, ComboBoxIsDrawnDark) {
    QComboBox combo;
    combo.addItems({QStringLiteral("No overlay"), QStringLiteral("TikTok overlay")});
    combo.resize(combo.sizeHint());
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    const QImage image = combo.grab().toImage();
    image.save(clipvane::testing::artifactPath(QStringLiteral("kit_combo")));
    // The fill beside the text, left of the arrow.
    long sum = 0;
    int count = 0;
    for (int x = image.width() / 2; x < image.width() - 24; ++x) {
        sum += qGray(image.pixel(x, 3));
        ++count;
    }
    ASSERT_GT(count, 0);
    EXPECT_LT(sum / count, 70);
}

// A combo box narrower than its entry (a long device name) ends the entry in an ellipsis
// inside its field instead of clipping it mid-letter.
TEST_F(KitStyleTest, ALongComboEntryEndsInAnEllipsisInsideItsField) {
    // The kit style, noting what it is asked to write.
    class Noting : public KitStyle {
      public:
        void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                          bool enabled, const QString& text,
                          QPalette::ColorRole role = QPalette::NoRole) const override {
            written.push_back({text, rect});
            KitStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
        }
        mutable std::vector<std::pair<QString, QRect>> written;
    } style;
    QComboBox combo;
    combo.setStyle(&style);
    const QString name = QStringLiteral("Desk_Microphone_Pro_USB_Audio_Analog_Stereo (default)");
    combo.addItem(name);
    combo.resize(180, combo.sizeHint().height());
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    (void)combo.grab();
    ASSERT_FALSE(style.written.empty());
    const auto& [text, rect] = style.written.back();
    EXPECT_NE(text, name);
    EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
    EXPECT_LE(combo.fontMetrics().horizontalAdvance(text), rect.width());
}
