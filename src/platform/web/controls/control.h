#pragma once
// Base of every control: a name that the template places it by, visibility, enabled state,
// rendering, the value the browser posts, and the events the browser raises on it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/pages/actions.h"
#include "platform/web/markup/html.h"

namespace web {

class Page;
class Control;

// Something that holds controls: a page, a region, a dialog, a frame.
class Container {
public:
    explicit Container(Page* page) : page_(page) {}
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    virtual ~Container() = default;

    Page& page() const { return *page_; }
    const std::vector<Control*>& children() const { return children_; }

    void addChild(Control* c) { children_.push_back(c); }
    void removeChild(Control* c);

protected:
    Page* page_;
    std::vector<Control*> children_;
};

class Control {
public:
    Control(Container* parent, std::string name);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    const std::string& name() const { return name_; }
    Page& page() const { return parent_->page(); }
    Container& parent() const { return *parent_; }

    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    const std::string& cssClass() const { return css_; }
    void setCssClass(std::string css) { css_ = std::move(css); }
    const std::string& style() const { return style_; }
    void setStyle(std::string style) { style_ = std::move(style); }
    // A short help text the browser shows when the pointer rests on the control (its title).
    const std::string& hint() const { return hint_; }
    void setHint(std::string hint) { hint_ = std::move(hint); }

    // Asks the browser to draw this control again after the current event.
    void refresh();

    // The control's markup: a hidden placeholder when it is invisible and the page does not
    // render invisible controls.
    Html render();

    // --- for the layer and for controls ---
    virtual Html renderControl() = 0;
    // The control takes a value from the browser with every submit and event.
    virtual bool takesValue() const { return false; }
    virtual void readValue(const std::string& /*value*/) {}
    // An event the browser raised on this control ("click", "change", ...); arg as sent.
    virtual void handleEvent(const std::string& /*event*/, const std::string& /*arg*/) {}
    // A text that changes whenever the browser's copy of the control must change.
    virtual std::string fingerprint() { return render().str(); }
    // Called when the fingerprint changed during an event: by default the control is redrawn.
    virtual void emitChange(const std::string& before, const std::string& after, Actions& actions);
    virtual Container* asContainer() { return nullptr; }
    // Called on every control before each full render of its page.
    virtual void beforePageRender() {}
    // The values this control will accept from the browser are read only while it is enabled.
    virtual bool acceptsInput() const { return enabled_ && shown(); }
    // Whether a template tag of the control's name places it (else the tag is an unknown tag).
    virtual bool placeable() const { return true; }
    // Events are taken from enabled, visible controls.
    virtual bool acceptsEvents() const { return enabled_ && shown(); }
    // Visible, and so is every container it sits in.
    bool shown() const;
    // True while a container does not show its controls although it is visible itself (a lazy
    // tab page before its first showing): they take no values and no events.
    virtual bool hidesChildren() const { return false; }

    bool refreshRequested() const { return refresh_; }
    void clearRefresh() { refresh_ = false; }

protected:
    // id, data-wc kind, class, style and title attributes (with a leading blank).
    std::string attrs(std::string_view kind, std::string_view extraClass = {}) const;
    std::string disabledAttr() const { return enabled_ ? "" : " disabled"; }

private:
    Container* parent_;
    std::string name_;
    std::string css_, style_, hint_;
    bool visible_ = true;
    bool enabled_ = true;
    bool refresh_ = false;
};

}  // namespace web
