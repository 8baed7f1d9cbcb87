#pragma once
// What the server asks the browser to do after an asynchronous event (or when a page loads).
// Each action is a small JSON object {"op": ..., ...} that runtime.js carries out in order.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace web {

enum class MessageKind { Information, Warning, Error, Success };
const char* kindName(MessageKind kind);

class Actions {
public:
    void add(nlohmann::json action) { list_.push_back(std::move(action)); }
    void replace(const std::string& id, const std::string& html) { add({{"op", "replace"}, {"id", id}, {"html", html}}); }
    void alert(const std::string& text) { add({{"op", "alert"}, {"text", text}}); }
    void navigate(const std::string& url) { add({{"op", "navigate"}, {"url", url}}); }
    void reload() { add({{"op", "reload"}}); }
    void download(const std::string& url) { add({{"op", "download"}, {"url", url}}); }

    bool empty() const { return list_.empty(); }
    void clear() { list_.clear(); }
    void append(const Actions& other) { list_.insert(list_.end(), other.list_.begin(), other.list_.end()); }
    const std::vector<nlohmann::json>& list() const { return list_; }
    // JSON text safe to place inside a <script> element.
    std::string toJson() const;

private:
    std::vector<nlohmann::json> list_;
};

// JSON text with '<', '>' and '&' escaped so that it can stand inside <script>.
std::string scriptSafeJson(const nlohmann::json& j);

}  // namespace web
