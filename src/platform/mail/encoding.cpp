/*
 * Provides the MIME encoders that the message writer composes. Header text first goes through
 * headerText, so the only line breaks in the output are the folds that these functions add.
 * encodedWords splits on UTF-8 sequence boundaries, and displayName, unstructuredHeader and
 * nameParameter fall back to it for non-ASCII text or text that looks already encoded.
 */
#include "platform/mail/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace mail::encoding {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every three bytes give four characters, and a short tail is padded: "Ma" (0x4D 0x61) gives
// "TWE=", and a single byte ends in "==".
std::string base64(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string hexByte(unsigned char c, char lead) {
    char buf[4];
    // The buffer holds the lead, two hex digits and the terminator: 0xC3 with '=' gives "=C3".
    std::snprintf(buf, sizeof buf, "%c%02X", lead, c);
    return buf;
}

// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
std::size_t sequenceLength(unsigned char c) {
    // A lead byte such as 0xE2 gives 3; continuation bytes and 0xF8–0xFF count as 1, so a broken
    // sequence advances one byte at a time.
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

bool isAtext(char c) {
    // The blank counts as allowed, so a name of several plain words needs no quotes.
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-/=?^_`{|}~ ").find(c) != std::string_view::npos;
}

}  // namespace

std::string base64Lines(std::string_view data) {
    const std::string all = base64(data);
    std::string out;
    // Each slice of 76 characters gets its own CRLF; empty data gives an empty string.
    for (std::size_t i = 0; i < all.size(); i += 76) out += all.substr(i, 76) + "\r\n";
    return out;
}

std::string quotedPrintable(std::string_view text) {
    std::string out, line;
    auto softBreak = [&] {
        out += line + "=\r\n";
        line.clear();
    };
    auto put = [&](const std::string& piece) {
        // A soft break is added when a piece would pass 75 characters, so each line including its
        // trailing '=' stays within 76, and an escape is never split.
        if (line.size() + piece.size() > 75) softBreak();
        line += piece;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // CRLF, a bare CR and a bare LF each become one CRLF.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // A blank or tab at the end of a line is written as =20 or =09, so stripping trailing
            // whitespace on the way cannot lose it: "a \n" gives "a=20\r\n".
            if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                const unsigned char last = static_cast<unsigned char>(line.back());
                line.pop_back();
                put(hexByte(last, '='));
            }
            out += line + "\r\n";
            line.clear();
            continue;
        }
        const bool literal = (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
        std::string piece = literal ? std::string(1, static_cast<char>(c)) : hexByte(c, '=');
        // A '.' that would open a line, either at its start or where put must soft-break, is sent
        // as =2E; at 75 characters the escape is moved to the next line with it.
        if (c == '.' && (line.empty() || line.size() + 1 > 75)) piece = "=2E";
        put(piece);
    }
    // Applies the same trailing-blank rule to the last line, which gets no CRLF.
    if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        const unsigned char last = static_cast<unsigned char>(line.back());
        line.pop_back();
        put(hexByte(last, '='));
    }
    out += line;
    return out;
}

std::string headerText(std::string_view value) {
    std::string out;
    for (char c : value) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    return out;
}

bool needsEncoding(std::string_view value) {
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    // ASCII text containing "=?" is still encoded, so a reader cannot decode it as an encoded
    // word.
    return value.find("=?") != std::string_view::npos;
}

std::string encodedWords(std::string_view value) {
    std::string out;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t end = pos;
        while (end < value.size()) {
            const std::size_t len = sequenceLength(static_cast<unsigned char>(value[end]));
            // Each word holds at most 30 bytes: 40 base64 characters plus the 12 of "=?UTF-8?B?"
            // and "?=" give 52.
            if (end + len - pos > 30) break;
            end += len;
        }
        // Guarantees at least one byte per word so the loop always advances.
        if (end == pos) end = std::min(value.size(), pos + 1);
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(value.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string displayName(std::string_view raw) {
    const std::string name = headerText(raw);
    if (needsEncoding(name)) return encodedWords(name);
    // Only atext words without a blank at either end go bare; "Smith, Ann" is quoted because ','
    // is not atext.
    bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ';
    for (char c : name) plain = plain && isAtext(c);
    if (plain) return name;
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string unstructuredHeader(std::string_view name, std::string_view raw) {
    const std::string value = headerText(raw);
    std::string out = std::string(name) + ": ";
    // A word too long for an SMTP line is encoded too, which splits it.
    std::size_t run = 0, longest = 0;
    // Measures the longest run without a blank; such a run cannot be folded, and encoding splits
    // it into words of 52 characters.
    for (char c : value) longest = std::max(longest, run = (c == ' ' ? 0 : run + 1));
    if (needsEncoding(value) || longest > 900) return out + encodedWords(value) + "\r\n";
    // Fold at blanks so that lines stay within 78 characters where words allow.
    std::size_t lineLength = out.size();
    std::size_t pos = 0;
    while (pos < value.size()) {
        // Searching from pos+1 keeps the blank at the front of each word, so a fold goes before
        // the blank and the next line starts with whitespace as folding requires.
        std::size_t next = value.find(' ', pos + 1);
        if (next == std::string_view::npos) next = value.size();
        const std::string_view word = std::string_view(value).substr(pos, next - pos);  // from the blank
        // Never folds right after "Name: ", so a long first word stays on the first line.
        if (lineLength + word.size() > 78 && lineLength > name.size() + 2 && word.front() == ' ') {
            out += "\r\n";
            lineLength = 0;
        }
        out += word;
        lineLength += word.size();
        pos = next;
    }
    return out + "\r\n";
}

std::string nameParameter(std::string_view fileName) {
    const std::string name = headerText(fileName);
    if (needsEncoding(name)) {
        std::string words = encodedWords(name);
        std::string joined;
        // A quoted parameter value cannot hold a line break, so the words are joined without their
        // folds.
        for (char c : words) if (c != '\r' && c != '\n') joined += c;
        return "name=\"" + joined + "\"";
    }
    std::string out = "name=\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string filenameParameter(std::string_view fileName) {
    const std::string name = headerText(fileName);
    // ASCII names reuse nameParameter: "a.pdf" gives filename="a.pdf".
    if (!needsEncoding(name)) return "file" + nameParameter(name);
    std::string out = "filename*=UTF-8''";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes outside this set are percent-encoded, so "é" (C3 A9) becomes %C3%A9.
        if (std::isalnum(u) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos)
            out += c;
        else
            out += hexByte(u, '%');
    }
    return out;
}

}  // namespace mail::encoding
