#pragma once
// Text forms of numbers and dates: the format strings that report layouts use.

#include "platform/report/value.h"

#include <string>
#include <string_view>

namespace report {

// The significant digits of a number the engine keeps, the precision a double holds: every number
// format reads a value with at most these digits (digits beyond are the noise of binary
// arithmetic) and rounds that decimal form, and SUM and AVG keep their totals in it.
inline constexpr int kSignificantDigits = 15;

struct DateParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
};
double encodeDate(int year, int month, int day);
double encodeTime(int hour, int minute, int second, int msec = 0);
DateParts decodeDateTime(double serial);
double nowSerial();    // local time
// Parses "yyyy-mm-dd[ hh:nn[:ss]]" or a date in the settings' short format; false when neither.
bool parseDateTime(std::string_view s, const FormatSettings& fs, double& out);

// FormatFloat patterns: "0", "#", ".", ",", "E+00", quoted literals and up to three
// sections for positive;negative;zero.
std::string formatFloat(std::string_view pattern, double value, const FormatSettings& fs);
// FormatDateTime patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz
// am/pm, "/" and ":" separators, quoted literals; "c" and "ddddd"/"t" short forms.
std::string formatDateTime(std::string_view pattern, double serial, const FormatSettings& fs);
// Numbers are rounded half away from zero at the decimals shown.
// One value through a Format-style directive ("%2.2n", "%.2f", "%d", "%g", "%m", "%s"); throws
// report::Error for a width or precision beyond 255.
std::string formatDirective(std::string_view directive, const Value& value, const FormatSettings& fs);

}  // namespace report
