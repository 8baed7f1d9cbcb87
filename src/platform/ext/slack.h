#pragma once
// The Slack notice module: posts a notice to a Slack incoming web hook over HTTPS and returns a
// status (1 sent, 0 not sent). The hook address is a secret: it is never logged or shown.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ext {

struct SlackOptions {
    std::string caFile;                         // certificates to trust (PEM); empty: the system's store
    std::chrono::milliseconds timeout{10000};   // the whole post
};

// Process-wide options; set once at start-up (tests point caFile at their own CA).
void setSlackOptions(SlackOptions options);

// Posts the notice: the hook, the notes text, the user's full name, the icon, the emoji, the
// channel and the message text, all UTF-8. Returns 1 when Slack accepted the post (HTTP 2xx),
// 0 when it was not sent: a hook that is blank or not https, a connection, certificate or
// time-out failure, or a refusal. Never throws.
std::int32_t qorslacktask(std::string_view hook, std::string_view notes, std::string_view username,
                          std::string_view icon, std::string_view emoji, std::string_view channel,
                          std::string_view message);

// Slack's escaping of message text: & as &amp;, < as &lt;, > as &gt;.
std::string slackEscape(std::string_view text);

// The JSON body qorslacktask posts: "text" holds the notes (when not blank), a blank line and
// the message, escaped; "username", "channel", "icon_emoji" and "icon_url" are set when given
// (an icon that is no https address and starts with ":" counts as an emoji).
std::string slackPayload(std::string_view notes, std::string_view username, std::string_view icon,
                         std::string_view emoji, std::string_view channel, std::string_view message);

}  // namespace ext
