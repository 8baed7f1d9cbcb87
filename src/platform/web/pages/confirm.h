#pragma once
// Questions a page asks the user and the code that continues on the answer. The browser shows
// the question with "Yes" and "No" and sends the answer back as an event of this control (with
// the page's token, like every event); the continuation runs only on "Yes", and at most once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/web/controls/control.h"

namespace web {

class Confirmations : public Control {
public:
    static constexpr const char* kName = "__confirm";
    static constexpr std::size_t kMaxPending = 16;  // the oldest unanswered question is dropped

    explicit Confirmations(Container* page) : Control(page, kName) {}

    // Adds the browser action that asks the question; onYes runs when the answer is yes.
    void ask(const std::string& question, std::function<void()> onYes, Actions& actions);
    std::size_t pending() const { return pending_.size(); }

    Html renderControl() override { return {}; }
    bool placeable() const override { return false; }
    std::string fingerprint() override { return {}; }
    // "answer" with the argument "<id>:yes" or "<id>:no"; an unknown id (answered already, or
    // never asked) does nothing.
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    std::map<std::string, std::function<void()>> pending_;
    std::map<std::string, std::uint64_t> order_;
    std::uint64_t asked_ = 0;
};

}  // namespace web
