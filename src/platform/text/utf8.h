#pragma once
// UTF-8 code points: decoding with replacement of malformed bytes, and encoding.
#include <cstddef>
#include <string>
#include <string_view>

namespace text::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// Decodes the code point at `pos` and advances `pos`; a malformed sequence gives U+FFFD and
// advances by one byte.
char32_t next(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of a code point (surrogates and values beyond U+10FFFF become U+FFFD).
void append(std::string& out, char32_t cp);

// True when the text is well-formed UTF-8.
bool valid(std::string_view s);

// The number of code points (a malformed byte counts as one).
std::size_t length(std::string_view s);

// The first `count` code points of the text (all of it when it is shorter).
std::string left(std::string_view s, std::size_t count);

// The start of the character that holds byte `pos`: a cut there never splits a character (the
// text's size when `pos` lies at or past its end).
std::size_t charStart(std::string_view s, std::size_t pos);

}  // namespace text::utf8
