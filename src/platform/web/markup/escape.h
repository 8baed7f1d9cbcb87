#pragma once
// Escaping for every context a value can be written into: HTML text, HTML attribute,
// JavaScript string literal and URL component. The one place these rules live.
#include <string>
#include <string_view>

namespace web {

std::string escapeHtml(std::string_view text);        // & < > " '
std::string escapeAttr(std::string_view text);        // same set, safe inside "..." or '...'
std::string escapeJs(std::string_view text);          // body of a '...' or "..." literal, safe inside <script>
std::string encodeUrl(std::string_view text);         // one URL component (RFC 3986 unreserved kept)
std::string decodeUrl(std::string_view text);         // %XX and '+' decoded; malformed escapes kept as written
std::string textToHtml(std::string_view text);        // escaped, with CR LF / LF shown as <br/>

// Appending forms, for builders of large markup.
void appendHtml(std::string& out, std::string_view text);
void appendJs(std::string& out, std::string_view text);

}  // namespace web
