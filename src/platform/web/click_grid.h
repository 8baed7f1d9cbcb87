#pragma once
// The hidden click grid of list pages: links call SubmitClickConfirm(GRID, "col_value", ...);
// the click arrives on the grid, which passes the value to the column's handler only when this
// page rendered that value into the grid for this session.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/control.h"
#include "platform/web/key_set.h"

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

// The list-view markup of the classic pages: a list with a filter box, a divider with the count
// of entries shown, and one link per entry that clicks the grid. A list shown a window at a time
// (list_pager.h) counts every entry in the divider and ends with a "More" entry.
class ListView {
public:
    // The entry being written; heading, lines and aside go into it in the order called.
    class Entry {
    public:
        Entry& heading(std::string_view text);
        Entry& line(std::string_view label, std::string_view value);
        Entry& aside(const std::vector<std::pair<std::string, std::string>>& items);

    private:
        friend class ListView;
        explicit Entry(std::string& out) : out_(out) {}
        std::string& out_;
    };

    ListView(ClickGrid& grid, std::string filterPlaceholder, std::string dividerText, int column = 0);
    Entry& entry(const std::string& key);
    // A divider between entries (a group heading such as a month), and a line of text without a
    // link; neither counts as an entry.
    void divider(std::string_view text);
    void note(std::string_view text);
    std::size_t size() const { return count_; }
    // The divider counts `total` entries instead of those written.
    void setTotal(std::size_t total) { total_ = total; }
    // A last entry "More" that asks the fetch control `control` for the entries from `offset`.
    void setMore(std::string control, std::size_t offset);
    Html html();
    // Each entry's key and markup ("<li>...</li>", with the dividers and notes written before it),
    // in order; without the list element, its divider or "More".
    std::vector<std::pair<std::string, std::string>> entries();

private:
    void closeEntry();
    ClickGrid& grid_;
    std::string placeholder_, divider_;
    int column_;
    std::size_t count_ = 0;
    std::optional<std::size_t> total_;
    std::string moreControl_;
    std::size_t moreOffset_ = 0;
    bool open_ = false;
    std::string body_;
    std::string key_;                                      // of the open entry
    std::vector<std::pair<std::string, std::size_t>> ends_;  // each entry's key and where it ends
    Entry current_{body_};
};

}  // namespace web
