/*
 * Attaches each control to its container and renders its markup. The constructor registers the
 * control with its parent and the destructor unregisters it, so the parent must outlive it. shown
 * walks up the chain of parent controls. render chooses a hidden placeholder or the subclass
 * markup. emitChange redraws the control by replacing its element.
 */
#include "platform/web/controls/control.h"

#include <algorithm>

#include "platform/web/pages/page.h"

namespace web {

void Container::removeChild(Control* c) {
    // Erases every copy of the pointer; a pointer that is not held changes nothing.
    children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
}

Control::Control(Container* parent, std::string name) : parent_(parent), name_(std::move(name)) {
    parent_->addChild(this);
}

Control::~Control() { parent_->removeChild(this); }

bool Control::shown() const {
    if (!visible_) return false;
    // The walk ends at the first container that is no control; any hidden or child-hiding ancestor
    // before that makes this control not shown.
    for (const Container* c = parent_; c;) {
        auto* ctl = dynamic_cast<const Control*>(c);
        if (!ctl) break;  // the page
        if (!ctl->visible_ || ctl->hidesChildren()) return false;
        c = ctl->parent_;
    }
    return true;
}

void Control::refresh() { refresh_ = true; }

Html Control::render() {
    if (!visible_ && !page().options().renderInvisible)
        return raw("<span id=\"" + escapeAttr(name_) + "\" data-wc=\"placeholder\" hidden></span>");
    return renderControl();
}

void Control::emitChange(const std::string&, const std::string&, Actions& actions) {
    actions.replace(name_, render().str());
}

std::string Control::attrs(std::string_view kind, std::string_view extraClass) const {
    std::string s = " id=\"" + escapeAttr(name_) + "\" data-wc=\"" + std::string(kind) + "\"";
    std::string cls(extraClass);
    // For example, extraClass "web-lock" with css_ "wide" gives class="web-lock wide".
    if (!css_.empty()) cls += (cls.empty() ? "" : " ") + css_;
    if (!cls.empty()) s += " class=\"" + escapeAttr(cls) + "\"";
    std::string st = style_;
    // Reached when invisible controls are rendered anyway; the prefix keeps the control hidden
    // while style_ still follows it.
    if (!visible_) st = "display:none;" + st;
    if (!st.empty()) s += " style=\"" + escapeAttr(st) + "\"";
    if (!hint_.empty()) s += " title=\"" + escapeAttr(hint_) + "\"";
    return s;
}

}  // namespace web
