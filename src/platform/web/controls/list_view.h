#pragma once
// The list-view markup of the classic pages (browser side: wwwroot/js/list_view.js).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/markup/html.h"

namespace web {

class ClickGrid;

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
