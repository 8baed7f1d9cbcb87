#pragma once
// A menu bar with drop-down menus, and tool buttons (small buttons with an icon and a hint).
// Menu items stay on the server: the browser sends an item's position, and only an enabled
// item of this menu runs its handler.
//   MenuBar menu{this, "mainmenu"};
//   auto& file = menu.add("File");
//   file.add("Print", [this] { print(); });
#include <deque>
#include <string>

#include "platform/web/controls/controls.h"

namespace web {

class MenuBar;

class MenuItem {
public:
    // A sub-item (the item becomes a drop-down).
    MenuItem& add(std::string caption, Handler onClick = {});
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    void setVisible(bool visible) { visible_ = visible; }
    const std::string& caption() const { return caption_; }

private:
    friend class MenuBar;
    MenuItem(MenuBar& menu, std::string caption, Handler onClick, int parent)
        : menu_(&menu), caption_(std::move(caption)), click_(std::move(onClick)), parent_(parent) {}
    MenuBar* menu_;
    std::string caption_;
    Handler click_;
    int parent_;
    bool enabled_ = true, visible_ = true;
};

class MenuBar : public Control {
public:
    MenuBar(Container* parent, std::string name) : Control(parent, std::move(name)) {}
    MenuItem& add(std::string caption, Handler onClick = {});

    Html renderControl() override;
    // "click" with the item's position.
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    friend class MenuItem;
    MenuItem& addItem(std::string caption, Handler onClick, int parent);
    std::string renderLevel(int parent) const;
    bool reachable(int index) const;  // the item and all its parents enabled and visible
    std::deque<MenuItem> items_;      // stable addresses
};

// A small button with an icon (a jQuery UI icon name such as "ui-icon-refresh") and a hint;
// the caption is shown beside the icon unless hidden.
class ToolButton : public Button {
public:
    ToolButton(Container* parent, std::string name, std::string caption, Handler onClick = {},
               std::string icon = {})
        : Button(parent, std::move(name), std::move(caption), std::move(onClick), Mode::Async) {
        setIcon(std::move(icon));
    }
    void setIcon(std::string icon);  // letters, digits and '-' only; anything else is dropped
    void setHint(std::string hint) { hint_ = std::move(hint); }
    void setCaptionShown(bool shown) { captionShown_ = shown; }
    Html renderControl() override;

private:
    std::string icon_, hint_;
    bool captionShown_ = true;
};

}  // namespace web
