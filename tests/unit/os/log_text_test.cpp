#include "platform/os/log_text.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LogText, ControlCharactersAreEscapedAndLongTextIsCut) {
    const struct { std::string in, out; } cases[] = {
        {"admin", "admin"},
        {"admin\n2026-01-01 00:00:00 session [Warning] forged", "admin\\n2026-01-01 00:00:00 session [Warning] forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0bell\a\x1b[31m\x7f", 15), "nul\\x00bell\\x07\\x1B[31m\\x7F"},
        {"C:\\path\\n", "C:\\\\path\\\\n"},  // a typed backslash cannot pass for an escape
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},           // UTF-8 text stays as it is
    };
    for (const auto& c : cases) EXPECT_EQ(os::escapeLogText(c.in), c.out) << c.in;
    EXPECT_EQ(os::escapeLogText(std::string(15 << 20, 'x'), 10), "xxxxxxxxxx...[15728630 more bytes]");
}

struct Collect : Poco::Channel {
    std::vector<std::string> texts;
    void log(const Poco::Message& m) override { texts.push_back(m.getText()); }
};

TEST(LogText, TheChannelPassesEveryMessageOnEscaped) {
    Poco::AutoPtr<Collect> sink(new Collect);
    Poco::AutoPtr<os::EscapingChannel> channel(new os::EscapingChannel(sink));
    auto& logger = Poco::Logger::get("log-text-test");
    logger.setChannel(channel);
    logger.setLevel(Poco::Message::PRIO_INFORMATION);
    logger.warning("login of evil\nforged line failed");
    logger.information(std::string(5000, 'y'));
    ASSERT_EQ(sink->texts.size(), 2u);
    EXPECT_EQ(sink->texts[0], "login of evil\\nforged line failed");
    EXPECT_LT(sink->texts[1].size(), os::kMaxLogMessage + 40);
}

}  // namespace
