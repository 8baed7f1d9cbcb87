#pragma once
// A fixed number of threads that run queued work; the queue has a cap.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

class WorkPool {
public:
    // With `lowerPriority` > 0 the threads run that much nicer than the process: when the processors
    // are short, the threads that stay at the process's priority (the connections' I/O thread, a
    // pool of cheap work) are served first.
    WorkPool(std::size_t threads, std::size_t maxQueued, int lowerPriority = 0);
    ~WorkPool();  // runs what is queued, then joins
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues the work; false (and nothing queued) when the queue is full or the pool stopping.
    bool submit(std::function<void()> work);
    std::size_t threads() const { return threads_.size(); }

    // Four threads per processor core, at least eight: page work waits on the databases.
    static std::size_t sizeForMachine();

private:
    void run();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t maxQueued_;
    int lowerPriority_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace web
