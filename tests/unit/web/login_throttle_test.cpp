// Login attempts: the verifier of a name's last successful login, the growing delays of a failing
// user name and of a failing address, the cap of attempts at once, the lane of names that are not
// users, and the trusted lane of a browser with its device cookie.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/web/pages/login_throttle.h"

using namespace web;
using namespace std::chrono;

namespace {

LoginThrottleSettings small() {
    LoginThrottleSettings s;
    s.maxInFlight = 4;
    s.maxWaiting = 1;
    s.slotWait = milliseconds(200);
    s.freeFailures = 2;
    s.freeAddressFailures = 4;
    s.firstDelay = seconds(1);
    s.maxDelay = seconds(8);
    s.maxAddressDelay = seconds(4);
    s.forgetAfter = seconds(600);
    s.trustedInFlight = 1;
    s.strangerInFlight = 1;
    s.recheckAfter = seconds(30);
    return s;
}

LoginThrottle::Request req(const std::string& name, const std::string& address, const std::string& password = "pw",
                           const std::string& device = {}) {
    return {"crm.fdb", name, password, address, device};
}

// Runs one attempt to its end; "" when it was admitted, "wrong" when the verifier refused it, else
// the refusal.
std::string attempt(LoginThrottle& t, const LoginThrottle::Request& r, bool ok, steady_clock::time_point at) {
    auto a = t.begin(r, at);
    if (a.wrongPassword()) return "wrong";
    if (!a.admitted()) return a.refusal();
    ok ? a.succeeded(at) : a.failed(at);
    return "";
}

std::string attempt(LoginThrottle& t, const std::string& name, const std::string& address, bool ok,
                    steady_clock::time_point at) {
    return attempt(t, req(name, address, ok ? "right" : "wrong-" + name + address), ok, at);
}

}  // namespace

TEST(LoginThrottle, AFailingNameWaitsLongerAfterEachFailureUpToItsCap) {
    LoginThrottle t(small());
    const auto t0 = steady_clock::now();
    // Two failures are free (any case of the name is the same name).
    EXPECT_EQ(attempt(t, "admin", "10.0.0.1", false, t0), "");
    EXPECT_EQ(attempt(t, "ADMIN ", "10.0.0.2", false, t0), "");
    // Then 1 s, 2 s, 4 s, 8 s, 8 s after each failure, from any address.
    auto now = t0;
    for (const int wait : {1, 2, 4, 8, 8}) {
        const auto refused = attempt(t, "Admin", "10.0.0.3", false, now + milliseconds(10));
        EXPECT_EQ(refused, LoginThrottle::nameDelayText(seconds(wait))) << wait;
        now += seconds(wait);
        EXPECT_EQ(attempt(t, "admin", "10.0.0." + std::to_string(4 + wait), false, now), "") << wait;
    }
    EXPECT_EQ(LoginThrottle::nameDelayText(seconds(8)),
              "Too many failed logins for this user ID. Please wait 8 seconds and try again.");
    // Another name is not slowed; a success (after the wait) clears the name's failures.
    EXPECT_EQ(attempt(t, "sales1", "10.0.0.30", false, now), "");
    EXPECT_EQ(attempt(t, "admin", "10.0.0.31", true, now + seconds(8)), "");
    // Failures long ago are forgotten.
    EXPECT_EQ(attempt(t, "sales1", "10.0.0.30", false, now + seconds(600)), "");
    EXPECT_EQ(attempt(t, "sales1", "10.0.0.30", false, now + seconds(600)), "");
}

// The verifier of the last successful login: a wrong password past the waits is refused without
// the database, and a password changed elsewhere still gets in once the recheck comes round. It
// never lets a client without the name's device cookie past the name's wait.
TEST(LoginThrottle, TheVerifierSparesTheDatabaseButNeverThePasswordTheWait) {
    LoginThrottle t(small());
    const auto t0 = steady_clock::now();
    // Before a login, nothing is known: a wrong password reaches the database.
    EXPECT_EQ(attempt(t, req("admin", "10.0.0.1", "bad"), false, t0), "");
    EXPECT_EQ(attempt(t, req("admin", "10.0.0.1", "secret"), true, t0), "");
    // The first mismatch may be a password changed elsewhere: it asks the database. The next is
    // refused at once: never admitted, so it holds no place, and it counts as a failure.
    EXPECT_EQ(attempt(t, req("admin", "10.9.0.9", "bad"), false, t0), "");
    auto a = t.begin(req("ADMIN", "10.9.0.1", "bad1"), t0);
    EXPECT_TRUE(a.wrongPassword());
    EXPECT_FALSE(a.admitted());
    EXPECT_EQ(t.inFlight(), 0u);
    // Now the name waits: the right password is refused with the wait like any other.
    EXPECT_EQ(attempt(t, req("admin", "10.0.0.2", "secret"), true, t0), LoginThrottle::nameDelayText(seconds(1)));
    // After the wait the right password gets in, in the trusted lane, even while every shared
    // place is taken.
    std::vector<LoginThrottle::Attempt> crowd;
    for (int i = 0; i < 4; ++i) crowd.push_back(t.begin(req("u" + std::to_string(i), "10.2.0." + std::to_string(i)), t0));
    auto right = t.begin(req("admin", "10.0.0.2", "secret"), t0 + seconds(1));
    ASSERT_TRUE(right.admitted()) << right.refusal();
    EXPECT_EQ(right.lane(), LoginThrottle::Lane::trusted);
    right.succeeded(t0 + seconds(1));
    crowd.clear();
    // A login does not restart the period of the rechecks.
    EXPECT_EQ(attempt(t, req("admin", "10.0.0.2", "bad2"), false, t0 + seconds(29)), "wrong");
    // Another database is another verifier.
    EXPECT_EQ(attempt(t, {"other.fdb", "sales1", "other", "10.0.0.2", {}}, true, t0), "");
    EXPECT_EQ(attempt(t, req("sales1", "10.0.0.2", "secret"), true, t0), "");

    // The password is changed elsewhere: the first mismatch reaches the database (which takes it);
    // a mismatch within recheckAfter of it does not, the next one after it does.
    EXPECT_EQ(attempt(t, req("sales1", "10.0.0.3", "renewed"), true, t0 + seconds(1)), "");
    EXPECT_EQ(attempt(t, req("sales1", "10.0.0.3", "renewed"), true, t0 + seconds(2)), "");   // the verifier's now
    EXPECT_EQ(attempt(t, req("sales1", "10.0.0.3", "secret"), false, t0 + seconds(3)), "wrong");
    EXPECT_EQ(attempt(t, req("sales1", "10.0.0.4", "secret"), false, t0 + seconds(32)), "");
    // The old password, which matched, failing at the database drops the verifier.
    EXPECT_EQ(attempt(t, req("service1", "10.0.0.4", "old"), true, t0), "");
    EXPECT_EQ(attempt(t, req("service1", "10.0.0.4", "old"), false, t0), "");
    EXPECT_EQ(attempt(t, req("service1", "10.0.0.4", "new"), true, t0 + seconds(1)), "");
}

// Guessing a name from ever new addresses and as many connections as it likes: every test of a
// password counts, the name's wait comes before any test, so an hour holds only so many tests
// whether the name has a verifier (it logged in) or not; the owner's device cookie gets in
// meanwhile, with a password changed elsewhere too.
TEST(LoginThrottle, GuessesWithoutTheDeviceCookieAreBoundedPerNameWhateverTheVerifier) {
    LoginThrottleSettings s;   // the server's own numbers
    for (const bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn ? "a name with a verifier" : "a name without one");
        LoginThrottle t(s);
        const auto t0 = steady_clock::now();
        if (loggedIn) {
            ASSERT_EQ(attempt(t, req("sales1", "10.0.0.1", "right"), true, t0), "");
        }
        int tests = 0, waits = 0, rightRefused = 0;
        for (int i = 0; i < 36000; ++i) {   // one guess every 100 ms for an hour
            const auto now = t0 + milliseconds(100 * i);
            const auto address = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                                 std::to_string(i % 256);
            const bool owner = i % 600 == 300;   // every minute the owner tries from a new browser
            auto a = t.begin(req("sales1", address, owner ? "right" : "guess" + std::to_string(i)), now);
            if (a.wrongPassword()) {
                ++tests;
            } else if (a.admitted()) {
                ++tests;
                owner ? a.succeeded(now) : a.failed(now);
            } else {
                ++waits;
                if (owner) ++rightRefused;
                EXPECT_EQ(a.refusal().rfind("Too many failed logins for this user ID.", 0), 0u) << a.refusal();
            }
        }
        EXPECT_LE(tests, 100);
        EXPECT_GT(waits, 35000);
        EXPECT_GT(rightRefused, 50);   // a new browser is kept out while the guessing goes on
        // The owner's browser with its device cookie: in at once, also with a password changed
        // elsewhere (the verifier does not answer for a device: the database does).
        const auto end = t0 + hours(1);
        auto mine = t.begin(req("sales1", "10.200.0.1", "changed", "device-1"), end);
        ASSERT_TRUE(mine.admitted()) << mine.refusal();
        EXPECT_FALSE(mine.wrongPassword());
        EXPECT_EQ(mine.lane(), LoginThrottle::Lane::trusted);
        mine.succeeded(end);
    }
}

// Names that are users and names that are not, with and without a verifier, are answered alike:
// the same text after the same failures.
// While one guess of a name is at the database its failure is not counted yet: a second one
// arriving meanwhile must not be tested (by the database or the verifier) past the wait that failure
// starts. It waits for the first, then meets that wait; with no place to wait it is refused as busy.
TEST(LoginThrottle, OneTestOfANameAtATimeTheNextWaitsForItsOutcome) {
    auto s = small();
    s.freeFailures = 1;
    s.slotWait = seconds(5);
    for (const bool verifier : {true, false}) {
        SCOPED_TRACE(verifier ? "a name with a verifier" : "a name without one");
        LoginThrottle t(s);
        if (verifier) {
            ASSERT_EQ(attempt(t, req("sales1", "10.0.0.1", "right"), true, steady_clock::now()), "");
        }
        auto first = t.begin(req("sales1", "10.1.0.1", "guess1"));   // the recheck: at the database
        ASSERT_TRUE(first.admitted()) << first.refusal();
        std::thread db([&first] {
            std::this_thread::sleep_for(milliseconds(400));
            first.failed();
        });
        // The owner's device cookie does not wait for anyone's test of his name.
        const auto mineBegan = steady_clock::now();
        auto mine = t.begin(req("sales1", "10.0.0.1", "right", "device-1"));
        EXPECT_EQ(mine.lane(), LoginThrottle::Lane::trusted);
        EXPECT_LT(steady_clock::now() - mineBegan, milliseconds(200));
        mine.succeeded();
        const auto began = steady_clock::now();
        auto second = t.begin(req("sales1", "10.1.0.2", "guess2"));
        db.join();
        EXPECT_GE(steady_clock::now() - began, milliseconds(150));
        EXPECT_FALSE(second.wrongPassword());
        EXPECT_FALSE(second.admitted());
        EXPECT_EQ(second.refusal(), LoginThrottle::nameDelayText(seconds(1)));
    }
    // No place to wait (maxWaiting taken): busy, and nothing counted.
    s.maxWaiting = 0;
    LoginThrottle t(s);
    auto first = t.begin(req("admin", "10.1.0.1", "guess1"));
    ASSERT_TRUE(first.admitted());
    auto second = t.begin(req("admin", "10.1.0.2", "guess2"));
    EXPECT_EQ(second.refusal(), LoginThrottle::kBusyText);
    first.succeeded();
    EXPECT_EQ(attempt(t, req("admin", "10.1.0.2", "guess2"), false, steady_clock::now()), "");
}

TEST(LoginThrottle, AnUnknownNameAndARealOneAreAnsweredAlike) {
    LoginThrottle t(small());
    const auto t0 = steady_clock::now();
    t.setUsers("crm.fdb", {"admin", "sales1"}, t0);
    ASSERT_EQ(attempt(t, req("sales1", "10.0.0.1", "right"), true, t0), "");
    for (const std::string name : {"admin", "sales1", "nobody"}) {
        std::vector<std::string> answers;
        for (int i = 0; i < 4; ++i) {
            const auto r = attempt(t, req(name, "10.1.0." + std::to_string(i), "bad" + std::to_string(i)), false,
                                   t0 + milliseconds(i));
            answers.push_back(r == "wrong" ? "" : r);   // the verifier's refusal reads as the database's
        }
        EXPECT_EQ(answers, (std::vector<std::string>{"", "", LoginThrottle::nameDelayText(seconds(1)),
                                                     LoginThrottle::nameDelayText(seconds(1))}))
            << name;
    }
}

// Retired device ids outlive the process: a copied cookie stays worthless after a restart.
TEST(LoginThrottle, ARetiredDeviceStaysRetiredAfterARestart) {
    auto s = small();
    s.retiredDevicesFile = std::filesystem::temp_directory_path() /
                           ("retired-devices-" + std::to_string(::getpid()) + "-" + std::to_string(steady_clock::now().time_since_epoch().count()));
    const auto t0 = steady_clock::now();
    {
        LoginThrottle t(s);
        ASSERT_EQ(attempt(t, req("sales1", "10.0.0.1", "right", "deviceA"), true, t0), "");   // deviceA retired
    }
    for (int restart = 0; restart < 2; ++restart) {
        LoginThrottle t(s);
        // Someone fails the name; the retired device is refused with the name's wait, a live one is not.
        attempt(t, "sales1", "10.9.0.1", false, t0);
        attempt(t, "sales1", "10.9.0.2", false, t0);
        EXPECT_EQ(attempt(t, req("sales1", "10.0.0.1", "right", "deviceA"), true, t0),
                  LoginThrottle::nameDelayText(seconds(1)));
        auto live = t.begin(req("sales1", "10.0.0.1", "right", "deviceB" + std::to_string(restart)), t0);
        EXPECT_EQ(live.lane(), LoginThrottle::Lane::trusted);
    }
    // A file of other lines than ours, or one that cannot be written, costs nothing but the file.
    {
        std::ofstream(s.retiredDevicesFile, std::ios::app) << "garbage\n-5 x\n99999999999999999999 y\n1 ../etc\n";
        LoginThrottle t(s);
        attempt(t, "sales1", "10.9.0.1", false, t0);
        attempt(t, "sales1", "10.9.0.2", false, t0);
        EXPECT_EQ(attempt(t, req("sales1", "10.0.0.1", "right", "deviceA"), true, t0),
                  LoginThrottle::nameDelayText(seconds(1)));
    }
    std::filesystem::remove(s.retiredDevicesFile);
    s.retiredDevicesFile = "/proc/no-such-folder/retired";
    LoginThrottle unwritable(s);   // the ids are still kept in memory
    EXPECT_EQ(attempt(unwritable, req("sales1", "10.0.0.1", "right", "deviceC"), true, t0), "");
    attempt(unwritable, "sales1", "10.9.0.1", false, t0);
    attempt(unwritable, "sales1", "10.9.0.2", false, t0);
    EXPECT_EQ(attempt(unwritable, req("sales1", "10.0.0.1", "right", "deviceC"), true, t0),
              LoginThrottle::nameDelayText(seconds(1)));
}

// A device whose cookie was used up (its budget of failures spent, by its own name's wrong passwords
// or by logins of other names) is retired where neither a restart nor the forgetting of failures
// gives it a new budget; its owner's next login replaces it.
TEST(LoginThrottle, ASpentDeviceStaysRetiredAfterARestart) {
    auto s = small();
    s.deviceFailures = 3;
    s.deviceForgetAfter = hours(1);
    s.retiredDevicesFile = std::filesystem::temp_directory_path() /
                           ("spent-devices-" + std::to_string(::getpid()) + "-" + std::to_string(steady_clock::now().time_since_epoch().count()));
    const auto t0 = steady_clock::now();
    {
        LoginThrottle t(s);
        for (int i = 0; i < 3; ++i) attempt(t, req("sales1", "10.0.0.1", "bad" + std::to_string(i), "thief"), false, t0);
        // Shown with logins of another name: each one a failure of that device, whatever their outcome.
        for (int i = 0; i < 3; ++i) {
            LoginThrottle::Request other = req("made-up" + std::to_string(i), "10.0.0.2");
            other.otherDevice = "lent";
            attempt(t, other, false, t0);
        }
        EXPECT_TRUE(t.deviceTrusted("kept", t0));
        EXPECT_FALSE(t.deviceTrusted("thief", t0));
        EXPECT_FALSE(t.deviceTrusted("lent", t0));
        // Its owner logs in (through the name's path): a new device for him, as before.
        EXPECT_EQ(attempt(t, req("sales1", "10.0.0.3", "right", "thief"), true, t0), "");
    }
    LoginThrottle t(s);
    for (const char* device : {"thief", "lent"}) {
        EXPECT_FALSE(t.deviceTrusted(device, t0)) << device;
        EXPECT_FALSE(t.deviceTrusted(device, t0 + hours(2))) << device;
    }
    EXPECT_TRUE(t.deviceTrusted("kept", t0));
    std::filesystem::remove(s.retiredDevicesFile);
}

// The file of retired ids cannot be read (here a folder stands in its place): the ids retired before
// are lost, so the caller is told since when to trust no cookie, and the file is left as it is.
TEST(LoginThrottle, AnUnreadableFileOfRetiredDevicesIsSaid) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("retired-folder-" + std::to_string(::getpid()) + "-" + std::to_string(steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    auto s = small();
    s.retiredDevicesFile = dir;
    const auto before = system_clock::now();
    LoginThrottle t(s);
    ASSERT_TRUE(t.retiredUnreadableSince().has_value());
    EXPECT_GE(*t.retiredUnreadableSince(), before - seconds(1));
    EXPECT_LE(*t.retiredUnreadableSince(), system_clock::now());
    // Retiring still holds in memory, and leaves the folder as it was.
    const auto t0 = steady_clock::now();
    EXPECT_EQ(attempt(t, req("sales1", "10.0.0.1", "right", "deviceA"), true, t0), "");
    EXPECT_FALSE(t.deviceTrusted("deviceA", t0));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // A missing file is a first start, not a loss.
    s.retiredDevicesFile = dir / "retired";
    EXPECT_FALSE(LoginThrottle(s).retiredUnreadableSince().has_value());
    std::filesystem::remove_all(dir);
}

TEST(LoginThrottle, ADeviceIsTrustedUntilRetiredOrOutOfItsBudget) {
    auto s = small();
    s.deviceFailures = 2;
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    EXPECT_FALSE(t.deviceTrusted("", t0));
    EXPECT_TRUE(t.deviceTrusted("deviceA", t0));
    ASSERT_EQ(attempt(t, req("sales1", "10.0.0.1", "right", "deviceA"), true, t0), "");   // replaced: retired
    EXPECT_FALSE(t.deviceTrusted("deviceA", t0));
    attempt(t, req("sales1", "10.0.0.2", "bad1", "deviceB"), false, t0);
    EXPECT_TRUE(t.deviceTrusted("deviceB", t0));
    attempt(t, req("sales1", "10.0.0.2", "bad2", "deviceB"), false, t0);
    EXPECT_FALSE(t.deviceTrusted("deviceB", t0));
}

TEST(LoginThrottle, NamesThatAreNoUsersRunOnPlacesOfTheirOwn) {
    LoginThrottle t(small());
    const auto t0 = steady_clock::now();
    // Until the users are known, every name is taken for a user.
    auto before = t.begin(req("nobody", "10.0.0.1"), t0);
    EXPECT_EQ(before.lane(), LoginThrottle::Lane::shared);
    before.failed(t0);
    EXPECT_FALSE(t.usersKnown("crm.fdb", seconds(60), t0));
    t.setUsers("crm.fdb", {"admin", "Sales1"}, t0);
    EXPECT_TRUE(t.usersKnown("crm.fdb", seconds(60), t0));
    EXPECT_FALSE(t.usersKnown("crm.fdb", seconds(60), t0 + seconds(61)));
    // A flood of made-up names holds the strangers' one place, never the shared ones.
    auto stranger = t.begin(req("nobody1", "10.0.0.2"), t0);
    EXPECT_EQ(stranger.lane(), LoginThrottle::Lane::stranger);
    EXPECT_EQ(t.begin(req("nobody2", "10.0.0.3"), t0).refusal(), LoginThrottle::kBusyText);
    auto user = t.begin(req("sales1", "10.0.0.4"), t0);
    EXPECT_EQ(user.lane(), LoginThrottle::Lane::shared);
    // A busy refusal does not count against the address: after more of them than its free
    // failures, a user there still logs in.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.begin(req("nobody" + std::to_string(i), "10.0.0.5"), t0).refusal(),
                                           LoginThrottle::kBusyText);
    user.succeeded(t0);
    EXPECT_EQ(attempt(t, "admin", "10.0.0.5", true, t0), "");
    // Other databases' names are not known yet.
    EXPECT_EQ(t.begin({"other.fdb", "nobody9", "pw", "10.0.0.6", {}}, t0).lane(), LoginThrottle::Lane::shared);
}

TEST(LoginThrottle, OnlySoManyAttemptsRunAtOnceAndAFewWaitTheirTurn) {
    LoginThrottle t(small());
    const auto now = steady_clock::now();
    std::vector<LoginThrottle::Attempt> running;
    for (int i = 0; i < 4; ++i) {
        running.push_back(t.begin(req("user" + std::to_string(i), "10.0.0." + std::to_string(i)), now));
        ASSERT_TRUE(running.back().admitted());
    }
    // The fifth waits for a place; none comes free in time.
    const auto before = steady_clock::now();
    auto late = t.begin(req("other", "10.0.1.1"), now);
    EXPECT_FALSE(late.admitted());
    EXPECT_EQ(late.refusal(), LoginThrottle::kBusyText);
    EXPECT_GE(steady_clock::now() - before, milliseconds(200));
    // A name runs one attempt at a time in a lane.
    running.pop_back();
    EXPECT_EQ(t.begin(req("user0", "10.0.2.1"), now).refusal(), LoginThrottle::kBusyText);
    // One waits while an attempt ends: it takes the place. A second waiter beyond the cap of
    // waiting ones is refused at once.
    auto patient = small();
    patient.slotWait = seconds(30);
    LoginThrottle t2(patient);
    std::vector<LoginThrottle::Attempt> full;
    for (int i = 0; i < 4; ++i) full.push_back(t2.begin(req("user" + std::to_string(i), "10.0.0." + std::to_string(i)), now));
    bool waiterIn = false;
    std::thread waiter([&] { waiterIn = t2.begin(req("waiter", "10.0.1.2"), now).admitted(); });
    while (t2.waiting() == 0) std::this_thread::yield();
    EXPECT_FALSE(t2.begin(req("surplus", "10.0.1.3"), now).admitted());
    full.front().failed();   // an attempt that ends in any way gives its place back
    waiter.join();
    EXPECT_TRUE(waiterIn);
    full.pop_back();
    EXPECT_EQ(t2.inFlight(), 2u);
}

TEST(LoginThrottle, AFailingAddressIsSlowedButUsersWhoLoggedInBeforeAreNot) {
    LoginThrottle t(small());
    const auto t0 = steady_clock::now();
    const std::string office = "192.0.2.7";
    // A colleague logged in before.
    EXPECT_EQ(attempt(t, "sales1", office, true, t0), "");
    // Someone at the office fails with names that do not exist, each name once.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt(t, "guess" + std::to_string(i), office, false, t0), "");
    EXPECT_EQ(attempt(t, "guess9", office, false, t0), LoginThrottle::addressDelayText(seconds(1)));
    // The address's delay grows with its failures, capped.
    EXPECT_EQ(attempt(t, "guess10", office, false, t0 + seconds(1)), "");
    EXPECT_EQ(attempt(t, "guess11", office, false, t0 + seconds(2)), LoginThrottle::addressDelayText(seconds(1)));
    EXPECT_EQ(attempt(t, "guess12", office, false, t0 + seconds(3)), "");
    EXPECT_EQ(attempt(t, "guess13", office, false, t0 + seconds(6)), LoginThrottle::addressDelayText(seconds(1)));
    EXPECT_EQ(attempt(t, "guess14", office, false, t0 + seconds(7)), "");
    EXPECT_EQ(attempt(t, "guess15", office, false, t0 + seconds(10)), LoginThrottle::addressDelayText(seconds(1)));
    // The colleague with his device cookie is not slowed, nor is another address; his password
    // alone waits like everyone's there.
    EXPECT_EQ(attempt(t, req("sales1", office, "right", "his-device"), true, t0 + seconds(7)), "");
    EXPECT_EQ(attempt(t, "sales1", office, true, t0 + seconds(7)), LoginThrottle::addressDelayText(seconds(4)));
    EXPECT_EQ(attempt(t, "newcomer", "192.0.2.8", true, t0 + seconds(7)), "");
    EXPECT_EQ(attempt(t, "another", office, true, t0 + seconds(7)), LoginThrottle::addressDelayText(seconds(4)));
    EXPECT_EQ(LoginThrottle::addressDelayText(seconds(4)),
              "Too many failed logins came from your address. Please wait 4 seconds and try again.");
}

TEST(LoginThrottle, MemoryStaysBoundedUnderAFloodOfNames) {
    auto s = small();
    s.maxTracked = 1000;
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    for (int i = 0; i < 20000; ++i)
        attempt(t, "n" + std::to_string(i), "10." + std::to_string(i % 250) + ".0." + std::to_string(i / 250), i % 2 == 0,
                t0 + milliseconds(i));
    // Recent failures are still known: the name last used waits.
    EXPECT_EQ(attempt(t, "n19999", "10.9.9.9", false, t0 + seconds(20)), "");
    EXPECT_EQ(attempt(t, "n19999", "10.9.9.9", false, t0 + seconds(20)), LoginThrottle::nameDelayText(seconds(1)));
}

// The device cookie: trusted whatever others do, one place per user name however many cookies the
// name has, the shared lane when that place is taken, and a spent budget.
TEST(LoginThrottle, ABrowserWithItsDeviceCookieGetsInWhateverOthersDo) {
    auto s = small();
    s.deviceFailures = 2;
    s.trustedInFlight = 2;
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    const std::string home = "10.1.0.9";
    // Someone fails with the user's name from elsewhere, and with made-up names from the user's own
    // address: both the name and the address wait.
    attempt(t, "sales1", "10.9.0.1", false, t0);
    attempt(t, "sales1", "10.9.0.2", false, t0);
    for (int i = 0; i < 4; ++i) attempt(t, "guess" + std::to_string(i), home, false, t0);
    EXPECT_EQ(attempt(t, "sales1", home, true, t0), LoginThrottle::nameDelayText(seconds(1)));
    // With the device of his cookie, the user gets a trusted place at once.
    auto mine = t.begin(req("Sales1", home, "right", "device-1"), t0);
    ASSERT_TRUE(mine.admitted()) << mine.refusal();
    EXPECT_EQ(mine.lane(), LoginThrottle::Lane::trusted);
    // Another cookie of the same name does not take a second trusted place: it waits in the
    // shared lane; a third is busy (the name runs one attempt a lane). Another user's device still
    // has a trusted place.
    auto second = t.begin(req("sales1", "10.3.0.1", "right", "device-2"), t0);
    ASSERT_TRUE(second.admitted());
    EXPECT_EQ(second.lane(), LoginThrottle::Lane::shared);
    EXPECT_EQ(t.begin(req("sales1", "10.3.0.2", "right", "device-3"), t0).refusal(), LoginThrottle::kBusyText);
    auto admin = t.begin(req("admin", "10.3.0.3", "right", "device-9"), t0);
    EXPECT_EQ(admin.lane(), LoginThrottle::Lane::trusted);
    // The trusted places full: a device falls back to the shared lane.
    auto third = t.begin(req("service1", "10.3.0.4", "right", "device-8"), t0);
    EXPECT_EQ(third.lane(), LoginThrottle::Lane::shared);
    second.failed(t0);
    admin.failed(t0);
    third.failed(t0);
    mine.failed(t0);

    // The device's failure budget: two failures, then its cookie stops counting and the attempt
    // keeps the rules of everyone else (the name's delay here).
    auto again = t.begin(req("sales1", home, "wrong", "device-1"), t0);
    ASSERT_EQ(again.lane(), LoginThrottle::Lane::trusted);
    again.failed(t0);
    // (The device's failures were its own: the name waits only for the two failures of others.)
    EXPECT_EQ(attempt(t, req("sales1", home, "right", "device-1"), true, t0), LoginThrottle::nameDelayText(seconds(1)));
    // A success forgets the device (the browser gets a new id).
    EXPECT_EQ(attempt(t, req("sales1", home, "right", "device-2"), true, t0), "");
    auto copy = t.begin(req("sales1", home, "guess", "device-2"), t0 + seconds(10));
    EXPECT_EQ(copy.lane(), LoginThrottle::Lane::shared);   // not trusted: only the recheck of a mismatch
}
