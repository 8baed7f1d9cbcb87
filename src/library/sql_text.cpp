/*
 * Builds the pieces of SQL text that code assembles itself: quoted literals, checked column names,
 * numbered column names and escaped LIKE patterns.
 */
#include "library/sql_text.h"

#include "platform/data/error.h"

#include <cstdio>

std::string QuotedSQLStr(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // Example: it's becomes it''s.
        if (c == '\'') out += '\'';
    }
    return out;
}

const std::string& CheckedColumnName(const std::string& column) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The length and first-letter tests happen here; the loop then checks every character, so
    // "Desc_1" passes while "1Desc" or "Desc-1" throws.
    bool ok = !column.empty() && column.size() <= 63 && letter(column.front());
    for (char c : column)
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '_')) ok = false;
    // At most 64 characters of the rejected name go into the message.
    if (!ok) throw data::Error("not a column name: \"" + column.substr(0, 64) + "\"");
    return column;
}

std::string StatementWithColumn(std::string_view statement, const std::string& column) {
    std::string s(statement);
    s.replace(s.find("%s"), 2, CheckedColumnName(column));
    return s;
}

std::string NumberedColumn(std::string_view stem, int n, int low, int high) {
    if (n < low || n > high)
        throw data::Error(std::string(stem) + ": number " + std::to_string(n) + " is outside " + std::to_string(low) +
                          " to " + std::to_string(high));
    char digits[16];
    // At least two digits: 5 gives "05", 10 gives "10".
    std::snprintf(digits, sizeof digits, "%02d", n);
    return std::string(stem) + digits;
}

std::string LikeContains(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        // Example: 50%_off becomes %50\%\_off%.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}
