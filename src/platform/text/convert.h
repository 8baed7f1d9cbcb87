#pragma once
// The conversions between rich text (RTF), HTML and plain text in one call each.
#include "platform/text/document.h"
#include "platform/text/html_reader.h"
#include "platform/text/rtf_reader.h"
#include "platform/text/writers.h"

#include <string>
#include <string_view>

namespace text {

// Rich text to an HTML fragment; text that is not RTF is taken as plain text.
std::string rtfToHtml(std::string_view rtf);

// Rich text to plain text; text that is not RTF comes back as it is.
std::string rtfToPlainText(std::string_view rtf);

// HTML to rich text (Windows-1252 RTF, other characters as \uN).
std::string htmlToRtf(std::string_view html, const RtfOptions& options = {});

// HTML from a browser's editor reduced to what the editors make and the stored rich text can
// hold: paragraphs, bulleted and numbered lists, line breaks, bold, italic, underline, font,
// size and colour, all text escaped. Scripts, event attributes, links, images and every other element are gone.
std::string cleanHtml(std::string_view html);

// HTML to plain text as a reader sees it: "Dear <b>John</b>" gives "Dear John", paragraphs and
// <br> give line breaks ("\n"), entities are decoded, runs of blanks collapse to one. A list
// item starts with its bullet or number ("• ", "2. "), indented four blanks per nesting level.
std::string htmlToPlainText(std::string_view html);

}  // namespace text
