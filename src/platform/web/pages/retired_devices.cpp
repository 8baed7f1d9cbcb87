#include "platform/web/pages/retired_devices.h"

#include <Poco/Logger.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace web {

namespace {

Poco::Logger& log() { return Poco::Logger::get("login"); }

long long secondsOf(RetiredDevices::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Device ids are the server's own random tokens; a line holding anything else is not ours.
bool plausibleId(std::string_view id) {
    return !id.empty() && id.size() <= 128 &&
           std::all_of(id.begin(), id.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; });
}

}  // namespace

RetiredDevices::RetiredDevices(std::filesystem::path file, std::size_t maxKept)
    : file_(std::move(file)), maxKept_(std::max<std::size_t>(maxKept, 1)) {
    if (file_.empty()) return;
    std::lock_guard lock(mutex_);
    load(Clock::now());
    // An unreadable file is left as it is: written anew it would trust its lost ids at the next start.
    if (!unreadableSince_) rewrite(Clock::now());
}

void RetiredDevices::load(Clock::time_point now) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(file_, ec);
    if (!exists && !ec) return;   // none retired yet
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        long long seconds = 0;
        if (std::from_chars(line.data(), line.data() + space, seconds).ec != std::errc()) continue;
        const std::string id = line.substr(space + 1);
        const Clock::time_point until{std::chrono::seconds(seconds)};
        if (!plausibleId(id) || until <= now) continue;
        auto& kept = until_[id];
        kept = std::max(kept, until);
    }
    // Not read to its end (not a file, no permission, a read error): the ids retired before are lost.
    if (ec || !in.is_open() || in.bad() || !in.eof()) {
        unreadableSince_ = now;
        log().error("the retired device ids cannot be read from " + file_.string() +
                    "; no device cookie issued before this start is trusted, and the ids retired from now on "
                    "are kept in memory only");
    }
    trim();
}

void RetiredDevices::rewrite(Clock::time_point now) {
    out_.close();
    dropExpired(now);
    const auto temp = std::filesystem::path(file_.string() + ".new");
    {
        const auto old = ::umask(077);   // the file is the server's alone, as its keys are
        std::ofstream fresh(temp, std::ios::trunc);
        ::umask(old);
        for (const auto& [id, until] : until_) fresh << secondsOf(until) << ' ' << id << '\n';
        fresh.flush();
        if (!fresh) {
            log().error("the retired device ids cannot be written to " + temp.string() + "; they are kept in memory");
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file_, ec);
    if (ec) {
        log().error("the retired device ids cannot be written to " + file_.string() + ": " + ec.message());
        return;
    }
    lines_ = until_.size();
    out_.open(file_, std::ios::app);
}

void RetiredDevices::dropExpired(Clock::time_point now) {
    std::erase_if(until_, [&](const auto& e) { return e.second <= now; });
}

void RetiredDevices::trim() {
    if (until_.size() <= maxKept_) return;
    std::vector<Clock::time_point> times;
    times.reserve(until_.size());
    for (const auto& e : until_) times.push_back(e.second);
    const std::size_t drop = until_.size() - maxKept_;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(drop - 1), times.end());
    const auto cut = times[drop - 1];
    std::erase_if(until_, [&](const auto& e) { return e.second <= cut; });
}

void RetiredDevices::retire(const std::string& device, Clock::time_point until) {
    if (!plausibleId(device)) return;
    std::lock_guard lock(mutex_);
    auto& kept = until_[device];
    kept = std::max(kept, until);
    if (until_.size() > maxKept_) {
        dropExpired(Clock::now());
        trim();
    }
    if (file_.empty() || unreadableSince_) return;
    if (out_.is_open()) {
        out_ << secondsOf(until) << ' ' << device << '\n';
        out_.flush();
        ++lines_;
    }
    if (!out_.is_open() || !out_ || lines_ > std::max<std::size_t>(1024, 2 * until_.size())) rewrite(Clock::now());
}

bool RetiredDevices::retired(const std::string& device, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    const auto it = until_.find(device);
    return it != until_.end() && it->second > now;
}

std::size_t RetiredDevices::size() const {
    std::lock_guard lock(mutex_);
    return until_.size();
}

}  // namespace web
