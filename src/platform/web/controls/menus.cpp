/*
 * Keeps all menu items in one deque in the order added, each pointing to its parent by position
 * (-1 for the top level), and renders the nested lists by scanning the items once for each parent.
 * The browser reports a clicked item's position; handleEvent parses it and runs the handler only
 * when the item and every parent above it are enabled and visible. ToolButton reuses Button's
 * markup and inserts its own attributes into the opening tag.
 */
#include "platform/web/controls/menus.h"

#include <charconv>

#include "platform/web/markup/escape.h"

namespace web {

MenuItem& MenuItem::add(std::string caption, Handler onClick) {
    int self = 0;
    // Items keep no index, so the position is found by address; deque addresses stay put as items
    // are added at the back.
    for (const auto& item : menu_->items_) {
        if (&item == this) break;
        ++self;
    }
    return menu_->addItem(std::move(caption), std::move(onClick), self);
}

MenuItem& MenuBar::add(std::string caption, Handler onClick) { return addItem(std::move(caption), std::move(onClick), -1); }

MenuItem& MenuBar::addItem(std::string caption, Handler onClick, int parent) {
    items_.push_back(MenuItem(*this, std::move(caption), std::move(onClick), parent));
    return items_.back();
}

bool MenuBar::reachable(int index) const {
    // A parent is always added before its sub-items, so the walk up the parent positions reaches
    // -1 and ends.
    for (int i = index; i >= 0; i = items_[static_cast<std::size_t>(i)].parent_) {
        const auto& item = items_[static_cast<std::size_t>(i)];
        if (!item.enabled_ || !item.visible_) return false;
    }
    return true;
}

std::string MenuBar::renderLevel(int parent) const {
    std::string s;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        // A hidden item hides its whole subtree.
        if (item.parent_ != parent || !item.visible_) continue;
        std::string sub = renderLevel(static_cast<int>(i));
        s += "<li";
        // Only enabled items without visible sub-items get data-item, so a drop-down whose
        // sub-items are all hidden renders as a plain item.
        if (!item.enabled_) s += " class=\"web-menu-disabled\" aria-disabled=\"true\"";
        else if (sub.empty()) s += " data-item=\"" + std::to_string(i) + "\"";
        s += "><span tabindex=\"0\">" + escapeHtml(item.caption_) + "</span>";
        if (!sub.empty()) s += "<ul>" + sub + "</ul>";
        s += "</li>";
    }
    return s;
}

Html MenuBar::renderControl() { return raw("<ul" + attrs("menubar", "web-menubar") + ">" + renderLevel(-1) + "</ul>"); }

void MenuBar::handleEvent(const std::string& event, const std::string& arg) {
    if (event != "click") return;
    std::size_t index = 0;
    auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), index);
    // Input such as "-1", "3x" or a position past the end is ignored.
    if (ec != std::errc() || p != arg.data() + arg.size() || index >= items_.size()) return;
    // Checked again here because the browser can send the position of an item disabled or hidden
    // since the menu was drawn.
    if (!reachable(static_cast<int>(index))) return;
    if (items_[index].click_) items_[index].click_();
}

void ToolButton::setIcon(std::string icon) {
    icon_.clear();
    // Only these characters are kept, which lets the icon go into an attribute unescaped.
    for (char c : icon)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') icon_ += c;
}

Html ToolButton::renderControl() {
    std::string html = Button::renderControl().str();
    std::string extra = " data-tool=\"1\"";
    if (!icon_.empty()) extra += " data-icon=\"" + icon_ + "\"";
    if (!hint_.empty()) extra += " title=\"" + escapeAttr(hint_) + "\"";
    if (!captionShown_) extra += " data-label=\"0\"";
    const std::string head = "<button type=\"button\"";
    // The extras go right after the opening `<button type="button"`; markup that starts otherwise
    // gets none of them.
    if (html.rfind(head, 0) == 0) html.insert(head.size(), extra);
    return raw(html);
}

}  // namespace web
