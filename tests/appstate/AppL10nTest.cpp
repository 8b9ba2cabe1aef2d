#include "Clipvane/AppState/AppL10n.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

TEST(AppL10nTest, FillsPlaceholdersInOrderAndByPosition) {
    EXPECT_EQ(AppL10n::fill(QStringLiteral("Could not read: %@"), {QStringLiteral("disk")}),
              QStringLiteral("Could not read: disk"));
    EXPECT_EQ(AppL10n::fill(QStringLiteral("%lld of %lld"), {3, 12}), QStringLiteral("3 of 12"));
    EXPECT_EQ(AppL10n::fill(QStringLiteral("%2$@ then %1$@"), {3, 12}),
              QStringLiteral("12 then 3"));
    EXPECT_EQ(AppL10n::fill(QStringLiteral("100%% %@"), {3}), QStringLiteral("100% 3"));
    EXPECT_EQ(AppL10n::fill(QStringLiteral("missing %@ %@"), {1}), QStringLiteral("missing 1 "));
}

TEST(AppL10nTest, EnglishTableAnswersItsKeys) {
    EXPECT_TRUE(AppL10n::bundlePath().has_value());
    EXPECT_EQ(AppL10n::text("Main display"), QStringLiteral("Main display"));
    EXPECT_EQ(AppL10n::format("%@ region", {QStringLiteral("640×360")}),
              QStringLiteral("640×360 region"));
    // A key the table lacks comes back as itself.
    EXPECT_EQ(AppL10n::text("Not in any table"), QStringLiteral("Not in any table"));
}

}  // namespace
}  // namespace clipvane
