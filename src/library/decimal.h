#pragma once
// Exact decimal arithmetic for money: a number is a whole mantissa times a power of ten. A double
// enters as the shortest decimal text that reads back as the same double, so 2.45 is 2.45 and
// not the binary value just above it; products and roundings are exact, and the result leaves as
// the nearest double. Mantissas hold up to 38 digits, enough for the product of two doubles.
#include <cstdint>
#include <string>

class Decimal {
public:
    Decimal() = default;
    // Throws std::domain_error for NaN and infinities.
    static Decimal fromDouble(double v);
    double toDouble() const;
    std::string toString() const;   // plain digits with an exponent: "245e-2"

    bool isZero() const { return mantissa_ == 0; }
    bool negative() const { return negative_; }
    Decimal abs() const;
    Decimal withSignOf(bool negative) const;

    // Exact product; throws std::overflow_error beyond 38 digits.
    Decimal operator*(const Decimal& o) const;
    // Exact sum and difference; throw std::overflow_error beyond 38 digits.
    Decimal operator+(const Decimal& o) const;
    Decimal operator-(const Decimal& o) const;
    // The value times 10 to the power n, exactly.
    Decimal scaled(int n) const;
    // Simple rounding at 10 to the power p: halves go away from zero.
    Decimal roundedAt(int p) const;

private:
    __extension__ typedef unsigned __int128 Magnitude;
    Magnitude mantissa_ = 0;
    int exponent_ = 0;
    bool negative_ = false;

    Decimal normalised() const;
};
