#include "platform/text/writers.h"

#include <cstdio>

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

}  // namespace

std::string writeHtml(const Document& doc) {
    std::string out;
    for (const auto& p : doc.paragraphs) {
        out += "<p>";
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
        out += "</p>\r\n";
    }
    return out;
}

std::string writePlainText(const Document& doc) {
    std::string out;
    bool first = true;
    for (const auto& p : doc.paragraphs) {
        if (!first) out += '\n';
        first = false;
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
