/*
 * Converts a double to its shortest decimal digits that read back as the same value, caps them at
 * 15 significant digits, and rounds that digit string half away from zero. DecimalDigits::of
 * builds the digits. Both rounding methods go through roundDigits, and fixed() writes the digits
 * out without an exponent. roundHalfAway and decimalValue turn the rounded digits back into a
 * double through strtod and put the sign back.
 */
#include "platform/report/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace report {

namespace {

constexpr int kSignificant = 15;

// Drops `keep`.. and rounds the kept digits up when the first dropped one is 5 or more.
void roundDigits(DecimalDigits& d, int keep) {
    const int n = static_cast<int>(d.digits.size());
    if (keep >= n) return;
    if (keep < 0) { d.digits.clear(); d.point = 0; return; }
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++d.digits[static_cast<size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // Trailing zeros are dropped and zero always has point 0, so each value has exactly one form.
    if (d.digits.empty()) d.point = 0;
}

}  // namespace

DecimalDigits DecimalDigits::of(double v) {
    DecimalDigits d;
    v = std::fabs(v);
    // Zero, NaN and infinities all give empty digits, that is zero.
    if (v == 0 || !std::isfinite(v)) return d;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (res.ec != std::errc()) return d;
    // Shortest form that reads back as v: "d.ddde±xx".
    const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.') d.digits += s[i];
    int exponent = 0;
    const std::string_view ex = s.substr(e + 1);
    // from_chars takes no leading '+', so it is skipped; a '-' is read as part of the number.
    std::from_chars(ex.data() + (ex.front() == '+' ? 1 : 0), ex.data() + ex.size(), exponent);
    // d.ddd × 10^e equals 0.dddd × 10^(e+1): "1.5e+02" gives digits "15", point 3.
    d.point = exponent + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // Caps the noise of binary arithmetic: 0.30000000000000004 has 17 digits, and the 15 kept are
    // "3" followed by zeros, which are stripped.
    roundDigits(d, kSignificant);
    return d;
}

// point + decimals is the number of digits kept: 12.345 at one decimal keeps 3 digits, giving
// 12.3.
void DecimalDigits::roundToDecimals(int decimals) { roundDigits(*this, point + decimals); }

void DecimalDigits::roundToSignificant(int count) { roundDigits(*this, count < 1 ? 1 : count); }

std::string DecimalDigits::fixed(int decimals) const {
    std::string out;
    const int n = static_cast<int>(digits.size());
    if (point <= 0 || digits.empty()) {
        out = "0";
    } else {
        out = digits.substr(0, static_cast<size_t>(std::min(point, n)));
        if (point > n) out.append(static_cast<size_t>(point - n), '0');
    }
    if (decimals <= 0) return out;
    out += '.';
    for (int i = 0; i < decimals; ++i) {
        // A negative index stands for zeros between the point and the first digit: digits "5",
        // point -1 with 3 decimals writes "0.050".
        const int at = point + i;   // index into digits of the i-th decimal
        out += (at >= 0 && at < n && !digits.empty()) ? digits[static_cast<size_t>(at)] : '0';
    }
    return out;
}

double roundHalfAway(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    DecimalDigits d = DecimalDigits::of(v);
    d.roundToDecimals(decimals);
    // Going through text turns the rounded decimal back into the nearest double, which is then
    // used as the rounded value.
    const double r = std::strtod(d.fixed(decimals > 0 ? decimals : 0).c_str(), nullptr);
    return v < 0 ? -r : r;
}

double decimalValue(double v) {
    if (!std::isfinite(v) || v == 0) return v;
    const DecimalDigits d = DecimalDigits::of(v);
    // "0.<digits>e<point>" reads back as the capped value: digits "853121625", point 6 give
    // 853121.625.
    const std::string text = "0." + d.digits + "e" + std::to_string(d.point);
    const double r = std::strtod(text.c_str(), nullptr);
    return v < 0 ? -r : r;
}

}  // namespace report
