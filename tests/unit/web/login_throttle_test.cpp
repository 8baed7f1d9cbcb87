// Login attempts: the cap of attempts at once, the growing delays of a failing user name and of a
// failing address, the colleague at that address who still logs in, the order of waiting attempts
// by their addresses' failures, and the lane of a browser with its device cookie.
#include <gtest/gtest.h>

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
    return s;
}

// Runs one attempt to its end; "" when it was admitted, else the refusal.
std::string attempt(LoginThrottle& t, const std::string& name, const std::string& address, bool ok,
                    steady_clock::time_point at) {
    auto a = t.begin(name, address, {}, at);
    if (!a.admitted()) return a.refusal();
    ok ? a.succeeded(at) : a.failed(at);
    return "";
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
    EXPECT_EQ(attempt(t, "sales1", "10.0.0.3", false, now), "");
    EXPECT_EQ(attempt(t, "admin", "10.0.0.3", true, now + seconds(8)), "");
    EXPECT_EQ(attempt(t, "admin", "10.0.0.3", false, now + seconds(8)), "");
    EXPECT_EQ(attempt(t, "admin", "10.0.0.3", false, now + seconds(8)), "");
    // Failures long ago are forgotten: two are free again.
    EXPECT_EQ(attempt(t, "admin", "10.0.0.3", false, now + seconds(8 + 600)), "");
    EXPECT_EQ(attempt(t, "admin", "10.0.0.3", false, now + seconds(8 + 600)), "");
}

TEST(LoginThrottle, AFailingNameRunsOneAttemptAtATime) {
    LoginThrottle t(small());
    const auto t0 = steady_clock::now();
    attempt(t, "admin", "a", false, t0);
    attempt(t, "admin", "b", false, t0);
    auto first = t.begin("admin", "c", {}, t0 + seconds(1));
    ASSERT_TRUE(first.admitted());
    auto second = t.begin("admin", "d", {}, t0 + seconds(1));
    EXPECT_FALSE(second.admitted());
    EXPECT_EQ(second.refusal(), LoginThrottle::nameDelayText(seconds(1)));
}

TEST(LoginThrottle, OnlySoManyAttemptsRunAtOnceAndAFewWaitTheirTurn) {
    LoginThrottle t(small());
    const auto now = steady_clock::now();
    std::vector<LoginThrottle::Attempt> running;
    for (int i = 0; i < 4; ++i) {
        running.push_back(t.begin("user" + std::to_string(i), "10.0.0." + std::to_string(i), {}, now));
        ASSERT_TRUE(running.back().admitted());
    }
    // The fifth waits for a place; none comes free in time.
    const auto before = steady_clock::now();
    auto late = t.begin("other", "10.0.1.1", {}, now);
    EXPECT_FALSE(late.admitted());
    EXPECT_EQ(late.refusal(), LoginThrottle::kBusyText);
    EXPECT_GE(steady_clock::now() - before, milliseconds(200));
    // One waits while an attempt ends: it takes the place. A second waiter beyond the cap of
    // waiting ones is refused at once.
    auto patient = small();
    patient.slotWait = seconds(30);
    LoginThrottle t2(patient);
    std::vector<LoginThrottle::Attempt> full;
    for (int i = 0; i < 4; ++i) full.push_back(t2.begin("user" + std::to_string(i), "10.0.0." + std::to_string(i), {}, now));
    bool waiterIn = false;
    std::thread waiter([&] { waiterIn = t2.begin("waiter", "10.0.1.2", {}, now).admitted(); });
    while (t2.waiting() == 0) std::this_thread::yield();
    EXPECT_FALSE(t2.begin("surplus", "10.0.1.3", {}, now).admitted());
    full.front().failed();   // an attempt that ends in any way gives its place back
    waiter.join();
    EXPECT_TRUE(waiterIn);
    full.pop_back();
    EXPECT_EQ(t2.inFlight(), 2u);
}

TEST(LoginThrottle, AFailingAddressIsSlowedButItsColleaguesLogIn) {
    LoginThrottle t(small());
    const auto t0 = steady_clock::now();
    const std::string office = "192.0.2.7";
    // A colleague logged in from the office before.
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
    // The colleague is not held by the address's delay, and nor is another address.
    EXPECT_EQ(attempt(t, "sales1", office, true, t0 + seconds(7)), "");
    EXPECT_EQ(attempt(t, "newcomer", "192.0.2.8", true, t0 + seconds(7)), "");
    // A name known at another address only is slowed at this one.
    EXPECT_EQ(attempt(t, "newcomer", office, true, t0 + seconds(7)), LoginThrottle::addressDelayText(seconds(4)));
    EXPECT_EQ(LoginThrottle::addressDelayText(seconds(4)),
              "Too many failed logins came from your address. Please wait 4 seconds and try again.");
}

TEST(LoginThrottle, MemoryStaysBoundedUnderAFloodOfNames) {
    auto s = small();
    s.maxTracked = 1000;
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    for (int i = 0; i < 20000; ++i)
        attempt(t, "n" + std::to_string(i), "10." + std::to_string(i % 250) + ".0." + std::to_string(i / 250), false,
                t0 + milliseconds(i));
    // Recent failures are still known: the name last used waits.
    EXPECT_EQ(attempt(t, "n19999", "10.9.9.9", false, t0 + seconds(20)), "");
    EXPECT_EQ(attempt(t, "n19999", "10.9.9.9", false, t0 + seconds(20)), LoginThrottle::nameDelayText(seconds(1)));
}

TEST(LoginThrottle, ABrowserWithItsDeviceCookieGetsInWhateverOthersDo) {
    auto s = small();
    s.deviceInFlight = 1;
    s.deviceWaiting = 0;
    s.deviceFailures = 2;
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    const std::string home = "10.1.0.9";
    // Someone fails with the user's name from elsewhere, and with made-up names from the user's own
    // address: both the name and the address wait, and the shared places are all taken.
    attempt(t, "sales1", "10.9.0.1", false, t0);
    attempt(t, "sales1", "10.9.0.2", false, t0);
    for (int i = 0; i < 4; ++i) attempt(t, "guess" + std::to_string(i), home, false, t0);
    EXPECT_EQ(attempt(t, "sales1", home, true, t0), LoginThrottle::nameDelayText(seconds(1)));
    std::vector<LoginThrottle::Attempt> crowd;
    for (int i = 0; i < 4; ++i) crowd.push_back(t.begin("u" + std::to_string(i), "10.2.0." + std::to_string(i), {}, t0));
    // With the device of his cookie, the user gets a place of its own at once.
    auto mine = t.begin("Sales1", home, "device-1", t0);
    ASSERT_TRUE(mine.admitted()) << mine.refusal();
    EXPECT_TRUE(mine.byDevice());
    // One attempt of a device at a time, and the device places are the device lane's alone.
    EXPECT_EQ(t.begin("sales1", home, "device-1", t0).refusal(), LoginThrottle::kBusyText);
    mine.succeeded(t0);
    // A login by device neither clears the name's failures nor lets others past them.
    EXPECT_EQ(attempt(t, "sales1", "10.9.0.3", true, t0), LoginThrottle::nameDelayText(seconds(1)));

    // The device's failure budget: two failures, then its cookie stops counting and the attempt
    // keeps the rules of everyone else (the name's delay here).
    for (int i = 0; i < 2; ++i) {
        auto a = t.begin("sales1", home, "device-1", t0);
        ASSERT_TRUE(a.byDevice());
        a.failed(t0);
    }
    auto spent = t.begin("sales1", home, "device-1", t0);
    EXPECT_FALSE(spent.admitted());
    EXPECT_EQ(spent.refusal(), LoginThrottle::nameDelayText(seconds(1)));
    // A login with that cookie in the shared lane (once places are free and the delays passed)
    // renews the budget.
    crowd.clear();
    auto shared = t.begin("sales1", home, "device-1", t0 + seconds(5));
    ASSERT_TRUE(shared.admitted()) << shared.refusal();
    EXPECT_FALSE(shared.byDevice());
    shared.succeeded(t0 + seconds(5));
    auto renewed = t.begin("sales1", home, "device-1", t0 + seconds(5));
    EXPECT_TRUE(renewed.byDevice());
}

TEST(LoginThrottle, AFailingAddressRunsOneAttemptAtATimeAndABusyRefusalCountsAgainstIt) {
    auto s = small();
    s.freeAddressFailures = 6;
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    // An office that has not failed logs in several at once.
    auto nine = t.begin("one", "office", {}, t0);
    auto past = t.begin("two", "office", {}, t0);
    EXPECT_TRUE(nine.admitted() && past.admitted());
    // An address that has failed three times runs one attempt at a time.
    for (int i = 0; i < 3; ++i) attempt(t, "f" + std::to_string(i), "flood", false, t0);
    nine.succeeded(t0);
    past.succeeded(t0);
    auto first = t.begin("someone", "flood", {}, t0);
    ASSERT_TRUE(first.admitted());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.begin("n" + std::to_string(i), "flood", {}, t0).refusal(), LoginThrottle::kBusyText) << i;
    EXPECT_TRUE(t.begin("other", "elsewhere", {}, t0).admitted());
    first.succeeded(t0);
    // Each of those refusals counted: six failures, and the address waits.
    EXPECT_EQ(attempt(t, "next", "flood", true, t0), LoginThrottle::addressDelayText(seconds(1)));
}

TEST(LoginThrottle, AttemptsOfCleanAddressesGoBeforeThoseOfFailingOnes) {
    auto s = small();
    s.maxInFlight = 1;
    s.maxWaiting = 2;
    s.slotWait = seconds(20);
    s.freeAddressFailures = 100;   // no address delay here: only the order is watched
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    for (int i = 0; i < 3; ++i) attempt(t, "x" + std::to_string(i), "failing-a-lot", false, t0);
    attempt(t, "y", "failing-once", false, t0);

    auto holder = t.begin("holder", "somewhere", {}, t0);
    ASSERT_TRUE(holder.admitted());
    LoginThrottle::Attempt worst, fewer, clean;
    std::thread w1([&] { worst = t.begin("w1", "failing-a-lot", {}, t0); });
    while (t.waiting() < 1) std::this_thread::yield();
    std::thread w2([&] { fewer = t.begin("w2", "failing-once", {}, t0); });
    while (t.waiting() < 2) std::this_thread::yield();
    // The waiting places are full: the newcomer from a clean address takes the place of the waiter
    // with the most failures, which is refused as busy.
    std::thread w3([&] { clean = t.begin("w3", "clean", {}, t0); });
    w1.join();
    EXPECT_FALSE(worst.admitted());
    EXPECT_EQ(worst.refusal(), LoginThrottle::kBusyText);
    // A place comes free: the clean address goes first, though it came last.
    holder.failed(t0);
    w3.join();
    EXPECT_TRUE(clean.admitted());
    EXPECT_EQ(t.waiting(), 1u);
    clean.succeeded(t0);
    w2.join();
    EXPECT_TRUE(fewer.admitted());
}

TEST(LoginThrottle, FailingAddressesNeverHoldThePlacesKeptForCleanOnes) {
    auto s = small();
    s.maxInFlight = 3;
    s.reservedPlaces = 1;
    s.dirtyFrom = 2;
    s.slotWait = milliseconds(50);
    LoginThrottle t(s);
    const auto t0 = steady_clock::now();
    for (const char* address : {"bad1", "bad2", "bad3"})
        for (int i = 0; i < 2; ++i) attempt(t, std::string(address) + std::to_string(i), address, false, t0);
    auto one = t.begin("x", "bad1", {}, t0);
    auto two = t.begin("y", "bad2", {}, t0);
    ASSERT_TRUE(one.admitted() && two.admitted());
    EXPECT_EQ(t.begin("z", "bad3", {}, t0).refusal(), LoginThrottle::kBusyText);
    EXPECT_TRUE(t.begin("w", "clean", {}, t0).admitted());
}
