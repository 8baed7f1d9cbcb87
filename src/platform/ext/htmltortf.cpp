/*
 * Converts Windows-1252 HTML to rich text and keeps each result in a per-thread list, so the
 * returned pointer stays valid until flushlist clears that list. The options record is filled only
 * by byte offset, and every field not set stays zero.
 */
#include "platform/ext/htmltortf.h"

#include "platform/text/codepage.h"
#include "platform/text/convert.h"

#include <list>

namespace ext {

namespace {

// Results handed out and not yet released, per calling thread.
thread_local std::list<std::string> keptResults;

}  // namespace

HtmlToRtfOptions defaultHtmlToRtfOptions() {
    HtmlToRtfOptions o;
    o.at(0) = 1;
    o.at(4) = 1;
    o.at(8) = 0;
    // Covers offsets 12, 16, …, 36, which are seven fields; offset 3328 is field 832, the last one
    // at() accepts before std::out_of_range.
    for (std::size_t off = 12; off <= 36; off += 4) o.at(off) = 1;
    o.at(40) = 20;
    o.at(44) = 25;
    o.at(48) = 20;
    o.at(52) = 20;
    o.at(56) = 1;
    o.at(72) = 10;
    o.at(80) = 1033;
    o.at(92) = 1;
    o.at(2004) = 5;
    o.at(2008) = 2;
    o.at(2012) = 1;
    o.at(3324) = 2;
    o.at(3328) = 1;
    return o;
}

const char* htmltortf_string(const char* html, const void* /*reserved*/, HtmlToRtfOptions /*options*/) {
    const std::string utf8 = html ? text::codepage::decode(html, text::codepage::windows1252) : std::string{};
    // A std::list never moves its nodes on push_back, so the pointers handed out earlier on this
    // thread stay valid.
    keptResults.push_back(text::htmlToRtf(utf8));
    return keptResults.back().c_str();
}

// Every pointer this thread got from htmltortf_string dangles after this.
void flushlist() { keptResults.clear(); }

std::string toAnsiHtml(std::string_view utf8Html) {
    // A code point the code page lacks becomes decimal text, e.g. U+4E2D becomes "&#20013;".
    return text::codepage::toWindows1252(utf8Html, [](char32_t cp) { return "&#" + std::to_string(cp) + ";"; });
}

}  // namespace ext
