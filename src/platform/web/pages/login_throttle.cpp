#include "platform/web/pages/login_throttle.h"

#include "platform/crypto/signed_value.h"
#include "platform/web/pages/random.h"

#include <Poco/String.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace web {

namespace {

std::string seconds(std::chrono::milliseconds wait) {
    const auto s = std::max<long long>(1, (wait.count() + 999) / 1000);
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

std::size_t at(LoginThrottle::Lane lane) { return static_cast<std::size_t>(lane); }

}  // namespace

LoginThrottle::LoginThrottle(LoginThrottleSettings settings)
    : settings_(std::move(settings)),
      key_(randomToken(32)),
      retired_(settings_.retiredDevicesFile, settings_.maxTracked) {}

std::string LoginThrottle::nameDelayText(std::chrono::milliseconds wait) {
    return "Too many failed logins for this user ID. Please wait " + seconds(wait) + " and try again.";
}

std::string LoginThrottle::addressDelayText(std::chrono::milliseconds wait) {
    return "Too many failed logins came from your address. Please wait " + seconds(wait) + " and try again.";
}

// Database user names are compared without regard to case.
std::string LoginThrottle::nameKey(const std::string& userName) { return Poco::toUpper(Poco::trim(userName)); }

std::chrono::milliseconds LoginThrottle::waitOf(const Record* r, std::size_t free, std::chrono::milliseconds cap,
                                                Clock::time_point now) const {
    using std::chrono::milliseconds;
    if (!r || r->failures < free) return milliseconds(0);
    milliseconds delay = settings_.firstDelay;
    for (std::size_t i = free; i < r->failures && delay < cap; ++i) delay *= 2;
    delay = std::min(delay, cap);
    const auto until = r->lastFailure + delay;
    return until > now ? std::chrono::ceil<milliseconds>(until - now) : milliseconds(0);
}

LoginThrottle::Record* LoginThrottle::fresh(std::unordered_map<std::string, Record>& map, const std::string& key,
                                            std::chrono::seconds forget, Clock::time_point now) {
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    if (!it->second.busy() && now - it->second.lastFailure >= forget) {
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

LoginThrottle::Places& LoginThrottle::placesOf(Lane lane) {
    return lane == Lane::trusted ? trusted_ : lane == Lane::stranger ? strangers_ : shared_;
}

bool LoginThrottle::takePlace(std::unique_lock<std::mutex>& lock, Places& places) {
    if (places.inFlight < places.max && places.waiters.empty()) {
        ++places.inFlight;
        return true;
    }
    if (places.waiters.size() >= places.maxWaiting) return false;
    const std::uint64_t me = arrivals_++;
    places.waiters.push_back(me);
    const bool free = placeFree_.wait_for(lock, settings_.slotWait, [&] {
        return places.inFlight < places.max && places.waiters.front() == me;
    });
    std::erase(places.waiters, me);
    placeFree_.notify_all();   // whether it took a place or gave up, the next one may now be first
    if (free) ++places.inFlight;
    return free;
}

LoginThrottle::Attempt LoginThrottle::begin(const Request& request, Clock::time_point now) {
    Attempt a;
    a.name_ = nameKey(request.userName);
    a.address_ = request.address;
    a.at_ = now;
    a.verifierKey_ = request.database + '\x1f' + a.name_;
    a.verifier_ = crypto::hmacSha256(key_, a.verifierKey_ + '\0' + request.password);
    std::unique_lock lock(mutex_);
    prune(now);
    const auto busy = [&a] {
        a.refusal_ = kBusyText;
        return std::move(a);
    };
    // A cookie of another name is no way past that name's waits: a failure of its device.
    if (!request.otherDevice.empty() && !retired_.retired(request.otherDevice)) deviceFailed(request.otherDevice, now);
    // The device shown is replaced at a successful login, trusted or not. A device cookie of the name
    // with budget left: no wait, its own failures, a database test.
    a.device_ = request.device;
    a.byDevice_ = trustedDevice(request.device, now);
    if (!a.byDevice_) {
        // A test of the name at the database has not counted its failure yet: none other meanwhile,
        // or it would pass the wait that failure starts.
        if (!awaitUntested(lock, a.name_, now)) return busy();
        // Everyone else waits first, whatever the password: no test while the name or address waits.
        a.refusal_ = waitText(a.name_, a.address_, now);
        if (!a.refusal_.empty()) return a;
    }
    const auto v = verifiers_.find(a.verifierKey_);
    a.verified_ = v != verifiers_.end() &&
                  CRYPTO_memcmp(v->second.mac.data(), a.verifier_.data(), a.verifier_.size()) == 0;
    const auto users = users_.find(request.database);
    a.stranger_ = users != users_.end() && !users->second.names.count(a.name_);
    if (!a.byDevice_ && v != verifiers_.end() && !a.verified_) {
        if (now - v->second.lastRecheck < settings_.recheckAfter) {
            countFailure(names_, a.name_, now);
            countFailure(addresses_, a.address_, now);
            a.wrong_ = true;
            return a;
        }
        a.recheck_ = true;   // perhaps changed elsewhere: this one asks the database
    }
    const bool trusted = a.byDevice_ || a.verified_;

    auto& r = names_[a.name_];
    if (trusted && r.running[at(Lane::trusted)] == 0 && takePlace(lock, trusted_)) {
        a.lane_ = Lane::trusted;
    } else {
        const Lane lane = a.stranger_ ? Lane::stranger : Lane::shared;
        if (r.running[at(lane)] > 0) {
            if (!r.busy() && r.failures == 0) names_.erase(a.name_);
            return busy();
        }
        ++r.running[at(lane)];
        const bool placed = takePlace(lock, placesOf(lane));   // the lock is let go meanwhile
        auto& again = names_[a.name_];
        --again.running[at(lane)];
        if (!placed) {
            if (!again.busy() && again.failures == 0) names_.erase(a.name_);
            return busy();
        }
        a.lane_ = lane;
    }
    auto& mine = names_[a.name_];
    ++mine.running[at(a.lane_)];
    if (!a.byDevice_) ++mine.testing;
    // The recheck is spent only by an attempt that reaches the database.
    if (a.recheck_) {
        if (auto again = verifiers_.find(a.verifierKey_); again != verifiers_.end()) again->second.lastRecheck = now;
    }
    a.owner_ = this;
    return a;
}

bool LoginThrottle::awaitUntested(std::unique_lock<std::mutex>& lock, const std::string& name, Clock::time_point& now) {
    const auto untested = [&] {
        const auto it = names_.find(name);
        return it == names_.end() || it->second.testing == 0;
    };
    if (untested()) return true;
    if (untestedWaiters_ >= settings_.maxWaiting) return false;
    ++untestedWaiters_;
    const auto from = Clock::now();
    const bool free = placeFree_.wait_for(lock, settings_.slotWait, untested);
    --untestedWaiters_;
    now += Clock::now() - from;   // the waits it meets next are those of the time it ends waiting
    return free;
}

void LoginThrottle::deviceFailed(const std::string& device, Clock::time_point now) {
    countFailure(devices_, device, now);
    if (devices_[device].failures < settings_.deviceFailures) return;
    // Spent: retired where a restart or the forgetting of failures cannot give it a new budget.
    devices_.erase(device);
    retired_.retire(device, std::chrono::system_clock::now() + settings_.deviceRetiredFor);
}

bool LoginThrottle::trustedDevice(const std::string& device, Clock::time_point now) {
    if (device.empty() || retired_.retired(device)) return false;
    const Record* d = fresh(devices_, device, settings_.deviceForgetAfter, now);
    return !d || d->failures < settings_.deviceFailures;
}

std::string LoginThrottle::waitText(const std::string& name, const std::string& address, Clock::time_point now) {
    if (const auto wait = waitOf(fresh(names_, name, settings_.forgetAfter, now), settings_.freeFailures,
                                 settings_.maxDelay, now);
        wait.count() > 0)
        return nameDelayText(wait);
    if (const auto wait = waitOf(fresh(addresses_, address, settings_.forgetAfter, now),
                                 settings_.freeAddressFailures, settings_.maxAddressDelay, now);
        wait.count() > 0)
        return addressDelayText(wait);
    return {};
}

bool LoginThrottle::deviceTrusted(const std::string& device, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return trustedDevice(device, now);
}

std::string LoginThrottle::waitNow(const std::string& userName, const std::string& address, const std::string& device,
                                   Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (trustedDevice(device, now)) return {};
    return waitText(nameKey(userName), address, now);
}

void LoginThrottle::finish(const Attempt& a, int outcome, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    now = std::max(now, a.at_);
    --placesOf(a.lane_).inFlight;
    placeFree_.notify_all();
    if (auto it = names_.find(a.name_); it != names_.end()) {
        --it->second.running[at(a.lane_)];
        if (!a.byDevice_) --it->second.testing;
    }
    if (outcome < 0) {
        lastDatabaseFailure_ = std::max(lastDatabaseFailure_, now);
        if (a.byDevice_) {
            deviceFailed(a.device_, now);   // a device's failures are its own
        } else {
            countFailure(names_, a.name_, now);
            countFailure(addresses_, a.address_, now);
        }
        // The password it matched no longer opens the database (changed elsewhere).
        if (a.verified_) verifiers_.erase(a.verifierKey_);
    } else if (outcome > 0) {
        // A device's success leaves the name's failures alone: they are those of other clients.
        if (!a.byDevice_) {
            if (auto it = names_.find(a.name_); it != names_.end()) it->second.failures = 0;
        }
        // A login does not restart the period of the rechecks (someone may be failing the name).
        auto& v = verifiers_[a.verifierKey_];
        v.mac = a.verifier_;
        v.lastUse = now;
        if (!a.device_.empty()) {   // the login issues a new device id: a copy of the one shown is worth nothing
            devices_.erase(a.device_);
            retired_.retire(a.device_, std::chrono::system_clock::now() + settings_.deviceRetiredFor);
        }
    }
    if (auto it = names_.find(a.name_); it != names_.end() && !it->second.busy() && it->second.failures == 0)
        names_.erase(it);
}

bool LoginThrottle::databaseFailedRecently(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return lastDatabaseFailure_ != Clock::time_point{} && now - lastDatabaseFailure_ < settings_.databaseHoldsFailures;
}

void LoginThrottle::setUsers(const std::string& database, const std::vector<std::string>& userNames,
                             Clock::time_point now) {
    Users users;
    for (const auto& n : userNames) users.names.insert(nameKey(n));
    users.at = now;
    std::lock_guard lock(mutex_);
    users_[database] = std::move(users);
}

bool LoginThrottle::usersKnown(const std::string& database, std::chrono::seconds maxAge, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    const auto it = users_.find(database);
    return it != users_.end() && now - it->second.at < maxAge;
}

void LoginThrottle::prune(Clock::time_point now) {
    if (now < nextPrune_ && names_.size() < settings_.maxTracked && addresses_.size() < settings_.maxTracked &&
        devices_.size() < settings_.maxTracked && verifiers_.size() < settings_.maxTracked)
        return;
    nextPrune_ = now + std::chrono::seconds(10);
    const auto forget = [&](std::unordered_map<std::string, Record>& map, std::chrono::seconds after) {
        std::erase_if(map, [&](const auto& e) { return !e.second.busy() && now - e.second.lastFailure >= after; });
    };
    forget(names_, settings_.forgetAfter);
    forget(addresses_, settings_.forgetAfter);
    forget(devices_, settings_.deviceForgetAfter);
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
        trim(*map, [](const Record& r) { return r.busy() ? Clock::time_point::max() : r.lastFailure; });
    }
    trim(verifiers_, [](const Verifier& v) { return v.lastUse; });
}

std::size_t LoginThrottle::inFlight() const {
    std::lock_guard lock(mutex_);
    return shared_.inFlight + trusted_.inFlight + strangers_.inFlight;
}

std::size_t LoginThrottle::waiting() const {
    std::lock_guard lock(mutex_);
    return shared_.waiters.size();
}

LoginThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      lane_(other.lane_),
      verified_(other.verified_),
      stranger_(other.stranger_),
      byDevice_(other.byDevice_),
      recheck_(other.recheck_),
      name_(std::move(other.name_)),
      verifierKey_(std::move(other.verifierKey_)),
      verifier_(std::move(other.verifier_)),
      address_(std::move(other.address_)),
      device_(std::move(other.device_)),
      at_(other.at_),
      wrong_(other.wrong_),
      refusal_(std::move(other.refusal_)) {}

LoginThrottle::Attempt& LoginThrottle::Attempt::operator=(Attempt&& other) noexcept {
    if (this != &other) {
        end(0, Clock::now());
        owner_ = std::exchange(other.owner_, nullptr);
        lane_ = other.lane_;
        verified_ = other.verified_;
        stranger_ = other.stranger_;
        byDevice_ = other.byDevice_;
        recheck_ = other.recheck_;
        name_ = std::move(other.name_);
        verifierKey_ = std::move(other.verifierKey_);
        verifier_ = std::move(other.verifier_);
        address_ = std::move(other.address_);
        device_ = std::move(other.device_);
        at_ = other.at_;
        wrong_ = other.wrong_;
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
