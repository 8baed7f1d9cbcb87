#include "platform/os/log_repeats.h"

#include <Poco/AutoPtr.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Collect : Poco::Channel {
    std::vector<std::string> texts;
    void log(const Poco::Message& m) override { texts.push_back(m.getText()); }
};

TEST(LogRepeats, RepeatsWithinAWindowAreCountedAndSummarizedOnce) {
    using namespace std::chrono;
    steady_clock::time_point now{};
    Poco::AutoPtr<Collect> sink(new Collect);
    Poco::AutoPtr<os::RepeatSummaryChannel> channel(
        new os::RepeatSummaryChannel(sink, seconds(60), [&] { return now; }));
    const auto line = [&](const std::string& text, Poco::Message::Priority p = Poco::Message::PRIO_ERROR) {
        channel->log(Poco::Message("web", text, p));
    };
    for (int i = 0; i < 500; ++i) line("request failed: the database cannot be reached");
    line("request failed: other");
    line("request failed: the database cannot be reached", Poco::Message::PRIO_WARNING);  // another priority
    EXPECT_EQ(sink->texts, (std::vector<std::string>{"request failed: the database cannot be reached",
                                                      "request failed: other",
                                                      "request failed: the database cannot be reached"}));
    // The window ends: the next line brings the summary, then starts a window of its own.
    now += seconds(61);
    line("request failed: the database cannot be reached");
    ASSERT_EQ(sink->texts.size(), 5u);
    EXPECT_EQ(sink->texts[3], "request failed: the database cannot be reached [repeated 499 more times in 60 s]");
    EXPECT_EQ(sink->texts[4], "request failed: the database cannot be reached");
    // Closing writes what is still pending; a line that came once has nothing to summarize.
    line("request failed: the database cannot be reached");
    channel->close();
    ASSERT_EQ(sink->texts.size(), 6u);
    EXPECT_EQ(sink->texts[5], "request failed: the database cannot be reached [repeated 1 more time in 60 s]");
}

}  // namespace
