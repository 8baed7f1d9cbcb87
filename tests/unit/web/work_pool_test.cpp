// The page workers' queue: sources (client addresses) take turns, a full queue refuses only the
// sources that fill it, and the own users go ahead but for the others' turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/http/work_pool.h"

using namespace std::chrono_literals;

namespace {

// A pool of one worker, held by a first piece of work while more is queued; `finish` lets it go,
// runs what is queued and gives the names in the order they ran.
struct HeldPool {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, released = false;
    std::vector<std::string> ran, refused;
    std::optional<web::WorkPool> pool;

    explicit HeldPool(std::size_t maxQueued) {
        pool.emplace(1, maxQueued);
        EXPECT_TRUE(pool->submit([this] {
            std::unique_lock lock(mutex);
            running = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }, "holder"));
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 10s, [this] { return running; }));
    }
    void submit(const std::string& source, const std::string& name, bool ahead = false) {
        const bool queued = pool->submit([this, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
        }, source, ahead);
        if (!queued) refused.push_back(name);
    }
    const std::vector<std::string>& finish() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        pool.reset();   // runs what is queued, then stops
        return ran;
    }
};

}  // namespace

TEST(WorkPool, SourcesTakeTurnsAFullQueueRefusesOnlyThoseThatFillItAndOwnUsersGoAhead) {
    HeldPool held(4);
    // A flood from one address, then one request from another: the queue (4) is full.
    for (const char* name : {"flood1", "flood2", "flood3"}) held.submit("127.0.1.1", name);
    held.submit("127.0.0.1", "user");
    // Full: the flooding address is refused, an address with nothing waiting still gets in.
    held.submit("127.0.1.1", "flood4");
    held.submit("127.0.0.2", "other");
    // The application's own users go ahead of everything queued, from any address, full or not,
    // and take turns among themselves as well.
    held.submit("127.0.1.1", "own1", true);
    held.submit("127.0.1.1", "own2", true);
    held.submit("127.0.0.3", "own3", true);
    EXPECT_EQ(held.finish(),
              (std::vector<std::string>{"own1", "own3", "own2", "flood1", "user", "other", "flood2", "flood3"}));
    EXPECT_EQ(held.refused, std::vector<std::string>{"flood4"});
}

TEST(WorkPool, WhileOwnUsersKeepEveryWorkerBusyOthersStillGetATurn) {
    constexpr long kEvery = web::WorkPool::kOthersEvery;
    HeldPool held(64);
    held.submit("127.0.0.9", "visitor");
    for (long i = 0; i < 3 * kEvery; ++i) held.submit("s." + std::to_string(i), "own" + std::to_string(i), true);
    held.submit("127.0.0.9", "visitor again");
    const auto& ran = held.finish();
    // One turn in kOthersEvery is the visitor's, not the last of all.
    const auto at = [&](const std::string& name) { return std::find(ran.begin(), ran.end(), name) - ran.begin(); };
    EXPECT_EQ(at("visitor"), kEvery - 1);
    EXPECT_EQ(at("visitor again"), 2 * kEvery - 1);
    EXPECT_EQ(ran.size(), static_cast<std::size_t>(3 * kEvery + 2));
}
