#include "platform/web/pages/login_throttle.h"

#include <Poco/String.h>

#include <algorithm>
#include <tuple>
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

LoginThrottle::Record* LoginThrottle::fresh(std::unordered_map<std::string, Record>& map, const std::string& key,
                                            std::chrono::seconds forget, Clock::time_point now) {
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    if (it->second.running == 0 && now - it->second.lastFailure >= forget) {
        map.erase(it);
        return nullptr;
    }
    return &it->second;
}

void LoginThrottle::countFailure(std::unordered_map<std::string, Record>& map, const std::string& key,
                                 Clock::time_point now) {
    auto& r = map[key];
    ++r.failures;
    r.lastFailure = std::max(r.lastFailure, now);
}

// The order of waiters: fewer failures of their address first, then first come.
bool LoginThrottle::Waiter::before(const Waiter* a, const Waiter* b) {
    return std::tie(a->rank, a->order) < std::tie(b->rank, b->order);
}

LoginThrottle::Waiter* LoginThrottle::Places::first() const {
    const auto it = std::min_element(waiters.begin(), waiters.end(), Waiter::before);
    return it == waiters.end() ? nullptr : *it;
}

std::size_t LoginThrottle::Places::limitFor(std::size_t rank) const {
    return rank >= dirtyFrom && max > reserved ? max - reserved : max;
}

LoginThrottle::Place LoginThrottle::takePlace(std::unique_lock<std::mutex>& lock, Places& places, std::size_t rank) {
    if (places.inFlight < places.limitFor(rank) && places.waiters.empty()) {
        ++places.inFlight;
        return Place::taken;
    }
    Waiter me{rank, arrivals_++, false};
    if (places.waiters.size() >= places.maxWaiting) {
        // Full: the newcomer takes the place of the waiter with the most failures, when it has fewer.
        const auto worst = std::max_element(places.waiters.begin(), places.waiters.end(), Waiter::before);
        if (worst == places.waiters.end() || (*worst)->rank <= rank) return Place::refused;
        (*worst)->bumped = true;
        places.waiters.erase(worst);
        placeFree_.notify_all();
    }
    places.waiters.push_back(&me);
    const bool free = placeFree_.wait_for(lock, settings_.slotWait, [&] {
        return me.bumped || (places.inFlight < places.limitFor(me.rank) && places.first() == &me);
    });
    if (!me.bumped) std::erase(places.waiters, &me);
    // Whether it took a place or gave up, the next waiter may now be first.
    placeFree_.notify_all();
    if (me.bumped) return Place::refused;
    if (!free) return Place::waitedInVain;
    ++places.inFlight;
    return Place::taken;
}

LoginThrottle::Attempt LoginThrottle::begin(const std::string& userName, const std::string& address,
                                            const std::string& deviceId, Clock::time_point now) {
    Attempt a;
    std::unique_lock lock(mutex_);
    prune(now);
    const std::string name = nameKey(userName);
    a.name_ = name;
    a.address_ = address;
    a.device_ = deviceId;
    a.at_ = now;

    // A device within its failure budget: its own places, no delays.
    if (!deviceId.empty()) {
        const Record* d = fresh(devices_, deviceId, settings_.deviceForgetAfter, now);
        if (!d || d->failures < settings_.deviceFailures) {
            if (d && d->running > 0) {
                a.refusal_ = kBusyText;
                return a;
            }
            ++devices_[deviceId].running;
            if (takePlace(lock, devicePlaces_, 0) != Place::taken) {
                auto it = devices_.find(deviceId);
                if (--it->second.running == 0 && it->second.failures == 0) devices_.erase(it);
                a.refusal_ = kBusyText;
                return a;
            }
            a.owner_ = this;
            a.lane_ = Attempt::Lane::device;
            return a;
        }
    }

    const auto knownIt = known_.find(address + '\x1f' + name);
    const bool exempt = knownIt != known_.end() && now - knownIt->second < settings_.knownFor;
    if (const Record* r = fresh(names_, name, settings_.forgetAfter, now)) {
        if (const auto wait = waitOf(*r, settings_.freeFailures, settings_.maxDelay, now); wait.count() > 0) {
            a.refusal_ = nameDelayText(wait);
            return a;
        }
    }
    std::size_t rank = 0;
    if (!exempt) {
        if (const Record* r = fresh(addresses_, address, settings_.forgetAfter, now)) {
            const auto wait = waitOf(*r, settings_.freeAddressFailures, settings_.maxAddressDelay, now);
            if (wait.count() > 0) {
                a.refusal_ = addressDelayText(wait);
                return a;
            }
            // An address that keeps failing runs one attempt at a time; a second one counts against
            // it. (A clean one, such as an office whose people log in at nine, runs several.)
            if (r->running > 0 && r->failures >= settings_.dirtyFrom) {
                countFailure(addresses_, address, now);
                a.refusal_ = kBusyText;
                return a;
            }
            rank = r->failures;
        }
        ++addresses_[address].running;
    }
    if (const auto place = takePlace(lock, shared_, rank); place != Place::taken) {
        // Refused at once or pushed out of its waiting place by a better-ranked one: that counts
        // against the address. An attempt that waited its turn in vain does not (it sent no flood).
        if (!exempt) {
            --addresses_[address].running;
            if (place == Place::refused) countFailure(addresses_, address, now);
        }
        a.refusal_ = kBusyText;
        return a;
    }
    ++names_[name].running;
    a.owner_ = this;
    a.lane_ = Attempt::Lane::shared;
    a.exempt_ = exempt;
    return a;
}

void LoginThrottle::finish(const Attempt& a, int outcome, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    now = std::max(now, a.at_);
    // An address's failures are not cleared by a success: someone else there may be guessing.
    const auto settle = [&](std::unordered_map<std::string, Record>& map, const std::string& key,
                            bool successClears) {
        auto it = map.find(key);
        if (it == map.end()) {   // only a record that has no attempt running can have gone
            if (outcome >= 0) return;
            it = map.emplace(key, Record{}).first;
        } else {
            --it->second.running;
        }
        auto& r = it->second;
        if (outcome > 0 && successClears) {
            r.failures = 0;
        } else if (outcome < 0) {
            ++r.failures;
            r.lastFailure = now;
        }
        if (r.running == 0 && r.failures == 0) map.erase(it);
    };
    if (a.lane_ == Attempt::Lane::device) {
        --devicePlaces_.inFlight;
        placeFree_.notify_all();
        // The device's budget only: a login with its cookie neither counts against the name and
        // the address nor clears their failures.
        settle(devices_, a.device_, true);
        if (outcome > 0) known_[a.address_ + '\x1f' + a.name_] = now;
        return;
    }
    --shared_.inFlight;
    placeFree_.notify_all();
    settle(names_, a.name_, true);
    // Every failure counts against the address, an exempt name's too; only the wait is skipped.
    if (!a.exempt_) {
        settle(addresses_, a.address_, false);
    } else if (outcome < 0) {
        countFailure(addresses_, a.address_, now);
    }
    if (outcome > 0) {
        known_[a.address_ + '\x1f' + a.name_] = now;
        // A login with a device whose budget was spent renews it.
        if (!a.device_.empty()) devices_.erase(a.device_);
    }
}

void LoginThrottle::prune(Clock::time_point now) {
    if (now < nextPrune_ && names_.size() < settings_.maxTracked && addresses_.size() < settings_.maxTracked &&
        devices_.size() < settings_.maxTracked && known_.size() < settings_.maxTracked)
        return;
    nextPrune_ = now + std::chrono::seconds(10);
    const auto forget = [&](std::unordered_map<std::string, Record>& map, std::chrono::seconds after) {
        std::erase_if(map, [&](const auto& e) { return e.second.running == 0 && now - e.second.lastFailure >= after; });
    };
    forget(names_, settings_.forgetAfter);
    forget(addresses_, settings_.forgetAfter);
    forget(devices_, settings_.deviceForgetAfter);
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
    for (auto* map : {&names_, &addresses_, &devices_}) {
        trim(*map, [](const Record& r) { return r.running > 0 ? Clock::time_point::max() : r.lastFailure; });
    }
    trim(known_, [](const Clock::time_point& t) { return t; });
}

std::size_t LoginThrottle::inFlight() const {
    std::lock_guard lock(mutex_);
    return shared_.inFlight + devicePlaces_.inFlight;
}

std::size_t LoginThrottle::waiting() const {
    std::lock_guard lock(mutex_);
    return shared_.waiters.size() + devicePlaces_.waiters.size();
}

LoginThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      lane_(other.lane_),
      name_(std::move(other.name_)),
      address_(std::move(other.address_)),
      device_(std::move(other.device_)),
      exempt_(other.exempt_),
      at_(other.at_),
      refusal_(std::move(other.refusal_)) {}

LoginThrottle::Attempt& LoginThrottle::Attempt::operator=(Attempt&& other) noexcept {
    if (this != &other) {
        end(0, Clock::now());
        owner_ = std::exchange(other.owner_, nullptr);
        lane_ = other.lane_;
        name_ = std::move(other.name_);
        address_ = std::move(other.address_);
        device_ = std::move(other.device_);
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
