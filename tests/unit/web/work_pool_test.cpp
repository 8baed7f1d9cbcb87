// The page workers' queue: sources (client addresses) take turns, and a full queue refuses only
// the sources that fill it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web/http/work_pool.h"

using namespace std::chrono_literals;

TEST(WorkPool, SourcesTakeTurnsAFullQueueRefusesOnlyThoseThatFillItAndOwnUsersGoAhead) {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, released = false;
    std::vector<std::string> ran;
    std::vector<std::string> refused;
    {
        web::WorkPool pool(1, 4);
        // The one worker is held while the queue fills.
        ASSERT_TRUE(pool.submit([&] {
            std::unique_lock lock(mutex);
            running = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }, "holder"));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running; }));
        }
        const auto submit = [&](const std::string& source, const std::string& name, bool ahead = false) {
            const bool queued = pool.submit([&, name] {
                std::lock_guard lock(mutex);
                ran.push_back(name);
            }, source, ahead);
            if (!queued) refused.push_back(name);
        };
        // A flood from one address, then one request from another: the queue (4) is full.
        for (const char* name : {"flood1", "flood2", "flood3"}) submit("127.0.1.1", name);
        submit("127.0.0.1", "user");
        // Full: the flooding address is refused, an address with nothing waiting still gets in.
        submit("127.0.1.1", "flood4");
        submit("127.0.0.2", "other");
        // The application's own users go ahead of everything queued, from any address, full or not,
        // and take turns among themselves as well.
        submit("127.0.1.1", "own1", true);
        submit("127.0.1.1", "own2", true);
        submit("127.0.0.3", "own3", true);
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }   // the pool runs what is queued, then stops
    EXPECT_EQ(refused, std::vector<std::string>{"flood4"});
    EXPECT_EQ(ran, (std::vector<std::string>{"own1", "own3", "own2", "flood1", "user", "other", "flood2", "flood3"}));
}

TEST(WorkPool, WhileOwnUsersKeepEveryWorkerBusyOthersStillGetATurn) {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, released = false;
    std::vector<std::string> ran;
    {
        web::WorkPool pool(1, 64);
        ASSERT_TRUE(pool.submit([&] {
            std::unique_lock lock(mutex);
            running = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }, "holder", true));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running; }));
        }
        const auto submit = [&](const std::string& source, const std::string& name, bool ahead) {
            ASSERT_TRUE(pool.submit([&, name] {
                std::lock_guard lock(mutex);
                ran.push_back(name);
            }, source, ahead));
        };
        submit("127.0.0.9", "visitor", false);
        for (int i = 0; i < 3 * static_cast<int>(web::WorkPool::kOthersEvery); ++i)
            submit("s." + std::to_string(i), "own" + std::to_string(i), true);
        submit("127.0.0.9", "visitor again", false);
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // One turn in kOthersEvery is the visitor's, not the last of all.
    const auto at = [&](const std::string& name) { return std::find(ran.begin(), ran.end(), name) - ran.begin(); };
    EXPECT_EQ(at("visitor"), static_cast<long>(web::WorkPool::kOthersEvery) - 1);
    EXPECT_EQ(at("visitor again"), 2 * static_cast<long>(web::WorkPool::kOthersEvery) - 1);
    EXPECT_EQ(ran.size(), 3 * web::WorkPool::kOthersEvery + 2);
}
