/*
 * Converts report values between text, number, Boolean and date forms, and orders them for
 * comparisons. The Value methods switch on the variant's index. toNumber, toBool and compare all
 * rest on tryNumber and parseNumber, so text such as " 1,5 " counts as the number 1.5 wherever a
 * number is wanted. Numbers become text through numberToText, which toText also uses, with the
 * decimal separator taken from FormatSettings.
 */
#include "platform/report/value.h"

#include "platform/report/error.h"
#include "platform/report/formats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace report {

std::string numberToText(double d, char decimalSeparator) {
    if (std::isnan(d)) return "NAN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    char buf[64];
    // Whole numbers below 1e15 print with no fraction or exponent, so 3.0 gives "3". Larger or
    // fractional values go to %.15g, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", d);
        // Negative zero would print as "-0", so it is shown as plain 0.
        if (std::strcmp(buf, "-0") == 0) return "0";
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.15g", d);
    std::string s = buf;
    // Only the %.15g branch can hold a '.', so the whole-number branch above needs no swap.
    if (decimalSeparator != '.')
        for (char& c : s)
            if (c == '.') c = decimalSeparator;
    return s;
}

long toLong(double d) {
    if (std::isnan(d)) return 0;
    // The clamps at 9.2e18 sit just under 2^63, so where long has 64 bits the cast below cannot
    // overflow.
    if (d >= 9.2e18) return 9200000000000000000L;
    if (d <= -9.2e18) return -9200000000000000000L;
    return static_cast<long>(d);
}

bool parseNumber(std::string_view in, double& out) {
    size_t b = 0, e = in.size();
    while (b < e && (in[b] == ' ' || in[b] == '\t')) ++b;
    while (e > b && (in[e - 1] == ' ' || in[e - 1] == '\t')) --e;
    if (b == e) return false;
    std::string s(in.substr(b, e - b));
    // At most one separator, ',' or '.', is allowed, and it becomes '.' for strtod: "1,5" parses
    // as 1.5, while "1.000,5" fails. Only digits, signs and e/E pass, so words such as inf and hex
    // forms are refused.
    bool seenSep = false;
    for (char& c : s) {
        if (c == ',' || c == '.') {
            if (seenSep) return false;
            seenSep = true;
            c = '.';
        } else if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == 'e' ||
                     c == 'E')) {
            return false;
        }
    }
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // strtod must consume the whole trimmed text, so "1e" or "5-" is rejected rather than read as
    // 1 or 5.
    return end && *end == '\0';
}

std::string Value::toText(const FormatSettings& fs) const {
    switch (type()) {
        case Type::Null: return {};
        case Type::Text: return std::get<1>(v_);
        case Type::Number: return numberToText(std::get<2>(v_), fs.decimalSeparator);
        case Type::Date: {
            const double s = std::get<3>(v_).serial;
            const double frac = s - std::floor(s);
            // A serial whose day part is 0 but which has a time, such as 0.5, shows the time
            // alone. A whole serial shows the date alone. Anything else shows both, joined by a
            // space.
            if (std::floor(s) == 0 && frac != 0) return formatDateTime(fs.longTimeFormat, s, fs);
            if (frac == 0) return formatDateTime(fs.shortDateFormat, s, fs);
            return formatDateTime(fs.shortDateFormat + " " + fs.longTimeFormat, s, fs);
        }
        case Type::Bool: return std::get<4>(v_) ? "True" : "False";
    }
    return {};
}

bool Value::tryNumber(double& out) const {
    switch (type()) {
        case Type::Null: out = 0; return true;
        case Type::Text: {
            const auto& s = std::get<1>(v_);
            if (s.empty()) { out = 0; return true; }
            return parseNumber(s, out);
        }
        case Type::Number: out = std::get<2>(v_); return true;
        case Type::Date: out = std::get<3>(v_).serial; return true;
        // True counts as -1, as a Pascal variant gives it.
        case Type::Bool: out = std::get<4>(v_) ? -1 : 0; return true;
    }
    return false;
}

double Value::toNumber() const {
    double d = 0;
    // tryNumber fails only for text, so the variant holds a string when this message is built.
    if (!tryNumber(d)) throw Error("'" + std::get<1>(v_) + "' is not a valid number");
    return d;
}

bool Value::toBool() const {
    switch (type()) {
        case Type::Null: return false;
        case Type::Text: {
            const auto& s = std::get<1>(v_);
            // Text "true" in any letter case is true. Other text is true only when it parses to a
            // nonzero number, so "false" and "yes" are both false.
            if (strcasecmp(s.c_str(), "true") == 0) return true;
            double d = 0;
            return parseNumber(s, d) && d != 0;
        }
        case Type::Number: return std::get<2>(v_) != 0;
        case Type::Date: return std::get<3>(v_).serial != 0;
        case Type::Bool: return std::get<4>(v_);
    }
    return false;
}

int compare(const Value& a, const Value& b) {
    if (a.isNull() && b.isNull()) return 0;
    // Null counts as the empty text here, so null against '' compares equal, and null sorts before
    // any non-empty text.
    const bool aText = a.isText() || a.isNull(), bText = b.isText() || b.isNull();
    if (aText && bText) {
        const std::string x = a.toText(), y = b.toText();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    double x = 0, y = 0;
    // Mixed kinds compare by number when both sides convert: text "10" against number 9 gives 1,
    // where a byte comparison of "10" with "9" would give -1.
    if (a.tryNumber(x) && b.tryNumber(y)) return x < y ? -1 : (x > y ? 1 : 0);
    // When a text is no number, both sides compare as text: "abc" against 5 compares "abc" with
    // "5".
    const std::string s = a.toText(), t = b.toText();
    return s < t ? -1 : (s > t ? 1 : 0);
}

bool equal(const Value& a, const Value& b) { return compare(a, b) == 0; }

}  // namespace report
