/*
 * Converts "dd/mm/yyyy" text to and from chrono dates and "HH:MM" text to and from minutes since
 * midnight, and builds two edits on them. Each picker takes a browser value only when it is empty
 * or parses, so other text leaves the held value as it was. The time picker stores the value
 * formatted again, so seconds are dropped. The date picker's data-ev attribute puts "select"
 * before the edit's own events, and handleEvent calls the select handler for that event and passes
 * every other event on to the edit.
 */
#include "platform/web/date_time.h"

#include <charconv>
#include <cstdio>

namespace web {

namespace {
// The whole view must be consumed, so "12a" fails; from_chars takes no '+' or spaces.
bool number(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}
std::string q(const std::string& v) { return "\"" + escapeAttr(v) + "\""; }
}  // namespace

std::optional<std::chrono::year_month_day> parseDate(const std::string& text) {
    // b is searched after the first slash; text with fewer than two slashes is refused.
    size_t a = text.find('/'), b = text.find('/', a == std::string::npos ? 0 : a + 1);
    if (a == std::string::npos || b == std::string::npos) return std::nullopt;
    int d = 0, m = 0, y = 0;
    // Years 1 to 9999 keep formatDate's four-digit year.
    if (!number(std::string_view(text).substr(0, a), d) || !number(std::string_view(text).substr(a + 1, b - a - 1), m) ||
        !number(std::string_view(text).substr(b + 1), y) || y < 1 || y > 9999)
        return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                    std::chrono::day(static_cast<unsigned>(d))};
    // ymd.ok() refuses days past the month's end: "29/02/2024" parses, "29/02/2023" does not.
    if (m < 1 || d < 1 || !ymd.ok()) return std::nullopt;
    return ymd;
}

std::string formatDate(const std::chrono::year_month_day& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(d.day()), static_cast<unsigned>(d.month()),
                  static_cast<int>(d.year()));
    return buf;
}

std::optional<int> parseTime(const std::string& text) {
    int h = 0, m = 0;
    // Hours must be the first two characters and minutes the two after the colon, e.g. "08:15"
    // gives 495.
    if (text.size() < 5 || text[2] != ':' || !number(std::string_view(text).substr(0, 2), h) ||
        !number(std::string_view(text).substr(3, 2), m) || h > 23 || m > 59)
        return std::nullopt;
    // Only "HH:MM" or "HH:MM:SS" lengths pass; the seconds are not read.
    if (text.size() != 5 && !(text.size() == 8 && text[5] == ':')) return std::nullopt;
    return h * 60 + m;
}

std::string formatTime(int minutes) {
    char buf[8];
    // Hours wrap at 24: 1500 minutes gives "01:00".
    std::snprintf(buf, sizeof buf, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
    return buf;
}

DatePicker::DatePicker(Container* parent, std::string name) : Edit(parent, std::move(name)) {}

Html DatePicker::renderControl() {
    return raw("<input type=\"text\"" + attrs("date") + " data-v=" + q(name()) + " value=" + q(shownText()) +
               " data-menus=\"" + (menus_ ? "1" : "0") + "\"" + extraAttrs() + events() +
               " autocomplete=\"off\">");
}

std::string DatePicker::events() const {
    std::string ev = eventNames();
    // The names are space-separated, e.g. "select change".
    if (select_) ev = ev.empty() ? "select" : "select " + ev;
    return ev.empty() ? "" : " data-ev=" + q(ev);
}

void DatePicker::readValue(const std::string& value) {
    // Only a valid date or an empty text is taken.
    if (value.empty() || parseDate(value)) Edit::readValue(value);
}

void DatePicker::handleEvent(const std::string& event, const std::string& arg) {
    if (event == "select" && select_) select_();
    else Edit::handleEvent(event, arg);
}

TimePicker::TimePicker(Container* parent, std::string name) : Edit(parent, std::move(name)) {}

Html TimePicker::renderControl() {
    return raw("<input type=\"time\"" + attrs("time") + " data-v=" + q(name()) + " value=" + q(shownText()) +
               extraAttrs() + ">");
}

void TimePicker::readValue(const std::string& value) {
    if (value.empty()) Edit::readValue(value);
    else if (auto m = parseTime(value)) Edit::readValue(formatTime(*m));
}

}  // namespace web
