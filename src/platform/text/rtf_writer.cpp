#include "platform/text/writers.h"

#include "platform/text/codepage.h"
#include "platform/text/utf8.h"

#include "platform/text/list_numbering.h"

#include <algorithm>
#include <array>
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

// The list table of the document: one list per run of list items (so that each starts at 1 in
// every reader), each level bulleted or numbered as the items made it.
class ListTable {
public:
    // The override number (\lsN) of the current list; a new list when the item starts one.
    int item(const ListNumbering& numbering, bool startsList) {
        if (startsList) lists_.emplace_back();
        lists_.back() = numbering.kinds();
        return static_cast<int>(lists_.size());
    }

    bool empty() const { return lists_.empty(); }

    void writeInto(std::string& out) const {
        out += "{\\*\\listtable";
        for (std::size_t i = 0; i < lists_.size(); ++i) {
            const auto& kinds = lists_[i];
            const bool simple = std::all_of(kinds.begin() + 1, kinds.end(), [](ListKind k) { return k == ListKind::None; });
            const std::string id = std::to_string(i + 1);
            out += "\r\n{\\list\\listtemplateid" + id + (simple ? "\\listsimple" : "");
            for (int level = 0; level <= (simple ? 0 : maxListLevel); ++level)
                levelInto(out, kinds[static_cast<std::size_t>(level)], level);
            out += "{\\listname ;}\\listid" + id + "}";
        }
        out += "}\r\n{\\*\\listoverridetable";
        for (std::size_t i = 0; i < lists_.size(); ++i) {
            const std::string id = std::to_string(i + 1);
            out += "{\\listoverride\\listid" + id + "\\listoverridecount0\\ls" + id + "}";
        }
        out += "}\r\n";
    }

private:
    std::vector<std::array<ListKind, maxListLevel + 1>> lists_;

    // A level: a bullet (\levelnfc23, the text one character 0x95) or a decimal number with a full
    // stop (\levelnfc0, the text the level's number placeholder and "."), then a tab.
    static void levelInto(std::string& out, ListKind kind, int level) {
        const bool numbered = kind == ListKind::Numbered;
        const std::string nfc = numbered ? "0" : "23";
        char placeholder[8];
        std::snprintf(placeholder, sizeof placeholder, "\\'%02x", level);
        out += "{\\listlevel\\levelnfc" + nfc + "\\levelnfcn" + nfc +
               "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1";
        out += numbered ? std::string("{\\leveltext\\'02") + placeholder + ".;}{\\levelnumbers\\'01;}"
                        : std::string("{\\leveltext\\'01\\'95;}{\\levelnumbers;}");
        out += indents(level) + "}";
    }

public:
    // The hanging indent of a level: a quarter inch for the marker, half an inch per level.
    static std::string indents(int level) {
        const std::string left = std::to_string(720 * (level + 1));
        return "\\fi-360\\li" + left + "\\lin" + left;
    }
};

}  // namespace

std::string writeRtf(const Document& doc, const RtfOptions& options) {
    std::vector<std::string> fonts{options.defaultFont.empty() ? std::string("Tahoma") : options.defaultFont};
    std::unordered_map<std::string, int> fontIndexes{{fonts[0], 0}};
    std::vector<Color> colors;
    std::unordered_map<std::uint32_t, int> colorIndexes;  // by 0xRRGGBB
    auto fontIndex = [&](const std::string& f) -> int {
        if (f.empty()) return 0;
        const auto [it, added] = fontIndexes.try_emplace(f, static_cast<int>(fonts.size()));
        if (added) fonts.push_back(f);
        return it->second;
    };
    auto colorIndex = [&](const std::optional<Color>& c) -> int {
        if (!c) return 0;
        const std::uint32_t rgb = (std::uint32_t{c->red} << 16) | (std::uint32_t{c->green} << 8) | c->blue;
        const auto [it, added] = colorIndexes.try_emplace(rgb, static_cast<int>(colors.size()) + 1);
        if (added) colors.push_back(*c);
        return it->second;
    };

    std::string body;
    int curFont = 0, curColor = 0;
    int curSize = options.defaultHalfPoints;
    bool bold = false, italic = false, underline = false;
    ListNumbering numbering;
    ListTable lists;
    bool afterItem = false;
    for (const auto& p : doc.paragraphs) {
        const auto item = numbering.next(p);
        if (p.list != ListKind::None) {
            // The marker as text for readers without lists, then the paragraph in its list.
            const int level = std::clamp(p.listLevel, 0, maxListLevel);
            const int ls = lists.item(numbering, item.startsList);
            body += "{\\listtext\\pard\\plain\\f0\\fs" + std::to_string(options.defaultHalfPoints) + " ";
            escapeInto(body, p.list == ListKind::Numbered ? listMarker(p.list, item.number) : "\xE2\x80\xA2");
            body += "\\tab}\\pard\\ls" + std::to_string(ls) + "\\ilvl" + std::to_string(level) +
                    ListTable::indents(level) + ' ';
            afterItem = true;
        } else if (afterItem) {
            body += "\\pard ";
            afterItem = false;
        }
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
    if (!lists.empty()) lists.writeInto(out);
    out += "\\viewkind4\\uc1\\pard\\f0\\fs" + std::to_string(options.defaultHalfPoints) + " ";
    out += body;
    out += "}\r\n";
    return out;
}

}  // namespace text
