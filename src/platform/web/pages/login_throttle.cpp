#include "platform/web/pages/login_throttle.h"

#include <Poco/String.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace web {

namespace {

std::string seconds(std::chrono::milliseconds wait) {
    const auto s = std::max<long long>(1, (wait.count() + 999) / 1000);
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

}  // namespace

std::string LoginThrottle::nameDelayText(std::chrono::milliseconds wait) {
    return "Too many failed logins for this user ID. Please wait " + seconds(wait) + " and try again.";
}

std::string LoginThrottle::addressDelayText(std::chrono::milliseconds wait) {
    return "Too many failed logins came from your address. Please wait " + seconds(wait) + " and try again.";
}

// Database user names are compared without regard to case.
std::string LoginThrottle::nameKey(const std::string& userName) { return Poco::toUpper(Poco::trim(userName)); }

std::chrono::milliseconds LoginThrottle::waitOf(const Record& r, std::size_t free, std::chrono::milliseconds cap,
                                                Clock::time_point now) const {
    using std::chrono::milliseconds;
    if (r.failures < free) return milliseconds(0);
    if (r.running > 0) return settings_.firstDelay;
    milliseconds delay = settings_.firstDelay;
    for (std::size_t i = free; i < r.failures && delay < cap; ++i) delay *= 2;
    delay = std::min(delay, cap);
    const auto until = r.lastFailure + delay;
    return until > now ? std::chrono::ceil<milliseconds>(until - now) : milliseconds(0);
}

LoginThrottle::Attempt LoginThrottle::begin(const std::string& userName, const std::string& address,
                                            Clock::time_point now) {
    Attempt a;
    std::unique_lock lock(mutex_);
    prune(now);
    const std::string name = nameKey(userName);
    const auto fresh = [&](std::unordered_map<std::string, Record>& map, const std::string& key) -> Record* {
        auto it = map.find(key);
        if (it == map.end()) return nullptr;
        if (it->second.running == 0 && now - it->second.lastFailure >= settings_.forgetAfter) {
            map.erase(it);
            return nullptr;
        }
        return &it->second;
    };
    const auto knownIt = known_.find(address + '\x1f' + name);
    const bool exempt = knownIt != known_.end() && now - knownIt->second < settings_.knownFor;
    if (const Record* r = fresh(names_, name)) {
        if (const auto wait = waitOf(*r, settings_.freeFailures, settings_.maxDelay, now); wait.count() > 0) {
            a.refusal_ = nameDelayText(wait);
            return a;
        }
    }
    if (!exempt) {
        if (const Record* r = fresh(addresses_, address)) {
            const auto wait = waitOf(*r, settings_.freeAddressFailures, settings_.maxAddressDelay, now);
            if (wait.count() > 0) {
                a.refusal_ = addressDelayText(wait);
                return a;
            }
        }
    }
    // The delays first (refused at once), then a place among the attempts running.
    if (inFlight_ >= settings_.maxInFlight) {
        if (waiting_ >= settings_.maxWaiting) {
            a.refusal_ = kBusyText;
            return a;
        }
        ++waiting_;
        const bool free = slotFree_.wait_for(lock, settings_.slotWait,
                                             [this] { return inFlight_ < settings_.maxInFlight; });
        --waiting_;
        if (!free) {
            a.refusal_ = kBusyText;
            return a;
        }
    }
    ++inFlight_;
    ++names_[name].running;
    if (!exempt) ++addresses_[address].running;
    a.owner_ = this;
    a.name_ = name;
    a.address_ = address;
    a.exempt_ = exempt;
    a.at_ = now;
    return a;
}

void LoginThrottle::finish(const Attempt& a, int outcome, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    --inFlight_;
    slotFree_.notify_one();
    now = std::max(now, a.at_);
    if (auto it = names_.find(a.name_); it != names_.end()) {
        auto& r = it->second;
        --r.running;
        if (outcome > 0) {
            r.failures = 0;
        } else if (outcome < 0) {
            ++r.failures;
            r.lastFailure = now;
        }
        if (r.running == 0 && r.failures == 0) names_.erase(it);
    }
    // Every failure counts against the address, an exempt name's too; only the wait is skipped.
    if (!a.exempt_ || outcome < 0) {
        auto& r = addresses_[a.address_];
        if (!a.exempt_) --r.running;
        if (outcome < 0) {
            ++r.failures;
            r.lastFailure = now;
        }
        if (r.running == 0 && r.failures == 0) addresses_.erase(a.address_);
    }
    if (outcome > 0) known_[a.address_ + '\x1f' + a.name_] = now;
}

void LoginThrottle::prune(Clock::time_point now) {
    if (now < nextPrune_ && names_.size() < settings_.maxTracked && addresses_.size() < settings_.maxTracked &&
        known_.size() < settings_.maxTracked)
        return;
    nextPrune_ = now + std::chrono::seconds(10);
    for (auto* map : {&names_, &addresses_})
        std::erase_if(*map, [&](const auto& e) {
            return e.second.running == 0 && now - e.second.lastFailure >= settings_.forgetAfter;
        });
    std::erase_if(known_, [&](const auto& e) { return now - e.second >= settings_.knownFor; });
    // Still too many: the entries whose last event is oldest go (running attempts stay).
    const auto trim = [&](auto& map, auto lastOf) {
        if (map.size() < settings_.maxTracked) return;
        std::vector<Clock::time_point> times;
        times.reserve(map.size());
        for (const auto& e : map) times.push_back(lastOf(e.second));
        const std::size_t drop = map.size() - settings_.maxTracked / 2;
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(drop - 1), times.end());
        const auto cut = times[drop - 1];
        std::erase_if(map, [&](const auto& e) { return lastOf(e.second) <= cut; });
    };
    for (auto* map : {&names_, &addresses_}) {
        trim(*map, [](const Record& r) { return r.running > 0 ? Clock::time_point::max() : r.lastFailure; });
    }
    trim(known_, [](const Clock::time_point& t) { return t; });
}

std::size_t LoginThrottle::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

std::size_t LoginThrottle::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

LoginThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      name_(std::move(other.name_)),
      address_(std::move(other.address_)),
      exempt_(other.exempt_),
      at_(other.at_),
      refusal_(std::move(other.refusal_)) {}

LoginThrottle::Attempt& LoginThrottle::Attempt::operator=(Attempt&& other) noexcept {
    if (this != &other) {
        end(0, Clock::now());
        owner_ = std::exchange(other.owner_, nullptr);
        name_ = std::move(other.name_);
        address_ = std::move(other.address_);
        exempt_ = other.exempt_;
        at_ = other.at_;
        refusal_ = std::move(other.refusal_);
    }
    return *this;
}

LoginThrottle::Attempt::~Attempt() { end(0, Clock::now()); }

void LoginThrottle::Attempt::succeeded(Clock::time_point now) { end(1, now); }
void LoginThrottle::Attempt::failed(Clock::time_point now) { end(-1, now); }

void LoginThrottle::Attempt::end(int outcome, Clock::time_point now) {
    if (!owner_) return;
    auto* owner = std::exchange(owner_, nullptr);
    owner->finish(*this, outcome, now);
}

}  // namespace web
