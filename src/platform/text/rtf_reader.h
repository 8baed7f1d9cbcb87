#pragma once
// Reads rich text (RTF): code pages through \'xx (\ansicpg and the font's \fcharset), \uN with
// \ucN skip counts, the font and colour tables, bold, italic, underline, font, colour and size,
// paragraphs, line breaks and tabs, and list items: of a list table (\listtable, \lsN, \ilvlN) or
// of the older paragraph numbering ({\*\pn ...}); their marker text (\listtext, \pntext) is left
// out, and kept as text where a paragraph turns out to be no list item. Ignorable destinations
// ({\*\...}) and pictures, headers, footers, style sheets and the like are skipped. Text that is not RTF reads as plain text, one
// paragraph per line, as a rich-edit control loads it. Unbalanced braces are tolerated.
#include "platform/text/document.h"

#include <string_view>

namespace text {

// True when the text starts (after blanks) with "{\rtf".
bool isRtf(std::string_view text);

Document readRtf(std::string_view rtf);

// Plain text to a document: each line (CR LF, LF or CR) one paragraph.
Document readPlainText(std::string_view plain);

}  // namespace text
