#include "platform/web/markup/escape.h"
#include "platform/web/markup/escape_json.h"

#include <array>
#include <cstring>

namespace web {

namespace {
const char* hex = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The replacement of each byte in one context: empty where the byte stays as it is.
struct Replacement {
    char text[6] = {};
    unsigned char size = 0;   // of text
    unsigned char extra = 0;  // size - 1: what the byte adds to the output
};
using Rules = std::array<Replacement, 256>;

constexpr void set(Rules& r, unsigned char c, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) r[c].text[i] = text[i];
    r[c].size = static_cast<unsigned char>(text.size());
    r[c].extra = static_cast<unsigned char>(text.size() - 1);
}

// The tables are built by the compiler: they hold before any static initialiser of the program runs.

// HTML text and attribute values.
constexpr Rules htmlRules = [] {
    Rules r{};
    set(r, '&', "&amp;");
    set(r, '<', "&lt;");
    set(r, '>', "&gt;");
    set(r, '"', "&quot;");
    set(r, '\'', "&#39;");
    return r;
}();

// The body of a JavaScript string literal, safe inside a <script> block.
constexpr Rules jsRules = [] {
    Rules r{};
    for (unsigned c = 0; c < 0x20; ++c) {
        const char esc[] = {'\\', 'x', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
        set(r, static_cast<unsigned char>(c), std::string_view(esc, sizeof esc));
    }
    set(r, '\\', "\\\\");
    set(r, '\'', "\\'");
    set(r, '"', "\\\"");
    set(r, '\n', "\\n");
    set(r, '\r', "\\r");
    set(r, '\t', "\\t");
    set(r, '<', "\\x3C");  // no </script> or <!-- inside a script block
    set(r, '>', "\\x3E");
    set(r, '&', "\\x26");
    return r;
}();

// The body of a JSON string.
constexpr Rules jsonRules = [] {
    Rules r{};
    for (unsigned c = 0; c < 0x20; ++c) {
        const char esc[] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
        set(r, static_cast<unsigned char>(c), std::string_view(esc, sizeof esc));
    }
    set(r, '\\', "\\\\");
    set(r, '"', "\\\"");
    set(r, '\n', "\\n");
    set(r, '\r', "\\r");
    set(r, '\t', "\\t");
    return r;
}();

// The length of the well-formed UTF-8 sequence at p (no overlong forms, no surrogates, at most
// U+10FFFF), or 0.
size_t utf8Sequence(const unsigned char* p, size_t n) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Position of the first byte the rules replace, or the size of the text. Eight bytes are looked
// up at a time: most text has nothing to replace.
size_t firstReplaced(const unsigned char* in, size_t n, const Rules& rules) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned any = rules[in[i]].size | rules[in[i + 1]].size | rules[in[i + 2]].size | rules[in[i + 3]].size |
                       rules[in[i + 4]].size | rules[in[i + 5]].size | rules[in[i + 6]].size | rules[in[i + 7]].size;
        if (any) break;
    }
    if (i + 4 <= n && !(rules[in[i]].size | rules[in[i + 1]].size | rules[in[i + 2]].size | rules[in[i + 3]].size))
        i += 4;
    while (i < n && !rules[in[i]].size) ++i;
    return i;
}

// Appends text with every byte the rules name replaced. The output grows once, to its final size.
void appendEscaped(std::string& out, std::string_view text, const Rules& rules) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const size_t first = firstReplaced(in, n, rules);
    if (first == n) {
        out.append(text);
        return;
    }
    size_t grown = 0;
    for (size_t i = first; i < n; ++i) grown += rules[in[i]].extra;
    const size_t at = out.size(), size = at + n + grown;
    // Replacements are copied whole (sizeof text); the slack keeps the last one inside the string.
    out.resize(size + sizeof(Replacement::text));
    char* o = out.data() + at;
    std::memcpy(o, in, first);
    o += first;
    for (size_t i = first; i < n; ++i) {
        const Replacement& r = rules[in[i]];
        if (r.size) {
            std::memcpy(o, r.text, sizeof r.text);
            o += r.size;
        } else {
            *o++ = static_cast<char>(in[i]);
        }
    }
    out.resize(size);
}
}  // namespace

void appendHtml(std::string& out, std::string_view text) { appendEscaped(out, text, htmlRules); }

void appendJson(std::string& out, std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const size_t len = utf8Sequence(in + i, n - i);
        if (len == 0) break;
        i += len;
    }
    if (i == n) {
        appendEscaped(out, text, jsonRules);
        return;
    }
    // Bytes that are not UTF-8 become U+FFFD, one for each such byte.
    std::string clean(text.substr(0, i));
    while (i < n) {
        const size_t len = utf8Sequence(in + i, n - i);
        if (len == 0) {
            clean += "\xEF\xBF\xBD";
            ++i;
        } else {
            clean.append(text.substr(i, len));
            i += len;
        }
    }
    appendEscaped(out, clean, jsonRules);
}

void appendJs(std::string& out, std::string_view text) { appendEscaped(out, text, jsRules); }

std::string escapeHtml(std::string_view text) {
    std::string out;
    appendHtml(out, text);
    return out;
}

std::string escapeAttr(std::string_view text) { return escapeHtml(text); }

std::string escapeJs(std::string_view text) {
    std::string out;
    appendJs(out, text);
    return out;
}

std::string encodeUrl(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string decodeUrl(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() &&
                   hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string textToHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        appendHtml(out, text.substr(run, i - run));
        out += "<br/>";
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        run = i + 1;
    }
    appendHtml(out, text.substr(run));
    return out;
}

}  // namespace web
