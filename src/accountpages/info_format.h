#pragma once
// How the information pages write numbers and table cells: fixed-point text with a given number of
// decimals and at most `precision` significant digits, no thousands separator, "." as the decimal
// separator; a right-aligned cell holds such a value.
#include "platform/web/html.h"

#include <string>

// The value rounded half away from zero to `precision` significant digits, then shown with
// exactly `decimals` decimals: FixedText(1234.5, 2) is "1234.50", FixedText(-0.004, 2) is "0.00".
std::string FixedText(double value, int decimals, int precision = 10);

// A number as plain text: up to 15 significant digits, no trailing zeros ("12", "11.25").
std::string PlainNumber(double value);

// "<td>text</td>" and "<td style=\"text-align:right\">text</td>", the text escaped.
web::Html Cell(const std::string& text);
web::Html RightCell(const std::string& text);

// The lines of a tag's answer; the answer is each line followed by CR LF.
class HtmlLines {
public:
    HtmlLines& add(const web::Html& line) {
        text_ += line;
        text_ += web::raw("\r\n");
        return *this;
    }
    // Markup that is already a run of lines, each followed by CR LF.
    HtmlLines& addLines(const web::Html& lines) {
        text_ += lines;
        return *this;
    }
    const web::Html& html() const { return text_; }

private:
    web::Html text_;
};
