/*
 * Renders controls that hold controls, each as a div built by Region::wrap, with content from a
 * callback or from the children in order. Dialog and Tabs add data attributes for the browser and
 * take their state back through readValue. Fingerprints summarise what would change the markup, so
 * that after an event only changed controls are drawn again. Dialog's emitChange turns a change of
 * its open state alone into an open or close action. Layout gathers left, centre and right panels
 * into one row.
 */
#include "platform/web/controls/containers.h"

#include <algorithm>
#include <charconv>

#include "platform/web/pages/page.h"
#include "platform/web/pages/session.h"

#include <nlohmann/json.hpp>

namespace web {

namespace {
std::string q(const std::string& v) { return "\"" + escapeAttr(v) + "\""; }
}  // namespace

// The region is also a container on its parent's page.
Region::Region(Container* parent, std::string name) : Control(parent, std::move(name)), Container(&parent->page()) {}

Html Region::renderInner() {
    // A content callback replaces the children entirely.
    if (content_) return content_();
    Html out;
    for (Control* c : children()) out += c->render();
    return out;
}

std::string Region::wrap(std::string_view kind, const std::string& extra, const Html& inner) const {
    return "<div" + attrs(kind) + extra + ">" + inner.str() + "</div>";
}

Html Region::renderControl() {
    // render_ runs before the inner markup is built, so it can still change children or content.
    if (render_) render_();
    return raw(wrap("region", "", renderInner()));
}

std::string Region::fingerprint() {
    // Children answer for themselves. Render callbacks run on full renders only (they may read a
    // database); after an event a region is drawn again when it changed shape or asked refresh().
    return std::string(visible() ? "v" : "h") + cssClass() + "|" + style();
}

Frame::Frame(Container* parent, std::string name, std::filesystem::path templateFile)
    : Region(parent, std::move(name)), file_(std::move(templateFile)) {}

Html Frame::unknownTag(const std::string&) { return {}; }

Html Frame::renderInner() {
    onFrameRender();
    // Without a template, the children render in order.
    if (file_.empty()) return Region::renderInner();
    // Tags that name no control go to unknownTag, which yields nothing unless overridden.
    return renderTemplate(file_, *this, [this](const std::string& tag) { return unknownTag(tag); });
}

Dialog::Dialog(Container* parent, std::string name, std::string title)
    : Region(parent, std::move(name)), title_(std::move(title)) {}

Html Dialog::renderControl() {
    std::string extra = " data-title=" + q(title_) + " data-modal=\"" + (modal_ ? "1" : "0") + "\" data-open=\"" +
                        (open_ ? "1" : "0") + "\" data-closable=\"" + (closable_ ? "1" : "0") + "\" data-v=" + q(name());
    if (width_ > 0) extra += " data-width=\"" + std::to_string(width_) + "\"";
    if (height_ > 0) extra += " data-height=\"" + std::to_string(height_) + "\"";
    // A position is sent only when both values are set. Otherwise the browser centres the dialog.
    if (top_ >= 0 && left_ >= 0)
        extra += " data-top=\"" + std::to_string(top_) + "\" data-left=\"" + std::to_string(left_) + "\"";
    // The move event is asked for only when there is a handler.
    if (moved_) extra += " data-ev=\"move\"";
    return raw(wrap("dialog", extra, renderInner()));
}

std::string Dialog::fingerprint() {
    // The open state comes last, after '#', so emitChange can cut it off.
    return Region::fingerprint() + "|" + title_ + "|" + std::to_string(width_) + "x" + std::to_string(height_) + "@" +
           std::to_string(top_) + "," + std::to_string(left_) + (modal_ ? "m" : "") + "#" + (open_ ? "1" : "0");
}

void Dialog::readValue(const std::string& value) {
    // The open state is set even when the geometry below is rejected. Empty input or anything
    // other than '1' means closed.
    open_ = !value.empty() && value[0] == '1';
    // ";top;left;width;height", all whole numbers not below zero (sizes above zero).
    int parts[4];
    // Skips the open flag when there is one.
    const char* p = value.data() + std::min<std::size_t>(1, value.size());
    const char* end = value.data() + value.size();
    for (int& n : parts) {
        // "1;10;20;300;200" gives top 10, left 20, width 300 and height 200. Any missing ';', or a
        // number that is negative or above 100000, keeps the old geometry.
        if (p == end || *p != ';') return;
        auto [next, ec] = std::from_chars(p + 1, end, n);
        if (ec != std::errc() || n < 0 || n > 100000) return;
        p = next;
    }
    // Trailing text or a zero size rejects all four, so the geometry changes as a whole or not at
    // all.
    if (p != end || parts[2] == 0 || parts[3] == 0) return;
    top_ = parts[0];
    left_ = parts[1];
    width_ = parts[2];
    height_ = parts[3];
}

void Dialog::handleEvent(const std::string& event, const std::string&) {
    if (event == "move" && moved_) moved_();
}

void Dialog::emitChange(const std::string& before, const std::string& after, Actions& actions) {
    auto cut = [](const std::string& s) { return s.substr(0, s.rfind('#')); };
    // Only the open state differs from a previous drawing, so the dialog is opened or closed
    // without being redrawn. On a first drawing, before is empty.
    if (!before.empty() && cut(before) == cut(after)) {
        actions.add({{"op", open_ ? "dialogOpen" : "dialogClose"}, {"id", name()}});
        return;
    }
    Region::emitChange(before, after, actions);
}

Html Tabs::renderControl() {
    std::string head = "<ul>";
    Html body;
    int index = 0;
    // Only visible TabPage children count toward positions. Other children are skipped.
    for (Control* c : children()) {
        auto* tab = dynamic_cast<TabPage*>(c);
        if (!tab || !tab->visible()) continue;
        head += "<li><a href=\"#" + escapeAttr(tab->name()) + "\">" + escapeHtml(tab->title()) + "</a></li>";
        // The active tab is marked loaded before rendering, so a lazy active page renders its
        // body.
        if (index++ == active_) tab->setLoaded(true);
        // A lazy page not shown yet: an empty body that the browser asks for when it is picked.
        if (tab->loaded()) body += tab->render();
        else body += raw("<div id=\"" + escapeAttr(tab->name()) + "\" data-lazy=\"1\"></div>");
    }
    head += "</ul>";
    std::string extra = " data-v=" + q(name()) + " data-active=\"" + std::to_string(active_) + "\"" +
                        (change_ ? " data-ev=\"change\"" : "");
    return raw(wrap("tabs", extra, raw(head) + body));
}


void Tabs::handleEvent(const std::string& event, const std::string&) {
    if (event == "change" && change_) change_();
    // A lazy page was picked: refresh so that it is drawn with its body.
    if (event == "load") refresh();  // a lazy page was picked: draw it with its body
}

void Tabs::readValue(const std::string& value) {
    int v = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // A value that is unreadable or negative is ignored.
    if (ec != std::errc() || v < 0) return;
    // The position counts the tab pages shown; a lazy one picked now is shown from now on.
    int index = 0;
    for (Control* c : children()) {
        auto* tab = dynamic_cast<TabPage*>(c);
        if (!tab || !tab->visible()) continue;
        // A position past the visible pages leaves active_ unchanged.
        if (index++ == v) {
            active_ = v;
            tab->setLoaded(true);
        }
    }
}

std::string Tabs::fingerprint() {
    std::string titles;
    for (Control* c : children())
        if (auto* tab = dynamic_cast<TabPage*>(c))
            titles += tab->title() + (tab->visible() ? "|" : "#") + (tab->loaded() ? "" : "~");
    return Region::fingerprint() + "|" + std::to_string(active_) + "|" + titles;
}

Html Layout::renderControl() {
    std::string closed;
    // The cookie is read only while a request is being served.
    if (!cookie_.empty() && page().session().inRequest()) closed = page().session().cookies().get(cookie_);
    return raw(wrap("layout", cookie_.empty() ? "" : " data-cookie=" + q(cookie_) + " data-closed=" + q(closed),
                    renderInner()));
}

Html Layout::renderInner() {
    // Left, centre and right panels share one row between the top and bottom panels; the row
    // stands where the first of them was declared, its panels in left-to-right order.
    auto side = [](Control* c) {
        auto* p = dynamic_cast<LayoutPanel*>(c);
        return p && p->position() != LayoutPanel::Position::Top && p->position() != LayoutPanel::Position::Bottom
                   ? p
                   : nullptr;
    };
    // A row is needed only for a left or right panel. Top, bottom and centre panels alone render
    // in plain order.
    bool beside = std::any_of(children().begin(), children().end(), [&](Control* c) {
        auto* p = side(c);
        return p && p->position() != LayoutPanel::Position::Center;
    });
    if (!beside) return Region::renderInner();
    Html before, row[3], after;
    bool placed = false;
    for (Control* c : children()) {
        auto* p = side(c);
        if (!p) {
            (placed ? after : before) += c->render();
            continue;
        }
        placed = true;
        int column = p->position() == LayoutPanel::Position::Left     ? 0
                     : p->position() == LayoutPanel::Position::Center ? 1
                                                                      : 2;
        // Panels in the same position join their column in the order declared.
        row[column] += p->render();
    }
    return before + raw("<div class=\"web-layout-row\">") + row[0] + row[1] + row[2] + raw("</div>") + after;
}

Html LayoutPanel::renderControl() {
    const char* pos = pos_ == Position::Top      ? "top"
                      : pos_ == Position::Bottom ? "bottom"
                      : pos_ == Position::Left   ? "left"
                      : pos_ == Position::Right  ? "right"
                                                 : "center";
    std::string extra = std::string(" data-pos=\"") + pos + "\"";
    if (size_ > 0) extra += " data-size=\"" + std::to_string(size_) + "\"";
    if (closable_) extra += " data-closable=\"1\"";
    // The centre panel is never marked resizable.
    if (resizable_ && pos_ != Position::Center) extra += " data-resizable=\"1\"";
    return raw(wrap("panel", extra, renderInner()));
}

}  // namespace web
