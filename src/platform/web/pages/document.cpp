#include "platform/web/pages/document.h"

#include <algorithm>

#include "platform/web/pages/application.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/template.h"

#include <nlohmann/json.hpp>

namespace web {

namespace {
char low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive search for a lower-case needle starting at a position in [from, to] (or the
// last such position).
size_t findNoCase(const std::string& s, std::string_view needle, size_t from = 0, bool last = false,
                  size_t to = std::string::npos) {
    if (needle.size() > s.size()) return std::string::npos;
    to = std::min(to, s.size() - needle.size());
    auto matches = [&](size_t i) {
        for (size_t k = 0; k < needle.size(); ++k)
            if (low(s[i + k]) != needle[k]) return false;
        return true;
    };
    if (last) {
        for (size_t i = to + 1; i-- > from;)
            if (matches(i)) return i;
        return std::string::npos;
    }
    for (size_t i = from; i <= to; ++i)
        if (low(s[i]) == needle[0] && matches(i)) return i;
    return std::string::npos;
}

// Position just after the opening tag <name ...> (not <name-something>), or npos.
size_t afterOpenTag(const std::string& s, const char* name) {
    std::string open = std::string("<") + name;
    size_t pos = 0;
    while ((pos = findNoCase(s, open, pos)) != std::string::npos) {
        char next = pos + open.size() < s.size() ? s[pos + open.size()] : '\0';
        if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') {
            size_t close = s.find('>', pos);
            return close == std::string::npos ? std::string::npos : close + 1;
        }
        pos += open.size();
    }
    return std::string::npos;
}
}  // namespace

std::string buildDocument(const Page& page, const Html& body, const Actions& onLoad, const AppSettings& settings,
                          const std::string& sessionBase) {
    nlohmann::json cfg = {{"base", sessionBase},
                          {"token", page.token()},
                          {"lockOnSubmit", page.options().lockOnSubmit}};
    std::string head;
    head += settings.headExtras.str();
    std::string theme = styleSheet();
    if (!theme.empty()) head += "<link rel=\"stylesheet\" href=\"" + escapeAttr(theme) + "\">";
    for (const auto& css : settings.styles) head += "<link rel=\"stylesheet\" href=\"" + escapeAttr(css) + "\">";
    for (const auto& js : settings.scripts) head += "<script src=\"" + escapeAttr(js) + "\"></script>";
    head += "<script src=\"" + escapeAttr(settings.jsUrl) + "\"></script>";
    head += "<script type=\"application/json\" id=\"web-page\">" + scriptSafeJson(cfg) + "</script>";

    std::string bodyStart = std::string("<div id=\"web-lock\" class=\"web-lock") +
                            (page.options().lockUntilLoaded ? " on" : "") + "\"><div class=\"web-lock-box\"></div></div>";
    std::string bodyEnd = "<script type=\"application/json\" id=\"web-init\">" + onLoad.toJson() + "</script>";

    const std::string& s = body.str();
    size_t headAt = afterOpenTag(s, "head");
    size_t bodyAt = afterOpenTag(s, "body");
    size_t bodyClose = bodyAt == std::string::npos ? std::string::npos : findNoCase(s, "</body>", bodyAt, true);
    std::string out;
    out.reserve(s.size() + head.size() + bodyEnd.size() + 512);
    if (headAt != std::string::npos && bodyAt != std::string::npos && bodyAt > headAt) {
        out.append(s, 0, headAt);
        if (findNoCase(s, "charset", headAt, false, bodyAt) == std::string::npos) out += "<meta charset=\"utf-8\">";
        out += head;
        out.append(s, headAt, bodyAt - headAt);
        out += bodyStart;
        if (bodyClose != std::string::npos && bodyClose > bodyAt) {
            out.append(s, bodyAt, bodyClose - bodyAt);
            out += bodyEnd;
            out.append(s, bodyClose, std::string::npos);
        } else {
            out.append(s, bodyAt, std::string::npos);
            out += bodyEnd;
        }
        return out;
    }
    out += "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    out += "<title>" + escapeHtml(page.title()) + "</title>";
    out += head;
    out += "</head><body>";
    out += bodyStart;
    out += s;
    out += bodyEnd;
    out += "</body></html>";
    return out;
}

}  // namespace web
