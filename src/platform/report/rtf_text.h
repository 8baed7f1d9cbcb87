#pragma once
// A crude but safe reading of rich text (RTF) as plain text, for rich-text objects until a
// full reader is wired in through Report::setRtfToText.

#include <string>
#include <string_view>

namespace report {

// Drops control words and the font, colour, style and picture tables; \par and \line become
// line breaks, \tab a tab, \'hh a Windows-1252 character and \uN its character.
std::string rtfToPlainText(std::string_view rtf);

}  // namespace report
