#include "platform/text/writers.h"

#include "platform/text/list_numbering.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace text {

namespace {

void escapeInto(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "<br>"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
}

// Font names go into a CSS string inside an attribute: keep only harmless characters.
std::string cssFontName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != '\'' && c != '"' && c != '\\' && c != ';' && c != '<' && c != '>' && c != '&' &&
            c != '{' && c != '}' && static_cast<unsigned char>(c) >= 0x20)
            out += c;
    return out;
}

std::string cssOf(const Style& s) {
    std::string css;
    if (!s.font.empty()) css += "font-family:'" + cssFontName(s.font) + "';";
    if (s.halfPoints > 0) {
        css += "font-size:" + std::to_string(s.halfPoints / 2);
        if (s.halfPoints % 2) css += ".5";
        css += "pt;";
    }
    if (s.color) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", s.color->red, s.color->green, s.color->blue);
        css += "color:";
        css += buf;
        css += ';';
    }
    return css;
}

void runsInto(std::string& out, const Paragraph& p) {
    if (p.empty()) out += "<br>";
    for (const auto& r : p.runs) {
        if (r.text.empty()) continue;
        const std::string css = cssOf(r.style);
        if (!css.empty()) out += "<span style=\"" + css + "\">";
        if (r.style.bold) out += "<strong>";
        if (r.style.italic) out += "<em>";
        if (r.style.underline) out += "<u>";
        escapeInto(out, r.text);
        if (r.style.underline) out += "</u>";
        if (r.style.italic) out += "</em>";
        if (r.style.bold) out += "</strong>";
        if (!css.empty()) out += "</span>";
    }
}

// The lists open around the paragraph being written: one entry per level, the last one's item
// still open, so that a deeper list goes inside it as browsers and Quill nest them.
class OpenLists {
public:
    explicit OpenLists(std::string& out) : out_(out) {}

    void item(ListKind kind, int level) {
        const auto depth = static_cast<std::size_t>(level) + 1;
        while (open_.size() > depth) close();
        if (open_.size() == depth && open_.back() != kind) close();
        if (open_.size() == depth) out_ += "</li>";
        while (open_.size() < depth) {
            out_ += kind == ListKind::Numbered ? "<ol>" : "<ul>";
            open_.push_back(kind);
            if (open_.size() < depth) out_ += "<li>";  // an item that only holds a deeper list
        }
        out_ += kind == ListKind::Numbered ? "<li data-list=\"ordered\">" : "<li data-list=\"bullet\">";
    }

    void closeAll() {
        if (open_.empty()) return;
        while (!open_.empty()) close();
        out_ += "\r\n";
    }

private:
    std::string& out_;
    std::vector<ListKind> open_;

    void close() {
        out_ += open_.back() == ListKind::Numbered ? "</li></ol>" : "</li></ul>";
        open_.pop_back();
    }
};

}  // namespace

std::string writeHtml(const Document& doc) {
    std::string out;
    OpenLists lists(out);
    for (const auto& p : doc.paragraphs) {
        if (p.list != ListKind::None) {
            lists.item(p.list, std::clamp(p.listLevel, 0, maxListLevel));
            runsInto(out, p);
            continue;
        }
        lists.closeAll();
        out += "<p>";
        runsInto(out, p);
        out += "</p>\r\n";
    }
    lists.closeAll();
    return out;
}

std::string writePlainText(const Document& doc) {
    std::string out;
    bool first = true;
    ListNumbering numbering;
    for (const auto& p : doc.paragraphs) {
        if (!first) out += '\n';
        first = false;
        if (const auto item = numbering.next(p); p.list != ListKind::None) {
            // a list item as a reader expects it in plain text: indented by level, then its marker
            out.append(static_cast<std::size_t>(std::clamp(p.listLevel, 0, maxListLevel)) * 4, ' ');
            out += listMarker(p.list, item.number);
            out += ' ';
        }
        for (const auto& r : p.runs) {
            for (std::size_t i = 0; i < r.text.size(); ++i) {
                if (r.text.compare(i, 2, "\xC2\xA0") == 0) {
                    out += ' ';
                    ++i;
                } else {
                    out += r.text[i];
                }
            }
        }
    }
    return out;
}

}  // namespace text
