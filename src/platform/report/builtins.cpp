// The functions every layout may call without registering them.
#include "platform/report/error.h"
#include "platform/report/expression.h"
#include "platform/report/formats.h"

#include <cctype>
#include <cmath>

namespace report {

namespace {

// Byte offsets of the UTF-8 characters of s, with s.size() at the end.
std::vector<size_t> charStarts(const std::string& s) {
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character: "aé" (61 C3
    // A9) gives {0, 1, 3}.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(s.size());
    return starts;
}

std::string trimBlanks(const std::string& s, bool left, bool right) {
    size_t b = 0, e = s.size();
    // Any byte at or below the space counts as blank, control characters included; bytes of
    // multi-byte UTF-8 characters are above it and are kept.
    if (left) while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    if (right) while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Checks the argument count for the fixed-arity functions; the message reads like "ROUND takes 1
// argument".
void need(const std::string& name, const std::vector<Value>& args, size_t n) {
    if (args.size() != n)
        throw Error(name + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
}

// Text that parses as a date in the report's settings gives its serial; any other value, including
// text that does not parse, goes through toNumber.
double dateOf(const Value& v, const FormatSettings& fs) {
    if (v.isText()) {
        double d = 0;
        if (parseDateTime(v.rawText(), fs, d)) return d;
    }
    return v.toNumber();
}

}  // namespace

// `u` is the upper-cased function name. Returns false for a name that is not built in, so the
// caller can look elsewhere. Throws report::Error for a wrong argument count or an unusable value.
bool callBuiltin(const std::string& u, const std::vector<Value>& a, Scope& scope, Value& out) {
    const FormatSettings& fs = scope.settings();
    // DATE drops the time of day with floor; TIME below keeps only the fraction of the serial.
    if (u == "DATE") { need(u, a, 0); out = Value::date(std::floor(nowSerial())); return true; }
    if (u == "NOW") { need(u, a, 0); out = Value::date(nowSerial()); return true; }
    if (u == "TIME") { need(u, a, 0); const double n = nowSerial(); out = Value::date(n - std::floor(n)); return true; }
    if (u == "FORMATFLOAT") {
        need(u, a, 2);
        out = Value::text(formatFloat(a[0].toText(fs), a[1].toNumber(), fs));
        return true;
    }
    if (u == "FORMAT") {
        // Format('%.2f items of %s', [x, y]): each directive takes the next value.
        if (a.empty()) throw Error("Format needs a format text");
        const std::string f = a[0].toText(fs);
        std::string text;
        size_t next = 1;
        // A directive runs from % over digits, '.', '-' and ':' up to one more character, its
        // letter: in "%-8.2f" the scan stops at 'f', and the directive is the whole 6 characters.
        for (size_t i = 0; i < f.size(); ++i) {
            if (f[i] != '%') { text += f[i]; continue; }
            // "%%" prints one percent sign and takes no value.
            if (i + 1 < f.size() && f[i + 1] == '%') { text += '%'; ++i; continue; }
            size_t j = i + 1;
            while (j < f.size() && (std::isdigit(static_cast<unsigned char>(f[j])) || f[j] == '.' || f[j] == '-' || f[j] == ':'))
                ++j;
            if (j >= f.size()) throw Error("Format: '" + f + "' ends inside a directive");
            // A directive without a value throws; values left over after the last directive are
            // ignored.
            if (next >= a.size()) throw Error("Format: no value for '" + f.substr(i, j + 1 - i) + "'");
            const std::string_view directive = std::string_view(f).substr(i, j + 1 - i);
            try {
                text += formatDirective(directive, a[next], fs);
            } catch (const Error& e) {   // a directive too wide prints the plain value
                scope.warn("Format: " + std::string(e.what()) + "; the plain value is printed");
                text += a[next].toText(fs);
            }
            ++next;
            // i moves to the directive's letter, and the loop's ++i steps past it.
            i = j;
        }
        out = Value::text(std::move(text));
        return true;
    }
    if (u == "FORMATDATETIME") {
        need(u, a, 2);
        out = Value::text(formatDateTime(a[0].toText(fs), dateOf(a[1], fs), fs));
        return true;
    }
    if (u == "DATETOSTR") { need(u, a, 1); out = Value::text(formatDateTime(fs.shortDateFormat, dateOf(a[0], fs), fs)); return true; }
    if (u == "TIMETOSTR") { need(u, a, 1); out = Value::text(formatDateTime(fs.longTimeFormat, dateOf(a[0], fs), fs)); return true; }
    if (u == "DATETIMETOSTR") { need(u, a, 1); out = Value::text(Value::date(dateOf(a[0], fs)).toText(fs)); return true; }
    if (u == "STRTODATE") {
        need(u, a, 1);
        double d = 0;
        if (!parseDateTime(a[0].toText(fs), fs, d)) throw Error("'" + a[0].toText(fs) + "' is not a valid date");
        out = Value::date(d);
        return true;
    }
    // Counts characters, not bytes, from 1: Copy('héllo', 2, 3) gives "éll". An index below 1 acts
    // as 1; an index past the end, or a count of 0 or less, gives "".
    if (u == "COPY") {
        need(u, a, 3);
        const std::string s = a[0].toText(fs);
        const auto starts = charStarts(s);
        const long chars = static_cast<long>(starts.size()) - 1;
        long index = toLong(a[1].toNumber()), count = toLong(a[2].toNumber());
        if (index < 1) index = 1;
        if (index > chars || count <= 0) { out = Value::text(""); return true; }
        // The count > chars test also keeps index − 1 + count from overflowing for a huge count.
        const long last = count > chars ? chars : std::min(chars, index - 1 + count);
        out = Value::text(s.substr(starts[index - 1], starts[last] - starts[index - 1]));
        return true;
    }
    if (u == "LENGTH") { need(u, a, 1); out = Value::number(static_cast<double>(charStarts(a[0].toText(fs)).size() - 1)); return true; }
    if (u == "POS") {
        need(u, a, 2);
        const std::string sub = a[0].toText(fs), s = a[1].toText(fs);
        // The result is the number of characters before the match plus one, so Pos('lo', 'héllo')
        // gives 4; an empty search text or no match gives 0.
        const size_t at = sub.empty() ? std::string::npos : s.find(sub);
        out = Value::number(at == std::string::npos ? 0 : static_cast<double>(charStarts(s.substr(0, at)).size()));
        return true;
    }
    if (u == "TRIM") { need(u, a, 1); out = Value::text(trimBlanks(a[0].toText(fs), true, true)); return true; }
    if (u == "TRIMLEFT") { need(u, a, 1); out = Value::text(trimBlanks(a[0].toText(fs), true, false)); return true; }
    if (u == "TRIMRIGHT") { need(u, a, 1); out = Value::text(trimBlanks(a[0].toText(fs), false, true)); return true; }
    if (u == "UPPERCASE") { need(u, a, 1); out = Value::text(upper(a[0].toText(fs))); return true; }
    if (u == "LOWERCASE") {
        need(u, a, 1);
        std::string s = a[0].toText(fs);
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out = Value::text(s);
        return true;
    }
    // Truncates toward zero first, so 2.9 gives the text of 2 and -2.9 that of -2; unlike
    // FLOATTOSTR, no decimal separator is passed.
    if (u == "INTTOSTR") { need(u, a, 1); out = Value::text(numberToText(std::trunc(a[0].toNumber()))); return true; }
    if (u == "FLOATTOSTR") { need(u, a, 1); out = Value::text(numberToText(a[0].toNumber(), fs.decimalSeparator)); return true; }
    if (u == "STRTOFLOAT" || u == "STRTOINT") {
        need(u, a, 1);
        double d = 0;
        const std::string s = a[0].toText(fs);
        // STRTOINT rejects "2.5" and values beyond ±2147483647 such as "3e9"; STRTOFLOAT takes any
        // number parseNumber reads.
        if (!parseNumber(s, d)) throw Error("'" + s + "' is not a valid number");
        // An integer is of 32 bits in the layouts' language; a larger one is no integer.
        if (u == "STRTOINT" && (d != std::trunc(d) || std::fabs(d) > 2147483647.0))
            throw Error("'" + s + "' is not a valid integer");
        out = Value::number(u == "STRTOINT" ? std::trunc(d) : d);
        return true;
    }
    // nearbyint follows the current rounding mode; under the default mode, halves go to even: 2.5
    // gives 2, 3.5 gives 4.
    if (u == "ROUND") { need(u, a, 1); out = Value::number(std::nearbyint(a[0].toNumber())); return true; }
    if (u == "TRUNC" || u == "INT") { need(u, a, 1); out = Value::number(std::trunc(a[0].toNumber())); return true; }
    // FRAC keeps the sign: -2.75 gives -0.75.
    if (u == "FRAC") { need(u, a, 1); const double d = a[0].toNumber(); out = Value::number(d - std::trunc(d)); return true; }
    if (u == "ABS") { need(u, a, 1); out = Value::number(std::fabs(a[0].toNumber())); return true; }
    if (u == "MIN" || u == "MAX") {
        need(u, a, 2);
        const double x = a[0].toNumber(), y = a[1].toNumber();
        // Both arguments are compared as numbers, so text arguments go through toNumber.
        out = Value::number(u == "MIN" ? std::min(x, y) : std::max(x, y));
        return true;
    }
    return false;
}

}  // namespace report
