/*
 * Builds list-view markup into one body string as entries, dividers and notes are written, and
 * html() wraps it in the filtered list element with its counted divider and an optional "More"
 * entry. entry() closes any open entry, writes the opening link with the grid's click attribute,
 * and returns the one shared Entry writer, which appends to the body; so an entry's parts must be
 * written before the next entry, divider, note or html call. closeEntry records where each entry
 * ends, which lets entries() cut the body into pieces.
 */
#include "platform/web/controls/list_view.h"

#include "platform/web/controls/click_grid.h"
#include "platform/web/markup/escape.h"

namespace web {

ListView::Entry& ListView::Entry::heading(std::string_view text) {
    out_ += "<h2>";
    appendHtml(out_, text);
    out_ += "</h2>\r\n";
    return *this;
}

ListView::Entry& ListView::Entry::line(std::string_view label, std::string_view value) {
    // Label and value are escaped and joined with nothing between, so any space or colon belongs
    // in the label, as in "Phone: ".
    appendHtml(out_, label);
    appendHtml(out_, value);
    out_ += "<br/>\r\n";
    return *this;
}

ListView::Entry& ListView::Entry::aside(const std::vector<std::pair<std::string, std::string>>& items) {
    out_ += "<p class=\"ui-li-aside\">\r\n";
    for (size_t i = 0; i < items.size(); ++i) {
        out_ += "<strong>";
        appendHtml(out_, items[i].first);
        appendHtml(out_, items[i].second);
        // Every item but the last ends with a break.
        out_ += i + 1 < items.size() ? "</strong><br/>\r\n" : "</strong>\r\n";
    }
    out_ += "</p>\r\n";
    return *this;
}

ListView::ListView(ClickGrid& grid, std::string filterPlaceholder, std::string dividerText, int column)
    : grid_(grid), placeholder_(std::move(filterPlaceholder)), divider_(std::move(dividerText)), column_(column) {}

void ListView::closeEntry() {
    if (open_) {
        body_ += "</a>\r\n</li>\r\n";
        // The recorded end includes the closing tags, so each piece holds everything written since
        // the previous entry ended.
        ends_.emplace_back(std::move(key_), body_.size());
    }
    // Safe to call again: only an open entry is closed.
    open_ = false;
}

void ListView::setMore(std::string control, std::size_t offset) {
    moreControl_ = std::move(control);
    moreOffset_ = offset;
}

std::vector<std::pair<std::string, std::string>> ListView::entries() {
    closeEntry();
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(ends_.size());
    std::size_t begin = 0;
    for (const auto& [key, end] : ends_) {
        // Ends ("a", 30) and ("b", 75) give "a" the body from 0 to 30 and "b" from 30 to 75; a
        // divider or note after the last entry falls in no piece.
        out.emplace_back(key, body_.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

ListView::Entry& ListView::entry(const std::string& key) {
    closeEntry();
    // Reserves once, while the body is still small, so a long list does not reallocate on each
    // entry.
    if (body_.capacity() < 4096) body_.reserve(64 * 1024);
    body_ += "<li>\r\n<a href=\"\" onclick=\"";
    grid_.appendClickAttr(body_, key, column_);
    body_ += "\" data-transition=\"slidefade\">\r\n";
    open_ = true;
    key_ = key;
    // Only entries count; dividers and notes do not.
    ++count_;
    return current_;
}

void ListView::divider(std::string_view text) {
    closeEntry();
    body_ += "<li data-role=\"list-divider\">";
    appendHtml(body_, text);
    body_ += "</li>\r\n";
}

void ListView::note(std::string_view text) {
    closeEntry();
    body_ += "<li>";
    appendHtml(body_, text);
    body_ += "</li>\r\n";
}

Html ListView::html() {
    closeEntry();
    std::string s;
    s.reserve(body_.size() + 512);
    s += "<ul data-role=\"listview\" data-autodividers=\"true\" data-inset=\"true\" data-filter=\"true\" "
         "data-filter-placeholder=\"";
    appendHtml(s, placeholder_);
    s += "\">\r\n<li data-role=\"list-divider\">";
    appendHtml(s, divider_);
    // The divider shows the total from setTotal when set, else the entries written.
    s += "<span class=\"ui-li-count\">" + std::to_string(total_.value_or(count_)) + "</span></li>\r\n";
    s += body_;
    if (!moreControl_.empty()) {
        s += "<li class=\"web-listview-more\"><a href=\"\" data-more=\"";
        appendHtml(s, moreControl_);
        // The link names the fetch control and the offset of the next window.
        s += "\" data-offset=\"" + std::to_string(moreOffset_) + "\">More</a></li>\r\n";
    }
    s += "</ul>\r\n";
    return raw(std::move(s));
}

}  // namespace web
