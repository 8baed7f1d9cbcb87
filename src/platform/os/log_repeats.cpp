/*
 * Implements the repeat-summarising channel. log keys each message by source, priority and text in
 * watched_, forwards the first line of each window to next_ and counts the repeats. A summary goes
 * out when an ended window is found, either on the next line with the same key or in the sweep,
 * and close flushes every summary still pending. mutex_ guards watched_ and nextSweep_, and the
 * injected clock lets the windows be driven without waiting.
 */
#include "platform/os/log_repeats.h"

namespace os {

RepeatSummaryChannel::RepeatSummaryChannel(Poco::AutoPtr<Poco::Channel> next, std::chrono::seconds window, Clock clock)
    : next_(std::move(next)), window_(window), clock_(std::move(clock)) {}

// close can throw from next_, and a destructor must not let that escape.
RepeatSummaryChannel::~RepeatSummaryChannel() {
    try {
        close();
    } catch (...) {
    }
}

void RepeatSummaryChannel::summarize(const Watched& w) {
    if (w.repeats == 0) return;
    // Copying the last repeat keeps its source, priority and time; only the text grows, as in "x
    // [repeated 1 more time in 60 s]".
    Poco::Message summary(w.last);
    summary.setText(w.last.getText() + " [repeated " + std::to_string(w.repeats) + " more time" +
                    (w.repeats == 1 ? "" : "s") + " in " + std::to_string(window_.count()) + " s]");
    next_->log(summary);
}

void RepeatSummaryChannel::flushEnded(std::chrono::steady_clock::time_point now, bool all) {
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (all || now - it->second.since >= window_) {
            summarize(it->second);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
}

void RepeatSummaryChannel::log(const Poco::Message& msg) {
    // The clock is read before the lock is taken.
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    // Windows end in a sweep at most once a second: each line costs one look-up, not a scan.
    if (now >= nextSweep_) {
        flushEnded(now, false);
        nextSweep_ = now + std::chrono::seconds(1);
    }
    // The 0x1f separator keeps different splits of source, priority and text from producing the
    // same key.
    std::string key = msg.getSource();
    key += '\x1f';
    key += std::to_string(int(msg.getPriority()));
    key += '\x1f';
    key += msg.getText();
    auto it = watched_.find(key);
    // The window for this key has ended, so its summary goes out before the new line, which then
    // starts a fresh window.
    if (it != watched_.end() && now - it->second.since >= window_) {
        summarize(it->second);
        watched_.erase(it);
        it = watched_.end();
    }
    if (it != watched_.end()) {
        ++it->second.repeats;
        it->second.last = msg;
        return;
    }
    // Once kMaxWatched keys are held, new lines are still forwarded but are not counted.
    if (watched_.size() < kMaxWatched) watched_.emplace(std::move(key), Watched{now, 0, msg});
    next_->log(msg);
}

void RepeatSummaryChannel::close() {
    {
        std::lock_guard lock(mutex_);
        // The lock is released before next_->close, so the next channel does not close while
        // mutex_ is held.
        flushEnded(clock_(), true);
    }
    next_->close();
}

}  // namespace os
