/*
 * Converts between Windows code pages and UTF-8 with iconv. decode turns a whole byte string into
 * UTF-8 and puts U+FFFD for each byte the converter rejects. encode and toWindows1252 go the other
 * way one code point at a time through convertOne, so a character that cannot be held does not
 * stop the rest. Each public function opens its own converter, and IconvCloser closes it when it
 * leaves scope; no converter is shared between calls.
 */
#include "platform/text/codepage.h"

#include "platform/text/document.h"
#include "platform/text/utf8.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <memory>

namespace text::codepage {

namespace {

// The numbers 1250 to 1258 are built as "CP" plus the number. Any other number not listed falls
// back to CP1252.
std::string iconvName(int codePage) {
    switch (codePage) {
    case 10000: return "MACINTOSH";
    case 437: return "CP437";
    case 850: return "CP850";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 65001: return "UTF-8";
    default:
        if (codePage >= 1250 && codePage <= 1258) return "CP" + std::to_string(codePage);
        return "CP1252";
    }
}

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// iconv_open signals failure with (iconv_t)-1 rather than null, so that value becomes an empty
// Converter that callers test.
Converter open(const std::string& to, const std::string& from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return Converter{};
    return Converter{cd};
}

// One code point in the converter's code page; nothing when the code page has no such character
// (the converter is then reset for the next one).
std::optional<std::string> convertOne(iconv_t cd, char32_t cp) {
    std::string in;
    utf8::append(in, cp);
    char* ip = in.data();
    std::size_t inLeft = in.size();
    char buffer[16];
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    if (iconv(cd, &ip, &inLeft, &o, &oLeft) == static_cast<std::size_t>(-1)) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return std::nullopt;
    }
    return std::string(buffer, o - buffer);
}

}  // namespace

std::optional<int> fromCharset(int charset) {
    static const std::map<int, int> table{
        {0, 1252},   {1, 1252},   {77, 10000}, {128, 932},  {129, 949},  {134, 936},
        {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
        {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850}};
    // A charset number missing from the table gives nullopt, not a default, and the caller chooses
    // what to do.
    const auto it = table.find(charset);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::string decode(std::string_view bytes, int codePage) {
    std::string out;
    Converter cd = open("UTF-8", iconvName(codePage));
    // An unknown or unsupported code page decodes as Windows-1252. Decoding throws only if that
    // converter cannot be opened either.
    if (!cd) cd = open("UTF-8", "CP1252");
    if (!cd) throw Error("iconv cannot convert from Windows-1252");
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        // Output is kept before the result is checked, because iconv may have written bytes before
        // it stopped.
        out.append(buffer, o - buffer);
        if (r == static_cast<std::size_t>(-1)) {
            // E2BIG only means the buffer filled up. The loop goes round again with an empty
            // buffer from the same input position.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: an undefined or incomplete byte sequence.
            utf8::append(out, utf8::replacement);
            // The rejected byte is skipped and replaced, and the converter is then reset. Three
            // bad bytes in a row therefore give three U+FFFD.
            ++in;
            --inLeft;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::optional<std::string> encode(char32_t cp, int codePage) {
    // Code points below 0x80 come back as the same single byte without opening a converter.
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    // A converter is opened on each call, so each non-ASCII character encoded this way costs one
    // iconv_open.
    Converter cd = open(iconvName(codePage), "UTF-8");
    if (!cd) return std::nullopt;
    return convertOne(cd.get(), cp);
}

std::string toWindows1252(std::string_view utf8text, std::string (*fallback)(char32_t)) {
    // One converter serves the whole text. convertOne resets it after a failure, so later
    // characters are not affected.
    Converter cd = open("CP1252", "UTF-8");
    if (!cd) throw Error("iconv cannot convert to Windows-1252");
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8text.size()) {
        const std::size_t start = pos;
        // utf8::next moves pos past the character, and start keeps where it began so its source
        // bytes can be checked.
        const char32_t cp = utf8::next(utf8text, pos);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // A replacement character that stands for bytes that were no UTF-8 goes to the fallback.
        bool written = cp != utf8::replacement;
        if (!written) {
            std::string one;
            utf8::append(one, cp);
            // A U+FFFD counts as real text only when its own UTF-8 bytes were in the input.
            // Otherwise next produced it for invalid bytes.
            written = utf8text.substr(start, pos - start) == one;
        }
        if (written) {
            if (const auto bytes = convertOne(cd.get(), cp)) {
                out += *bytes;
                continue;
            }
        }
        out += fallback(cp);
    }
    return out;
}

}  // namespace text::codepage
