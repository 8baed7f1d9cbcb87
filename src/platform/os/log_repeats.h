#pragma once
// A line logged again and again (the same source, priority and text) is written once per window;
// the repeats within the window are counted and written as one summary line when the window has
// ended and another line arrives, or when the channel closes. Under load a failing part then
// cannot fill the disk with copies of one line.
//
//   root.setChannel(new os::RepeatSummaryChannel(next));             // one window of 60 s
//   ... "request failed: x" 500 times within a minute ...
//   // next sees "request failed: x" once, later "request failed: x [repeated 499 more times in 60 s]"
#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace os {

class RepeatSummaryChannel : public Poco::Channel {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit RepeatSummaryChannel(Poco::AutoPtr<Poco::Channel> next, std::chrono::seconds window = std::chrono::seconds(60),
                                  Clock clock = std::chrono::steady_clock::now);
    void log(const Poco::Message& msg) override;
    void open() override { next_->open(); }
    void close() override;   // writes the summaries still pending

    // Distinct lines watched at once; lines beyond it pass unwatched.
    static constexpr std::size_t kMaxWatched = 4096;

protected:
    ~RepeatSummaryChannel() override;

private:
    struct Watched {
        std::chrono::steady_clock::time_point since;
        std::size_t repeats = 0;
        Poco::Message last;
    };
    void summarize(const Watched& w);
    void flushEnded(std::chrono::steady_clock::time_point now, bool all);

    Poco::AutoPtr<Poco::Channel> next_;
    std::chrono::seconds window_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Watched> watched_;
    std::chrono::steady_clock::time_point nextSweep_{};
};

}  // namespace os
