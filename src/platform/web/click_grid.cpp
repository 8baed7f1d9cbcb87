#include "platform/web/click_grid.h"

#include <charconv>

#include "platform/web/page.h"
#include "platform/web/template.h"

namespace web {

ClickGrid::ClickGrid(Container* parent, std::string name, ColumnHandler column0) : Control(parent, std::move(name)) {
    if (column0) handlers_[0] = std::move(column0);
    setVisible(false);
}

const char* ClickGrid::refusedMessage() {
    return "This entry is not on the page any more. Please refresh the list and try again.";
}

std::string ClickGrid::clickScript(const std::string& value, int column, bool confirm, const std::string& question) {
    remember(value, column);
    return "return SubmitClickConfirm('" + escapeJs(upper(name())) + "','" + std::to_string(column) + "_" +
           escapeJs(value) + "', " + (confirm ? "true" : "false") + ", '" + escapeJs(question) + "');";
}

Html ClickGrid::renderControl() { return raw("<span" + attrs("grid") + " hidden></span>"); }

void ClickGrid::handleEvent(const std::string& event, const std::string& arg) {
    if (event != "click") return;
    size_t cut = arg.find('_');
    int column = -1;
    if (cut != std::string::npos && cut > 0) {
        auto [p, ec] = std::from_chars(arg.data(), arg.data() + cut, column);
        if (ec != std::errc() || p != arg.data() + cut) column = -1;
    }
    std::string value = cut == std::string::npos ? std::string() : arg.substr(cut + 1);
    auto h = handlers_.find(column);
    if (column < 0 || h == handlers_.end() || !knows(value, column)) {
        page().showMessage(Html(refusedMessage()), MessageKind::Warning);
        return;
    }
    h->second(value);
}

ListView::Entry& ListView::Entry::heading(const std::string& text) {
    body_ += "<h2>" + escapeHtml(text) + "</h2>\r\n";
    return *this;
}

ListView::Entry& ListView::Entry::line(const std::string& label, const std::string& value) {
    body_ += escapeHtml(label) + escapeHtml(value) + "<br/>\r\n";
    return *this;
}

ListView::Entry& ListView::Entry::aside(const std::vector<std::pair<std::string, std::string>>& items) {
    aside_ = "<p class=\"ui-li-aside\">\r\n";
    for (size_t i = 0; i < items.size(); ++i)
        aside_ += "<strong>" + escapeHtml(items[i].first) + escapeHtml(items[i].second) + "</strong>" +
                  (i + 1 < items.size() ? "<br/>" : "") + "\r\n";
    aside_ += "</p>\r\n";
    return *this;
}

ListView::ListView(ClickGrid& grid, std::string filterPlaceholder, std::string dividerText, int column)
    : grid_(grid), placeholder_(std::move(filterPlaceholder)), divider_(std::move(dividerText)), column_(column) {}

ListView::Entry& ListView::entry(const std::string& key) {
    entries_.emplace_back();
    entries_.back().key_ = key;
    grid_.remember(key, column_);
    return entries_.back();
}

Html ListView::html() const {
    std::string s = "<ul data-role=\"listview\" data-autodividers=\"true\" data-inset=\"true\" data-filter=\"true\" "
                    "data-filter-placeholder=\"" +
                    escapeAttr(placeholder_) + "\">\r\n";
    s += "<li data-role=\"list-divider\">" + escapeHtml(divider_) + "<span class=\"ui-li-count\">" +
         std::to_string(entries_.size()) + "</span></li>\r\n";
    for (const auto& e : entries_) {
        s += "<li>\r\n<a href=\"\" onclick=\"" + escapeAttr(grid_.clickScript(e.key_, column_)) +
             "\" data-transition=\"slidefade\">\r\n";
        s += e.body_ + e.aside_ + "</a>\r\n</li>\r\n";
    }
    s += "</ul>\r\n";
    return raw(std::move(s));
}

}  // namespace web
