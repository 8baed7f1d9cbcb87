/*
 * Accepts clicks from list links only for values the page rendered. Every onclick text built by
 * clickScript or appendClickAttr remembers its value under its column. handleEvent splits
 * "column_value" and calls that column's handler only when the column has one and knows the value.
 * Any other click shows a warning. beforePageRender forgets the values, so only those from the
 * latest render are accepted.
 */
#include "platform/web/controls/click_grid.h"

#include <charconv>

#include "platform/web/pages/page.h"
#include "platform/web/pages/template.h"

namespace web {

ClickGrid::ClickGrid(Container* parent, std::string name, ColumnHandler column0) : Control(parent, std::move(name)) {
    if (column0) handlers_[0] = std::move(column0);
    // The grid only receives events, so it stays hidden.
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
    // A leading underscore or a non-numeric column leaves column at -1.
    if (cut != std::string::npos && cut > 0) {
        auto [p, ec] = std::from_chars(arg.data(), arg.data() + cut, column);
        if (ec != std::errc() || p != arg.data() + cut) column = -1;
    }
    // Without an underscore the value is empty and the column stays -1, so the click is refused.
    std::string value = cut == std::string::npos ? std::string() : arg.substr(cut + 1);
    auto h = handlers_.find(column);
    if (column < 0 || h == handlers_.end() || !knows(value, column)) {
        page().showMessage(Html(refusedMessage()), MessageKind::Warning);
        return;
    }
    h->second(value);
}

}  // namespace web
