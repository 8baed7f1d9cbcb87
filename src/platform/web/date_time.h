#pragma once
// Date picker (jQuery UI, dd/mm/yyyy) and time picker (HH:MM).
#include <chrono>
#include <optional>
#include <string>

#include "platform/web/controls.h"

namespace web {

// "dd/mm/yyyy" <-> date; nothing for text that is not a valid date.
std::optional<std::chrono::year_month_day> parseDate(const std::string& text);
std::string formatDate(const std::chrono::year_month_day& d);
// "HH:MM" (or "HH:MM:SS") <-> minutes since midnight.
std::optional<int> parseTime(const std::string& text);
std::string formatTime(int minutes);

class DatePicker : public Edit {
public:
    DatePicker(Container* parent, std::string name);
    std::optional<std::chrono::year_month_day> date() const { return parseDate(text()); }
    void setDate(std::optional<std::chrono::year_month_day> d) { setText(d ? formatDate(*d) : std::string()); }
    void onSelect(Handler h) { select_ = std::move(h); }
    void setMonthYearMenus(bool on) { menus_ = on; }

    Html renderControl() override;
    void readValue(const std::string& value) override;
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    std::string events() const;  // the data-ev attribute: "select" and the edit's events
    Handler select_;
    bool menus_ = true;
};

class TimePicker : public Edit {
public:
    TimePicker(Container* parent, std::string name);
    std::optional<int> minutes() const { return parseTime(text()); }
    void setMinutes(std::optional<int> m) { setText(m ? formatTime(*m) : std::string()); }
    Html renderControl() override;
    void readValue(const std::string& value) override;
};

}  // namespace web
