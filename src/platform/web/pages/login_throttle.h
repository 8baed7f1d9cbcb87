#pragma once
// Login attempts: how many run at once, in which order, and growing delays for the failing ones.
//
// Every attempt asks first (`begin`). Attempts come in two lanes, each with its own places:
//
// The device lane: an attempt whose browser shows a device cookie issued to the user name it logs
// in as (device_cookie.h; the caller checks the cookie and passes its device id). It runs on
// `deviceInFlight` places of its own that no other attempt can take, skips the name's and the
// address's delays, and runs one attempt of a device at a time. A device has a failure budget of
// `deviceFailures`: once spent, its cookie stops counting (its attempts go to the other lane) until
// the user logs in with it again. So neither a flood of failing logins nor someone failing with
// the user's name keeps a user out on a browser where the user has logged in before.
//
// The lane of everyone else, refused at once, without reaching the database, when
// - its user name has failed `freeFailures` times or more and the name's delay has not passed:
//   `firstDelay` after that failure, twice that after the next one, and so on up to `maxDelay`;
//   such a name also runs one attempt at a time. Guessing one user's password is slowed wherever
//   the guesses come from;
// - its client address has failed `freeAddressFailures` times or more, in the same way up to
//   `maxAddressDelay`. An office behind one address is not shut out by it: a user name that has
//   logged in from that address before (within `knownFor`) is exempt from the address's delay;
// - its address has failed `dirtyFrom` times or more and already has an attempt running or
//   waiting (a failing address runs one at a time; exempt names are not held by it);
// - the server already runs `maxInFlight` attempts and `maxWaiting` wait for one of them to end,
//   or none ends within `slotWait` ("busy"). Waiting attempts take the places that come free in the
//   order of their addresses' failures, fewest first, so a newcomer at a clean address goes before
//   addresses that keep failing; when the waiting places are full, a newcomer with fewer failures
//   takes the place of the waiter with the most. `reservedPlaces` of the places are kept for
//   addresses with fewer than `dirtyFrom` failures, so that failing addresses, however many, never
//   hold every place (their failed logins hold a place for seconds, and end together). A "busy"
//   refusal at once (no waiting place, or one pushed out of its waiting place) counts as a failure
//   of its address, so an address that floods the server slows itself; one that waited its turn
//   in vain does not.
// A success clears the name's failures; a name or address without a failure for `forgetAfter`
// starts afresh. Memory is bounded: beyond `maxTracked` names, addresses or devices the oldest
// entries go.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace web {

struct LoginThrottleSettings {
    std::size_t maxInFlight = 8;
    std::size_t maxWaiting = 16;
    std::chrono::milliseconds slotWait{2000};
    std::size_t reservedPlaces = 2;
    std::size_t dirtyFrom = 3;
    std::size_t freeFailures = 3;
    std::size_t freeAddressFailures = 10;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds maxDelay{60000};
    std::chrono::milliseconds maxAddressDelay{30000};
    std::chrono::seconds forgetAfter{15 * 60};
    std::chrono::hours knownFor{24 * 30};
    std::size_t maxTracked = 100000;
    // The device lane.
    std::size_t deviceInFlight = 4;
    std::size_t deviceWaiting = 8;
    std::size_t deviceFailures = 3;
    std::chrono::hours deviceForgetAfter{24};
};

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(LoginThrottleSettings settings = {}) : settings_(settings) {}
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // One attempt: admitted or refused. An admitted one ends with succeeded() or failed(); one
    // that ends otherwise (the database could not be reached, an exception) counts as neither.
    class Attempt {
    public:
        Attempt() = default;
        Attempt(Attempt&& other) noexcept;
        Attempt& operator=(Attempt&& other) noexcept;
        ~Attempt();

        bool admitted() const { return owner_ != nullptr; }
        // Admitted in the device lane.
        bool byDevice() const { return lane_ == Lane::device; }
        // The device id the attempt was begun with (empty: none).
        const std::string& device() const { return device_; }
        // Why a refused attempt was refused: the text for the user.
        const std::string& refusal() const { return refusal_; }
        void succeeded(Clock::time_point now = Clock::now());
        void failed(Clock::time_point now = Clock::now());

    private:
        friend class LoginThrottle;
        enum class Lane { none, device, shared };
        void end(int outcome, Clock::time_point now);  // -1 failed, 0 neither, 1 succeeded
        LoginThrottle* owner_ = nullptr;
        Lane lane_ = Lane::none;
        std::string name_, address_, device_;
        bool exempt_ = false;   // the address's rules do not apply (a name known at the address)
        Clock::time_point at_{};
        std::string refusal_;
    };

    // `deviceId`: the device of a device cookie issued to `userName`, checked by the caller; empty
    // when the browser showed none.
    Attempt begin(const std::string& userName, const std::string& address, const std::string& deviceId = {},
                  Clock::time_point now = Clock::now());

    // Refusal texts (shown after the login page's failure heading).
    static constexpr const char* kBusyText = "The server is busy with other logins. Please try again in a moment.";
    static std::string nameDelayText(std::chrono::milliseconds wait);
    static std::string addressDelayText(std::chrono::milliseconds wait);

    // Attempts running and waiting, in both lanes.
    std::size_t inFlight() const;
    std::size_t waiting() const;

private:
    struct Record {
        std::size_t failures = 0;
        std::size_t running = 0;   // attempts admitted (and, for an address, waiting)
        Clock::time_point lastFailure{};
    };
    struct Waiter {
        std::size_t rank = 0;      // the address's failures when it came: fewer go first
        std::uint64_t order = 0;   // then first come, first served
        bool bumped = false;       // its waiting place was given to a better-ranked newcomer
        static bool before(const Waiter* a, const Waiter* b);
    };
    struct Places {
        std::size_t max = 0, maxWaiting = 0, reserved = 0, dirtyFrom = 0, inFlight = 0;
        std::vector<Waiter*> waiters;
        Waiter* first() const;
        // How many may run when the last one is of an address with `rank` failures.
        std::size_t limitFor(std::size_t rank) const;
    };
    // A place among `places`, waiting for it up to slotWait.
    enum class Place { taken, refused, waitedInVain };
    Place takePlace(std::unique_lock<std::mutex>& lock, Places& places, std::size_t rank);
    // How long a record still waits (zero: it may try now); one past its free failures that has an
    // attempt running waits for it.
    std::chrono::milliseconds waitOf(const Record& r, std::size_t free, std::chrono::milliseconds cap,
                                     Clock::time_point now) const;
    Record* fresh(std::unordered_map<std::string, Record>& map, const std::string& key,
                  std::chrono::seconds forget, Clock::time_point now);
    void countFailure(std::unordered_map<std::string, Record>& map, const std::string& key, Clock::time_point now);
    void finish(const Attempt& a, int outcome, Clock::time_point now);
    void prune(Clock::time_point now);
    static std::string nameKey(const std::string& userName);

    LoginThrottleSettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable placeFree_;
    Places shared_{settings_.maxInFlight, settings_.maxWaiting, settings_.reservedPlaces, settings_.dirtyFrom, 0, {}};
    Places devicePlaces_{settings_.deviceInFlight, settings_.deviceWaiting, 0, 0, 0, {}};
    std::uint64_t arrivals_ = 0;
    std::unordered_map<std::string, Record> names_, addresses_, devices_;
    // Names that logged in from an address ("address\x1fNAME"), with the time of the last login.
    std::unordered_map<std::string, Clock::time_point> known_;
    Clock::time_point nextPrune_{};
};

}  // namespace web
