/*
 * Builds Set-Cookie header values, parses Cookie request headers, and holds one request's cookie
 * state. Cookies::get and has look first at changes this response made (a value from set, or
 * nullopt after remove), then at what the browser sent; set and remove append a formatted header
 * to outgoing_ and record the change.
 */
#include "platform/web/http/cookies.h"

#include "platform/web/http/http_date.h"
#include "platform/web/markup/escape.h"

namespace web {

namespace {
// A name needs at least one byte and no space, control, non-ASCII or separator byte; "a b" fails
// on the space.
bool validName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7f || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
                                          std::string_view::npos)
            return false;
    return true;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Cookie values decode %XX only: a '+' in a value is a plus.
std::string decodeCookieValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '+') {
            // Each '+' is re-encoded as %2B, so percent-decoding turns it back into '+'.
            out += "%2B";
        } else {
            out += v[i];
        }
    }
    return decodeUrl(out);
}
}  // namespace

std::string formatSetCookie(std::string_view name, std::string_view value, const CookieOptions& options,
                            bool secure, std::chrono::system_clock::time_point now) {
    if (!validName(name)) throw std::invalid_argument("invalid cookie name");
    std::string s(name);
    s += '=';
    s += encodeUrl(value);
    // An empty path becomes "/"; a ';' or control byte would end the attribute early, so it
    // throws.
    std::string path = options.path.empty() ? "/" : options.path;
    for (char c : path)
        if (c == ';' || c < 0x20) throw std::invalid_argument("invalid cookie path");
    s += "; Path=" + path;
    if (options.maxAge) {
        auto secs = options.maxAge->count();
        // A negative age clamps to 0; zero sends Expires one day after the epoch, a date long
        // past, while 3600 sends now plus one hour.
        if (secs < 0) secs = 0;
        s += "; Max-Age=" + std::to_string(secs);
        s += "; Expires=" + httpDate(secs == 0 ? std::chrono::system_clock::time_point{} + std::chrono::hours(24)
                                               : now + std::chrono::seconds(secs));
    }
    if (options.httpOnly) s += "; HttpOnly";
    if (secure) s += "; Secure";
    s += "; SameSite=Lax";
    return s;
}

std::map<std::string, std::string> parseCookieHeader(std::string_view header) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // The test uses <= so the item after the last ';' is read; "a=1; b=2" yields "a=1" and " b=2",
    // and an empty header yields one empty item.
    while (pos <= header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string_view::npos) end = header.size();
        std::string_view item = header.substr(pos, end - pos);
        size_t eq = item.find('=');
        if (eq != std::string_view::npos) {
            std::string n = trim(item.substr(0, eq));
            std::string v = trim(item.substr(eq + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            // emplace keeps the first of duplicate names; items without '=' or with an empty name
            // are skipped.
            if (!n.empty()) out.emplace(n, decodeCookieValue(v));
        }
        pos = end + 1;
    }
    return out;
}

std::string Cookies::get(std::string_view name) const {
    auto c = changed_.find(std::string(name));
    // A removed cookie reads as empty even when the browser sent it.
    if (c != changed_.end()) return c->second.value_or("");
    auto it = incoming_.find(std::string(name));
    return it == incoming_.end() ? std::string() : it->second;
}

bool Cookies::has(std::string_view name) const {
    auto c = changed_.find(std::string(name));
    if (c != changed_.end()) return c->second.has_value();
    return incoming_.count(std::string(name)) > 0;
}

void Cookies::set(std::string_view name, std::string_view value, const CookieOptions& options) {
    // Formatting first means an invalid name throws before changed_ is touched.
    outgoing_.push_back(formatSetCookie(name, value, options, secure_));
    changed_[std::string(name)] = std::string(value);
}

void Cookies::remove(std::string_view name, std::string_view path) {
    CookieOptions o;
    o.path = std::string(path);
    o.maxAge = std::chrono::seconds(0);
    outgoing_.push_back(formatSetCookie(name, "", o, secure_));
    changed_[std::string(name)] = std::nullopt;
}

}  // namespace web
