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

bool WorkPool::submit(std::function<void()> work, const std::string& source, bool ahead) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !(ahead ? ahead_ : others_).push(work, source, maxQueued_)) return false;
    }
    ready_.notify_one();
    return true;
}

bool WorkPool::Turns::push(std::function<void()>& work, const std::string& source, std::size_t max) {
    auto at = waiting.find(source);
    if (queued >= max && at != waiting.end()) return false;
    if (at == waiting.end()) {
        at = waiting.emplace(source, std::deque<std::function<void()>>()).first;
        turns.push_back(source);
    }
    at->second.push_back(std::move(work));
    ++queued;
    return true;
}

std::function<void()> WorkPool::Turns::pop() {
    // The next source in turn gives its oldest work, and goes to the back of the turns when it
    // has more.
    auto at = waiting.find(turns.front());
    turns.pop_front();
    auto work = std::move(at->second.front());
    at->second.pop_front();
    --queued;
    if (at->second.empty()) waiting.erase(at);
    else turns.push_back(at->first);
    return work;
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
            ready_.wait(lock, [this] { return stopping_ || ahead_.queued > 0 || others_.queued > 0; });
            // Own users first, but not to the exclusion of everyone else: while both have work
            // waiting, every kOthersEvery-th turn is the others', so a new visitor's login page
            // is not held for as long as the own users keep every worker busy.
            if (ahead_.queued > 0 && (others_.queued == 0 || ++aheadRun_ < kOthersEvery)) {
                work = ahead_.pop();
            } else if (others_.queued > 0) {
                aheadRun_ = 0;
                work = others_.pop();
            } else {
                return;  // stopping and nothing left
            }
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
