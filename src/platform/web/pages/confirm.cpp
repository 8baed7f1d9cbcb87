#include "platform/web/pages/confirm.h"

#include <nlohmann/json.hpp>

#include "platform/web/pages/random.h"

#include <nlohmann/json.hpp>

namespace web {

void Confirmations::ask(const std::string& question, std::function<void()> onYes, Actions& actions) {
    if (pending_.size() >= kMaxPending) {
        auto oldest = order_.begin();
        for (auto it = order_.begin(); it != order_.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        pending_.erase(oldest->first);
        order_.erase(oldest);
    }
    const std::string id = randomToken(8);
    pending_[id] = std::move(onYes);
    order_[id] = ++asked_;
    actions.add({{"op", "confirm"}, {"target", kName}, {"id", id}, {"text", question}});
}

void Confirmations::handleEvent(const std::string& event, const std::string& arg) {
    if (event != "answer") return;
    const auto colon = arg.rfind(':');
    if (colon == std::string::npos) return;
    auto it = pending_.find(arg.substr(0, colon));
    if (it == pending_.end()) return;
    std::function<void()> onYes = std::move(it->second);
    order_.erase(it->first);
    pending_.erase(it);
    if (arg.compare(colon + 1, std::string::npos, "yes") == 0 && onYes) onYes();
}

}  // namespace web
