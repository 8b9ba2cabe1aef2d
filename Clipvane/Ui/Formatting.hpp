#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Numbers as the views show them, the same in every locale: a decimal point, no digit
// grouping, whatever setlocale() or QLocale::setDefault() chose.
namespace clipvane::ui::Formatting {

// printf with the C locale's conventions ("%.1f s", "%.2f×", "%02d:%02d"). The format is
// UTF-8. Non-finite doubles print as printf prints them ("nan", "inf").
QString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A whole count in decimal, without digit grouping ("1920", "-3").
QString integer(std::int64_t value);

// `value` truncated toward zero, or nothing when it is not finite or outside `int64`.
std::optional<std::int64_t> checkedWhole(double value);

// The text for a whole number shown as a percent, dB, FPS or frame count: `value` truncated
// toward zero in decimal ("-3", "42"), or "–" (an en dash) when it is not finite or out of
// range. Use it for the number, then put it into the sentence ("%@%", "%@ dB").
QString whole(double value);
inline constexpr char16_t noValue[] = u"–";

enum ByteUnit : unsigned { Kilobytes = 1, Megabytes = 2, Gigabytes = 4, AllUnits = 7 };
// A file size with 1000-based units: "Zero KB", kilobytes without decimals ("12 KB"),
// megabytes with one ("3.4 MB"), gigabytes with two ("1.25 GB"); the largest allowed unit in
// which the rounded number reaches 1 is chosen. Only the allowed units are used (the export
// sheet shows kilobytes and megabytes only: "2345.6 MB").
QString byteCount(std::int64_t bytes, unsigned allowedUnits = AllUnits);

}  // namespace clipvane::ui::Formatting
