#pragma once
// Log lines that outside input cannot forge or blow up: control characters are written as
// escapes and a message is cut at a cap.
#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

inline constexpr std::size_t kMaxLogMessage = 2000;

// Line breaks as \n and \r, tab as \t, other control characters (and DEL) as \xNN; text longer
// than `cap` bytes is cut and marked with the number of bytes left out.
std::string escapeLogText(std::string_view text, std::size_t cap = kMaxLogMessage);

// Passes every message on to `next` with its text escaped and capped.
class EscapingChannel : public Poco::Channel {
public:
    explicit EscapingChannel(Poco::AutoPtr<Poco::Channel> next) : next_(std::move(next)) {}
    void log(const Poco::Message& msg) override;
    void open() override { next_->open(); }
    void close() override { next_->close(); }

private:
    Poco::AutoPtr<Poco::Channel> next_;
};

}  // namespace os
