#pragma once
// A value of a report expression: null, text, number, date/time or Boolean.

#include <string>
#include <variant>

namespace report {

// Date and time as days since 1899-12-30, the fraction being the time of day
// (the serial form the report layouts' formats and arithmetic expect).
struct DateTime {
    double serial = 0;
};

// How numbers and dates become text where a layout gives no format of its own.
struct FormatSettings {
    char decimalSeparator = '.';
    char thousandSeparator = ',';
    std::string shortDateFormat = "dd/mm/yyyy";
    std::string longTimeFormat = "hh:nn:ss";
    std::string currencyString = "";
    int currencyDecimals = 2;
};

class Value {
public:
    enum class Type { Null, Text, Number, Date, Bool };

    Value() = default;
    static Value text(std::string s) { Value v; v.v_ = std::move(s); return v; }
    static Value number(double d) { Value v; v.v_ = d; return v; }
    static Value date(double serial) { Value v; v.v_ = DateTime{serial}; return v; }
    static Value boolean(bool b) { Value v; v.v_ = b; return v; }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return v_.index() == 0; }
    bool isText() const { return v_.index() == 1; }
    bool isNumber() const { return v_.index() == 2; }
    bool isDate() const { return v_.index() == 3; }
    bool isBool() const { return v_.index() == 4; }

    // Conversions as a Pascal variant makes them: text that holds a number counts as that
    // number; null counts as 0, '' or false.
    std::string toText(const FormatSettings& fs = FormatSettings{}) const;
    double toNumber() const;             // throws report::Error for text that is no number
    bool tryNumber(double& out) const;   // false for text that is no number
    bool toBool() const;

    const std::string& rawText() const { return std::get<1>(v_); }

private:
    std::variant<std::monostate, std::string, double, DateTime, bool> v_;
};

// Three-way comparison used by =, <, > and the group conditions: numbers and dates by
// value, text by bytes; mixed text and number by number when the text is one.
int compare(const Value& a, const Value& b);
bool equal(const Value& a, const Value& b);

// Number to text as FloatToStr writes it (up to 15 significant digits, no exponent for
// ordinary magnitudes).
std::string numberToText(double d, char decimalSeparator = '.');
// A number as an integer, clamped to the range of long (NaN gives 0).
long toLong(double d);
// Parses a number written with "." or "," as the decimal separator; false when it is none.
bool parseNumber(std::string_view s, double& out);

}  // namespace report
