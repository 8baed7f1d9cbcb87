#include "platform/web/pages/device_cookie.h"

#include "platform/crypto/signed_value.h"
#include "platform/web/pages/random.h"

#include <Poco/String.h>

#include <charconv>

namespace web {

namespace {

// The signed text: "d1|<expiry, seconds since the epoch>|<device id>|<USER NAME>"; the name comes
// last, so that it may hold any character.
constexpr std::string_view kVersion = "d1";

std::string userKey(std::string_view userName) { return Poco::toUpper(Poco::trim(std::string(userName))); }

}  // namespace

std::string DeviceCookie::issue(std::string_view userName, std::string_view deviceId, Clock::time_point expires) const {
    if (!enabled()) return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
    std::string text(kVersion);
    text += '|' + std::to_string(seconds) + '|' + std::string(deviceId) + '|' + userKey(userName);
    return crypto::signValue(key_, text);
}

std::string DeviceCookie::deviceOf(std::string_view value, std::string_view userName, Clock::time_point now) const {
    std::string device, user;
    if (!read(value, now, device, user) || user != userKey(userName)) return {};
    return device;
}

std::string DeviceCookie::deviceOfAnyUser(std::string_view value, Clock::time_point now) const {
    std::string device, user;
    return read(value, now, device, user) ? device : std::string();
}

bool DeviceCookie::read(std::string_view value, Clock::time_point now, std::string& device, std::string& user) const {
    if (!enabled() || value.empty()) return false;
    const auto text = crypto::verifySignedValue(key_, value);
    if (!text) return false;
    std::string_view rest = *text;
    const auto field = [&rest]() -> std::string_view {
        const auto bar = rest.find('|');
        if (bar == std::string_view::npos) return {};
        const auto f = rest.substr(0, bar);
        rest.remove_prefix(bar + 1);
        return f;
    };
    if (field() != kVersion) return false;
    const auto expiry = field();
    const auto id = field();
    long long seconds = 0;
    if (std::from_chars(expiry.data(), expiry.data() + expiry.size(), seconds).ec != std::errc() || id.empty())
        return false;
    const Clock::time_point expires{std::chrono::seconds(seconds)};
    if (expires <= now || expires < notBefore_) return false;
    device = id;
    user = rest;
    return true;
}

std::string DeviceCookie::newDeviceId() { return randomToken(16); }

}  // namespace web
