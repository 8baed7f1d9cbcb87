#include "platform/text/rtf_reader.h"

#include "platform/text/codepage.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

namespace text {

namespace {

struct Font {
    std::string name;
    std::optional<int> codePage;
};

// ListTable and ListOverrideTable: the definitions of lists (\listtable) and the numbers
// paragraphs refer to them by (\listoverridetable). ListMarker: the marker of a list item as text
// for readers without lists (\listtext, \pntext). Numbering: a paragraph's numbering in the
// older form ({\*\pn ...}).
enum class Destination { Text, FontTable, ColorTable, ListTable, ListOverrideTable, ListMarker, Numbering, Skip };

// The list properties of the paragraph being read; \pard clears them.
struct ParagraphList {
    int override = 0;  // \lsN: the list override the paragraph belongs to; 0 for none
    int level = 0;     // \ilvlN
    ListKind numbering = ListKind::None;  // from {\*\pn}: \pnlvlblt, \pnlvlbody, \pnlvlN
    int numberingLevel = 0;
};

struct GroupState {
    Style style;
    int fontIndex = -1;
    int ucSkip = 1;
    Destination destination = Destination::Text;
    ParagraphList list;
};

// A list of the list table: the number format (\levelnfc) of each of its levels.
struct ListDefinition {
    std::vector<int> formats;
};

// Destinations whose content is not document text.
const std::set<std::string, std::less<>> skippedDestinations{
    "author", "buptim", "category", "comment", "company", "creatim", "datafield", "datastore",
    "do", "doccomm", "docvar", "fldinst", "footer", "footerf", "footerl", "footerr", "footnote",
    "ftncn", "ftnsep", "ftnsepc", "generator", "header", "headerf", "headerl", "headerr", "info",
    "keywords", "latentstyles", "manager", "nonshppict",
    "object", "operator", "pict", "printim", "private", "revtbl", "revtim", "rsidtbl",
    "stylesheet", "subject", "template", "themedata", "title", "colorschememapping",
    "xmlnstbl", "upr", "pgdsctbl", "filetbl", "aftncn", "aftnsep", "aftnsepc", "bkmkstart",
    "bkmkend", "field-placeholder", "mmathPr", "pnseclvl", "userprops", "wgrffmtfilter"};

// Control words that stand for one character.
const std::map<std::string, char32_t, std::less<>> characterWords{
    {"emdash", 0x2014}, {"endash", 0x2013}, {"emspace", 0x2003}, {"enspace", 0x2002},
    {"qmspace", 0x2005}, {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},
    {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D}, {"zwnj", 0x200C},
    {"ltrmark", 0x200E}, {"rtlmark", 0x200F}};

class RtfReader {
public:
    explicit RtfReader(std::string_view rtf) : src_(rtf) {}

    Document read() {
        groups_.push_back(GroupState{});
        doc_.paragraphs.emplace_back();
        while (pos_ < src_.size()) step();
        flushBytes();
        flushSurrogate();
        finishParagraph();
        if (!doc_.paragraphs.empty() && doc_.paragraphs.back().empty()) doc_.paragraphs.pop_back();
        return std::move(doc_);
    }

private:
    static constexpr std::size_t maxDepth = 1000;
    std::string_view src_;
    std::size_t pos_ = 0;
    std::size_t excessDepth_ = 0;
    std::vector<GroupState> groups_;
    Document doc_;
    int ansiCodePage_ = codepage::windows1252;
    int defaultFont_ = 0;
    std::map<int, Font> fonts_;
    std::vector<std::optional<Color>> colors_;
    Color pendingColor_;
    std::string fontEntry_;
    int fontEntryIndex_ = -1;
    std::optional<int> fontEntryCodePage_;
    std::string pendingBytes_;  // \'xx bytes waiting to be decoded together
    char16_t highSurrogate_ = 0;
    int skipChars_ = 0;         // characters still to skip after \uN
    bool ignorableNext_ = false;  // "\*" came: the next control word names an ignorable destination
    std::vector<ListDefinition> listDefinitions_;
    std::map<int, std::size_t> listsById_;  // \listid to its definition
    int overrideListId_ = 0, overrideNumber_ = 0;  // of the \listoverride being read
    std::map<int, int> overrides_;          // \ls number to \listid
    std::string markerText_;                // the current paragraph's \listtext or \pntext

    GroupState& state() { return groups_.back(); }

    void step() {
        const char c = src_[pos_];
        if (c == '{') {
            ++pos_;
            endSkipping();
            if (groups_.size() >= maxDepth) ++excessDepth_;  // deeper groups share the state
            else groups_.push_back(state());
            return;
        }
        if (c == '}') {
            ++pos_;
            endSkipping();
            if (excessDepth_ > 0) --excessDepth_;
            else closeGroup();
            return;
        }
        if (c == '\\') {
            controlWord();
            return;
        }
        ++pos_;
        if (c == '\r' || c == '\n') return;
        if (skipChars_ > 0) { --skipChars_; return; }
        if (c == '\0') return;
        plainByte(c);
    }

    void endSkipping() {
        skipChars_ = 0;
        flushBytes();
        flushSurrogate();
    }

    void closeGroup() {
        if (groups_.size() <= 1) return;  // an extra closing brace: ignored
        const Destination ending = state().destination;
        if (ending == Destination::FontTable && fontEntryIndex_ >= 0 && !fontEntry_.empty())
            finishFontEntry();
        const ParagraphList list = state().list;
        groups_.pop_back();
        if (ending == Destination::FontTable && state().destination != Destination::FontTable)
            fontEntryIndex_ = -1;
        // {\*\pn ...} sets the numbering of the paragraph around it.
        if (ending == Destination::Numbering && state().destination == Destination::Text) state().list = list;
    }

    void plainByte(char c) {
        switch (state().destination) {
        case Destination::Skip:
        case Destination::ListTable:
        case Destination::ListOverrideTable:
        case Destination::Numbering: return;
        case Destination::ColorTable:
            if (c == ';') {
                colors_.push_back(colorSeen_ ? std::optional<Color>(pendingColor_) : std::nullopt);
                pendingColor_ = Color{};
                colorSeen_ = false;
            }
            return;
        case Destination::FontTable:
            if (c == ';') finishFontEntry();
            else if (fontEntryIndex_ >= 0) fontEntry_ += c;
            return;
        case Destination::Text:
        case Destination::ListMarker:
            if (static_cast<unsigned char>(c) >= 0x80) {
                rawHighByte();
                return;
            }
            flushBytes();
            flushSurrogate();
            emit(std::string_view(&c, 1));
            return;
        }
    }

    // A byte >= 0x80 outside \'xx: part of UTF-8 text when it forms a valid sequence, else a byte of
    // the current code page.
    void rawHighByte() {
        std::size_t p = pos_ - 1;
        const char32_t cp = utf8::next(src_, p);
        if (cp != utf8::replacement || src_.substr(pos_ - 1, 3) == "\xEF\xBF\xBD") {
            flushBytes();
            flushSurrogate();
            std::string s;
            utf8::append(s, cp);
            emit(s);
            pos_ = p;
        } else {
            pendingBytes_ += src_[pos_ - 1];
        }
    }

    bool colorSeen_ = false;

    void finishFontEntry() {
        std::string name = fontEntry_;
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
        if (fontEntryIndex_ >= 0) fonts_[fontEntryIndex_] = Font{name, fontEntryCodePage_};
        fontEntry_.clear();
        fontEntryCodePage_.reset();
    }

    int currentCodePage() {
        const auto it = fonts_.find(state().fontIndex >= 0 ? state().fontIndex : defaultFont_);
        if (it != fonts_.end() && it->second.codePage) return *it->second.codePage;
        return ansiCodePage_;
    }

    void flushBytes() {
        if (pendingBytes_.empty()) return;
        const std::string bytes = std::move(pendingBytes_);
        pendingBytes_.clear();
        emit(codepage::decode(bytes, currentCodePage()));
    }

    void flushSurrogate() {
        if (highSurrogate_ == 0) return;
        highSurrogate_ = 0;
        std::string s;
        utf8::append(s, utf8::replacement);
        emit(s);
    }

    void emit(std::string_view text) {
        if (state().destination == Destination::FontTable) {
            if (fontEntryIndex_ >= 0) fontEntry_ += text;
            return;
        }
        if (state().destination == Destination::ListMarker) {
            markerText_ += text;
            return;
        }
        if (state().destination != Destination::Text) return;
        append(doc_.paragraphs.back(), text, state().style);
    }

    void emitCodePoint(char32_t cp) {
        std::string s;
        utf8::append(s, cp);
        emit(s);
    }

    void controlWord() {
        ++pos_;  // the backslash
        if (pos_ >= src_.size()) return;
        const char c = src_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            controlSymbol(c);
            return;
        }
        std::string word;
        while (pos_ < src_.size() && std::isalpha(static_cast<unsigned char>(src_[pos_])) && word.size() < 32)
            word += src_[pos_++];
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (pos_ < src_.size() && src_[pos_] == '-' && pos_ + 1 < src_.size() &&
            std::isdigit(static_cast<unsigned char>(src_[pos_ + 1]))) {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
            if (digits++ < 10) param = param * 10 + (src_[pos_] - '0');
            hasParam = true;
            ++pos_;
        }
        if (negative) param = -param;
        if (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
        applyWord(word, hasParam, static_cast<int>(param));
    }

    void controlSymbol(char c) {
        if (c == '\'') {
            if (pos_ + 2 > src_.size()) { pos_ = src_.size(); return; }
            const std::string hex(src_.substr(pos_, 2));
            pos_ += 2;
            if (skipChars_ > 0) { --skipChars_; return; }
            if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[1])))
                return;
            const char byte = static_cast<char>(std::stoi(hex, nullptr, 16));
            if (state().destination == Destination::Text || state().destination == Destination::FontTable ||
                state().destination == Destination::ListMarker) {
                flushSurrogate();
                pendingBytes_ += byte;
            }
            return;
        }
        if (c == '*') {
            // The group is an ignorable destination unless the control word that follows names
            // one we read.
            std::size_t next = pos_;
            while (next < src_.size() && (src_[next] == '\r' || src_[next] == '\n')) ++next;
            if (next + 1 < src_.size() && src_[next] == '\\' && std::isalpha(static_cast<unsigned char>(src_[next + 1])))
                ignorableNext_ = true;
            else
                state().destination = Destination::Skip;
            return;
        }
        if (skipChars_ > 0 && c != '\r' && c != '\n') { --skipChars_; return; }
        flushBytes();
        flushSurrogate();
        switch (c) {
        case '\\': case '{': case '}': emit(std::string_view(&c, 1)); break;
        case '~': emitCodePoint(0x00A0); break;
        case '_': emitCodePoint(0x2011); break;
        case '\r': case '\n': newParagraph(); break;  // "\<newline>" is \par
        case '\t': emit("\t"); break;
        default: break;  // \- optional hyphen, \: index entry and the like
        }
    }

    void newParagraph() {
        if (state().destination != Destination::Text) return;
        finishParagraph();
        doc_.paragraphs.emplace_back();
    }

    // The paragraph ends: it is a list item when its properties say so; otherwise the marker text
    // that came with it (if any) is its text, as a reader without lists shows it.
    void finishParagraph() {
        Paragraph& p = doc_.paragraphs.back();
        const ParagraphList& list = state().list;
        p.list = ListKind::None;
        p.listLevel = 0;
        if (list.override > 0) {
            p.list = kindOf(list.override, list.level);
            p.listLevel = list.level;
        } else if (list.numbering != ListKind::None) {
            p.list = list.numbering;
            p.listLevel = list.numberingLevel;
        }
        if (p.list == ListKind::None && !markerText_.empty())
            p.runs.insert(p.runs.begin(), Run{markerText_, p.runs.empty() ? state().style : p.runs.front().style});
        markerText_.clear();
    }

    // The kind of a level of the list an override refers to: bullets (\levelnfc23) or no number
    // (255) are bulleted, every number format numbered. When the table does not say, the marker
    // text decides: a digit is a number.
    ListKind kindOf(int override, int level) const {
        if (const auto o = overrides_.find(override); o != overrides_.end())
            if (const auto l = listsById_.find(o->second); l != listsById_.end()) {
                const auto& formats = listDefinitions_[l->second].formats;
                if (static_cast<std::size_t>(level) < formats.size()) {
                    const int nfc = formats[static_cast<std::size_t>(level)];
                    return nfc == 23 || nfc == 255 ? ListKind::Bullet : ListKind::Numbered;
                }
            }
        return !markerText_.empty() && std::isdigit(static_cast<unsigned char>(markerText_[0])) ? ListKind::Numbered
                                                                                               : ListKind::Bullet;
    }

    // Control words of the list table, the override table and {\*\pn}; true when the word was one.
    bool listWord(GroupState& g, const std::string& word, bool hasParam, int param) {
        switch (g.destination) {
        case Destination::ListTable:
            if (word == "list") listDefinitions_.emplace_back();
            else if (word == "listlevel" && !listDefinitions_.empty()) listDefinitions_.back().formats.push_back(0);
            else if ((word == "levelnfc" || word == "levelnfcn") && hasParam && !listDefinitions_.empty() &&
                     !listDefinitions_.back().formats.empty())
                listDefinitions_.back().formats.back() = param;
            else if (word == "listid" && hasParam && !listDefinitions_.empty())
                listsById_[param] = listDefinitions_.size() - 1;
            return true;
        case Destination::ListOverrideTable:
            if (word == "listoverride") overrideListId_ = overrideNumber_ = 0;
            else if (word == "listid" && hasParam) overrideListId_ = param;
            else if (word == "ls" && hasParam) overrideNumber_ = param;
            else return true;
            if (overrideNumber_ > 0) overrides_[overrideNumber_] = overrideListId_;
            return true;
        case Destination::Numbering:
            if (word == "pnlvlblt") { g.list.numbering = ListKind::Bullet; g.list.numberingLevel = 0; }
            else if (word == "pnlvlbody") { g.list.numbering = ListKind::Numbered; g.list.numberingLevel = 0; }
            else if (word == "pnlvlcont") g.list.numbering = ListKind::None;
            else if (word == "pnlvl" && hasParam && param >= 1 && param <= 9) {
                g.list.numbering = ListKind::Numbered;
                g.list.numberingLevel = param - 1;
            } else if (word == "ls" || word == "ilvl") return false;  // Word repeats them here
            return true;
        default:
            return false;
        }
    }

    void applyWord(const std::string& word, bool hasParam, int param) {
        if (word == "u") {
            if (skipChars_ > 0) { --skipChars_; return; }
            flushBytes();
            unicode(param);
            skipChars_ = state().ucSkip;
            return;
        }
        const bool ignorable = std::exchange(ignorableNext_, false);
        if (skipChars_ > 0) { --skipChars_; return; }
        flushBytes();
        if (word != "u") flushSurrogate();

        GroupState& g = state();
        if (g.destination == Destination::Skip) return;
        // Destinations.
        if (word == "fonttbl") { g.destination = Destination::FontTable; return; }
        if (word == "colortbl") { g.destination = Destination::ColorTable; colors_.clear(); return; }
        if (skippedDestinations.count(word)) { g.destination = Destination::Skip; return; }
        if (g.destination == Destination::Text) {
            if (word == "listtable") { g.destination = Destination::ListTable; return; }
            if (word == "listoverridetable") { g.destination = Destination::ListOverrideTable; return; }
            if (word == "pn") { g.destination = Destination::Numbering; return; }
            if (word == "listtext" || word == "pntext") {
                g.destination = Destination::ListMarker;
                markerText_.clear();
                return;
            }
        }
        if (ignorable) {  // a destination we do not read
            g.destination = Destination::Skip;
            return;
        }
        if (listWord(g, word, hasParam, param)) return;

        if (g.destination == Destination::ColorTable) {
            if (word == "red") { pendingColor_.red = static_cast<std::uint8_t>(param); colorSeen_ = true; }
            else if (word == "green") { pendingColor_.green = static_cast<std::uint8_t>(param); colorSeen_ = true; }
            else if (word == "blue") { pendingColor_.blue = static_cast<std::uint8_t>(param); colorSeen_ = true; }
            return;
        }
        if (g.destination == Destination::FontTable) {
            if (word == "f" && hasParam) {
                fontEntryIndex_ = param;
                fontEntry_.clear();
                fontEntryCodePage_.reset();
            } else if (word == "fcharset" && hasParam) {
                fontEntryCodePage_ = codepage::fromCharset(param);
            } else if (word == "cpg" && hasParam) {
                fontEntryCodePage_ = param;
            }
            return;
        }
        if (g.destination == Destination::Skip) return;

        if (word == "pard") { g.list = ParagraphList{}; return; }
        if (word == "ls" && hasParam) { g.list.override = param > 0 ? param : 0; return; }
        if (word == "ilvl" && hasParam) { g.list.level = std::clamp(param, 0, maxListLevel); return; }

        const bool on = !hasParam || param != 0;
        if (word == "ansicpg" && hasParam) ansiCodePage_ = param;
        else if (word == "mac") ansiCodePage_ = 10000;
        else if (word == "pc") ansiCodePage_ = 437;
        else if (word == "pca") ansiCodePage_ = 850;
        else if (word == "deff" && hasParam) defaultFont_ = param;
        else if (word == "uc" && hasParam) g.ucSkip = param < 0 ? 0 : param;
        else if (word == "par" || word == "sect" || word == "page" || word == "row") newParagraph();
        else if (word == "line") emit("\n");
        else if (word == "tab" || word == "cell") emit("\t");
        else if (word == "b") g.style.bold = on;
        else if (word == "i") g.style.italic = on;
        else if (word == "ul") g.style.underline = on;
        else if (word == "ulnone") g.style.underline = false;
        else if (word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" || word == "ulwave")
            g.style.underline = on;
        else if (word == "plain") {
            g.style = Style{};
            g.fontIndex = -1;
            applyFont(defaultFont_);
        } else if (word == "f" && hasParam) applyFont(param);
        else if (word == "fs" && hasParam) g.style.halfPoints = param > 0 ? param : 0;
        else if (word == "cf" && hasParam) {
            g.style.color.reset();
            if (param > 0 && static_cast<std::size_t>(param) < colors_.size()) g.style.color = colors_[param];
        } else if (const auto it = characterWords.find(word); it != characterWords.end())
            emitCodePoint(it->second);
    }

    void applyFont(int index) {
        GroupState& g = state();
        g.fontIndex = index;
        const auto it = fonts_.find(index);
        g.style.font = it != fonts_.end() ? it->second.name : std::string{};
    }

    void unicode(int n) {
        const char16_t unit = static_cast<char16_t>(n < 0 ? n + 65536 : n);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            flushSurrogate();
            highSurrogate_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (highSurrogate_ != 0) {
                const char32_t cp = 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
                highSurrogate_ = 0;
                emitCodePoint(cp);
            } else {
                emitCodePoint(utf8::replacement);
            }
            return;
        }
        flushSurrogate();
        emitCodePoint(unit);
    }
};

}  // namespace

bool isRtf(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i, 5) == "{\\rtf";
}

Document readRtf(std::string_view rtf) {
    if (!isRtf(rtf)) return readPlainText(rtf);
    return RtfReader(rtf).read();
}

Document readPlainText(std::string_view plainText) {
    Document doc;
    if (plainText.empty()) return doc;
    // Text that is not UTF-8 is taken as Windows-1252, the code page such text was stored in.
    const std::string decoded =
        utf8::valid(plainText) ? std::string(plainText) : codepage::decode(plainText, codepage::windows1252);
    const std::string_view plain = decoded;
    doc.paragraphs.emplace_back();
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n') ++i;
            doc.paragraphs.emplace_back();
        } else {
            append(doc.paragraphs.back(), std::string_view(&c, 1), Style{});
        }
    }
    if (doc.paragraphs.back().empty()) doc.paragraphs.pop_back();
    return doc;
}

}  // namespace text
