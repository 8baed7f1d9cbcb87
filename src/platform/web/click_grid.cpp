/*
 * ClickGrid is a hidden control that writes the click scripts of list links and remembers, per
 * column, each value it wrote. On a "click" event it splits "column_value" at the first underscore
 * and calls that column's handler only for a remembered value; otherwise it shows a warning.
 * forget runs before each page render, so only values from the latest render are accepted.
 * ListView writes the list markup into one buffer: entry opens an item whose link comes from
 * appendClickAttr, closeEntry ends it and records its key and end offset, and html and entries
 * close the last item before reading the buffer.
 */
#include "platform/web/click_grid.h"

#include <charconv>

#include "platform/web/page.h"
#include "platform/web/template.h"

namespace web {

ClickGrid::ClickGrid(Container* parent, std::string name, ColumnHandler column0) : Control(parent, std::move(name)) {
    // An empty handler leaves column 0 without a handler, so clicks on it are refused until
    // onColumnClick sets one.
    if (column0) handlers_[0] = std::move(column0);
    setVisible(false);
}

const char* ClickGrid::refusedMessage() {
    return "This entry is not on the page any more. Please refresh the list and try again.";
}

bool ClickGrid::knows(const std::string& value, int column) const {
    auto it = keys_.find(column);
    return it != keys_.end() && it->second.contains(value);
}

void ClickGrid::appendClickAttr(std::string& out, const std::string& value, int column) {
    remember(value, column);
    // The script is escaped byte by byte, so its fixed text around the value is escaped once.
    if (attrColumn_ != column || attrHead_.empty()) {
        std::string js = "return SubmitClickConfirm('";
        appendJs(js, upper(name()));
        js += "','" + std::to_string(column) + "_";
        attrHead_.clear();
        appendHtml(attrHead_, js);
        attrTail_.clear();
        appendHtml(attrTail_, "', true, '');");
        attrColumn_ = column;
    }
    out += attrHead_;
    jsValue_.clear();
    // The value is escaped for JavaScript and then for HTML, because the browser decodes the
    // attribute before it runs the script.
    appendJs(jsValue_, value);
    appendHtml(out, jsValue_);
    out += attrTail_;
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
    // For example, "2_ab_c" gives column 2 and value "ab_c". "_x" or "z_1" leave the column at -1,
    // and an arg without an underscore gives an empty value.
    if (cut != std::string::npos && cut > 0) {
        auto [p, ec] = std::from_chars(arg.data(), arg.data() + cut, column);
        if (ec != std::errc() || p != arg.data() + cut) column = -1;
    }
    std::string value = cut == std::string::npos ? std::string() : arg.substr(cut + 1);
    auto h = handlers_.find(column);
    // A click is refused when the column is bad, has no handler, or names a value not remembered
    // since the last render.
    if (column < 0 || h == handlers_.end() || !knows(value, column)) {
        page().showMessage(Html(refusedMessage()), MessageKind::Warning);
        return;
    }
    h->second(value);
}

ListView::Entry& ListView::Entry::heading(std::string_view text) {
    out_ += "<h2>";
    appendHtml(out_, text);
    out_ += "</h2>\r\n";
    return *this;
}

ListView::Entry& ListView::Entry::line(std::string_view label, std::string_view value) {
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
        // For example, two items give "<strong>a</strong><br/>" and then "<strong>b</strong>",
        // with no break after the last one.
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
        // The recorded end lies after the closing tags, so entries slices each item together with
        // the dividers and notes written before it.
        ends_.emplace_back(std::move(key_), body_.size());
    }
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
        out.emplace_back(key, body_.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

ListView::Entry& ListView::entry(const std::string& key) {
    closeEntry();
    // Reserves 64 KiB once while the buffer is still small, so long lists do not keep regrowing
    // it.
    if (body_.capacity() < 4096) body_.reserve(64 * 1024);
    body_ += "<li>\r\n<a href=\"\" onclick=\"";
    // appendClickAttr also remembers the key in the grid, so a click on this link is accepted.
    grid_.appendClickAttr(body_, key, column_);
    body_ += "\" data-transition=\"slidefade\">\r\n";
    open_ = true;
    key_ = key;
    ++count_;
    // current_ writes into body_, so heading, line and aside go into the item just opened.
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
    // For example, a window of 50 entries out of 1200 shows 1200 once setTotal(1200) was called.
    s += "<span class=\"ui-li-count\">" + std::to_string(total_.value_or(count_)) + "</span></li>\r\n";
    s += body_;
    if (!moreControl_.empty()) {
        s += "<li class=\"web-listview-more\"><a href=\"\" data-more=\"";
        appendHtml(s, moreControl_);
        s += "\" data-offset=\"" + std::to_string(moreOffset_) + "\">More</a></li>\r\n";
    }
    s += "</ul>\r\n";
    return raw(std::move(s));
}

}  // namespace web
