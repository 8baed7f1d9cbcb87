#pragma once
// Decimal rounding of numbers for printing: every number format and the aggregates round here.
//
// A double such as 1000.005 is stored as 1000.00499999...; people expect the value as written to
// round away from zero. So the value is read as its shortest decimal form (at most 15 significant
// digits, the precision a double holds; digits beyond are the noise of binary arithmetic) and that
// decimal form is rounded half away from zero.

#include <string>

namespace report {

// The decimal digits of a number's magnitude: value = 0.digits × 10^point.
struct DecimalDigits {
    std::string digits;   // no leading zeros; empty for zero
    int point = 0;        // how many of the digits stand before the decimal point (may be < 0 or > size)

    static DecimalDigits of(double v);   // |v|, finite
    // Rounds half away from zero so that `decimals` digits stay after the point.
    void roundToDecimals(int decimals);
    // Rounds half away from zero to `count` significant digits (at least 1).
    void roundToSignificant(int count);
    bool isZero() const { return digits.empty(); }
    // The magnitude in plain digits: at least one integer digit, "." and exactly `decimals`
    // decimals when decimals > 0 (zeros added where the digits end).
    std::string fixed(int decimals) const;
};

// The value rounded half away from zero to the given decimals, sign kept.
double roundHalfAway(double v, int decimals);
// The value as its decimal form of at most 15 significant digits: sums of many amounts drop the
// noise of binary addition (853121.6249999999 becomes 853121.625).
double decimalValue(double v);

}  // namespace report
