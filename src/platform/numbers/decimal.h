#pragma once
// Exact decimal numbers: a whole mantissa times a power of ten, the one place where a double is
// read as decimal digits, rounded half away from zero and written with a fixed number of decimals.
//
// A double enters as the shortest decimal text that reads back as the same double, so 2.45 is
// 2.45 and not the binary value just above it, and 1000.005 (stored as 1000.00499999...) rounds
// to 1000.01 as people expect. A caller that wants less than a double's full precision (the report
// engine keeps 15 significant digits, dropping the noise of binary arithmetic) says so when it
// reads the double. Products, sums and roundings are exact; the result leaves as the nearest
// double or as text. Mantissas hold up to 38 digits, enough for the product of two doubles.
#include <string>

namespace numbers {

// The most significant digits the shortest text of a double has: reading with this limit keeps
// every digit.
inline constexpr int kRoundTripDigits = 17;

// The most significant digits of a decimal number that a double always keeps: any number written
// with at most this many reads back from the double (or a DOUBLE PRECISION column) as written.
inline constexpr int kExactDigits = 15;

// The largest number with `decimals` decimals (0 to kExactDigits) whose every digit a double keeps:
// 9999999999999.99 for 2 decimals.
double largestExact(int decimals);

class Decimal {
public:
    Decimal() = default;
    // The double's shortest round-trip digits, rounded half away from zero to `significant`
    // significant digits (at least 1) when it has more. Throws std::domain_error for NaN and
    // infinities.
    static Decimal fromDouble(double v, int significant = kRoundTripDigits);
    double toDouble() const;
    std::string toString() const;   // plain digits with an exponent: "245e-2"

    bool isZero() const { return mantissa_ == 0; }
    bool negative() const { return negative_; }
    Decimal abs() const;
    Decimal withSignOf(bool negative) const;

    // The mantissa's digits without trailing zeros ("0" for zero) and the power of ten of the last
    // one: 1234.5 is "12345" and -1.
    std::string digits() const;
    int exponent() const { return exponent_; }
    // How many digits stand before the decimal point: 1234.5 has 4, 0.05 has -1 (zero has 1).
    int integerDigits() const;

    // Exact product; throws std::overflow_error beyond 38 digits.
    Decimal operator*(const Decimal& o) const;
    // Exact sum and difference; throw std::overflow_error beyond 38 digits.
    Decimal operator+(const Decimal& o) const;
    Decimal operator-(const Decimal& o) const;
    // The quotient rounded once, half away from zero, at 10 to the power p (p = -2: cents), from
    // the exact value of the division. Throws std::domain_error for a zero divisor and
    // std::overflow_error when the quotient or its work needs more than 38 digits.
    Decimal dividedAt(const Decimal& divisor, int p) const;
    // The value times 10 to the power n, exactly.
    Decimal scaled(int n) const;
    // Simple rounding at 10 to the power p: halves go away from zero.
    Decimal roundedAt(int p) const;
    // Rounded half away from zero to `count` significant digits (at least 1).
    Decimal roundedToSignificant(int count) const;

    // The value rounded half away from zero to `decimals` decimals, in plain digits: at least one
    // digit before the point, "." and exactly `decimals` decimals when decimals > 0, and "-" before
    // a value that is not zero: -1234.5 with 2 decimals is "-1234.50", -0.004 is "0.00".
    std::string fixed(int decimals) const;

private:
    __extension__ typedef unsigned __int128 Magnitude;
    Magnitude mantissa_ = 0;
    int exponent_ = 0;
    bool negative_ = false;

    Decimal normalised() const;
};

// The value rounded half away from zero to the given decimals (a negative number rounds to tens,
// hundreds, ...), read with at most `significant` significant digits; the sign is kept (also on a
// zero). NaN and infinities come back as they are.
double roundHalfAway(double v, int decimals, int significant = kRoundTripDigits);

// The value as its decimal form of at most `significant` significant digits: sums of many amounts
// drop the noise of binary addition (853121.6249999999 becomes 853121.625 at 15 digits). Zero,
// NaN and infinities come back as they are.
double decimalValue(double v, int significant);

}  // namespace numbers
