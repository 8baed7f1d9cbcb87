#pragma once
// Device ids that a login replaced (device_cookie.h): a copy of such a cookie counts for nothing.
// Each id is kept until the cookie it came in could have expired, in memory and, when a file is
// given, in that file too, so that a restart does not make a retired id count again. The file holds
// a line "<expiry, seconds since the epoch> <device id>" per id; lines are appended as ids retire,
// and the file is written anew (without the expired ones) at start and when it has grown to twice
// what it holds. At most `maxKept` ids are kept: beyond that, those that expire first go.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace web {

class RetiredDevices {
public:
    using Clock = std::chrono::system_clock;

    // An empty path keeps the ids in memory only. A file that cannot be written leaves the ids in
    // memory (and says so in the log): logins go on. A file that exists but cannot be read has lost
    // the ids retired before this start: unreadableSince() says since when, and the caller trusts no
    // device cookie issued before then (also said in the log).
    explicit RetiredDevices(std::filesystem::path file = {}, std::size_t maxKept = 100000);
    RetiredDevices(const RetiredDevices&) = delete;
    RetiredDevices& operator=(const RetiredDevices&) = delete;

    void retire(const std::string& device, Clock::time_point until);
    bool retired(const std::string& device, Clock::time_point now = Clock::now()) const;
    std::size_t size() const;
    std::optional<Clock::time_point> unreadableSince() const { return unreadableSince_; }

private:
    void load(Clock::time_point now);
    void rewrite(Clock::time_point now);   // the live ids only; under the mutex
    void dropExpired(Clock::time_point now);
    void trim();

    const std::filesystem::path file_;
    const std::size_t maxKept_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> until_;
    std::ofstream out_;
    std::size_t lines_ = 0;   // in the file
    std::optional<Clock::time_point> unreadableSince_;
};

}  // namespace web
