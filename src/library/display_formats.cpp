#include "library/display_formats.h"

#include "platform/numbers/decimal.h"

#include <Poco/String.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// The environment's locale; the classic one when the environment names none that is installed.
const std::locale& serverLocale() {
    static const std::locale loc = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return loc;
}

}  // namespace

char ServerDecimalSeparator() {
    static const char sep = std::use_facet<std::numpunct<char>>(serverLocale()).decimal_point();
    return sep;
}

std::string FormatThousands(double value, int decimals, int precision) {
    std::string text = FormatFixed(value, decimals, precision);
    if (text.find('E') != std::string::npos || text.find_first_of("0123456789") == std::string::npos) return text;
    static const char group = [] {
        const auto& punct = std::use_facet<std::numpunct<char>>(serverLocale());
        return punct.grouping().empty() ? ',' : punct.thousands_sep();
    }();
    const size_t start = text[0] == '-' ? 1 : 0;
    size_t end = text.find(ServerDecimalSeparator(), start);
    if (end == std::string::npos) end = text.size();
    for (size_t i = end; i > start + 3; i -= 3) text.insert(i - 3, 1, group);
    return text;
}

std::string FormatFixed(double value, int decimals, int precision) {
    const int significant = std::clamp(precision, 1, 15);
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    decimals = std::clamp(decimals, 0, 18);
    const char sep = ServerDecimalSeparator();
    const numbers::Decimal exact = numbers::Decimal::fromDouble(value);
    const int intDigits = exact.integerDigits();   // digits before the separator
    if (!exact.isZero() && intDigits > significant) {
        // Exponent form: `significant` digits, trailing zeros of the mantissa left out.
        const numbers::Decimal rounded = exact.roundedToSignificant(significant);
        const std::string digits = rounded.digits();
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += sep + digits.substr(1);
        std::string exp = std::to_string(rounded.integerDigits() - 1);
        if (exp.size() < 2) exp.insert(0, 2 - exp.size(), '0');
        return (rounded.negative() ? "-" : "") + mantissa + "E+" + exp;
    }
    std::string out = exact.roundedAt(std::max(-decimals, intDigits - significant)).fixed(decimals);
    if (const size_t dot = out.find('.'); dot != std::string::npos) out[dot] = sep;
    return out;
}

void ShownMoneyTotal::add(double amount) { sum_ = sum_ + numbers::Decimal::fromDouble(amount).roundedAt(-2); }

double ShownMoneyTotal::value() const { return sum_.toDouble(); }

web::DateFormat ShortDateFormat() {
    static const web::DateFormat format = [] {
        std::tm tm{};
        tm.tm_year = 2033 - 1900;
        tm.tm_mon = 10;
        tm.tm_mday = 22;
        std::ostringstream out;
        out.imbue(serverLocale());
        out << std::put_time(&tm, "%x");
        return web::DateFormat::fromSample(out.str()).value_or(web::DateFormat{});
    }();
    return format;
}

std::string ShortDatePattern() { return ShortDateFormat().pattern(); }

std::string FormatShortDate(const data::Date& date) {
    return web::formatDate(date.calendar(), ShortDateFormat());
}

std::string FormatShortDate(const data::Value& date) {
    if (date.isNull()) return {};
    return FormatShortDate(date.kind() == data::Value::Kind::Timestamp ? date.timestamp().date : date.asDate());
}

std::string FormatShortTime(const data::Time& time) {
    std::tm tm{};
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = 0;
    std::ostringstream out;
    out.imbue(serverLocale());
    out << std::put_time(&tm, "%X");
    std::string text = out.str();
    // The seconds are the last two-digit "00" that follows a separator ("14:00:00", "02:00:00 PM").
    const auto digit = [&](size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
    for (size_t at = text.size(); at-- > 1;)
        if (text.compare(at, 2, "00") == 0 && !digit(at - 1) && !digit(at + 2)) {
            text.erase(at - 1, 3);
            break;
        }
    return text;
}

bool ParseShortDate(const std::string& text, data::Date& date) {
    const auto ymd = web::parseDate(Poco::trim(text), ShortDateFormat());
    if (!ymd) return false;
    date = data::Date::fromCalendar(*ymd);
    return true;
}
