#include "Clipvane/Ui/Formatting.hpp"
#include "support/TempDir.hpp"

#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

using namespace clipvane::ui;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct WholeCase {
    double value;
    const char16_t* expected;
};

TEST(Formatting, WholeNumbersTruncateTowardZeroAndShowADashWhenUnrepresentable) {
    const WholeCase cases[] = {
        {0.0, u"0"},
        {42.9, u"42"},
        {-42.9, u"-42"},
        {-0.7, u"0"},
        {99.999, u"99"},
        {1e15, u"1000000000000000"},
        {-9223372036854775808.0, u"-9223372036854775808"},
        {9223372036854775808.0, u"–"},  // 2^63: one past the largest int64
        {1e300, u"–"},
        {-1e300, u"–"},
        {nan, u"–"},
        {inf, u"–"},
        {-inf, u"–"},
    };
    for (const WholeCase& c : cases) {
        EXPECT_EQ(Formatting::whole(c.value), QString::fromUtf16(c.expected)) << c.value;
    }
    EXPECT_EQ(Formatting::checkedWhole(-3.99), std::optional<std::int64_t>(-3));
    EXPECT_EQ(Formatting::checkedWhole(nan), std::nullopt);
}

struct ByteCase {
    std::int64_t bytes;
    unsigned units;
    const char* expected;
};

TEST(Formatting, ByteCountsUseThousandsAndThePrecisionOfTheirUnit) {
    const ByteCase cases[] = {
        {0, Formatting::AllUnits, "Zero KB"},
        {1, Formatting::AllUnits, "1 KB"},
        {1499, Formatting::AllUnits, "1 KB"},
        {1500, Formatting::AllUnits, "2 KB"},
        {999'499, Formatting::AllUnits, "999 KB"},
        {999'999, Formatting::AllUnits, "1.0 MB"},
        {3'450'000, Formatting::AllUnits, "3.5 MB"},
        {1'250'000'000, Formatting::AllUnits, "1.25 GB"},
        {1'250'000'000, Formatting::Kilobytes | Formatting::Megabytes, "1250.0 MB"},
        {12'000, Formatting::Megabytes, "0.1 MB"},
        {-2000, Formatting::AllUnits, "-2 KB"},
        {std::numeric_limits<std::int64_t>::max(), Formatting::AllUnits, "9223372036.85 GB"},
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(Formatting::byteCount(c.bytes, c.units), QString::fromUtf8(c.expected))
            << c.bytes;
    }
}

TEST(Formatting, PrintfFormatsKeepTheirShapeIncludingUnicodeAndNonFinite) {
    EXPECT_EQ(Formatting::format("%.1f s", 12.34), QStringLiteral("12.3 s"));
    EXPECT_EQ(Formatting::format("%.2f×", 1.5), QString::fromUtf8("1.50×"));
    EXPECT_EQ(Formatting::format("%02d:%02d.%d", 1, 5, 3), QStringLiteral("01:05.3"));
    EXPECT_EQ(Formatting::format("%.1f", 1234567.0), QStringLiteral("1234567.0"));
    EXPECT_EQ(Formatting::format("%.1f", nan), QStringLiteral("nan"));
    // Longer than any fixed buffer.
    const QString longText = Formatting::format("%0400d", 7);
    EXPECT_EQ(longText.size(), 400);
    EXPECT_TRUE(longText.endsWith(QLatin1Char('7')));
}

// The C library's German locale, made from the locale sources into a private folder when the
// system has none compiled (LOCPATH points setlocale at it).
bool setGermanCLocale(const QString& folder) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), folder + QStringLiteral("/de_DE.UTF-8")});
    localedef.waitForFinished(60000);
    setenv("LOCPATH", folder.toLocal8Bit().constData(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(Formatting, GermanLocaleStillPrintsADecimalPoint) {
    clipvane::testing::TempDir folder;
    const QLocale previousDefault;
    ASSERT_TRUE(setGermanCLocale(QString::fromStdString(folder.path().string())))
        << "no German C locale could be made";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 12.34);
    EXPECT_STREQ(probe, "12,3") << "the C library did not switch to German";

    EXPECT_EQ(Formatting::format("%.1f", 12.34), QStringLiteral("12.3"));
    EXPECT_EQ(Formatting::format("%.2f×", 2.0), QString::fromUtf8("2.00×"));
    EXPECT_EQ(Formatting::byteCount(3'450'000), QStringLiteral("3.5 MB"));
    EXPECT_EQ(Formatting::whole(-1234.5), QStringLiteral("-1234"));

    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    QLocale::setDefault(previousDefault);
}

}  // namespace
