/*
 * Escapes text for HTML, JavaScript strings and URLs, and decodes URLs. HTML text and attributes
 * share one routine that swaps the five characters & < > " ' for entities and copies the runs
 * between them whole. JavaScript escaping backslash-escapes quotes, backslashes and line breaks
 * and writes < > & and other control bytes as hex, so a value cannot close a script block. URL
 * encoding percent-encodes every byte except unreserved ones; decoding turns '+' into a space and
 * reverses valid escapes.
 */
#include "platform/web/escape.h"

#include <array>

namespace web {

namespace {
const char* hex = "0123456789ABCDEF";

// -1 marks a non-hex character, so decodeUrl can leave a malformed escape as it is.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

namespace {
const char* htmlEntity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        default: return nullptr;
    }
}

}  // namespace

void appendHtml(std::string& out, std::string_view text) {
    // The table is built once and marks the five special bytes, so ordinary bytes cost one lookup.
    static const auto special = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("&<>\"'")) t[c] = true;
        return t;
    }();
    // run is where the stretch not yet copied starts: for "a<b" the loop appends "a" and "&lt;",
    // sets run to 2, and the tail copies "b".
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!special[static_cast<unsigned char>(text[i])]) continue;
        if (const char* e = htmlEntity(text[i])) {
            out.append(text.data() + run, i - run);
            out += e;
            run = i + 1;
        }
    }
    out.append(text.data() + run, text.size() - run);
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    appendHtml(out, text);
    return out;
}

// Both quote kinds are escaped, so this suits attributes in either quote.
std::string escapeAttr(std::string_view text) { return escapeHtml(text); }

void appendJs(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\x3C"; break;   // no </script> or <!-- inside a script block
            case '>': out += "\\x3E"; break;
            case '&': out += "\\x26"; break;
            default:
                // Other bytes below 0x20 become a two-digit hex escape, e.g. 0x1B gives "\x1B";
                // bytes from 0x80 pass unchanged.
                if (c < 0x20) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}


std::string escapeJs(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    appendJs(out, text);
    return out;
}

std::string encodeUrl(std::string_view text) {
    std::string out;
    // The reserve is a guess; appending grows the string past it.
    out.reserve(text.size() * 3 / 2);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Each byte becomes two uppercase hex digits, e.g. a space gives "%20" and byte 0xC3
            // gives "%C3".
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
        // A '+' becomes a space, so a literal plus must arrive as "%2B".
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() &&
                   hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // Only a '%' followed by two hex digits is decoded ("%41" gives "A"); "%4" or "%zz"
            // stay as written.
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
        // A CRLF pair counts as one break, while each lone CR or LF is its own: "a\r\nb" gives
        // "a<br/>b", "a\n\nb" two breaks.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        run = i + 1;
    }
    appendHtml(out, text.substr(run));
    return out;
}

}  // namespace web
