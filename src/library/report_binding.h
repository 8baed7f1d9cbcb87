#pragma once
// What the session adds to the report engine: the script functions layouts may call, and the
// routines that put texts into report variables.
#include "platform/report/report.h"

#include <string>
#include <vector>

// Registers the script functions on the report (category "Qor Zorvik") and makes the session's
// qorReportUserFunction answer them. Calling it again changes nothing.
void RegisterReportFunctions(report::Report& r);

// The session's report object with its script functions registered.
report::Report& SessionReport();

// Answers a registered script function for the session being served; an unknown name gives a
// null value.
report::Value qorReportUserFunction(const std::string& methodName, const std::vector<report::Value>& params);

// The text with every occurrence of c written twice.
std::string DoubleChar(const std::string& text, char c);

// The text as a report expression: between single quotes, inner single quotes doubled.
std::string QuotedReportText(const std::string& text);

// Sets the variable to the text as a quoted report expression. Nothing for a null report;
// errors are ignored.
void SetReportStrVariable(report::Report* r, const std::string& name, const std::string& text);

// Sets "ReportFullName" to the text as a quoted report expression (quotes doubled).
void SetReportFullName(report::Report* r, const std::string& text);

// A comma text as lines: items separated by commas and by blanks or control characters outside
// double quotes, "" inside quotes standing for one quote; each item followed by CR LF.
std::string OptionList(const std::string& commaText);

// Text of a task priority 0 ("Lowest") to 6 ("Critical"); any other value gives "".
std::string PriorityText(int priority);

// The picture of an item in the company's "Images" folder, or "" when it is missing or would
// lie outside that folder.
std::string ProductImageFile(const std::string& pictureName);
