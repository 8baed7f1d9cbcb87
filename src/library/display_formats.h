#pragma once
// How the classic pages write numbers and dates: the server's regional settings (the locale of the
// process's environment, LANG / LC_NUMERIC / LC_TIME), read once; without a usable locale, "." and
// the C locale's short date (mm/dd/yy).
//
// The short date is the one date format of the pages: the server gives ShortDateFormat() to the
// web layer when it starts (web::setDateFormat), so date pickers, bound date fields and
// web::formatDate write and read what FormatShortDate and ParseShortDate do.
#include "platform/data/value.h"
#include "platform/numbers/decimal.h"
#include "platform/web/controls/date_time.h"

#include <string>

// The decimal separator of the server's regional settings.
char ServerDecimalSeparator();

// Fixed-point text with a precision of 10 significant digits and exactly `decimals` decimals, the
// server's decimal separator and no thousands separator: 1234.5 with 2 decimals is "1234.50".
// Halves go away from zero on the value as written (2.345 gives "2.35"); a value that rounds to
// zero has no sign. A value with more than 10 digits before the separator is written in exponent
// form ("1.2345678901E+10" cut to 10 digits: "1.23456789E+10"). `precision` gives another number
// of significant digits (at most 15, what a double holds).
std::string FormatFixed(double value, int decimals, int precision = 10);

// FormatFixed with the server's thousands separator between groups of three digits (the desktop
// grids' money and quantities): 1234567.891 with 2 decimals is "1,234,567.89". The exponent form
// is left as it is.
std::string FormatThousands(double value, int decimals, int precision = 10);

// A list's total of money as its cells show it: each amount rounded half away from zero to the
// cent as it is written, added exactly, so that the total is the sum a reader makes of the cells
// (three cells of 0.333 show 0.33 each and total 0.99, two of 2.675 show 2.68 and total 5.36).
class ShownMoneyTotal {
public:
    void add(double amount);
    double value() const;

private:
    numbers::Decimal sum_;
};

// The server's short date format: the order, separator and year digits of the locale's short
// date; dd/mm/yyyy for a locale whose short date is not made of numbers alone.
web::DateFormat ShortDateFormat();

// The server's short date format as a pattern ("mm/dd/yy" in the C locale), which the session's
// report object prints dates in ("ddddd", DateToStr, dates without a format).
std::string ShortDatePattern();

// The date in the server's short date format.
std::string FormatShortDate(const data::Date& date);
// The same for a stored value: the date of a date or time stamp; empty for null.
std::string FormatShortDate(const data::Value& date);

// The time in the server's short time format: its time format without the seconds ("14:05").
std::string FormatShortTime(const data::Time& time);

// A date typed in the server's short date format (as FormatShortDate writes it, a two-digit year
// also in four digits); false for a text that is blank, not in that format, or not a date of the
// calendar.
bool ParseShortDate(const std::string& text, data::Date& date);
