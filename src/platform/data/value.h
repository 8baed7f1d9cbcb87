#pragma once
// A field or parameter value: null, text (also raw bytes), integer, double, Boolean, date, time or
// timestamp, with the one set of conversions and locale-free text forms the data layer uses:
//   null       -> ""            integers -> decimal digits     doubles -> shortest round-trip, "."
//   Booleans   -> "True"/"False" dates   -> "yyyy-mm-dd"       times   -> "hh:nn:ss"
//   timestamps -> "yyyy-mm-dd hh:nn:ss" (fractions of a second are not shown)
//   arrays     -> the elements in the double form, separated by ", " (Firebird array columns)
// As-integer of null is 0, as-Boolean is "non-zero" (texts "true"/"false" as well).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace data {

struct Date {
    int year = 1900, month = 1, day = 1;
    static Date today();
    static Date fromDays(int64_t daysSinceEpoch);   // days since 1970-01-01
    int64_t days() const;
    // The same day as a calendar date of the standard library, and back.
    static Date fromCalendar(const std::chrono::year_month_day& d);
    std::chrono::year_month_day calendar() const;
    Date addDays(int64_t n) const { return fromDays(days() + n); }
    auto operator<=>(const Date&) const = default;
};

struct Time {
    int hour = 0, minute = 0, second = 0;
    int fraction = 0;                                 // 1/10000 s
    static Time now();
    auto operator<=>(const Time&) const = default;
};

struct Timestamp {
    Date date;
    Time time;
    static Timestamp now();
    auto operator<=>(const Timestamp&) const = default;
};

struct Null {};
inline constexpr Null null{};

class Value {
public:
    enum class Kind { Null, Text, Integer, Double, Boolean, Date, Time, Timestamp, Array };

    Value() = default;
    Value(Null) {}
    Value(std::nullptr_t) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v ? v : "")) {}
    Value(int v) : v_(int64_t{v}) {}
    Value(long v) : v_(int64_t{v}) {}
    Value(long long v) : v_(int64_t{v}) {}
    Value(unsigned v) : v_(int64_t{v}) {}
    Value(unsigned long v) : v_(static_cast<int64_t>(v)) {}
    Value(unsigned long long v) : v_(static_cast<int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(bool v) : v_(v) {}
    Value(Date v) : v_(v) {}
    Value(Time v) : v_(v) {}
    Value(Timestamp v) : v_(v) {}
    Value(std::vector<double> v) : v_(std::move(v)) {}   // a whole one-dimensional array

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    std::string asString() const;
    int64_t asInt64() const;
    int asInteger() const;
    double asDouble() const;
    bool asBoolean() const;
    Date asDate() const;
    Time asTime() const;
    Timestamp asTimestamp() const;

    // Direct access when the kind is known.
    const std::string& text() const { return std::get<std::string>(v_); }
    int64_t integer() const { return std::get<int64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    bool boolean() const { return std::get<bool>(v_); }
    const Date& date() const { return std::get<Date>(v_); }
    const Time& time() const { return std::get<Time>(v_); }
    const Timestamp& timestamp() const { return std::get<Timestamp>(v_); }
    const std::vector<double>& array() const { return std::get<std::vector<double>>(v_); }

    // Makes this a text, reusing the storage of a text it already holds.
    void assignText(const char* data, size_t size) {
        if (auto* s = std::get_if<std::string>(&v_)) s->assign(data, size);
        else v_.emplace<std::string>(data, size);
    }

    // Same kind and same content (null equals null).
    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    std::variant<std::monostate, std::string, int64_t, double, bool, Date, Time, Timestamp, std::vector<double>> v_;
};

// The fixed text forms and their parsers (the one place for them).
namespace format {
std::string integer(int64_t v);
std::string real(double v);                      // shortest text that reads back the same double
std::string date(const Date& d);                 // yyyy-mm-dd
std::string time(const Time& t);                 // hh:nn:ss
std::string timestamp(const Timestamp& t);       // yyyy-mm-dd hh:nn:ss
bool parseInteger(std::string_view s, int64_t& out);   // optional sign, digits, blanks around
bool parseReal(std::string_view s, double& out);       // "." as decimal point; finite numbers only
bool parseBoolean(std::string_view s, bool& out);      // true/false (any case), 1/0, yes/no
bool parseDate(std::string_view s, Date& out);         // yyyy-mm-dd
bool parseTime(std::string_view s, Time& out);         // hh:nn[:ss[.fff]]
bool parseTimestamp(std::string_view s, Timestamp& out);  // date [(' '|'T') time]
}  // namespace format

}  // namespace data
