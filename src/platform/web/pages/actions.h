#pragma once
// What the server asks the browser to do after an asynchronous event (or when a page loads).
// Each action is a small JSON object {"op": ..., ...} that runtime.js carries out in order.
// Only the JSON library's declarations are included here, so that pages do not parse the whole
// library; code that builds an action object includes <nlohmann/json.hpp> itself.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace web {

enum class MessageKind { Information, Warning, Error, Success };
const char* kindName(MessageKind kind);

class Actions {
public:
    Actions();
    Actions(const Actions& other);
    Actions(Actions&& other) noexcept;
    Actions& operator=(const Actions& other);
    Actions& operator=(Actions&& other) noexcept;
    ~Actions();

    void add(nlohmann::json action);
    void replace(const std::string& id, const std::string& html);
    void alert(const std::string& text);
    void navigate(const std::string& url);
    void reload();
    void download(const std::string& url);

    bool empty() const { return list_.empty(); }
    void clear();
    void append(const Actions& other);
    const std::vector<nlohmann::json>& list() const { return list_; }
    // JSON text safe to place inside a <script> element.
    std::string toJson() const;

private:
    std::vector<nlohmann::json> list_;
};

// JSON text with '<', '>' and '&' escaped so that it can stand inside <script>.
std::string scriptSafeJson(const nlohmann::json& j);

}  // namespace web
