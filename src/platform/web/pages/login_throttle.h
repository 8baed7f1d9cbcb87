#pragma once
// Login attempts: which reach the database, on which places, and which are refused before it.
//
// Every attempt asks first (`begin`), with the database it logs in to, the user name, the password,
// the client address and the device id of a device cookie issued to that name (device_cookie.h).
// The rules, in the order they are applied:
// 1. A device cookie of the name, not retired and with fewer than `deviceFailures` failures of its
//    device, is trusted: no wait applies, its failures count against that device alone, and its
//    password is tested by the database whenever the verifier (3) does not match it, so a password
//    changed elsewhere gets in at once. Every successful login gets a new device id and retires the
//    one it showed (RetiredDevices keeps them across restarts), so a copied cookie stops counting at
//    its owner's next login. A device that spends its budget is retired too (a copy used up by a
//    thief never gets a new budget from a restart or from time), and so is a device whose cookie is
//    shown with a login of another name that many times: each such login counts as a failure of it.
// 2. Every other attempt waits first, before its password is tested in any way: a name whose
//    logins failed `freeFailures` times waits `firstDelay`, doubling with each further failure up to
//    `maxDelay`; an address, after `freeAddressFailures`, the same up to `maxAddressDelay`. The same
//    for every name typed, a user's or not, with a verifier or without: the answers do not tell
//    names apart. While a name waits, its attempts are refused with the wait, right password or not.
// 3. A name that logged in on this server before has a verifier of that password (an HMAC under a
//    key that lives only in this process). For an attempt past the waits, a password that does not
//    match is refused as wrong without the database, which is spared the test; once in
//    `recheckAfter` a mismatch still goes to the database, since the password may have been changed
//    elsewhere. A refusal by the verifier counts as a failure like any other.
// 4. Trusted attempts (a device cookie, or a password that matches the verifier) run on
//    `trustedInFlight` places of their own; when those are full, or the name already holds one of
//    them, they wait in the shared lane.
// 5. Once a login has told the server the database's users (`setUsers`), a name that is none of
//    them runs on `strangerInFlight` places of its own, never in the shared lane.
// 6. Everyone else: the shared lane, `maxInFlight` places, `maxWaiting` more waiting up to
//    `slotWait` in the order they came, else refused as busy.
// A name runs one attempt at a time in each lane. While an attempt of a name whose failure would
// count against the name is at the database, no other attempt of that name without its device is
// tested in any way (not by the verifier either): it waits up to `slotWait` for that one to end and
// then meets the wait its failure started, or is refused as busy. Failures without a device count
// against the name and the address (a refusal as busy or for a wait counts against nothing); a
// success clears the failures of what it counted against; `forgetAfter` without a failure forgets
// them. So a name is tested at most about 70 times an hour by clients without its device cookie,
// however many addresses and connections they use (one test a minute once its wait has reached
// `maxDelay`). Memory is bounded: beyond `maxTracked` entries the oldest go.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/web/pages/retired_devices.h"

namespace web {

struct LoginThrottleSettings {
    // The shared lane.
    std::size_t maxInFlight = 8;
    std::size_t maxWaiting = 16;
    std::chrono::milliseconds slotWait{2000};
    std::size_t freeFailures = 3;
    std::size_t freeAddressFailures = 10;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds maxDelay{60000};
    std::chrono::milliseconds maxAddressDelay{30000};
    std::chrono::seconds forgetAfter{15 * 60};
    std::size_t maxTracked = 100000;
    // Trusted attempts (a matching verifier or a device cookie).
    std::size_t trustedInFlight = 4;
    std::size_t deviceFailures = 3;
    std::chrono::hours deviceForgetAfter{24};
    std::chrono::hours deviceRetiredFor{24 * 90};   // as long as a device cookie holds
    // Where retired device ids are kept across restarts; empty: in memory only.
    std::filesystem::path retiredDevicesFile;
    // Names that are not users of the database.
    std::size_t strangerInFlight = 2;
    // A password that does not match the verifier reaches the database at most this often per name.
    std::chrono::seconds recheckAfter{30};
    // Firebird holds the connections of its client address for seconds after failed logins (all of
    // this server's logins come from one address); this long after a failure the database reported,
    // a login whose attachment was not answered is taken for one so held (failedAtDatabaseWithin).
    std::chrono::seconds databaseHoldsFailures{30};
};

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(LoginThrottleSettings settings = {});
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    struct Request {
        std::string database, userName, password, address;
        std::string device;   // of a device cookie issued to userName, checked by the caller; or empty
        // Of a device cookie this server issued to another name, shown with this login: a failure of
        // that device, whatever becomes of the attempt.
        std::string otherDevice;
    };

    enum class Lane { none, trusted, stranger, shared };

    // One attempt: admitted or refused. An admitted one ends with succeeded() or failed(); one
    // that ends otherwise (the database could not be reached, an exception) counts as neither.
    class Attempt {
    public:
        Attempt() = default;
        Attempt(Attempt&& other) noexcept;
        Attempt& operator=(Attempt&& other) noexcept;
        ~Attempt();

        bool admitted() const { return owner_ != nullptr; }
        Lane lane() const { return lane_; }
        // Refused as a wrong password, by the verifier: the caller answers as the database would.
        bool wrongPassword() const { return wrong_; }
        // Why an attempt was otherwise refused: the text for the user.
        const std::string& refusal() const { return refusal_; }
        void succeeded(Clock::time_point now = Clock::now());
        void failed(Clock::time_point now = Clock::now());

    private:
        friend class LoginThrottle;
        void end(int outcome, Clock::time_point now);  // -1 failed, 0 neither, 1 succeeded
        LoginThrottle* owner_ = nullptr;
        Lane lane_ = Lane::none;
        bool verified_ = false, stranger_ = false, byDevice_ = false, recheck_ = false;
        std::string name_, verifierKey_, verifier_, address_, device_;
        Clock::time_point at_{};
        bool wrong_ = false;
        std::string refusal_;
    };

    Attempt begin(const Request& request, Clock::time_point now = Clock::now());

    // The wait that would refuse an attempt of this name from this address now (rule 2), without
    // counting anything; empty when none would, or when the device (as for begin) is trusted. It
    // lets a refused post be answered before anything is made for it.
    std::string waitNow(const std::string& userName, const std::string& address, const std::string& device,
                        Clock::time_point now = Clock::now());
    // Whether a browser showing this device id would take the trusted lane now (rule 1: not retired,
    // failures below its budget), whichever name it is for.
    bool deviceTrusted(const std::string& device, Clock::time_point now = Clock::now());
    // When the retired devices' file could not be read at start (RetiredDevices::unreadableSince):
    // no device cookie issued before then may be trusted.
    std::optional<std::chrono::system_clock::time_point> retiredUnreadableSince() const {
        return retired_.unreadableSince();
    }

    // Whether the database reported a failed login within `databaseHoldsFailures`.
    bool databaseFailedRecently(Clock::time_point now = Clock::now()) const;

    // The database's user names (a successful login reads them); until then every name is taken
    // for a user. usersKnown: whether the list of that database is younger than `maxAge`.
    void setUsers(const std::string& database, const std::vector<std::string>& userNames,
                  Clock::time_point now = Clock::now());
    bool usersKnown(const std::string& database, std::chrono::seconds maxAge, Clock::time_point now = Clock::now()) const;

    // Refusal texts (shown after the login page's failure heading).
    static constexpr const char* kBusyText = "The server is busy with other logins. Please try again in a moment.";
    static std::string nameDelayText(std::chrono::milliseconds wait);
    static std::string addressDelayText(std::chrono::milliseconds wait);

    // Attempts running and waiting, in all lanes.
    std::size_t inFlight() const;
    std::size_t waiting() const;

private:
    struct Record {
        std::size_t failures = 0;
        Clock::time_point lastFailure{};
        std::size_t running[4] = {};   // attempts admitted (or waiting), by lane
        std::size_t testing = 0;       // admitted attempts whose failure counts against the name
        bool busy() const { return running[1] + running[2] + running[3] + testing > 0; }
    };
    struct Verifier {
        std::string mac;
        Clock::time_point lastUse{}, lastRecheck{};
    };
    struct Places {
        std::size_t max = 0, maxWaiting = 0, inFlight = 0;
        std::deque<std::uint64_t> waiters;   // in the order they came
    };
    struct Users {
        std::unordered_set<std::string> names;
        Clock::time_point at{};
    };
    // A place among `places`, waiting for it up to slotWait when the lane has waiting places.
    bool takePlace(std::unique_lock<std::mutex>& lock, Places& places);
    // Waits up to slotWait until no attempt of the name is being tested; false when one still is
    // (or too many wait so already). `now` moves on by the time waited.
    bool awaitUntested(std::unique_lock<std::mutex>& lock, const std::string& name, Clock::time_point& now);
    // One failure of a device; spending its budget retires it. Under the mutex.
    void deviceFailed(const std::string& device, Clock::time_point now);
    std::chrono::milliseconds waitOf(const Record* r, std::size_t free, std::chrono::milliseconds cap,
                                     Clock::time_point now) const;
    Record* fresh(std::unordered_map<std::string, Record>& map, const std::string& key,
                  std::chrono::seconds forget, Clock::time_point now);
    void countFailure(std::unordered_map<std::string, Record>& map, const std::string& key, Clock::time_point now);
    Places& placesOf(Lane lane);
    // Not retired, and failures below its budget; under the mutex.
    bool trustedDevice(const std::string& device, Clock::time_point now);
    std::string waitText(const std::string& name, const std::string& address, Clock::time_point now);
    void finish(const Attempt& a, int outcome, Clock::time_point now);
    void prune(Clock::time_point now);
    static std::string nameKey(const std::string& userName);

    LoginThrottleSettings settings_;
    const std::string key_;   // of the verifiers: random, never leaves the process
    mutable std::mutex mutex_;
    std::condition_variable placeFree_;
    Places shared_{settings_.maxInFlight, settings_.maxWaiting, 0, {}};
    Places trusted_{settings_.trustedInFlight, 0, 0, {}};
    Places strangers_{settings_.strangerInFlight, 0, 0, {}};
    std::uint64_t arrivals_ = 0;
    std::size_t untestedWaiters_ = 0;   // in awaitUntested
    std::unordered_map<std::string, Record> names_, addresses_, devices_;
    std::unordered_map<std::string, Verifier> verifiers_;   // by "database\x1fNAME"
    RetiredDevices retired_;                                 // device ids replaced at a login
    std::unordered_map<std::string, Users> users_;           // by database
    Clock::time_point nextPrune_{};
    Clock::time_point lastDatabaseFailure_{};
};

}  // namespace web
