/*
 * Implements the text forms and conversions declared for Value, Date, Time and Timestamp. The
 * format functions write and read the fixed locale-free forms; each parser first trims surrounding
 * spaces and tabs, and succeeds only when it consumes the whole text. The as* conversions switch
 * on the held kind and reuse those parsers for texts, so a text converts by the same rules the
 * formatters print. Kinds that cannot convert and texts that do not parse throw Error through
 * badConversion. Date arithmetic goes through std::chrono calendar types, counting days from
 * 1970-01-01.
 */
#include "platform/data/value.h"

#include "platform/data/error.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace data {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Requires exactly n decimal digits starting at pos; a range past the end fails rather than
// reading fewer.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

[[noreturn]] void badConversion(const char* to) {
    throw Error(std::string("the value cannot be converted to ") + to);
}

}  // namespace

Date Date::fromCalendar(const std::chrono::year_month_day& d) {
    return Date{int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))};
}

std::chrono::year_month_day Date::calendar() const {
    return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                       std::chrono::day{unsigned(day)}};
}

Date Date::fromDays(int64_t n) {
    return fromCalendar(std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{n}}});
}

// Counts from 1970-01-01, so 1970-01-02 gives 1 and fromDays(1) returns it.
int64_t Date::days() const { return std::chrono::sys_days{calendar()}.time_since_epoch().count(); }

Timestamp Timestamp::now() {
    const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    // Local wall-clock time in whole seconds; the fraction is always 0.
    return Timestamp{Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, Time{tm.tm_hour, tm.tm_min, tm.tm_sec, 0}};
}
Date Date::today() { return Timestamp::now().date; }
Time Time::now() { return Timestamp::now().time; }

namespace format {

std::string integer(int64_t v) { return std::to_string(v); }

std::string real(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    // Also catches -0.0, so both zeros print as "0".
    if (v == 0) return "0";
    char buf[64];
    // Shortest round-trip; plain notation for usual magnitudes, scientific beyond.
    const double a = std::fabs(v);
    // For example 0.5 prints as "0.5" and 1e20 as "1e+20"; inside the bounds, fixed notation keeps
    // ordinary amounts free of exponents.
    const auto fmt = (a >= 1e-6 && a < 1e17) ? std::chars_format::fixed : std::chars_format::general;
    auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
    return std::string(buf, r.ptr);
}

std::string date(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string time(const Time& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string timestamp(const Timestamp& t) { return date(t.date) + " " + time(t.time); }

bool parseInteger(std::string_view s, int64_t& out) {
    s = trimmed(s);
    // from_chars does not accept a leading '+', so it is stripped here; an out-of-range number or
    // trailing characters make the parse fail.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseReal(std::string_view s, double& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan", which isfinite rejects here.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseBoolean(std::string_view s, bool& out) {
    s = trimmed(s);
    if (equalsNoCase(s, "true") || s == "1" || equalsNoCase(s, "yes")) { out = true; return true; }
    if (equalsNoCase(s, "false") || s == "0" || equalsNoCase(s, "no")) { out = false; return true; }
    return false;
}

bool parseDate(std::string_view s, Date& out) {
    s = trimmed(s);
    Date d;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    if (!digits(s, 0, 4, d.year) || !digits(s, 5, 2, d.month) || !digits(s, 8, 2, d.day)) return false;
    if (d.month < 1 || d.month > 12 || d.day < 1) return false;
    // Rejects days past the end of the month: "2024-02-29" passes, "2023-02-29" fails.
    if (!d.calendar().ok()) return false;
    out = d;
    return true;
}

bool parseTime(std::string_view s, Time& out) {
    s = trimmed(s);
    Time t;
    if (s.size() < 5 || s[2] != ':' || !digits(s, 0, 2, t.hour) || !digits(s, 3, 2, t.minute)) return false;
    size_t pos = 5;
    if (pos < s.size()) {
        if (s[pos] != ':' || !digits(s, pos + 1, 2, t.second)) return false;
        pos += 3;
        if (pos < s.size()) {
            if (s[pos] != '.') return false;
            int frac = 0, n = 0;
            for (++pos; pos < s.size(); ++pos, ++n) {
                if (s[pos] < '0' || s[pos] > '9') return false;
                // Keeps at most four digits and then pads: ".5" becomes 5000 and ".123456" becomes
                // 1234, the extra digits dropped without rounding.
                if (n < 4) frac = frac * 10 + (s[pos] - '0');
            }
            if (n == 0) return false;
            for (; n < 4; ++n) frac *= 10;
            t.fraction = frac;
        }
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
    out = t;
    return true;
}

bool parseTimestamp(std::string_view s, Timestamp& out) {
    s = trimmed(s);
    Timestamp ts;
    // A shorter text fails here, because parseDate demands exactly ten characters; a date alone
    // gives a timestamp at midnight.
    if (!parseDate(s.substr(0, 10), ts.date)) return false;
    if (s.size() > 10) {
        if ((s[10] != ' ' && s[10] != 'T') || !parseTime(s.substr(11), ts.time)) return false;
    }
    out = ts;
    return true;
}

}  // namespace format

std::string Value::asString() const {
    switch (kind()) {
    case Kind::Null: return {};
    case Kind::Text: return text();
    case Kind::Integer: return format::integer(integer());
    case Kind::Double: return format::real(real());
    case Kind::Boolean: return boolean() ? "True" : "False";
    case Kind::Date: return format::date(date());
    case Kind::Time: return format::time(time());
    case Kind::Timestamp: return format::timestamp(timestamp());
    case Kind::Array: {
        std::string out;
        // Elements are joined with ", ": {1, 2.5} gives "1, 2.5".
        for (double d : array()) out += (out.empty() ? "" : ", ") + format::real(d);
        return out;
    }
    }
    return {};
}

int64_t Value::asInt64() const {
    switch (kind()) {
    case Kind::Null: return 0;
    case Kind::Integer: return integer();
    case Kind::Double: {
        // std::round takes halves away from zero (2.5 to 3, -2.5 to -3); the bounds sit just
        // inside the int64 range, and NaN fails both comparisons.
        const double r = std::round(real());
        if (!(r >= -9.2e18 && r <= 9.2e18)) badConversion("an integer");
        return int64_t(r);
    }
    case Kind::Boolean: return boolean() ? 1 : 0;
    case Kind::Text: {
        int64_t v;
        // A text tries integer digits first, then the Boolean words, so "yes" gives 1 and a blank
        // text gives 0, while "1.5" is neither and throws.
        if (format::parseInteger(text(), v)) return v;
        bool b;
        if (format::parseBoolean(text(), b)) return b ? 1 : 0;
        if (trimmed(text()).empty()) return 0;
        badConversion("an integer");
    }
    default: badConversion("an integer");
    }
}

int Value::asInteger() const {
    const int64_t v = asInt64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) badConversion("a 32-bit integer");
    return int(v);
}

double Value::asDouble() const {
    switch (kind()) {
    case Kind::Null: return 0;
    case Kind::Integer: return double(integer());
    case Kind::Double: return real();
    case Kind::Boolean: return boolean() ? 1 : 0;
    case Kind::Text: {
        double v;
        if (format::parseReal(text(), v)) return v;
        if (trimmed(text()).empty()) return 0;
        badConversion("a number");
    }
    // Day numbers as the system's date arithmetic expects them: days since 1899-12-30.
    case Kind::Date: return double(date().days() + 25569);
    // The time of day adds its share of 86400 seconds: 1970-01-01 12:00 gives 25569.5.
    case Kind::Timestamp: {
        const auto& t = timestamp();
        return double(t.date.days() + 25569) +
               (t.time.hour * 3600.0 + t.time.minute * 60.0 + t.time.second + t.time.fraction / 10000.0) / 86400.0;
    }
    case Kind::Time: {
        const auto& t = time();
        // A time alone is only the fraction of a day: 06:00 gives 0.25.
        return (t.hour * 3600.0 + t.minute * 60.0 + t.second + t.fraction / 10000.0) / 86400.0;
    }
    case Kind::Array: badConversion("a number");
    }
    return 0;
}

bool Value::asBoolean() const {
    switch (kind()) {
    case Kind::Null: return false;
    case Kind::Boolean: return boolean();
    case Kind::Integer: return integer() != 0;
    case Kind::Double: return real() != 0;
    case Kind::Text: {
        bool b;
        // Boolean words come before numbers, then any nonzero number counts as true: "0.0" gives
        // false, "2" gives true.
        if (format::parseBoolean(text(), b)) return b;
        double d;
        if (format::parseReal(text(), d)) return d != 0;
        if (trimmed(text()).empty()) return false;
        badConversion("a Boolean");
    }
    default: badConversion("a Boolean");
    }
}

Date Value::asDate() const {
    switch (kind()) {
    // Null maps to 1899-12-30, the date that asDouble counts as day 0.
    case Kind::Null: return Date{1899, 12, 30};
    case Kind::Date: return date();
    case Kind::Timestamp: return timestamp().date;
    case Kind::Text: {
        Timestamp t;
        // Reads through parseTimestamp, so both "2024-05-01" and "2024-05-01 10:00" give the date,
        // and the time part is dropped.
        if (format::parseTimestamp(text(), t)) return t.date;
        badConversion("a date");
    }
    default: badConversion("a date");
    }
}

Time Value::asTime() const {
    switch (kind()) {
    case Kind::Null: return Time{};
    case Kind::Time: return time();
    case Kind::Timestamp: return timestamp().time;
    case Kind::Text: {
        Time t;
        // A bare time is tried before a full timestamp, whose time part is then used.
        if (format::parseTime(text(), t)) return t;
        Timestamp ts;
        if (format::parseTimestamp(text(), ts)) return ts.time;
        badConversion("a time");
    }
    default: badConversion("a time");
    }
}

Timestamp Value::asTimestamp() const {
    switch (kind()) {
    case Kind::Null: return Timestamp{Date{1899, 12, 30}, {}};
    case Kind::Timestamp: return timestamp();
    // A date becomes a timestamp at 00:00:00; a Time value has no date and throws.
    case Kind::Date: return Timestamp{date(), {}};
    case Kind::Text: {
        Timestamp t;
        if (format::parseTimestamp(text(), t)) return t;
        badConversion("a timestamp");
    }
    default: badConversion("a timestamp");
    }
}

}  // namespace data
