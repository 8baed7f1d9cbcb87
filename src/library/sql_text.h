#pragma once
// Text rules for statements: the one place where a quoted literal or a column name that code
// chooses is checked before it goes into SQL. Values always travel as bound parameters.
#include <string>
#include <string_view>

// The text with every single quote doubled; no surrounding quotes are added.
std::string QuotedSQLStr(std::string_view text);

// A column name that code pastes into a statement: letters, digits and "_" only, starting with a
// letter, at most 63 characters. Anything else throws data::Error, as a statement naming an unknown
// column would, so a routine's failure rule applies to it unchanged.
const std::string& CheckedColumnName(const std::string& column);

// The statement with its "%s" replaced by the column name, checked as CheckedColumnName does.
std::string StatementWithColumn(std::string_view statement, const std::string& column);

// "Name" followed by n in two digits (RegimeDesc01 ... RegimeDesc10) for n in [low, high];
// outside that range throws data::Error.
std::string NumberedColumn(std::string_view stem, int n, int low, int high);

// The LIKE pattern that finds the text anywhere: "%", the text with "%", "_" and "\" each preceded
// by "\", then "%". The statement names the escape character: "... LIKE :NAME ESCAPE '\'".
std::string LikeContains(std::string_view text);
