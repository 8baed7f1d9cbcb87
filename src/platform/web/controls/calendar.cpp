/*
 * Draws an event calendar that the browser lays out, and serves it. drawing() writes a div whose
 * JSON config holds the row events, editability, height, title formats and a generation counter,
 * plus a hidden input that carries "<view> <date>". The browser asks fetch() for the events of its
 * visible range, and sends its view and date back through readValue. A "move" event is checked and
 * then passed to the move handler. When a move is refused or fails, refresh() is called so the
 * event is drawn where it was.
 */
#include "platform/web/controls/calendar.h"

#include <nlohmann/json.hpp>

#include "platform/web/markup/escape.h"
#include "platform/web/pages/page.h"

namespace web {

namespace {
using nlohmann::json;

// Month and any other value fall through the switch to "month".
const char* viewName(Calendar::View v) {
    switch (v) {
        case Calendar::View::Week: return "week";
        case Calendar::View::Day: return "day";
        case Calendar::View::Month: break;
    }
    return "month";
}
}  // namespace

Calendar::Calendar(Container* parent, std::string name) : FetchControl(parent, std::move(name), {}) {}

void Calendar::setDate(const std::string& day) {
    // Only the first ten characters of the normalized value are kept, so a date with a time keeps
    // just its day part. An empty day clears the date.
    date_ = day.empty() ? std::string() : normalDateTime(day, "The calendar's date").substr(0, 10);
}

void Calendar::fetch(const FetchRequest& request, FetchAnswer& answer) {
    if (!source_) return;
    std::vector<CalendarEvent> events;
    source_(request.from, request.to, events);
    // total counts every event the source gave, not only the rows sent back.
    answer.total = events.size();
    // Pages by offset and limit. With offset 20, limit 10 and 25 events, rows 20 to 24 are sent
    // and total is 25. An offset past the end adds nothing.
    for (std::size_t i = request.offset; i < events.size() && i - request.offset < request.limit; ++i) {
        const auto& e = events[i];
        auto& row = answer.add(e.key).cell("title", e.title).cell("start", e.start).cell("end", e.end)
            .cell("allDay", e.allDay ? "1" : "0").cell("color", e.color);
        if (!e.detail.empty()) row.cell("detail", e.detail);
    }
}

void Calendar::readValue(const std::string& value) {
    // An unknown view word leaves view_ unchanged, but the date after the blank is still read.
    auto blank = value.find(' ');
    std::string v = value.substr(0, blank);
    if (v == "month") view_ = View::Month;
    else if (v == "week") view_ = View::Week;
    else if (v == "day") view_ = View::Day;
    if (blank == std::string::npos) return;
    try {
        setDate(value.substr(blank + 1));
    } catch (const BadFetchRequest&) {
        // an unreadable date leaves the one shown before
    }
}

void Calendar::handleEvent(const std::string& event, const std::string& arg) {
    if (event != "move") {
        FetchControl::handleEvent(event, arg);
        return;
    }
    // Parsing does not throw here: bad JSON yields a discarded value, which fails the object check
    // below.
    json j = json::parse(arg, nullptr, false);
    if (!move_ || !j.is_object() || !j.contains("key") || !j["key"].is_string() || !j.contains("start") ||
        !j["start"].is_string()) {
        refresh();
        return;
    }
    const std::string key = j["key"].get<std::string>();
    std::string start, end;
    try {
        start = normalDateTime(j["start"].get<std::string>(), "The start");
        // end is optional. A missing, non-string or empty end stays empty.
        if (j.contains("end") && j["end"].is_string() && !j["end"].get<std::string>().empty())
            end = normalDateTime(j["end"].get<std::string>(), "The end");
    } catch (const BadFetchRequest&) {
        refresh();
        return;
    }
    bool moved = false;
    try {
        // move_ runs only for a key that acceptKey allows.
        moved = acceptKey(key) && move_(key, start, end);
    } catch (...) {
        refresh();  // the event goes back where it was
        throw;
    }
    if (!moved) refresh();
}

std::string Calendar::drawing(bool withState) const {
    // reload() bumps generation_, so the config and the fingerprint change and the calendar is
    // drawn again.
    json cfg = {{"events", rowEvents()}, {"editable", move_ != nullptr}, {"generation", generation_}};
    if (height_ > 0) cfg["height"] = height_;
    if (!navigation_) cfg["navigation"] = false;
    if (!titleDay_.empty()) cfg["titleDay"] = titleDay_;
    if (!titleMonth_.empty()) cfg["titleMonth"] = titleMonth_;
    std::string state = withState ? std::string(viewName(view_)) + (date_.empty() ? "" : " " + date_) : std::string();
    return "<div" + attrs("calendar", "web-calendar") + " data-config=\"" + escapeAttr(cfg.dump()) +
           "\"><input type=\"hidden\" data-v=\"" + escapeAttr(name()) + "\" value=\"" + escapeAttr(state) +
           "\"><div class=\"web-calendar-body\"></div></div>";
}

Html Calendar::renderControl() { return raw(drawing(true)); }

// The view and day the user moved to are not a reason to draw the calendar again.
std::string Calendar::fingerprint() { return drawing(false); }

}  // namespace web
