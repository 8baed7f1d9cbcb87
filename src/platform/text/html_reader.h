#pragma once
// Reads HTML (a whole page or an editor's fragment, UTF-8) with libxml2's HTML parser into a rich
// text document. Whitespace collapses as a browser shows it; block elements (p, div, h1-h6, li,
// tr, ...) are paragraphs, <br> a line break, cells are separated by tabs. Each <li> is a list
// item: bulleted in <ul>, numbered in <ol>, unless its data-list attribute (as Quill writes it)
// says otherwise; its level is the number of lists around it, plus Quill's "ql-indent-N". Bold, italic and
// underline come from the elements and from style attributes, colour, font and size from
// <font> and style attributes. Script, style and head contents are left out.
#include "platform/text/document.h"

#include <string_view>

namespace text {

Document readHtml(std::string_view html);

}  // namespace text
