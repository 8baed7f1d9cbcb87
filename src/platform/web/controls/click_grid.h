#pragma once
// The hidden click grid of list pages: links call SubmitClickConfirm(GRID, "col_value", ...);
// the click arrives on the grid, which passes the value to the column's handler only when this
// page rendered that value into the grid for this session. Its list view: list_view.h.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/controls/control.h"
#include "platform/web/controls/key_set.h"
#include "platform/web/controls/list_view.h"   // the list whose entries click the grid

namespace web {

class ClickGrid : public Control {
public:
    using ColumnHandler = std::function<void(const std::string& value)>;
    ClickGrid(Container* parent, std::string name, ColumnHandler column0 = {});

    void onColumnClick(int column, ColumnHandler h) { handlers_[column] = std::move(h); }

    // The onclick text of a link that clicks `column` with `value`; the value is remembered.
    std::string clickScript(const std::string& value, int column = 0, bool confirm = true,
                            const std::string& question = {});
    void remember(const std::string& value, int column = 0) { keys_[column].insert(value); }
    bool knows(const std::string& value, int column = 0) const;
    void forget() {
        for (auto& [column, keys] : keys_) keys.clear();  // keeps the buffers for the next render
    }
    // Appends the onclick text of clickScript, escaped for a double-quoted attribute.
    void appendClickAttr(std::string& out, const std::string& value, int column = 0);

    // The message shown when a click names a value this page did not render.
    static const char* refusedMessage();

    Html renderControl() override;
    std::string fingerprint() override { return {}; }
    void handleEvent(const std::string& event, const std::string& arg) override;
    void beforePageRender() override { forget(); }
    bool placeable() const override { return false; }  // its name is free for the list's tag
    bool acceptsEvents() const override { return true; }  // hidden by design

private:
    std::map<int, ColumnHandler> handlers_;
    std::map<int, KeySet> keys_;
    int attrColumn_ = -1;
    std::string attrHead_, attrTail_, jsValue_;  // the onclick text around a value, escaped; a value
};

}  // namespace web
