#pragma once
// A calendar (month, week and day views) drawn in the browser (wwwroot/js/calendar.js). The
// browser asks for the events of the range it shows through the data route; a click on an event
// and a drag that moves it reach the page only with a key this calendar sent. A move is the
// server's to decide: a refused one puts the event back where it was.
//
//   web::Calendar cal{this, "caltasks"};
//   cal.onEvents([this](const std::string& from, const std::string& to, std::vector<web::CalendarEvent>& out) {...});
//   cal.onEventClick([this](const std::string& key) { open(key); });
//   cal.onEventMove([this](const std::string& key, const std::string& start, const std::string& end) { return move(...); });
#include <functional>
#include <string>
#include <vector>

#include "platform/web/controls/fetch_control.h"

namespace web {

struct CalendarEvent {
    std::string key;
    std::string title;  // text, escaped in the browser
    std::string start;  // "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss"
    std::string end;    // may be empty
    bool allDay = false;
    std::string color;  // a CSS colour; empty for the default
    std::string detail;  // text shown when the pointer rests on the event; may be empty
};

class Calendar : public FetchControl {
public:
    enum class View { Month, Week, Day };
    // from/to: the visible range ("yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss", to exclusive).
    using EventSource = std::function<void(const std::string& from, const std::string& to, std::vector<CalendarEvent>&)>;
    // Returns whether the event may move to start/end (same forms as CalendarEvent; end may be empty).
    using MoveHandler = std::function<bool(const std::string& key, const std::string& start, const std::string& end)>;

    Calendar(Container* parent, std::string name);

    void onEvents(EventSource source) { source_ = std::move(source); }
    void onEventClick(RowHandler handler) { onRowEvent("click", std::move(handler)); }
    // Lets the user drag events; without it the events stay put.
    void onEventMove(MoveHandler handler) { move_ = std::move(handler); }

    View view() const { return view_; }
    void setView(View v) { view_ = v; }
    // "yyyy-mm-dd": the day the view shows; empty for today.
    const std::string& date() const { return date_; }
    void setDate(const std::string& day);
    void setHeight(int pixels) { height_ = pixels; }
    // Without navigation the calendar shows only its title; the page moves it (setDate, setView).
    void setNavigation(bool on) { navigation_ = on; }
    // The title's date formats: one for the day and week views, one for the month view, from the
    // tokens dd (day), MMMM (month name), MM (month), yyyy and yy (year); empty: the library's own.
    void setTitleFormats(std::string dayAndWeek, std::string month) {
        titleDay_ = std::move(dayAndWeek);
        titleMonth_ = std::move(month);
    }
    // The events are fetched again.
    void reload() {
        ++generation_;
        refresh();
    }

    // --- the layer ---
    void fetch(const FetchRequest& request, FetchAnswer& answer) override;
    Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override;  // "<view> <yyyy-mm-dd>" as the user left it
    void handleEvent(const std::string& event, const std::string& arg) override;
    std::string fingerprint() override;

private:
    std::string drawing(bool withState) const;

    EventSource source_;
    MoveHandler move_;
    View view_ = View::Month;
    std::string date_;
    int height_ = 0;
    bool navigation_ = true;
    std::string titleDay_, titleMonth_;
    unsigned generation_ = 0;
};

}  // namespace web
