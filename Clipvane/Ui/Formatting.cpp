#include "Clipvane/Ui/Formatting.hpp"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace clipvane::ui::Formatting {
namespace {

// The C locale as a locale object, made once; uselocale() switches only the calling thread,
// so formatting here never disturbs other threads and ignores whatever setlocale() chose.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

class ScopedCLocale {
  public:
    ScopedCLocale() : previous_(cLocale() ? uselocale(cLocale()) : nullptr) {}
    ~ScopedCLocale() {
        if (previous_) uselocale(previous_);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

  private:
    locale_t previous_;
};

// 2^63 as a double: the first value that no int64 holds.
constexpr double twoTo63 = 9223372036854775808.0;

}  // namespace

QString format(const char* fmt, ...) {
    if (!fmt) return {};
    ScopedCLocale c;
    char stackBuffer[256];
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, fmt, args);
    va_end(args);
    QString result;
    if (needed < 0) {
        result = QString();
    } else if (static_cast<size_t>(needed) < sizeof stackBuffer) {
        result = QString::fromUtf8(stackBuffer, needed);
    } else {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, copy);
        result = QString::fromUtf8(buffer.data(), needed);
    }
    va_end(copy);
    return result;
}

QString integer(std::int64_t value) {
    return format("%lld", static_cast<long long>(value));
}

std::optional<std::int64_t> checkedWhole(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double truncated = std::trunc(value);
    if (truncated < -twoTo63 || truncated >= twoTo63) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

QString whole(double value) {
    const std::optional<std::int64_t> number = checkedWhole(value);
    if (!number) return QString::fromUtf16(noValue);
    return QString::number(static_cast<qlonglong>(*number));
}

QString byteCount(std::int64_t bytes, unsigned allowedUnits) {
    if ((allowedUnits & AllUnits) == 0) allowedUnits = AllUnits;
    if (bytes == 0) return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    const double magnitude = std::fabs(static_cast<double>(bytes));

    struct Unit {
        unsigned flag;
        double size;
        int decimals;
        const char* name;
    };
    static constexpr Unit units[] = {
        {Gigabytes, 1e9, 2, "GB"},
        {Megabytes, 1e6, 1, "MB"},
        {Kilobytes, 1e3, 0, "KB"},
    };
    // The largest allowed unit that the size reaches (else the smallest allowed one); when
    // rounding carries the amount to 1000 of that unit, the next larger allowed unit.
    const auto rounded = [magnitude](const Unit& unit) {
        const double scale = std::pow(10.0, unit.decimals);
        return std::round(magnitude / unit.size * scale) / scale;
    };
    int chosen = -1;
    for (int i = 0; i < 3; ++i) {
        if (!(allowedUnits & units[i].flag)) continue;
        chosen = i;
        if (magnitude >= units[i].size) break;
    }
    for (int i = chosen - 1; i >= 0; --i) {
        if (rounded(units[chosen]) < 1000.0) break;
        if (allowedUnits & units[i].flag) chosen = i;
    }
    const Unit& unit = units[chosen];
    double amount = rounded(unit);
    // A size below half the smallest step still shows as one step, never as "0 KB".
    if (amount == 0.0) amount = 1.0 / std::pow(10.0, unit.decimals);
    return format("%s%.*f %s", negative ? "-" : "", unit.decimals, amount, unit.name);
}

}  // namespace clipvane::ui::Formatting
