/*
 * Escapes control bytes so that each log message stays on one readable line, and EscapingChannel
 * applies this to every message text before passing it on.
 */
#include "platform/os/log_text.h"

#include <Poco/Message.h>

#include <cstdio>

namespace os {

std::string escapeLogText(std::string_view text, std::size_t cap) {
    // cap limits the input bytes kept, not the output, which can be up to four times longer.
    const std::string_view kept = text.substr(0, std::min(cap, text.size()));
    std::string out;
    out.reserve(kept.size() + 16);
    for (char c : kept) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20 || u == 0x7f) {
            char hex[5];
            // Byte 0x1B becomes "\x1B": five chars hold the four characters and the terminating
            // NUL.
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else if (c == '\\') out += "\\\\";
        else out += c;
    }
    // 100 bytes with a cap of 80 end in "...[20 more bytes]".
    if (kept.size() < text.size()) out += "...[" + std::to_string(text.size() - kept.size()) + " more bytes]";
    return out;
}

void EscapingChannel::log(const Poco::Message& msg) {
    // The copy keeps every field of the message except the text replaced below.
    Poco::Message safe(msg);
    safe.setText(escapeLogText(msg.getText()));
    next_->log(safe);
}

}  // namespace os
