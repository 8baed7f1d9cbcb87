#pragma once
// The device cookie: after a successful login the browser keeps a value, signed with the server's
// key, that names the user it logged in as, a device id and an expiry. A later login of that user
// from that browser shows it and gets the login throttle's own lane (login_throttle.h), so that
// failures of others, with the user's name or from the user's address, do not keep the user out.
#include <chrono>
#include <string>
#include <string_view>

namespace web {

class DeviceCookie {
public:
    using Clock = std::chrono::system_clock;

    // An empty key turns device cookies off: none is issued and none is believed.
    explicit DeviceCookie(std::string key = {}) : key_(std::move(key)) {}

    bool enabled() const { return !key_.empty(); }
    // A value for this user and device id that holds until `expires`.
    std::string issue(std::string_view userName, std::string_view deviceId, Clock::time_point expires) const;
    // The device id of a value this server issued for this user name (without regard to case) that
    // has not expired; empty for any other value.
    std::string deviceOf(std::string_view value, std::string_view userName, Clock::time_point now = Clock::now()) const;
    // The device id of a value this server issued that has not expired, whichever user it names;
    // empty for any other value.
    std::string deviceOfAnyUser(std::string_view value, Clock::time_point now = Clock::now()) const;
    // A new device id (random).
    static std::string newDeviceId();
    // From now on a value that expires before `t` is believed no more (those issued before a
    // moment, when every value is issued for the same time).
    void distrustExpiringBefore(Clock::time_point t) { notBefore_ = t; }

private:
    // The device id and the user (in capitals) of a value this server issued that has not expired.
    bool read(std::string_view value, Clock::time_point now, std::string& device, std::string& user) const;
    std::string key_;
    Clock::time_point notBefore_{};
};

}  // namespace web
