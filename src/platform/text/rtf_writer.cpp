#include "platform/text/writers.h"

#include "platform/text/codepage.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace text {

namespace {

// Characters of Windows-1252 above 0x7F and their bytes, read once from the code page.
const std::unordered_map<char32_t, unsigned char>& windows1252Bytes() {
    static const auto table = [] {
        std::unordered_map<char32_t, unsigned char> t;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string s = codepage::decode(std::string(1, static_cast<char>(b)), codepage::windows1252);
            std::size_t pos = 0;
            const char32_t cp = utf8::next(s, pos);
            if (cp != utf8::replacement) t.emplace(cp, static_cast<unsigned char>(b));
        }
        return t;
    }();
    return table;
}

void escapeInto(std::string& out, std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t cp = utf8::next(s, pos);
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\line ";
        } else if (cp == '\t') {
            out += "\\tab ";
        } else if (cp == 0xA0) {
            out += "\\~";
        } else if (cp < 0x20 || cp == 0x7F) {
            // other control characters carry nothing in rich text
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (const auto it = windows1252Bytes().find(cp); it != windows1252Bytes().end()) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\'%02x", it->second);
            out += buf;
        } else {
            auto unit = [&out](char32_t u) {
                out += "\\u" + std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(u))) + "?";
            };
            if (cp >= 0x10000) {
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit(cp);
            }
        }
    }
}

std::string fontTableName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != ';' && c != '{' && c != '}' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) out += c;
    return out;
}

}  // namespace

std::string writeRtf(const Document& doc, const RtfOptions& options) {
    std::vector<std::string> fonts{options.defaultFont.empty() ? std::string("Tahoma") : options.defaultFont};
    std::vector<Color> colors;
    auto fontIndex = [&fonts](const std::string& f) -> int {
        if (f.empty()) return 0;
        const auto it = std::find(fonts.begin(), fonts.end(), f);
        if (it != fonts.end()) return static_cast<int>(it - fonts.begin());
        fonts.push_back(f);
        return static_cast<int>(fonts.size() - 1);
    };
    auto colorIndex = [&colors](const std::optional<Color>& c) -> int {
        if (!c) return 0;
        const auto it = std::find(colors.begin(), colors.end(), *c);
        if (it != colors.end()) return static_cast<int>(it - colors.begin()) + 1;
        colors.push_back(*c);
        return static_cast<int>(colors.size());
    };

    std::string body;
    int curFont = 0, curColor = 0;
    int curSize = options.defaultHalfPoints;
    bool bold = false, italic = false, underline = false;
    for (const auto& p : doc.paragraphs) {
        for (const auto& r : p.runs) {
            if (r.text.empty()) continue;
            std::string words;
            const Style& s = r.style;
            if (s.bold != bold) words += (bold = s.bold) ? "\\b" : "\\b0";
            if (s.italic != italic) words += (italic = s.italic) ? "\\i" : "\\i0";
            if (s.underline != underline) words += (underline = s.underline) ? "\\ul" : "\\ulnone";
            if (const int f = fontIndex(fontTableName(s.font)); f != curFont) words += "\\f" + std::to_string(curFont = f);
            const int size = s.halfPoints > 0 ? s.halfPoints : options.defaultHalfPoints;
            if (size != curSize) words += "\\fs" + std::to_string(curSize = size);
            if (const int c = colorIndex(s.color); c != curColor) words += "\\cf" + std::to_string(curColor = c);
            if (!words.empty()) body += words + ' ';
            escapeInto(body, r.text);
        }
        body += "\\par\r\n";
    }

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
        escapeInto(out, fontTableName(fonts[i]));
        out += ";}";
    }
    out += "}\r\n";
    if (!colors.empty()) {
        out += "{\\colortbl ;";
        for (const auto& c : colors)
            out += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) + "\\blue" +
                   std::to_string(c.blue) + ";";
        out += "}\r\n";
    }
    out += "\\viewkind4\\uc1\\pard\\f0\\fs" + std::to_string(options.defaultHalfPoints) + " ";
    out += body;
    out += "}\r\n";
    return out;
}

}  // namespace text
