/*
 * Maps a message kind to the word runtime.js reads, and serializes the action list as JSON escaped
 * so it can sit inside a script element.
 */
#include "platform/web/actions.h"

namespace web {

const char* kindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return "warning";
        case MessageKind::Error: return "error";
        case MessageKind::Success: return "success";
        default: return "info";
    }
}

std::string scriptSafeJson(const nlohmann::json& j) {
    std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(s.size() + 16);
    for (char c : s) {
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else out += c;
    }
    return out;
}

std::string Actions::toJson() const { return scriptSafeJson(nlohmann::json(list_)); }

}  // namespace web
