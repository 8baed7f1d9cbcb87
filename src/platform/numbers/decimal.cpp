/*
 * Implements Decimal as a sign, an unsigned 128-bit mantissa and a power-of-ten exponent.
 * fromDouble parses the shortest scientific text from std::to_chars into that form. Products, sums
 * and quotients work on the mantissas directly: sums align exponents first, and every result is
 * checked against 10^38. Results pass through normalised, which strips trailing zeros and gives
 * zero its one form. Rounding goes half away from zero by comparing the remainder with its
 * complement, and the free functions at the end apply this to plain doubles.
 */
#include "platform/numbers/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace numbers {

namespace {

// 10^38 is below the largest unsigned __int128 (about 3.4e38), so two mantissas below 10^38 also
// add without wrapping.
constexpr int kMaxDigits = 38;

// 10 to the power n for n in [0, 38].
unsigned __int128 power10(int n) {
    unsigned __int128 p = 1;
    // Only n up to 38 stays in range; larger n wraps the 128-bit product.
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

}  // namespace

Decimal Decimal::fromDouble(double v, int significant) {
    if (!std::isfinite(v)) throw std::domain_error("not a finite number");
    // The shortest text that reads back as v, in the one form "-d.ddde-xx".
    char buf[64];
    // Without a precision, scientific form gives the shortest round-trip digits: 2.45 gives
    // "2.45e+00" and 1000.005 gives "1.000005e+03".
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    Decimal d;
    const char* p = buf;
    if (p < res.ptr && *p == '-') {
        d.negative_ = true;
        ++p;
    }
    int count = 0;
    // Gathers every digit except the point, so "2.45" gives mantissa 245 with count 3.
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p == '.') continue;
        d.mantissa_ = d.mantissa_ * 10 + static_cast<unsigned>(*p - '0');
        ++count;
    }
    int exponent = 0;
    // The character after 'e' is a sign; a '+' is skipped, while a '-' is left for from_chars to
    // read.
    if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exponent);
    // The last digit's power is the exponent minus the digits after the first: 2.45e+00 becomes
    // 245 × 10^-2, and 1.000005e+03 becomes 1000005 × 10^-3.
    d.exponent_ = exponent - (count - 1);
    return d.normalised().roundedToSignificant(significant);
}

std::string Decimal::digits() const {
    std::string out;
    Magnitude m = mantissa_;
    do {
        // The do-while emits one digit even for mantissa 0, so zero prints as "0".
        out.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    std::reverse(out.begin(), out.end());
    return out;
}

int Decimal::integerDigits() const {
    int count = 1;
    // Counts the mantissa's digits and adds the exponent: 12345 × 10^-1 gives 5 - 1 = 4, and 5 ×
    // 10^-2 gives 1 - 2 = -1.
    for (Magnitude m = mantissa_ / 10; m != 0; m /= 10) ++count;
    return count + exponent_;
}

std::string Decimal::toString() const { return (negative_ ? "-" : "") + digits() + "e" + std::to_string(exponent_); }

double Decimal::toDouble() const {
    if (mantissa_ == 0) return 0.0;
    // The digits-and-exponent text goes through strtod, so the decimal value is read as a whole
    // rather than built by multiplying doubles.
    return std::strtod(toString().c_str(), nullptr);
}

Decimal Decimal::abs() const {
    Decimal d = *this;
    d.negative_ = false;
    return d;
}

Decimal Decimal::withSignOf(bool negative) const {
    Decimal d = *this;
    // A zero never takes a minus sign, in line with the form normalised gives it.
    d.negative_ = negative && mantissa_ != 0;
    return d;
}

Decimal Decimal::normalised() const {
    Decimal d = *this;
    if (d.mantissa_ == 0) {
        d.exponent_ = 0;
        d.negative_ = false;
        return d;
    }
    // Strips trailing zeros: 2450 × 10^-3 becomes 245 × 10^-2, so digits() and integerDigits() see
    // one form for each value.
    while (d.mantissa_ % 10 == 0) {
        d.mantissa_ /= 10;
        ++d.exponent_;
    }
    return d;
}

Decimal Decimal::operator*(const Decimal& o) const {
    Decimal d;
    if (mantissa_ == 0 || o.mantissa_ == 0) return d;
    // The first test catches a product that would wrap past 128 bits, and the second keeps it
    // below 10^38. The product is only computed when the first test has passed.
    if (mantissa_ > (~Magnitude(0)) / o.mantissa_ || mantissa_ * o.mantissa_ >= power10(kMaxDigits))
        throw std::overflow_error("decimal product has too many digits");
    d.mantissa_ = mantissa_ * o.mantissa_;
    d.exponent_ = exponent_ + o.exponent_;
    d.negative_ = negative_ != o.negative_;
    return d.normalised();
}

Decimal Decimal::operator+(const Decimal& o) const {
    if (o.mantissa_ == 0) return *this;
    if (mantissa_ == 0) return o;
    // Both mantissas at the smaller exponent.
    const int e = exponent_ < o.exponent_ ? exponent_ : o.exponent_;
    const auto aligned = [e](const Decimal& d) {
        const long long shift = static_cast<long long>(d.exponent_) - e;
        // Checks the shift and the mantissa before multiplying, so the shifted mantissa stays
        // below 10^38.
        if (shift >= kMaxDigits || d.mantissa_ >= power10(kMaxDigits - static_cast<int>(shift)))
            throw std::overflow_error("decimal sum has too many digits");
        return d.mantissa_ * power10(static_cast<int>(shift));
    };
    const Magnitude a = aligned(*this), b = aligned(o);
    Decimal d;
    d.exponent_ = e;
    if (negative_ == o.negative_) {
        d.mantissa_ = a + b;
        if (d.mantissa_ >= power10(kMaxDigits)) throw std::overflow_error("decimal sum has too many digits");
        d.negative_ = negative_;
    } else if (a >= b) {
        d.mantissa_ = a - b;
        d.negative_ = negative_;
    } else {
        d.mantissa_ = b - a;
        d.negative_ = o.negative_;
    }
    return d.normalised();
}

// Negation goes through withSignOf, so a zero o stays positive and operator+ returns *this for it.
Decimal Decimal::operator-(const Decimal& o) const { return *this + o.withSignOf(!o.negative_); }

Decimal Decimal::dividedAt(const Decimal& divisor, int p) const {
    if (divisor.mantissa_ == 0) throw std::domain_error("division by zero");
    if (mantissa_ == 0) return Decimal();
    // (ma * 10^ea) / (mb * 10^eb) / 10^p = ma * 10^k / mb with k = ea - eb - p.
    const long long k = static_cast<long long>(exponent_) - divisor.exponent_ - p;
    const auto shifted = [](Magnitude m, long long n) {
        if (n >= kMaxDigits || m >= power10(kMaxDigits - static_cast<int>(n)))
            throw std::overflow_error("decimal quotient has too many digits");
        return m * power10(static_cast<int>(n));
    };
    Magnitude num = mantissa_, den = divisor.mantissa_;
    if (k >= 0) {
        num = shifted(num, k);
    } else if (-k > kMaxDigits) {
        return Decimal();  // far below half a unit of 10^p
    } else {
        den = shifted(den, -k);
    }
    Decimal d;
    d.mantissa_ = num / den;
    const Magnitude rest = num % den;
    // For 2 / 3 at p = 0, the quotient is 0 with rest 2; den - rest is 1, so it rounds up to 1.
    if (rest >= den - rest) ++d.mantissa_;  // rest >= den / 2, without overflow
    d.exponent_ = p;
    d.negative_ = negative_ != divisor.negative_;
    return d.normalised();
}

Decimal Decimal::scaled(int n) const {
    Decimal d = *this;
    // Zero keeps exponent 0, so its normal form survives scaling.
    if (d.mantissa_ != 0) d.exponent_ += n;
    return d;
}

Decimal Decimal::roundedAt(int p) const {
    // A value already no finer than 10^p has no digits to drop.
    if (mantissa_ == 0 || exponent_ >= p) return *this;
    const long long drop = static_cast<long long>(p) - exponent_;   // digits to drop, > 0
    if (drop > kMaxDigits) return Decimal();                         // below half a unit of 10^p
    const Magnitude unit = power10(static_cast<int>(drop));
    Decimal d;
    d.mantissa_ = mantissa_ / unit;
    const Magnitude rest = mantissa_ % unit;
    // For 1.25 at p = -1: mantissa 125, exponent -2, drop 1 and unit 10 give 12 with rest 5. Since
    // 5 >= 5, the result becomes 13e-1, which is 1.3.
    if (rest >= unit - rest) ++d.mantissa_;   // rest >= unit / 2, without overflow
    d.exponent_ = p;
    d.negative_ = negative_;
    return d.normalised();
}

Decimal Decimal::roundedToSignificant(int count) const {
    if (mantissa_ == 0) return *this;
    // 123456 rounded to 3 significant digits is roundedAt(6 - 3), which gives 123000. A carry such
    // as 999.6 to 1000 is absorbed by normalised.
    return roundedAt(integerDigits() - std::max(count, 1));
}

std::string Decimal::fixed(int decimals) const {
    const Decimal r = roundedAt(-decimals);
    const std::string d = r.digits();
    const int n = static_cast<int>(d.size());
    // For 1234.5 with 2 decimals: r is 12345e-1, d is "12345", n is 5 and point is 4. This gives
    // "1234", then the decimals '5' and '0', so the result is "1234.50".
    const int point = r.integerDigits();   // how many of the digits stand before the point
    std::string out = r.negative_ ? "-" : "";
    // point <= 0 means the rounded value is below 1, so the integer part is a single "0".
    if (r.isZero() || point <= 0)
        out += '0';
    else if (point >= n)
        out += d + std::string(static_cast<size_t>(point - n), '0');
    else
        out += d.substr(0, static_cast<size_t>(point));
    if (decimals <= 0) return out;
    out += '.';
    for (int i = 0; i < decimals; ++i) {
        const int at = point + i;   // index into the digits of the i-th decimal
        // Positions before the first digit or past the last print '0'. For 0.05 with 2 decimals, d
        // is "5" and point is -1, so position -1 gives '0' and position 0 gives '5': "0.05".
        out += !r.isZero() && at >= 0 && at < n ? d[static_cast<size_t>(at)] : '0';
    }
    return out;
}

double roundHalfAway(double v, int decimals, int significant) {
    if (!std::isfinite(v)) return v;
    // Rounding the magnitude and then restoring the sign makes halves go away from zero on both
    // sides. A negative value that rounds to zero comes back as -0.0.
    const double r = Decimal::fromDouble(std::fabs(v), significant).roundedAt(-decimals).toDouble();
    return v < 0 ? -r : r;
}

double decimalValue(double v, int significant) {
    // Zero returns early, which also keeps the sign of -0.0.
    if (!std::isfinite(v) || v == 0) return v;
    return Decimal::fromDouble(v, significant).toDouble();
}

double largestExact(int decimals) {
    decimals = std::clamp(decimals, 0, kExactDigits);
    // kExactDigits nines, the last `decimals` of them after the point.
    return Decimal::fromDouble(std::pow(10.0, kExactDigits) - 1).scaled(-decimals).toDouble();
}

}  // namespace numbers
