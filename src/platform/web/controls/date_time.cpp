#include "platform/web/controls/date_time.h"

#include <atomic>
#include <charconv>
#include <cstdio>

namespace web {

namespace {
bool number(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}
std::string q(const std::string& v) { return "\"" + escapeAttr(v) + "\""; }
}  // namespace

namespace {

// The process-wide format, packed so that readers on every worker thread need no lock:
// order (2 bits), two-digit year (1 bit), separator (8 bits).
std::atomic<unsigned> packedFormat{0};

unsigned pack(const DateFormat& f) {
    return static_cast<unsigned>(f.order) | (f.twoDigitYear ? 4u : 0u) |
           (static_cast<unsigned>(static_cast<unsigned char>(f.separator)) << 8);
}

DateFormat unpack(unsigned v) {
    DateFormat f;
    f.order = static_cast<DateFormat::Order>(v & 3u);
    f.twoDigitYear = (v & 4u) != 0;
    f.separator = static_cast<char>((v >> 8) & 0xffu);
    return f;
}

const unsigned kDefaultFormat = pack(DateFormat{});

}  // namespace

void setDateFormat(const DateFormat& format) { packedFormat.store(pack(format)); }

DateFormat dateFormat() {
    const unsigned v = packedFormat.load();
    return unpack(v == 0 ? kDefaultFormat : v);
}

// The format's parts in its order, written "dd", "mm" and `year`.
std::string DateFormat::arranged(const std::string& year) const {
    const std::string sep(1, separator);
    switch (order) {
    case Order::MonthDayYear: return "mm" + sep + "dd" + sep + year;
    case Order::YearMonthDay: return year + sep + "mm" + sep + "dd";
    default: return "dd" + sep + "mm" + sep + year;
    }
}

std::string DateFormat::pickerFormat() const { return arranged(twoDigitYear ? "y" : "yy"); }

std::optional<DateFormat> DateFormat::fromSample(std::string_view sample) {
    // Three numbers with one separator between them, nothing before or after.
    std::string parts[3];
    char sep = 0;
    int part = 0;
    for (char c : sample) {
        if (c >= '0' && c <= '9') {
            parts[part] += c;
        } else {
            if (part == 2 || parts[part].empty() || (sep && c != sep)) return std::nullopt;
            sep = c;
            ++part;
        }
    }
    if (part != 2 || parts[2].empty() || sep == 0) return std::nullopt;
    DateFormat f;
    f.separator = sep;
    const auto is = [&](int i, const char* a, const char* b = nullptr) { return parts[i] == a || (b && parts[i] == b); };
    if (is(0, "22") && is(1, "11") && is(2, "2033", "33")) f.order = Order::DayMonthYear;
    else if (is(0, "11") && is(1, "22") && is(2, "2033", "33")) f.order = Order::MonthDayYear;
    else if (is(0, "2033", "33") && is(1, "11") && is(2, "22")) f.order = Order::YearMonthDay;
    else return std::nullopt;
    f.twoDigitYear = (f.order == Order::YearMonthDay ? parts[0] : parts[2]).size() == 2;
    return f;
}

std::string DateFormat::pattern() const { return arranged(twoDigitYear ? "yy" : "yyyy"); }

std::string dateInputError() {
    const DateFormat f = dateFormat();
    return "Enter a date as " + f.pattern() + ", such as " +
           formatDate(std::chrono::year{2033} / std::chrono::November / 22, f) + ".";
}

std::string timeInputError() { return "Enter a time as hh:mm, such as 14:30."; }

std::optional<std::chrono::year_month_day> parseDate(const std::string& text) { return parseDate(text, dateFormat()); }

std::string formatDate(const std::chrono::year_month_day& d) { return formatDate(d, dateFormat()); }

std::optional<std::chrono::year_month_day> parseDate(const std::string& text, const DateFormat& format) {
    const size_t a = text.find(format.separator);
    const size_t b = a == std::string::npos ? a : text.find(format.separator, a + 1);
    if (a == std::string::npos || b == std::string::npos) return std::nullopt;
    const std::string_view parts[3] = {std::string_view(text).substr(0, a), std::string_view(text).substr(a + 1, b - a - 1),
                                       std::string_view(text).substr(b + 1)};
    int fields[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (!number(parts[i], fields[i])) return std::nullopt;
    int d = 0, m = 0, y = 0;
    size_t yearPart = 2;
    switch (format.order) {
    case DateFormat::Order::MonthDayYear: m = fields[0], d = fields[1], y = fields[2]; break;
    case DateFormat::Order::YearMonthDay: y = fields[0], m = fields[1], d = fields[2], yearPart = 0; break;
    default: d = fields[0], m = fields[1], y = fields[2]; break;
    }
    if (format.twoDigitYear) {
        const size_t digits = parts[yearPart].size();
        if (digits == 1 || digits == 2) y += y <= 68 ? 2000 : 1900;
        else if (digits != 4) return std::nullopt;
    }
    if (y < 1 || y > 9999 || m < 1 || d < 1) return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                    std::chrono::day(static_cast<unsigned>(d))};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::string formatDate(const std::chrono::year_month_day& d, const DateFormat& format) {
    char day[4], month[4], year[8];
    std::snprintf(day, sizeof day, "%02u", static_cast<unsigned>(d.day()));
    std::snprintf(month, sizeof month, "%02u", static_cast<unsigned>(d.month()));
    if (format.twoDigitYear) std::snprintf(year, sizeof year, "%02d", static_cast<int>(d.year()) % 100);
    else std::snprintf(year, sizeof year, "%04d", static_cast<int>(d.year()));
    const char sep = format.separator;
    switch (format.order) {
    case DateFormat::Order::MonthDayYear: return std::string(month) + sep + day + sep + year;
    case DateFormat::Order::YearMonthDay: return std::string(year) + sep + month + sep + day;
    default: return std::string(day) + sep + month + sep + year;
    }
}

std::optional<int> parseTime(const std::string& text) {
    // Digits only in the hour, minute and second places (no sign: "-1:00" is no time).
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 2 && i != 5 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    int h = 0, m = 0;
    if (text.size() < 5 || text[2] != ':' || !number(std::string_view(text).substr(0, 2), h) ||
        !number(std::string_view(text).substr(3, 2), m) || h > 23 || m > 59)
        return std::nullopt;
    if (text.size() != 5 && !(text.size() == 8 && text[5] == ':')) return std::nullopt;
    return h * 60 + m;
}

std::string formatTime(int minutes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
    return buf;
}

DatePicker::DatePicker(Container* parent, std::string name) : Edit(parent, std::move(name)) {}

Html DatePicker::renderControl() {
    return raw("<input type=\"text\"" + attrs("date") + " data-v=" + q(name()) + " value=" + q(shownText()) +
               " data-menus=\"" + (menus_ ? "1" : "0") + "\" data-format=" + q(dateFormat().pickerFormat()) +
               extraAttrs() + events() +
               " autocomplete=\"off\">" + fieldErrorMarkup(name(), shownError()));
}

std::string DatePicker::events() const {
    std::string ev = eventNames();
    if (select_) ev = ev.empty() ? "select" : "select " + ev;
    return ev.empty() ? "" : " data-ev=" + q(ev);
}

std::string DatePicker::checkInput(const std::string& value) const {
    if (value.find_first_not_of(' ') == std::string::npos || parseDate(value)) return {};
    return dateInputError();
}

void DatePicker::handleEvent(const std::string& event, const std::string& arg) {
    if (event == "select" && select_) select_();
    else Edit::handleEvent(event, arg);
}

TimePicker::TimePicker(Container* parent, std::string name) : Edit(parent, std::move(name)) {}

Html TimePicker::renderControl() {
    return raw("<input type=\"time\"" + attrs("time") + " data-v=" + q(name()) + " value=" + q(shownText()) +
               extraAttrs() + ">" + fieldErrorMarkup(name(), shownError()));
}

std::string TimePicker::checkInput(const std::string& value) const {
    if (value.empty() || parseTime(value)) return {};
    return timeInputError();
}

void TimePicker::readValue(const std::string& value) {
    // Seconds are dropped; other text is refused.
    if (auto m = parseTime(value)) Edit::readValue(formatTime(*m));
    else Edit::readValue(value);
}

}  // namespace web
