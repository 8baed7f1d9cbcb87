#pragma once
// Writers of a rich text document: HTML (a fragment for editors), RTF and plain text.
#include "platform/text/document.h"

#include <string>

namespace text {

// HTML fragment: one <p> per paragraph (an empty one as <p><br></p>), <br> for line breaks,
// <strong>, <em>, <u>, and a <span> with font-family, font-size and color. Text is escaped. List
// items go into <ul> or <ol> as <li data-list="bullet"> or <li data-list="ordered"> (the form
// Quill reads), a deeper level's list inside the item before it.
std::string writeHtml(const Document& doc);

struct RtfOptions {
    std::string defaultFont = "Tahoma";  // font 0, for runs without a font
    int defaultHalfPoints = 20;          // size of runs without a size (10 pt)
};

// RTF in Windows-1252 (\ansicpg1252): characters 0x80-0xFF of the code page as \'xx, every other
// character outside ASCII as \uN with "?" as its replacement (\uc1). The result is 7-bit ASCII.
// List items belong to lists of a list table (\listtable, \lsN, \ilvlN), each item's marker also
// as \listtext for readers without lists.
std::string writeRtf(const Document& doc, const RtfOptions& options = {});

// Plain text: paragraphs and line breaks as "\n", tabs kept, non-breaking spaces as blanks. A list
// item starts with its marker ("• ", "1. "), indented four blanks per level.
std::string writePlainText(const Document& doc);

}  // namespace text
