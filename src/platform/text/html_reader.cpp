#include "platform/text/html_reader.h"

#include "platform/text/utf8.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace text {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

const std::set<std::string, std::less<>> blockElements{
    "address", "article", "aside", "blockquote", "body", "center", "dd", "div", "dl", "dt",
    "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
    "header", "hr", "li", "main", "nav", "ol", "p", "pre", "section", "table", "tbody",
    "tfoot", "thead", "tr", "ul", "caption"};

const std::set<std::string, std::less<>> ignoredElements{
    "head", "script", "style", "title", "meta", "link", "noscript", "template", "object",
    "embed", "iframe", "select", "option", "textarea", "button", "svg", "math"};

std::optional<Color> parseColor(std::string_view value) {
    static const std::map<std::string, Color, std::less<>> named{
        {"black", {0, 0, 0}},        {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
        {"green", {0, 128, 0}},      {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
        {"gray", {128, 128, 128}},   {"grey", {128, 128, 128}},  {"silver", {192, 192, 192}},
        {"maroon", {128, 0, 0}},     {"navy", {0, 0, 128}},      {"purple", {128, 0, 128}},
        {"teal", {0, 128, 128}},     {"olive", {128, 128, 0}},   {"lime", {0, 255, 0}},
        {"aqua", {0, 255, 255}},     {"fuchsia", {255, 0, 255}}, {"orange", {255, 165, 0}}};
    const std::string v = lower(trim(value));
    if (v.empty()) return std::nullopt;
    if (v[0] == '#') {
        const std::string hex = v.substr(1);
        if (!std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
            return std::nullopt;
        auto byte = [](const std::string& h) { return static_cast<std::uint8_t>(std::strtol(h.c_str(), nullptr, 16)); };
        if (hex.size() == 6) return Color{byte(hex.substr(0, 2)), byte(hex.substr(2, 2)), byte(hex.substr(4, 2))};
        if (hex.size() == 3)
            return Color{byte(std::string(2, hex[0])), byte(std::string(2, hex[1])), byte(std::string(2, hex[2]))};
        return std::nullopt;
    }
    if (v.rfind("rgb", 0) == 0) {
        const auto open = v.find('('), close = v.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
        int parts[3] = {0, 0, 0};
        std::size_t p = open + 1;
        for (int i = 0; i < 3; ++i) {
            while (p < close && (v[p] == ' ' || v[p] == ',')) ++p;
            char* end = nullptr;
            const double d = std::strtod(v.c_str() + p, &end);
            if (end == v.c_str() + p) return std::nullopt;
            parts[i] = std::clamp(static_cast<int>(d + 0.5), 0, 255);
            p = static_cast<std::size_t>(end - v.c_str());
        }
        return Color{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                     static_cast<std::uint8_t>(parts[2])};
    }
    if (const auto it = named.find(v); it != named.end()) return it->second;
    return std::nullopt;
}

// CSS font size to half points; 0 when not understood.
int parseFontSize(std::string_view value) {
    static const std::map<std::string, int, std::less<>> keywords{
        {"xx-small", 14}, {"x-small", 15}, {"small", 20}, {"medium", 24},
        {"large", 27},    {"x-large", 36}, {"xx-large", 48}};
    const std::string v = lower(trim(value));
    if (const auto it = keywords.find(v); it != keywords.end()) return it->second;
    char* end = nullptr;
    const double n = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || n <= 0) return 0;
    const std::string unit = trim(end);
    double points = 0;
    if (unit == "pt") points = n;
    else if (unit == "px") points = n * 0.75;
    else if (unit == "em" || unit == "rem") points = n * 12;
    else return 0;
    return std::clamp(static_cast<int>(points * 2 + 0.5), 1, 3276);
}

std::string firstFontFamily(std::string_view value) {
    std::string v(value.substr(0, value.find(',')));
    v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
    v.erase(std::remove(v.begin(), v.end(), '\''), v.end());
    return trim(v);
}

void applyCss(std::string_view css, Style& style) {
    std::size_t start = 0;
    while (start <= css.size()) {
        std::size_t end = css.find(';', start);
        if (end == std::string_view::npos) end = css.size();
        const std::string_view decl = css.substr(start, end - start);
        start = end + 1;
        const auto colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string prop = lower(trim(decl.substr(0, colon)));
        const std::string value = lower(trim(decl.substr(colon + 1)));
        if (prop == "font-weight") {
            if (value == "bold" || value == "bolder") style.bold = true;
            else if (value == "normal" || value == "lighter") style.bold = false;
            else if (const int w = std::atoi(value.c_str()); w > 0) style.bold = w >= 600;
        } else if (prop == "font-style") {
            style.italic = value.rfind("italic", 0) == 0 || value.rfind("oblique", 0) == 0;
        } else if (prop == "text-decoration" || prop == "text-decoration-line") {
            if (value.find("underline") != std::string::npos) style.underline = true;
            else if (value == "none") style.underline = false;
        } else if (prop == "color") {
            if (const auto c = parseColor(value)) style.color = c;
        } else if (prop == "font-family") {
            if (auto f = firstFontFamily(trim(decl.substr(colon + 1))); !f.empty()) style.font = std::move(f);
        } else if (prop == "font-size") {
            if (const int hp = parseFontSize(value)) style.halfPoints = hp;
        }
    }
}

std::string attribute(xmlNode* node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

class HtmlReader {
public:
    Document read(xmlNode* root) {
        walk(root, Style{}, false);
        endBlock();
        return std::move(doc_);
    }

private:
    Document doc_;
    Paragraph current_;
    bool touched_ = false;       // the current paragraph got text or a line break
    bool lineHasText_ = false;   // text since the last line break
    bool pendingSpace_ = false;  // collapsed whitespace waiting for the next text
    Style spaceStyle_;
    // The kinds of the lists the walk is inside, outermost first, and the list item whose
    // paragraphs the walk is making (kind None outside an item).
    struct Item {
        ListKind kind = ListKind::None;
        int level = 0;
    };
    std::vector<ListKind> lists_;
    Item item_;

    // An <li>: the kind of its list, or of its data-list attribute (Quill marks every item so);
    // the level from the lists around it and Quill's indent class ("ql-indent-N").
    Item listItem(xmlNode* li) const {
        Item item;
        item.kind = lists_.empty() ? ListKind::Bullet : lists_.back();
        const std::string marked = lower(trim(attribute(li, "data-list")));
        if (marked == "ordered") item.kind = ListKind::Numbered;
        else if (marked == "bullet" || marked == "checked" || marked == "unchecked") item.kind = ListKind::Bullet;
        int level = lists_.empty() ? 0 : static_cast<int>(lists_.size()) - 1;
        const std::string classes = attribute(li, "class");
        if (const auto at = classes.find("ql-indent-"); at != std::string::npos)
            level += std::atoi(classes.c_str() + at + 10);
        item.level = std::clamp(level, 0, maxListLevel);
        return item;
    }

    void walk(xmlNode* node, const Style& inherited, bool pre) {
        for (xmlNode* n = node; n; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                if (n->content) addText(reinterpret_cast<const char*>(n->content), inherited, pre);
            } else if (n->type == XML_ELEMENT_NODE) {
                element(n, inherited, pre);
            } else if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) {
                walk(n->children, inherited, pre);
            }
        }
    }

    void element(xmlNode* n, const Style& inherited, bool pre) {
        const std::string name = lower(reinterpret_cast<const char*>(n->name));
        if (ignoredElements.count(name)) return;
        if (name == "br") {
            lineBreak(inherited);
            return;
        }
        Style style = inherited;
        if (name == "b" || name == "strong") style.bold = true;
        else if (name == "i" || name == "em" || name == "cite" || name == "var" || name == "dfn") style.italic = true;
        else if (name == "u" || name == "ins") style.underline = true;
        else if (name == "h1" || name == "h2" || name == "h3" || name == "h4" || name == "h5" || name == "h6" || name == "th")
            style.bold = true;
        else if (name == "font") {
            if (const auto c = parseColor(attribute(n, "color"))) style.color = c;
            if (auto f = firstFontFamily(attribute(n, "face")); !f.empty()) style.font = std::move(f);
            static const int sizes[] = {16, 20, 24, 28, 36, 48, 72};
            if (const std::string s = trim(attribute(n, "size")); !s.empty()) {
                int v = std::atoi(s.c_str());
                if (s[0] == '+' || s[0] == '-') v += 3;
                if (v >= 1) style.halfPoints = sizes[std::min(v, 7) - 1];
            }
        }
        if (const std::string css = attribute(n, "style"); !css.empty()) applyCss(css, style);

        const bool block = blockElements.count(name) > 0;
        const bool isPre = pre || name == "pre";
        if (block) endBlock();
        if (name == "td" || name == "th") {
            if (lineHasText_) {
                append(current_, "\t", style);
                pendingSpace_ = false;
            }
        }
        if (name == "ul" || name == "ol") {
            lists_.push_back(name == "ol" ? ListKind::Numbered : ListKind::Bullet);
            walk(n->children, style, isPre);
            lists_.pop_back();
            endBlock();
            return;
        }
        if (name == "li") {
            const Item outer = item_;
            item_ = listItem(n);
            const std::size_t before = doc_.paragraphs.size();
            walk(n->children, style, isPre);
            if (doc_.paragraphs.size() == before) touched_ = true;  // an empty item is an item too
            endBlock();
            item_ = outer;
            return;
        }
        walk(n->children, style, isPre);
        if (block) endBlock();
    }

    void addWord(std::string_view word, const Style& style) {
        if (pendingSpace_) append(current_, " ", spaceStyle_);
        pendingSpace_ = false;
        append(current_, word, style);
        touched_ = lineHasText_ = true;
    }

    void addText(std::string_view s, const Style& style, bool pre) {
        std::size_t pos = 0;
        std::string word;
        auto flushWord = [&] {
            if (!word.empty()) addWord(word, style);
            word.clear();
        };
        while (pos < s.size()) {
            const std::size_t start = pos;
            const char32_t cp = utf8::next(s, pos);
            if (pre) {
                if (cp == '\n') {
                    flushWord();
                    lineBreak(style);
                } else if (cp != '\r') {
                    word.append(s.substr(start, pos - start));
                }
                continue;
            }
            if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f') {
                flushWord();
                if (lineHasText_ && !pendingSpace_) {
                    pendingSpace_ = true;
                    spaceStyle_ = style;
                }
            } else {
                word.append(s.substr(start, pos - start));
            }
        }
        flushWord();
    }

    void lineBreak(const Style& style) {
        pendingSpace_ = false;
        append(current_, "\n", style);
        touched_ = true;
        lineHasText_ = false;
    }

    void endBlock() {
        pendingSpace_ = false;
        lineHasText_ = false;
        if (!touched_) return;
        // A line break that ends a block adds no line of its own.
        if (!current_.runs.empty()) {
            auto& last = current_.runs.back();
            if (!last.text.empty() && last.text.back() == '\n') last.text.pop_back();
            if (last.text.empty()) current_.runs.pop_back();
        }
        current_.list = item_.kind;
        current_.listLevel = item_.kind == ListKind::None ? 0 : item_.level;
        doc_.paragraphs.push_back(std::move(current_));
        current_ = Paragraph{};
        touched_ = false;
    }
};

}  // namespace

Document readHtml(std::string_view html) {
    if (trim(html).empty()) return Document{};
    if (html.size() > 512u * 1024 * 1024) throw Error("the HTML text is too large");
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
    if (!doc) throw Error("the HTML text cannot be read");
    return HtmlReader{}.read(xmlDocGetRootElement(doc.get()));
}

}  // namespace text
