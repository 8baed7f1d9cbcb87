// The watch over calls that wait for a database server: a call is asked to cancel a second before
// the bound, and cut off at it; beyond the limit of waiting threads a call waits for a place while
// the others are young, and is refused once none of them has been answered for kQuietAfter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/data/database_waits.h"
#include "platform/data/error.h"

namespace {

using data::DatabaseWaits;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Waits : ::testing::Test {
    void TearDown() override {
        DatabaseWaits::setBound(milliseconds(0));
        DatabaseWaits::limitWaiting(0);
    }
};

// A call on another thread that waits until it is cut off (or released), noting when the watch
// asked it to cancel and when it closed it.
struct HangingCall {
    std::atomic<bool> release{false};
    std::atomic<long long> askedAt{-1}, closedAt{-1};
    Clock::time_point start = Clock::now();
    std::future<bool> cut;
    HangingCall() {
        cut = std::async(std::launch::async, [this] {
            DatabaseWaits::Wait wait(
                [this](bool abort) {
                    const auto at = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
                    (abort ? closedAt : askedAt) = at;
                },
                true);
            while (!release && closedAt < 0) std::this_thread::sleep_for(milliseconds(5));
            return wait.cut();
        });
    }
};

}  // namespace

TEST_F(Waits, ACallIsAskedToCancelBeforeTheBoundAndClosedAtIt) {
    DatabaseWaits::setBound(milliseconds(3000));
    HangingCall call;
    EXPECT_TRUE(call.cut.get());
    EXPECT_GE(call.askedAt, 3000 - DatabaseWaits::kAbortAfter.count());
    EXPECT_LT(call.askedAt, 2400);
    EXPECT_GE(call.closedAt, 3000);
    EXPECT_LT(call.closedAt, 3400);

    // Without a bound nothing is cut.
    DatabaseWaits::setBound(milliseconds(0));
    HangingCall unbounded;
    std::this_thread::sleep_for(milliseconds(400));
    unbounded.release = true;
    EXPECT_FALSE(unbounded.cut.get());
    EXPECT_EQ(unbounded.askedAt, -1);
}

TEST_F(Waits, BeyondTheLimitACallWaitsForAPlaceOrIsRefusedWhenTheOthersHaveStalled) {
    DatabaseWaits::limitWaiting(2);
    HangingCall first, second;
    std::this_thread::sleep_for(milliseconds(20));

    // The others are young: the call waits for one of them to end, and goes on.
    auto third = std::async(std::launch::async, [] {
        DatabaseWaits::Wait wait(nullptr, true);
        return Clock::now();
    });
    std::this_thread::sleep_for(milliseconds(60));
    const auto released = Clock::now();
    first.release = true;
    EXPECT_GE(third.get(), released);

    // Nothing answered for kQuietAfter: refused at once, as unreachable and not to be tried
    // again; the clean-up of a connection is never refused.
    HangingCall again;
    std::this_thread::sleep_for(DatabaseWaits::kQuietAfter);
    const auto start = Clock::now();
    try {
        DatabaseWaits::Wait wait(nullptr, true);
        ADD_FAILURE() << "not refused";
    } catch (const data::Error& e) {
        EXPECT_TRUE(e.refused());
        EXPECT_TRUE(e.unreachable());
        EXPECT_TRUE(e.stalled());
    }
    EXPECT_LT(Clock::now() - start, milliseconds(100));
    { DatabaseWaits::Wait cleanUp(nullptr, false); }

    second.release = true;
    again.release = true;
    EXPECT_FALSE(second.cut.get());
    EXPECT_FALSE(again.cut.get());
    DatabaseWaits::Wait place(nullptr, true);   // a place again
}
