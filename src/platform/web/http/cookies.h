#pragma once
// Cookies of one request: the ones the browser sent, and the ones the response sets.
// Values are percent-encoded on the wire. Every cookie is SameSite=Lax, Secure on HTTPS,
// HttpOnly unless the browser's own script must read it.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct CookieOptions {
    std::string path = "/";
    std::optional<std::chrono::seconds> maxAge;  // none: ends with the browser
    bool httpOnly = true;
};

// The Set-Cookie header value (without the header name).
std::string formatSetCookie(std::string_view name, std::string_view value, const CookieOptions& options,
                            bool secure, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The name/value pairs of a Cookie request header; values percent-decoded. The first of equal names wins.
std::map<std::string, std::string> parseCookieHeader(std::string_view header);

class Cookies {
public:
    Cookies() = default;
    Cookies(std::map<std::string, std::string> incoming, bool secure)
        : incoming_(std::move(incoming)), secure_(secure) {}

    // The value the browser sent, or what this response has set; empty when absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    void set(std::string_view name, std::string_view value, const CookieOptions& options = {});
    // Sent empty with an expiry in the past.
    void remove(std::string_view name, std::string_view path = "/");

    const std::vector<std::string>& outgoing() const { return outgoing_; }
    bool secure() const { return secure_; }

private:
    std::map<std::string, std::string> incoming_;
    std::map<std::string, std::optional<std::string>> changed_;
    std::vector<std::string> outgoing_;
    bool secure_ = false;
};

}  // namespace web
