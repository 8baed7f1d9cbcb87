#pragma once
// A fixed number of threads that run queued work; the queue has a cap. Work is queued by where it
// comes from (a client's address) and taken in turns, one of each source that has work waiting, so
// a flood of requests from some addresses delays a request from elsewhere by one turn, not by the
// flood's whole queue. Work queued `ahead` (the application's own users) has a queue of its own,
// taken in turns the same way, before any other but for one turn in kOthersEvery while both wait.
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
    // queue one: a full queue refuses the sources that fill it). Work `ahead` (the requests of the
    // application's own users) goes to a queue of its own, as long, taken before the other but for
    // one turn in kOthersEvery: a flood of other work delays it by that turn at most, and never
    // refuses it.
    bool submit(std::function<void()> work, const std::string& source = {}, bool ahead = false);
    std::size_t threads() const { return threads_.size(); }

    // Four threads per processor core, at least eight: page work waits on the databases.
    static std::size_t sizeForMachine();

    // While work of both queues waits, one turn in this many is the others'.
    static constexpr std::size_t kOthersEvery = 8;

private:
    // Work waiting, by source, taken in turns.
    struct Turns {
        std::unordered_map<std::string, std::deque<std::function<void()>>> waiting;   // by source
        std::deque<std::string> turns;   // the sources with work waiting, in turn
        std::size_t queued = 0;
        bool push(std::function<void()>& work, const std::string& source, std::size_t max);
        std::function<void()> pop();   // the next source's oldest; with work queued
    };
    void run();
    std::mutex mutex_;
    std::condition_variable ready_;
    Turns ahead_, others_;
    std::size_t aheadRun_ = 0;   // turns of the own users' queue since the others' last one
    std::size_t maxQueued_;
    int lowerPriority_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace web
