/*
 * Collects the browser actions of one event as JSON objects, each with an op and its fields, in
 * the order the calls add them. toJson writes them as one array that can also be embedded in a
 * script block.
 */
#include "platform/web/pages/actions.h"

#include <nlohmann/json.hpp>

namespace web {

const char* kindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return "warning";
        case MessageKind::Error: return "error";
        case MessageKind::Success: return "success";
        // Info and any kind not listed above both map to info.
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

Actions::Actions() = default;
Actions::Actions(const Actions& other) = default;
Actions::Actions(Actions&& other) noexcept = default;
Actions& Actions::operator=(const Actions& other) = default;
Actions& Actions::operator=(Actions&& other) noexcept = default;
Actions::~Actions() = default;

void Actions::add(nlohmann::json action) { list_.push_back(std::move(action)); }
void Actions::replace(const std::string& id, const std::string& html) { add({{"op", "replace"}, {"id", id}, {"html", html}}); }
void Actions::alert(const std::string& text) { add({{"op", "alert"}, {"text", text}}); }
void Actions::navigate(const std::string& url) { add({{"op", "navigate"}, {"url", url}}); }
void Actions::reload() { add({{"op", "reload"}}); }
void Actions::download(const std::string& url) { add({{"op", "download"}, {"url", url}}); }
void Actions::clear() { list_.clear(); }
// The other list's actions follow this one's, in their own order.
void Actions::append(const Actions& other) { list_.insert(list_.end(), other.list_.begin(), other.list_.end()); }

std::string Actions::toJson() const { return scriptSafeJson(nlohmann::json(list_)); }

}  // namespace web
