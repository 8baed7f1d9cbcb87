#pragma once
// The HTML-to-RTF module: the functions and results its callers rely on, in process. The HTML
// goes in and the rich text comes out as zero-terminated Windows-1252 text; the result stays
// valid until the calling thread calls flushlist().
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ext {

// The options record the callers pass by value: 833 32-bit integers (3332 bytes).
struct HtmlToRtfOptions {
    std::array<std::int32_t, 833> fields{};

    // The field at a byte offset (a multiple of 4).
    std::int32_t& at(std::size_t byteOffset) { return fields.at(byteOffset / 4); }
    std::int32_t at(std::size_t byteOffset) const { return fields.at(byteOffset / 4); }
};
static_assert(sizeof(HtmlToRtfOptions) == 3332);

// The record as the callers fill it (language 1033, the page and margin values and so on).
HtmlToRtfOptions defaultHtmlToRtfOptions();

// Converts HTML (Windows-1252, nullptr for none) to rich text. `reserved` is not used. The
// options record is accepted as the callers pass it; the conversion itself needs none of its
// fields. Returns the rich text (7-bit ASCII, so also Windows-1252); the pointer stays valid
// until this thread calls flushlist(). Throws text::Error when the HTML cannot be read.
const char* htmltortf_string(const char* html, const void* reserved, HtmlToRtfOptions options);

// Releases the results this thread's conversions kept.
void flushlist();

// Prepares UTF-8 HTML for htmltortf_string: Windows-1252 bytes, every character the code page
// lacks as a numeric character reference (&#N;), so that it survives the conversion as \uN.
std::string toAnsiHtml(std::string_view utf8Html);

}  // namespace ext
