#pragma once
// A fixed number of threads that run queued work; the queue has a cap. Work is queued by where it
// comes from (a client's address) and taken in turns, one of each source that has work waiting, so
// a flood of requests from some addresses delays a request from elsewhere by one turn, not by the
// flood's whole queue.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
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

    // Queues the work of a source; false (and nothing queued) when the pool is stopping, or when
    // the queue is full and the source has work waiting already (a source with none may still
    // queue one: a full queue refuses the sources that fill it).
    bool submit(std::function<void()> work, const std::string& source = {});
    std::size_t threads() const { return threads_.size(); }

    // Four threads per processor core, at least eight: page work waits on the databases.
    static std::size_t sizeForMachine();

private:
    void run();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::unordered_map<std::string, std::deque<std::function<void()>>> waiting_;   // by source
    std::deque<std::string> turns_;   // the sources with work waiting, in turn
    std::size_t queued_ = 0;
    std::size_t maxQueued_;
    int lowerPriority_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace web
