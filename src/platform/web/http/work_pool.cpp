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

bool WorkPool::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= maxQueued_) return false;
        queue_.push_back(std::move(work));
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
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping and nothing left
            work = std::move(queue_.front());
            queue_.pop_front();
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
