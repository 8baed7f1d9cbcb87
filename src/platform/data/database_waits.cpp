#include "platform/data/database_waits.h"

#include "platform/data/error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace data {

using Clock = std::chrono::steady_clock;

struct DatabaseWaits::Wait::Entry {
    Clock::time_point start;
    std::function<void(bool)> cancel;
    bool limited = false;
    std::atomic<int> stage{0};   // 0 waiting, 1 asked to cancel, 2 its side closed
    bool cancelling = false;     // the watch is calling `cancel` (the call's connection must stay)
};

namespace {

using Entry = DatabaseWaits::Wait::Entry;

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;   // a wait ended, or the watch is done cancelling one
    std::condition_variable tick;      // the watch's own, only timed
    std::list<std::shared_ptr<Entry>> waits;   // oldest first
    std::size_t limited = 0;
    std::size_t limit = 0;
    std::chrono::milliseconds bound{0};   // none
    bool stalled = false;   // a call was cut off, and none has been answered quickly since
    Clock::time_point lastAnswer{};   // the last limited call answered (not cut off)
    bool watching = false;
};

// Never destroyed: the watch thread runs to the end of the process.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

thread_local int depth = 0;   // calls of this thread now waiting, the outer one included
thread_local bool inWork = false;
thread_local bool stalledWork = false;   // the unit of work met a stalled server

Error refusal(const std::string& why) {
    if (inWork) stalledWork = true;
    return Error("The database server has not answered: " + why + "; this call was not made").asRefused();
}

// Cancels what waited past the bound, then closes what did not answer even that. Cancelling runs
// outside the lock, so a client library that takes its time there holds up no new call.
void watch(Registry& r) {
    std::unique_lock lock(r.mutex);
    for (;;) {
        const auto now = Clock::now();
        std::vector<std::pair<std::shared_ptr<Entry>, bool>> due;
        for (auto& w : r.waits) {
            if (!w->cancel || w->cancelling || r.bound.count() <= 0) continue;
            // Asked to cancel a while before the bound, so that it has ended at the bound.
            const auto closeAt = w->start + r.bound;
            const auto askAt = closeAt - std::min<std::chrono::milliseconds>(DatabaseWaits::kAbortAfter, r.bound / 2);
            const int stage = w->stage.load();
            if (stage == 0 && now >= askAt) due.emplace_back(w, false);
            else if (stage == 1 && now >= closeAt) due.emplace_back(w, true);
        }
        if (!due.empty()) {
            for (auto& [w, abort] : due) {
                w->stage = abort ? 2 : 1;
                w->cancelling = true;
            }
            r.stalled = true;
            lock.unlock();
            for (auto& [w, abort] : due) {
                try {
                    w->cancel(abort);
                } catch (...) {
                    // the next stage follows all the same
                }
            }
            lock.lock();
            for (auto& [w, abort] : due) w->cancelling = false;
            r.changed.notify_all();
        }
        const auto tick = r.bound.count() > 0 ? std::clamp(r.bound / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(100))
                                              : std::chrono::milliseconds(100);
        r.tick.wait_for(lock, tick);
    }
}

}  // namespace

void DatabaseWaits::setBound(std::chrono::milliseconds bound) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.bound = std::max(bound, std::chrono::milliseconds(0));
}

std::chrono::milliseconds DatabaseWaits::bound() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.bound;
}

int DatabaseWaits::connectTimeout(int seconds) {
    const auto limit = bound();
    if (limit.count() <= 0) return seconds;
    const int within = int(std::max<long long>(1, (limit.count() + 999) / 1000));
    return seconds > 0 ? std::min(seconds, within) : within;
}

void DatabaseWaits::limitWaiting(std::size_t threads) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.limit = threads;
}

DatabaseWaits::Wait::Wait(std::function<void(bool)> cancel, bool limited) {
    if (depth++ > 0) return;
    if (limited && stalledWork) {
        --depth;
        throw refusal("an earlier call of this request waited in vain");
    }
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    if (!r.watching) {
        std::thread([&r] { watch(r); }).detach();
        r.watching = true;
    }
    while (limited && r.limit > 0 && r.limited >= r.limit) {
        // Taken as stalled when the oldest call has waited kStalledAfter, or when none of the
        // calls has been answered, nor another before them, for kQuietAfter: a database that
        // answers ends one of its calls in milliseconds even under load.
        const auto oldest = std::find_if(r.waits.begin(), r.waits.end(), [](const auto& w) { return w->limited; });
        const auto stalledAt = std::min((*oldest)->start + kStalledAfter,
                                        std::max((*oldest)->start, r.lastAnswer) + kQuietAfter);
        if (r.stalled || Clock::now() >= stalledAt) {
            --depth;
            throw refusal("the " + std::to_string(r.limited) + " calls waiting for it");
        }
        r.changed.wait_until(lock, stalledAt);
    }
    entry_ = std::make_shared<Entry>();
    entry_->start = Clock::now();
    entry_->cancel = std::move(cancel);
    entry_->limited = limited;
    r.waits.push_back(entry_);
    if (limited) ++r.limited;
}

DatabaseWaits::Wait::~Wait() {
    --depth;
    if (!entry_) return;
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.changed.wait(lock, [this] { return !entry_->cancelling; });
    if (entry_->stage.load() > 0 && inWork) stalledWork = true;
    if (entry_->stage.load() == 0) {
        const auto now = Clock::now();
        if (now - entry_->start < kStalledAfter) r.stalled = false;
        if (entry_->limited) r.lastAnswer = now;
    }
    r.waits.remove(entry_);
    if (entry_->limited) --r.limited;
    r.changed.notify_all();
}

void DatabaseWaits::beginWork() {
    inWork = true;
    stalledWork = false;
}

void DatabaseWaits::endWork() {
    inWork = false;
    stalledWork = false;
}

void DatabaseWaits::noteStalled() {
    if (inWork) stalledWork = true;
}

bool DatabaseWaits::Wait::cut() const { return entry_ && entry_->stage.load() > 0; }

}  // namespace data
