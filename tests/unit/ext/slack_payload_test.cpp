// What the Slack module posts, and what it refuses before posting.
#include "platform/ext/slack.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(SlackPayload, EscapesTextAndSetsTheGivenFields) {
    const json j = json::parse(ext::slackPayload("Call <Ann> & Bob\r\nabout the offer", "Jane Doe", "",
                                                 ":phone:", "#sales",
                                                 "\"Task Ref Nr=T001\",\"Customer=A & B <Ltd>\""));
    EXPECT_EQ(j["text"], "Call &lt;Ann&gt; &amp; Bob\nabout the offer\n\n\"Task Ref Nr=T001\",\"Customer=A &amp; B &lt;Ltd&gt;\"");
    EXPECT_EQ(j["username"], "Jane Doe");
    EXPECT_EQ(j["icon_emoji"], ":phone:");
    EXPECT_EQ(j["channel"], "#sales");
    EXPECT_FALSE(j.contains("icon_url"));
}

TEST(SlackPayload, BlankFieldsAreLeftOutAndIconsSorted) {
    const json j = json::parse(ext::slackPayload("  ", " ", "https://example.com/i.png", "", "", "msg"));
    EXPECT_EQ(j, json::parse(R"({"text":"msg","icon_url":"https://example.com/i.png"})"));
    EXPECT_EQ(json::parse(ext::slackPayload("", "", ":ghost:", "", "", "m"))["icon_emoji"], ":ghost:");
}

TEST(SlackPayload, InvalidUtf8DoesNotBreakTheBody) {
    const json j = json::parse(ext::slackPayload("caf\xE9", "", "", "", "", "m"));
    EXPECT_EQ(j["text"], "caf\xEF\xBF\xBD\n\nm");
}

TEST(SlackNotice, RefusesBlankAndNonHttpsHooksWithoutPosting) {
    for (const char* hook : {"", "   ", "http://hooks.example.com/services/x", "ftp://x/y", "not a url", "file:///etc/passwd"})
        EXPECT_EQ(ext::qorslacktask(hook, "n", "u", "", "", "", "m"), 0) << hook;
}

}  // namespace
