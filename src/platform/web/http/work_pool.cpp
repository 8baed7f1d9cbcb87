#include "platform/web/http/work_pool.h"

#include <Poco/Logger.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace web {

WorkPool::WorkPool(std::size_t threads, std::size_t maxQueued, int lowerPriority)
    : maxQueued_(maxQueued), lowerPriority_(lowerPriority) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

bool WorkPool::submit(std::function<void()> work, const std::string& source) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        auto& mine = waiting_[source];
        if (queued_ >= maxQueued_ && !mine.empty()) return false;
        if (mine.empty()) turns_.push_back(source);
        mine.push_back(std::move(work));
        ++queued_;
    }
    ready_.notify_one();
    return true;
}

std::size_t WorkPool::sizeForMachine() {
    return std::max<std::size_t>(8, 4 * std::max(1u, std::thread::hardware_concurrency()));
}

void WorkPool::run() {
    if (lowerPriority_ > 0) {
        // A thread's nice value is its own on Linux; failing to change it changes nothing else.
        const auto self = static_cast<id_t>(::gettid());
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, self);
        if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(19, now + lowerPriority_));
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || queued_ > 0; });
            if (queued_ == 0) return;  // stopping and nothing left
            // The next source in turn gives its oldest work, and goes to the back of the turns
            // when it has more.
            auto at = waiting_.find(turns_.front());
            turns_.pop_front();
            work = std::move(at->second.front());
            at->second.pop_front();
            --queued_;
            if (at->second.empty()) waiting_.erase(at);
            else turns_.push_back(at->first);
        }
        try {
            work();
        } catch (const std::exception& e) {
            Poco::Logger::get("web").error(std::string("work failed: ") + e.what());
        } catch (...) {
            Poco::Logger::get("web").error("work failed");
        }
    }
}

}  // namespace web
