#pragma once
// Windows code pages through iconv: bytes of a code page to UTF-8 and back.
#include <optional>
#include <string>
#include <string_view>

namespace text::codepage {

inline constexpr int windows1252 = 1252;

// The code page of an RTF/Windows character set number (\fcharset): 0 gives 1252, 204 gives 1251,
// and so on; an unknown number gives std::nullopt.
std::optional<int> fromCharset(int charset);

// Decodes bytes of a code page (1252, 1251, 932, ...) to UTF-8. Bytes the code page does not
// define become U+FFFD. An unknown code page decodes as Windows-1252.
std::string decode(std::string_view bytes, int codePage);

// Encodes one code point into a code page; std::nullopt when the code page cannot hold it.
std::optional<std::string> encode(char32_t cp, int codePage);

// Encodes UTF-8 text into Windows-1252; characters it cannot hold are replaced by what
// `fallback` returns for them (for example a numeric character reference).
std::string toWindows1252(std::string_view utf8, std::string (*fallback)(char32_t));

}  // namespace text::codepage
