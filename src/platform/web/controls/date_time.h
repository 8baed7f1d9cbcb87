#pragma once
// Date picker (jQuery UI) and time picker (HH:MM), and the one date format of the pages.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/controls/controls.h"

namespace web {

// How the pages write and read dates: day, month and year in an order, with one separator, the
// year in two or four digits. A two-digit year 00-68 is read as 20xx and 69-99 as 19xx; four
// digits are taken as typed. Process-wide: "dd/mm/yyyy" until the application sets its own
// (setDateFormat, before it serves).
struct DateFormat {
    enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };
    Order order = Order::DayMonthYear;
    char separator = '/';
    bool twoDigitYear = false;

    // The same format in jQuery UI's notation ("dd/mm/yy" for dd/mm/yyyy, "mm/dd/y" for mm/dd/yy).
    std::string pickerFormat() const;
    // The format of `sample`, a text that writes 22 November 2033 with numbers alone ("11/22/33",
    // "22.11.2033", "2033-11-22"); nothing when it is no such text.
    static std::optional<DateFormat> fromSample(std::string_view sample);
    // The format as people read it: "mm/dd/yy", "dd/mm/yyyy", "yyyy-mm-dd".
    std::string pattern() const;
    bool operator==(const DateFormat&) const = default;

private:
    std::string arranged(const std::string& year) const;
};
void setDateFormat(const DateFormat& format);
DateFormat dateFormat();

// Text in the date format <-> date; nothing for text that is not a valid date.
std::optional<std::chrono::year_month_day> parseDate(const std::string& text);
std::string formatDate(const std::chrono::year_month_day& d);
// The same in a given format.
std::optional<std::chrono::year_month_day> parseDate(const std::string& text, const DateFormat& format);
std::string formatDate(const std::chrono::year_month_day& d, const DateFormat& format);
// Why a text is no date in the pages' format, naming the format with an example (for a field's
// error).
std::string dateInputError();
// Why a text is no time of day (for a field's error).
std::string timeInputError();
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
    void handleEvent(const std::string& event, const std::string& arg) override;

protected:
    // Only a valid date or an empty text is taken; other text is refused with the format.
    std::string checkInput(const std::string& value) const override;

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

protected:
    std::string checkInput(const std::string& value) const override;
};

}  // namespace web
