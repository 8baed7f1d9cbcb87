/*
 * Turns numbers and date-times into text for report layouts and reads dates back from text. A
 * date-time is a serial: whole days counted from 1899-12-30 plus the fraction of a day as the
 * time. encodeDate, encodeTime and decodeDateTime convert through two civil-day helpers counted
 * from 1970-01-01 and kEpochOffset, and clampSerial bounds every serial that is decoded or
 * formatted. formatFloat picks one section of a pattern, scans it for placeholders and builds its
 * digits with fixed or scientific. Both of those round a Decimal magnitude of at most
 * kSignificantDigits digits and leave the sign to their callers. formatDateTime walks a pattern
 * run by run and recurses for its short forms, and formatDirective renders one %-directive with a
 * bounded width and precision.
 */
#include "platform/report/formats.h"

#include "platform/numbers/decimal.h"
#include "platform/report/error.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <strings.h>
#include <vector>

namespace report {

namespace {

constexpr int kMaxDecimals = 18;   // the digits a number format shows at most after the point
constexpr int kMaxWidth = 255;     // the widest field a Format-style directive may ask for

// Days from the civil date to 1970-01-01 (proleptic Gregorian).
long daysFromCivil(long y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day falls last in the year: January and February are
    // taken as months of the previous year.
    y -= m <= 2;
    // era is the 400-year cycle, rounded toward minus infinity for negative years: y = -1 gives
    // (-1 - 399) / 400 = -1.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day of the year counted from March 1: March 1 gives (153 * 0 + 2) / 5 + 0 = 0,
    // and January 1 takes month offset 10, giving (1530 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Adds one leap day every 4 years of the era and takes one away every 100.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
    // 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of daysFromCivil. It moves the count to start at 0000-03-01 and splits it into eras
// of 146097 days, each 400 years long.
void civilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    // Rounds the era toward minus infinity for days before the shifted origin, as daysFromCivil
    // does.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The year of the era, with the division by 365 corrected for leap days. The last day of an
    // era, doe 146096, gives (146096 - 100 + 4 - 1) / 365 = 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp is the month counted from March, 0 to 11, reversing the month term of daysFromCivil.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp 10 and 11 are January and February, which belong to the next civil year, so the year
    // below gets one added.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

constexpr long kEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Zero-pads the digits of v's magnitude to width and puts any minus sign in front of the padding:
// pad(-5, 3) gives "-005". A wider number is never cut.
std::string pad(long v, int width) {
    std::string s = std::to_string(v < 0 ? -v : v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return v < 0 ? "-" + s : s;
}

// A number's magnitude as the decimal form the formats round; zero for NaN and infinities.
numbers::Decimal magnitude(double v) {
    // The sign is dropped here, and every caller adds its own minus after rounding.
    return numbers::Decimal::fromDouble(std::isfinite(v) ? std::fabs(v) : 0.0, kSignificantDigits);
}

// Digits of a number's magnitude with the given decimals, rounded half away from zero and
// grouped when asked.
std::string fixed(double v, int decimals, bool group, const FormatSettings& fs) {
    // The digits come back with an optional '.', which is split out so the settings' separators
    // can replace it.
    const std::string s = magnitude(v).fixed(decimals);
    std::string intPart = s, frac;
    if (auto dot = s.find('.'); dot != std::string::npos) {
        intPart = s.substr(0, dot);
        frac = s.substr(dot + 1);
    }
    // A zero thousandSeparator turns grouping off even when the pattern asks for it.
    if (group && fs.thousandSeparator) {
        std::string g;
        for (size_t i = 0; i < intPart.size(); ++i) {
            // A separator goes before each digit that starts a group of three counted from the
            // right: "1234567" becomes "1,234,567".
            if (i > 0 && (intPart.size() - i) % 3 == 0) g += fs.thousandSeparator;
            g += intPart[i];
        }
        intPart = g;
    }
    // With zero decimals there is no fraction, so no decimal separator is written.
    return frac.empty() ? intPart : intPart + fs.decimalSeparator + frac;
}

// A magnitude as mantissa digits and exponent: `decimals` digits after the mantissa's point,
// rounded half away from zero.
std::string scientific(double v, int decimals, const FormatSettings& fs, int& exponent) {
    // Rounding happens before the exponent is read, so a carry that adds a digit moves the
    // exponent: 9.96 at one decimal rounds to 10, which gives exponent 1 and mantissa 1.0.
    const numbers::Decimal d = magnitude(v).roundedToSignificant(decimals + 1);
    // Zero has no integer digits to count, so its exponent is fixed at 0; 1234 has 4 integer
    // digits and exponent 3.
    exponent = d.isZero() ? 0 : d.integerDigits() - 1;
    // Scaling by ten to the minus exponent leaves one digit before the point: 1234 at 2 decimals
    // gives "1.23".
    std::string s = d.scaled(-exponent).fixed(decimals);
    if (auto dot = s.find('.'); dot != std::string::npos) s[dot] = fs.decimalSeparator;
    return s;
}

}  // namespace

// Whole days since 1899-12-30: 1970-01-01 gives 0 + 25569 = 25569.
double encodeDate(int year, int month, int day) {
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                               kEpochOffset);
}

double encodeTime(int hour, int minute, int second, int msec) {
    // The time as a fraction of the 86,400,000 ms in a day: 12:00:00 gives 0.5.
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

// Serials of 0001-01-01 and 9999-12-31 23:59:59.999: dates outside are shown at the edge.
double clampSerial(double serial) {
    // NaN becomes serial 0, the same 1899-12-30 midnight that DateParts holds by default.
    if (std::isnan(serial)) return 0;
    return std::clamp(serial, -693593.0, 2958465.99999);
}

DateParts decodeDateTime(double serial) {
    serial = clampSerial(serial);
    DateParts p;
    // floor is used rather than truncation, so serial -0.25 is day -1 at 18:00, not day 0.
    const double dayPart = std::floor(serial);
    civilFromDays(static_cast<long>(dayPart) - kEpochOffset, p.year, p.month, p.day);
    // The time is rounded to the nearest millisecond. A fraction that rounds up to a whole day is
    // held at 23:59:59.999, so the date never moves to the next day.
    long ms = std::lround((serial - dayPart) * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.msec = static_cast<int>(ms % 1000);
    return p;
}

// Local wall time from the POSIX localtime_r, encoded as a serial together with the millisecond
// part of the system clock.
double nowSerial() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The milliseconds come from the same time point as the seconds, so they belong to the second
    // that is shown.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return encodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + encodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

bool parseDateTime(std::string_view s, const FormatSettings& fs, double& out) {
    int y = 0, m = 0, d = 0, hh = 0, nn = 0, ss = 0;
    const std::string str(s);
    // The ISO form is tried first, and n counts the fields read: a date with hh:nn gives 5, and a
    // date with seconds gives 6.
    int n = std::sscanf(str.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &m, &d, &hh, &nn, &ss);
    // Fewer than 3 fields means the text is not year-month-day: "3/4/99" stops after its first
    // number.
    if (n < 3) {
        // The short date format decides the order of day, month and year.
        int a = 0, b = 0, c = 0;
        char s1 = 0, s2 = 0;
        // The separators are read as single characters, so any one character works between the
        // parts. Both count in n, so a date alone gives 5.
        n = std::sscanf(str.c_str(), "%d%c%d%c%d %2d:%2d:%2d", &a, &s1, &b, &s2, &c, &hh, &nn, &ss);
        if (n < 5 || std::isdigit(static_cast<unsigned char>(s1)) || std::isdigit(static_cast<unsigned char>(s2)))
            return false;
        const auto& f = fs.shortDateFormat;
        // The positions of the first d, m and y letters in the short format. A missing letter
        // gives npos, which compares larger than any position.
        const size_t pd = f.find_first_of("dD"), pm = f.find_first_of("mM"), py = f.find_first_of("yY");
        // Year first is chosen only for y-m-d order, month before day otherwise means m-d-y, and
        // everything else is d-m-y. With "dd/mm/yyyy", "3/4/99" is day 3, month 4, year 1999.
        if (py < pm && pm < pd) { y = a; m = b; d = c; }
        else if (pm < pd) { m = a; d = b; y = c; }
        else { d = a; m = b; y = c; }
        // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
        if (y < 100) y += y < 50 ? 2000 : 1900;
        // Takes the two separator fields out of the count, so n means the same as for the ISO
        // form: 5 means hours and minutes were read, 6 means seconds too.
        n = n - 2;
    }
    // Rejects a month outside 1..12 or a day outside 1..31. out keeps its old value on every false
    // return.
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    out = encodeDate(y, m, d);
    // At least hours and minutes must have been read; seconds count only when the sixth field was
    // read.
    if (n >= 5) out += encodeTime(hh, nn, n >= 6 ? ss : 0);
    return true;
}

std::string formatFloat(std::string_view pattern, double value, const FormatSettings& fs) {
    // NaN and the infinities skip the pattern and take numberToText's form.
    if (!std::isfinite(value)) return numberToText(value, fs.decimalSeparator);
    // Sections: positive;negative;zero.
    std::vector<std::string_view> sections;
    {
        size_t start = 0;
        bool quoted = false;
        char q = 0;
        // Splits at each ';' outside quotes. A quote opened with ' closes only at ', and one
        // opened with " closes only at ".
        for (size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (quoted) { if (c == q) quoted = false; continue; }
            if (c == '\'' || c == '"') { quoted = true; q = c; continue; }
            if (c == ';') { sections.push_back(pattern.substr(start, i - start)); start = i + 1; }
        }
        // The part after the last ';' is always added, so sections is never empty and sections[0]
        // can always be read.
        sections.push_back(pattern.substr(start));
    }
    std::string_view sec = sections[0];
    bool useMinus = true;
    // A negative value takes a non-empty second section, which carries its own sign text, so no
    // minus is added to it.
    if (value < 0 && sections.size() > 1 && !sections[1].empty()) { sec = sections[1]; useMinus = false; }
    // Zero takes a non-empty third section: with "0.00;(0.00);-" a zero prints "-", because that
    // section has no placeholders.
    if (value == 0 && sections.size() > 2 && !sections[2].empty()) sec = sections[2];
    // An empty chosen section, as with "" or with ";x" for a positive value, falls back to the
    // plain text form.
    if (sec.empty()) return numberToText(value, fs.decimalSeparator);

    // Find the placeholder range and its settings.
    size_t first = std::string_view::npos, last = 0;
    int intZeros = 0, decZeros = 0, decHashes = 0;
    bool group = false, inDec = false, sci = false;
    int expDigits = 0;
    bool quoted = false;
    char q = 0;
    for (size_t i = 0; i < sec.size(); ++i) {
        const char c = sec[i];
        if (quoted) { if (c == q) quoted = false; continue; }
        if (c == '\'' || c == '"') { quoted = true; q = c; continue; }
        // After "E+" or "E-" only zeros count, as exponent digits, and the first other character
        // ends the scan.
        if (sci) { if (c == '0') { ++expDigits; last = i; continue; } break; }
        if (c == '0' || c == '#') {
            if (first == std::string_view::npos) first = i;
            last = i;
            // Zeros after the point are required decimals and hashes are optional ones. Before the
            // point only zeros count, as the minimum number of integer digits.
            if (inDec) (c == '0' ? decZeros : decHashes)++;
            else if (c == '0') ++intZeros;
        } else if (c == '.' && first != std::string_view::npos && !inDec) {
            inDec = true;
            last = i;
        } else if (c == '.' && first == std::string_view::npos) {
            first = i; last = i; inDec = true;
        } else if (c == ',' && first != std::string_view::npos && !inDec) {
            // A comma anywhere in the integer part switches grouping on; where it stands does not
            // matter.
            group = true;
            last = i;
        } else if ((c == 'E' || c == 'e') && first != std::string_view::npos && i + 1 < sec.size() &&
                   (sec[i + 1] == '+' || sec[i + 1] == '-')) {
            sci = true;
            // Steps over the sign, so the sign belongs to the run and the next character is read
            // as an exponent digit.
            last = ++i;
        }
    }
    // Drops the quote characters and keeps what they enclose. An unclosed quote runs to the end of
    // the part.
    auto literal = [](std::string_view part) {
        std::string out;
        bool qd = false;
        char qc = 0;
        for (char c : part) {
            if (qd) { if (c == qc) qd = false; else out += c; continue; }
            if (c == '\'' || c == '"') { qd = true; qc = c; continue; }
            out += c;
        }
        return out;
    };
    // A section without placeholders prints only its literal text, and the number is not shown.
    if (first == std::string_view::npos) return literal(sec);
    std::string body;
    double v = std::fabs(value);
    if (sci) {
        const int decimals = decZeros + decHashes;
        int exp = 0;
        // Decimals are capped at kMaxDecimals, so a pattern with 25 decimal places shows 18.
        body = scientific(v, std::min(decimals, kMaxDecimals), fs, exp);
        // The exponent has at least as many digits as there are zeros after the sign: 1234 with
        // "0.00E+000" prints "1.23E+003". The sign written follows the exponent, not the pattern,
        // and the letter is always an upper-case E.
        std::string e = pad(std::abs(exp), expDigits ? expDigits : 1);
        body += "E" + std::string(exp < 0 ? "-" : "+") + e;
    } else {
        body = fixed(v, std::min(decZeros + decHashes, kMaxDecimals), group, fs);
        // Optional decimals: drop trailing zeros beyond the required ones.
        if (decHashes > 0) {
            // Trailing zeros are cut back to decZeros decimals: with "0.0##", 2.5 is first "2.500"
            // and then "2.5".
            const auto sep = body.find(fs.decimalSeparator);
            if (sep != std::string::npos) {
                size_t keep = sep + 1 + decZeros;
                size_t end = body.size();
                while (end > keep && body[end - 1] == '0') --end;
                body.erase(end);
                // With no required decimals the separator goes as well: "0.##" prints 3.001 as
                // "3".
                if (!body.empty() && body.back() == fs.decimalSeparator) body.pop_back();
            }
        }
        // Integer part: at least intZeros digits; none when the pattern has no "0" before the point.
        const auto sep = body.find(fs.decimalSeparator);
        std::string ip = body.substr(0, sep), rest = sep == std::string::npos ? "" : body.substr(sep);
        std::string digitsOnly;
        // Group separators are skipped when the integer digits are counted.
        for (char c : ip) if (std::isdigit(static_cast<unsigned char>(c))) digitsOnly += c;
        // With no '0' before the point, a zero integer part is dropped: "#.00" prints 0.5 as
        // ".50".
        if (digitsOnly == "0" && intZeros == 0) ip.clear();
        // The zeros go in front of the already grouped part, so the padding itself is never
        // grouped: "000" prints 7 as "007".
        if (static_cast<int>(digitsOnly.size()) < intZeros) ip.insert(0, static_cast<size_t>(intZeros) - digitsOnly.size(), '0');
        body = ip + rest;
        // A zero under "#" alone would print nothing, so "0" is printed instead.
        if (body.empty()) body = "0";
    }
    bool allZero = true;
    // The rounded digits decide the minus, so -0.004 with "0.00" prints "0.00", not "-0.00".
    for (char c : body) if (c >= '1' && c <= '9') allZero = false;
    std::string out = literal(sec.substr(0, first));
    // The minus goes before the leading literal: "$0" prints -5 as "-$5".
    if (value < 0 && useMinus && !allZero) out = "-" + out;
    return out + body + literal(sec.substr(last + 1));
}

std::string formatDateTime(std::string_view f, double serial, const FormatSettings& fs) {
    serial = clampSerial(serial);
    const DateParts p = decodeDateTime(serial);
    const long days = static_cast<long>(std::floor(serial)) - kEpochOffset;
    // Adding 7 lifts a negative remainder before the shift by 4, Thursday's index: day 0 gives 4,
    // and kShortDays[4] is "Thu".
    const int dow = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    std::string out;
    // Set after a run of h, so a following m or mm reads as minutes, as in "hh:mm". Literal
    // characters such as ':' in between leave it set.
    bool lastWasHour = false;
    // The length of the run of letter c starting at i, with case ignored: "MMM" counts 3.
    auto count = [&](size_t i, char c) {
        size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c) ++n;
        return n;
    };
    // Any am/pm or a/p anywhere in the pattern turns every hour into a 12-hour clock, even one
    // that comes before the marker.
    const bool hasAmPm = [&] {
        std::string low(f);
        for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return low.find("am/pm") != std::string::npos || low.find("a/p") != std::string::npos;
    }();
    for (size_t i = 0; i < f.size();) {
        const char raw = f[i];
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if (raw == '\'' || raw == '"') {
            // A quoted run is copied without its quotes, and an unclosed quote copies the rest of
            // the pattern.
            const size_t end = f.find(raw, i + 1);
            out += f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1);
            i = end == std::string_view::npos ? f.size() : end + 1;
            continue;
        }
        // Only the full "am/pm" marker prints, in lower case. The characters of "a/p" reach the
        // other branches and are copied as they are.
        if (c == 'a' && f.substr(i).size() >= 5 && strncasecmp(f.data() + i, "am/pm", 5) == 0) {
            out += p.hour < 12 ? "am" : "pm";
            i += 5;
            continue;
        }
        if (c == 'd') {
            const size_t n = count(i, 'd');
            // For runs of d, 1 and 2 print the day, 3 and 4 the weekday name, and 5 or more the
            // whole short date format through a recursive call.
            if (n == 1) out += std::to_string(p.day);
            else if (n == 2) out += pad(p.day, 2);
            else if (n == 3) out += kShortDays[dow];
            else if (n == 4) out += kLongDays[dow];
            else out += formatDateTime(fs.shortDateFormat, serial, fs);
            i += n;
            lastWasHour = false;
        } else if (c == 'm') {
            const size_t n = count(i, 'm');
            // m right after an hour means minutes when the run is one or two letters long; longer
            // runs still print month names.
            if (lastWasHour && n <= 2) out += n == 1 ? std::to_string(p.minute) : pad(p.minute, 2);
            else if (n == 1) out += std::to_string(p.month);
            else if (n == 2) out += pad(p.month, 2);
            else if (n == 3) out += kShortMonths[p.month - 1];
            else out += kLongMonths[p.month - 1];
            i += n;
            lastWasHour = false;
        } else if (c == 'y') {
            const size_t n = count(i, 'y');
            // One or two y print the year modulo 100 padded to two digits; three or more print at
            // least four digits.
            out += n <= 2 ? pad(p.year % 100, 2) : pad(p.year, 4);
            i += n;
        } else if (c == 'h') {
            const size_t n = count(i, 'h');
            int h = p.hour;
            // On the 12-hour clock both 0 and 12 print as 12.
            if (hasAmPm) { h %= 12; if (h == 0) h = 12; }
            out += n == 1 ? std::to_string(h) : pad(h, 2);
            i += n;
            lastWasHour = true;
        } else if (c == 'n') {
            const size_t n = count(i, 'n');
            out += n == 1 ? std::to_string(p.minute) : pad(p.minute, 2);
            i += n;
            lastWasHour = false;
        } else if (c == 's') {
            const size_t n = count(i, 's');
            out += n == 1 ? std::to_string(p.second) : pad(p.second, 2);
            i += n;
            lastWasHour = false;
        } else if (c == 'z') {
            const size_t n = count(i, 'z');
            // Three or more z pad the milliseconds to three digits; fewer print them unpadded.
            out += n >= 3 ? pad(p.msec, 3) : std::to_string(p.msec);
            i += n;
        } else if (c == 'c' && count(i, 'c') == 1) {
            // A single c prints the short date format and the long time format, joined by a space.
            out += formatDateTime(fs.shortDateFormat + " " + fs.longTimeFormat, serial, fs);
            ++i;
        } else if (c == 't' && count(i, 't') <= 2) {
            out += formatDateTime(fs.longTimeFormat, serial, fs);
            i += count(i, 't');
        } else {
            // Every other character is copied as it is, including '/' and ':'.
            out += raw;
            ++i;
        }
    }
    return out;
}

std::string formatDirective(std::string_view d, const Value& value, const FormatSettings& fs) {
    // %[-][width][.prec]type
    size_t i = d.find('%');
    // Without a '%' the value's own text is returned, and the directive's text is not used.
    if (i == std::string_view::npos) return value.toText(fs);
    // Text before the '%' is kept as a prefix, and text after the type letter as a suffix.
    const std::string prefix(d.substr(0, i));
    ++i;
    bool left = false;
    if (i < d.size() && d[i] == '-') { left = true; ++i; }
    // Widths and precisions are bounded: a layout asking for more is refused, not obeyed.
    auto count = [&](int& out) {
        out = 0;
        while (i < d.size() && std::isdigit(static_cast<unsigned char>(d[i]))) {
            // The bound is checked after each digit, so an overlong run of digits throws before
            // out can overflow.
            out = out * 10 + (d[i++] - '0');
            if (out > kMaxWidth)
                throw Error("\"" + std::string(d.substr(0, 40)) + "\": width or precision beyond " +
                            std::to_string(kMaxWidth));
        }
    };
    // prec -1 means no precision was given, while ".0" gives 0.
    int width = 0, prec = -1;
    count(width);
    if (i < d.size() && d[i] == '.') {
        ++i;
        count(prec);
    }
    // A directive that ends before its type letter falls back to the value's text, and the prefix
    // is dropped.
    if (i >= d.size()) return value.toText(fs);
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(d[i])));
    const std::string suffix(d.substr(i + 1));
    std::string body;
    double v = 0;
    const bool numeric = value.tryNumber(v);
    // Non-finite numbers skip the width, the type and the suffix.
    if (numeric && !std::isfinite(v)) return prefix + numberToText(v, fs.decimalSeparator);
    switch (type) {
        case 'd': case 'u':
            // The magnitude goes through toLong and is zero-padded to prec digits: "%.3d" of 7
            // prints "007".
            body = numeric ? pad(toLong(std::fabs(v)), prec > 0 ? prec : 1) : value.toText(fs);
            // A value whose truncated part is zero gets no minus sign.
            if (numeric && v < 0 && std::trunc(v) != 0) body = "-" + body;
            break;
        case 'f': case 'n': case 'm':
            if (!numeric) { body = value.toText(fs); break; }
            // The default is 2 decimals, or currencyDecimals for m. f never groups, while n and m
            // do.
            body = fixed(v, std::min(prec < 0 ? (type == 'm' ? fs.currencyDecimals : 2) : prec, kMaxDecimals), type != 'f', fs);
            // The currency string comes after the minus and before the digits, as in "-$1,234.50".
            if (type == 'm') body = fs.currencyString + body;
            // A minus is added only when a non-zero digit is left after rounding.
            if (v < 0 && body.find_first_of("123456789") != std::string::npos) body = "-" + body;
            break;
        case 'e': {
            if (!numeric) { body = value.toText(fs); break; }
            int exp = 0;
            // The default is 15 decimals. The exponent is always signed and has at least two
            // digits: 1234 with "%.2e" gives "1.23E+03".
            body = scientific(v, std::min(prec < 0 ? 15 : prec, kMaxDecimals), fs, exp);
            body += std::string("E") + (exp < 0 ? "-" : "+") + pad(std::abs(exp), 2);
            // Only digits before the "E" decide the minus, so exponent digits cannot make a
            // rounded zero negative.
            if (v < 0 && body.find_first_of("123456789") < body.find('E')) body = "-" + body;
            break;
        }
        case 'g':
            body = numeric ? numberToText(v, fs.decimalSeparator) : value.toText(fs);
            break;
        case 'x': {
            char buf[32];
            // Upper-case hex of the toLong value, zero-padded to prec digits: "%.4x" of 255 gives
            // "00FF".
            std::snprintf(buf, sizeof buf, "%0*lX", prec > 0 ? prec : 1, static_cast<unsigned long>(toLong(v)));
            body = buf;
            break;
        }
        default:
            body = value.toText(fs);
            // Any other type, such as s, prints the text cut to prec characters.
            if (prec >= 0 && static_cast<int>(body.size()) > prec) body.resize(prec);
    }
    // The width pads with spaces, right-aligned unless '-' was given; a longer body is never cut.
    if (static_cast<int>(body.size()) < width)
        body = left ? body + std::string(width - body.size(), ' ') : std::string(width - body.size(), ' ') + body;
    return prefix + body + suffix;
}

}  // namespace report
