/*
 * Renders the container controls of a page (regions, template frames, dialogs, tabs, and layouts
 * with their panels) as div elements carrying data attributes that the browser script reads. Each
 * fingerprint holds what a control's own markup depends on, apart from its children, so the page
 * can compare fingerprints before and after an event and redraw only what changed. A dialog whose
 * only change is being opened or closed sends an open or close action instead of its markup.
 */
#include "platform/web/containers.h"

#include <charconv>

#include "platform/web/page.h"
#include "platform/web/session.h"

#include <nlohmann/json.hpp>

namespace web {

namespace {
// The attribute value is escaped and wrapped in double quotes.
std::string q(const std::string& v) { return "\"" + escapeAttr(v) + "\""; }
}  // namespace

// A region is a control inside its parent and also a container of its own children on the same
// page.
Region::Region(Container* parent, std::string name) : Control(parent, std::move(name)), Container(&parent->page()) {}

Html Region::renderInner() {
    // A content callback replaces the children's markup entirely.
    if (content_) return content_();
    Html out;
    for (Control* c : children()) out += c->render();
    return out;
}

std::string Region::wrap(std::string_view kind, const std::string& extra, const Html& inner) const {
    return "<div" + attrs(kind) + extra + ">" + inner.str() + "</div>";
}

Html Region::renderControl() {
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
    // onFrameRender runs in both cases. Without a template file the frame renders its children,
    // and tags the template does not know render as nothing unless unknownTag is overridden.
    onFrameRender();
    if (file_.empty()) return Region::renderInner();
    return renderTemplate(file_, *this, [this](const std::string& tag) { return unknownTag(tag); });
}

Dialog::Dialog(Container* parent, std::string name, std::string title)
    : Region(parent, std::move(name)), title_(std::move(title)) {}

Html Dialog::renderControl() {
    std::string extra = " data-title=" + q(title_) + " data-modal=\"" + (modal_ ? "1" : "0") + "\" data-open=\"" +
                        (open_ ? "1" : "0") + "\" data-closable=\"" + (closable_ ? "1" : "0") + "\" data-v=" + q(name());
    if (width_ > 0) extra += " data-width=\"" + std::to_string(width_) + "\"";
    if (height_ > 0) extra += " data-height=\"" + std::to_string(height_) + "\"";
    return raw(wrap("dialog", extra, renderInner()));
}

std::string Dialog::fingerprint() {
    return Region::fingerprint() + "|" + title_ + "|" + std::to_string(width_) + "x" + std::to_string(height_) +
           (modal_ ? "m" : "") + "#" + (open_ ? "1" : "0");
}

void Dialog::emitChange(const std::string& before, const std::string& after, Actions& actions) {
    // Everything before the last "#" is compared. For example, "...m#0" and "...m#1" differ only
    // in openness and send dialogOpen or dialogClose, while an empty before always gets a full
    // redraw.
    auto cut = [](const std::string& s) { return s.substr(0, s.rfind('#')); };
    if (!before.empty() && cut(before) == cut(after)) {
        actions.add({{"op", open_ ? "dialogOpen" : "dialogClose"}, {"id", name()}});
        return;
    }
    Region::emitChange(before, after, actions);
}

Html Tabs::renderControl() {
    std::string head = "<ul>";
    Html body;
    for (Control* c : children()) {
        auto* tab = dynamic_cast<TabPage*>(c);
        // Children that are not TabPage, and hidden tabs, get neither a head link nor a body.
        if (!tab || !tab->visible()) continue;
        head += "<li><a href=\"#" + escapeAttr(tab->name()) + "\">" + escapeHtml(tab->title()) + "</a></li>";
        body += tab->render();
    }
    head += "</ul>";
    std::string extra = " data-v=" + q(name()) + " data-active=\"" + std::to_string(active_) + "\"" +
                        (change_ ? " data-ev=\"change\"" : "");
    return raw(wrap("tabs", extra, raw(head) + body));
}

void Tabs::readValue(const std::string& value) {
    int v = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // A value that is not numeric or is out of range keeps the current tab; for example, "3" with
    // three children is ignored.
    if (ec == std::errc() && v >= 0 && v < static_cast<int>(children().size())) active_ = v;
}

void Tabs::handleEvent(const std::string& event, const std::string&) {
    if (event == "change" && change_) change_();
}

std::string Tabs::fingerprint() {
    std::string titles;
    for (Control* c : children())
        if (auto* tab = dynamic_cast<TabPage*>(c)) titles += tab->title() + (tab->visible() ? "|" : "#");
    return Region::fingerprint() + "|" + std::to_string(active_) + "|" + titles;
}

Html Layout::renderControl() {
    std::string closed;
    // The cookie is read only while a request is being served; otherwise closed stays empty.
    if (!cookie_.empty() && page().session().inRequest()) closed = page().session().cookies().get(cookie_);
    return raw(wrap("layout", cookie_.empty() ? "" : " data-cookie=" + q(cookie_) + " data-closed=" + q(closed),
                    renderInner()));
}

Html LayoutPanel::renderControl() {
    // Any position other than Top or Bottom renders as center.
    const char* pos = pos_ == Position::Top ? "top" : pos_ == Position::Bottom ? "bottom" : "center";
    std::string extra = std::string(" data-pos=\"") + pos + "\"";
    if (size_ > 0) extra += " data-size=\"" + std::to_string(size_) + "\"";
    if (closable_) extra += " data-closable=\"1\"";
    return raw(wrap("panel", extra, renderInner()));
}

}  // namespace web
