#pragma once
// Controls that hold controls: region, frame, dialog, tabs and the top/centre/bottom layout.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/web/controls/control.h"
#include "platform/web/controls/controls.h"

namespace web {

// A <div> that renders its controls in order, or what its render callback gives.
class Region : public Control, public Container {
public:
    Region(Container* parent, std::string name);
    using Control::page;
    // Called before the region renders (a frame's render event): on full renders, and after an
    // event when refresh() was asked.
    void onRender(Handler h) { render_ = std::move(h); }
    // Markup in place of the controls (drawn again after an event only on refresh()).
    void setContent(std::function<Html()> content) { content_ = std::move(content); }

    Container* asContainer() override { return this; }
    Html renderControl() override;
    std::string fingerprint() override;

protected:
    virtual Html renderInner();
    std::string wrap(std::string_view kind, const std::string& extraAttrs, const Html& inner) const;

private:
    Handler render_;
    std::function<Html()> content_;
};

// A group of controls reused by several pages, with its own events. It renders from its own
// template (tags name its controls; other tags go to its unknownTag) or its controls in order.
class Frame : public Region {
public:
    Frame(Container* parent, std::string name, std::filesystem::path templateFile = {});
    virtual void onFrameRender() {}
    virtual Html unknownTag(const std::string& upperName);

protected:
    Html renderInner() override;

private:
    std::filesystem::path file_;
};

// A jQuery UI dialog, opened and closed from the server.
class Dialog : public Region {
public:
    Dialog(Container* parent, std::string name, std::string title = {});
    void open() { open_ = true; }
    void close() { open_ = false; }
    bool isOpen() const { return open_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    void setModal(bool m) { modal_ = m; }
    void setSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    void setClosable(bool c) { closable_ = c; }
    // Where the dialog stands on the page (pixels from the top left corner of the window); not
    // set, it is centred.
    void setPosition(int top, int left) {
        top_ = top;
        left_ = left;
    }
    struct Geometry {
        int top = -1, left = -1, width = 0, height = 0;
    };
    // The position and size as the browser last showed them (after a move or resize the browser
    // sends them with every request), or as set.
    Geometry geometry() const { return {top_, left_, width_, height_}; }
    // Runs after the user dragged or resized the dialog, with geometry() already the new one:
    // the place to keep it (for example in cookies, read back when the page is created).
    void onMoved(Handler h) { moved_ = std::move(h); }

    Html renderControl() override;
    std::string fingerprint() override;
    void emitChange(const std::string& before, const std::string& after, Actions& actions) override;
    bool takesValue() const override { return true; }  // the browser tells whether it closed it
    bool acceptsInput() const override { return true; }
    // "1" or "0" (open), then optionally ";top;left;width;height".
    void readValue(const std::string& value) override;
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    std::string title_;
    bool open_ = false, modal_ = true, closable_ = true;
    int width_ = 0, height_ = 0, top_ = -1, left_ = -1;
    Handler moved_;
};

// A tab page of Tabs. A lazy tab page renders its body (and runs its onRender) only once it has
// been the active tab; until then the browser asks for it when the user picks the tab.
class TabPage : public Region {
public:
    TabPage(Container* parent, std::string name, std::string title)
        : Region(parent, std::move(name)), title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    void setLazy(bool lazy) { lazy_ = lazy; }
    bool lazy() const { return lazy_; }
    // True once the body has been rendered (always true for a page that is not lazy).
    bool loaded() const { return !lazy_ || loaded_; }
    void setLoaded(bool loaded) { loaded_ = loaded; }
    bool hidesChildren() const override { return !loaded(); }

private:
    std::string title_;
    bool lazy_ = false, loaded_ = false;
};

class Tabs : public Region {
public:
    Tabs(Container* parent, std::string name) : Region(parent, std::move(name)) {}
    int active() const { return active_; }
    void setActive(int i) { active_ = i; }
    void onChange(Handler h) { change_ = std::move(h); }

    Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override;
    void handleEvent(const std::string& event, const std::string& arg) override;
    std::string fingerprint() override;

private:
    int active_ = 0;
    Handler change_;
};

// Top, centre and bottom panels, with left and right ones beside the centre; which panels the
// user closed is kept in a cookie.
class Layout : public Region {
public:
    Layout(Container* parent, std::string name, std::string stateCookie = {})
        : Region(parent, std::move(name)), cookie_(std::move(stateCookie)) {}
    const std::string& stateCookie() const { return cookie_; }
    Html renderControl() override;
    Html renderInner() override;

private:
    std::string cookie_;
};

class LayoutPanel : public Region {
public:
    enum class Position { Top, Center, Bottom, Left, Right };
    LayoutPanel(Container* parent, std::string name, Position pos, int size = 0)
        : Region(parent, std::move(name)), pos_(pos), size_(size) {}
    Position position() const { return pos_; }
    int size() const { return size_; }
    void setClosable(bool c) { closable_ = c; }
    bool closable() const { return closable_; }
    // The user may drag the panel's inner edge to change its size (every panel but the centre);
    // the size is kept in the browser beside the layout's state cookie.
    void setResizable(bool r) { resizable_ = r; }
    Html renderControl() override;

private:
    Position pos_;
    int size_;
    bool closable_ = false, resizable_ = false;
};

}  // namespace web
