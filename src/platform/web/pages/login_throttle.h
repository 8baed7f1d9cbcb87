#pragma once
// Login attempts: how many run at once, and growing delays for the failing ones.
//
// Every attempt asks first (`begin`). It is refused at once, without reaching the database, when
// - the server already runs `maxInFlight` attempts and `maxWaiting` wait for one of them to end, or
//   none ends within `slotWait` ("try again in a moment"): a flood of logins can hold only that
//   many workers, whatever each attempt costs the database, while a morning's logins of an office
//   (each done in a fraction of a second) wait their turn;
// - its user name has failed `freeFailures` times or more and the name's delay has not passed:
//   `firstDelay` after that failure, twice that after the next one, and so on up to `maxDelay`;
//   such a name also runs one attempt at a time. Guessing one user's password is slowed wherever
//   the guesses come from;
// - its client address has failed `freeAddressFailures` times or more, in the same way up to
//   `maxAddressDelay`. An office behind one address is not shut out by it: a user name that has
//   logged in from that address before (within `knownFor`) is exempt from the address's delay,
//   so colleagues who work there keep logging in while someone at the same address fails.
// A success clears the name's failures; a name or address without a failure for `forgetAfter`
// starts afresh. Memory is bounded: beyond `maxTracked` names or addresses the oldest entries go.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace web {

struct LoginThrottleSettings {
    std::size_t maxInFlight = 8;
    std::size_t maxWaiting = 16;
    std::chrono::milliseconds slotWait{2000};
    std::size_t freeFailures = 3;
    std::size_t freeAddressFailures = 10;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds maxDelay{60000};
    std::chrono::milliseconds maxAddressDelay{30000};
    std::chrono::seconds forgetAfter{15 * 60};
    std::chrono::hours knownFor{24 * 30};
    std::size_t maxTracked = 100000;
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
        // Why a refused attempt was refused: the text for the user.
        const std::string& refusal() const { return refusal_; }
        void succeeded(Clock::time_point now = Clock::now());
        void failed(Clock::time_point now = Clock::now());

    private:
        friend class LoginThrottle;
        void end(int outcome, Clock::time_point now);  // -1 failed, 0 neither, 1 succeeded
        LoginThrottle* owner_ = nullptr;
        std::string name_, address_;
        bool exempt_ = false;   // the address's delay does not apply (a name known at the address)
        Clock::time_point at_{};
        std::string refusal_;
    };

    Attempt begin(const std::string& userName, const std::string& address, Clock::time_point now = Clock::now());

    // Refusal texts (shown after the login page's failure heading).
    static constexpr const char* kBusyText = "The server is busy with other logins. Please try again in a moment.";
    static std::string nameDelayText(std::chrono::milliseconds wait);
    static std::string addressDelayText(std::chrono::milliseconds wait);

    std::size_t inFlight() const;
    std::size_t waiting() const;

private:
    struct Record {
        std::size_t failures = 0;
        std::size_t running = 0;
        Clock::time_point lastFailure{};
    };
    // How long a record still waits (zero: it may try now); one past its free failures that has an
    // attempt running waits for it.
    std::chrono::milliseconds waitOf(const Record& r, std::size_t free, std::chrono::milliseconds cap,
                                     Clock::time_point now) const;
    void finish(const Attempt& a, int outcome, Clock::time_point now);
    void prune(Clock::time_point now);
    static std::string nameKey(const std::string& userName);

    LoginThrottleSettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable slotFree_;
    std::size_t inFlight_ = 0, waiting_ = 0;
    std::unordered_map<std::string, Record> names_, addresses_;
    // Names that logged in from an address ("address\x1fNAME"), with the time of the last login.
    std::unordered_map<std::string, Clock::time_point> known_;
    Clock::time_point nextPrune_{};
};

}  // namespace web
