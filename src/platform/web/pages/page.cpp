/*
 * Renders a page's body from its child controls or from a template, queues messages,
 * notifications, alerts, navigation and confirmations into the page's pending list, and finds
 * controls by name. Name lookups ignore ASCII case and search nested containers depth-first. In a
 * template, each tag is filled by a placeable control of that name, otherwise by unknownTag with
 * the upper-cased name. While a KeptDrawing is active, a tag whose rendering fails because the
 * database cannot be reached is logged and left empty, so the rest of the page still renders.
 */
#include "platform/web/pages/page.h"

#include <set>

#include "platform/web/controls/controls.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/confirm.h"
#include "platform/web/pages/kept_drawing.h"
#include "platform/web/pages/random.h"
#include "platform/web/pages/session.h"
#include "platform/web/pages/template.h"
#include "platform/web/http/response.h"

#include <Poco/Logger.h>

#include <nlohmann/json.hpp>

namespace web {

namespace {
// Per thread, so a KeptDrawing on one thread does not change how templates render on other
// threads.
thread_local bool keptDrawing = false;
}  // namespace

KeptDrawing::KeptDrawing() { keptDrawing = true; }
KeptDrawing::~KeptDrawing() { keptDrawing = false; }
bool KeptDrawing::active() { return keptDrawing; }

Page::Page(PageContext& ctx)
    : Container(this), session_(ctx.session), class_(ctx.pageClass), token_(randomToken(16)),
      confirmations_(std::make_unique<Confirmations>(this)) {}

Page::~Page() = default;

Html Page::unknownTag(const std::string&) { return {}; }

Html Page::renderBody() {
    Html out;
    for (Control* c : children()) out += c->render();
    return out;
}

void Page::moveToPage(PageClass cls) { session_.moveToPage(cls); }

void Page::showMessage(const Html& text, MessageKind kind, const std::string& title) {
    pending_.add({{"op", "message"}, {"html", text.str()}, {"kind", kindName(kind)}, {"title", title}});
}

void Page::alert(const std::string& text) { pending_.alert(text); }

void Page::notify(const std::string& text, MessageKind kind) {
    pending_.add({{"op", "notify"}, {"text", text}, {"kind", kindName(kind)}});
}

void Page::navigate(const std::string& url) { pending_.navigate(url); }

void Page::confirm(const std::string& question, std::function<void()> onYes) {
    confirmations_->ask(question, std::move(onYes), pending_);
}

namespace {
// Folds only ASCII A–Z: "Name" matches "nAME", but non-ASCII bytes such as UTF-8 letters must
// match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Depth-first in child order, entering a container before its later siblings, so the first match
// wins. With forTag a control that is not placeable is skipped, but the controls inside it are
// still searched.
Control* findIn(const Container& c, std::string_view name, bool forTag = false) {
    for (Control* ctl : c.children()) {
        const std::string& n = ctl->name();
        if (sameName(n, name) && (!forTag || ctl->placeable())) return ctl;
        if (Container* sub = ctl->asContainer())
            if (Control* found = findIn(*sub, name, forTag)) return found;
    }
    return nullptr;
}
}  // namespace

// Pre-order: fn sees a container before the controls it holds.
void forEachControl(const Container& c, const std::function<void(Control&)>& fn) {
    for (Control* ctl : c.children()) {
        fn(*ctl);
        if (Container* sub = ctl->asContainer()) forEachControl(*sub, fn);
    }
}

void checkControlNames(const Page& page) {
    std::set<std::string> seen;
    forEachControl(page, [&](Control& c) {
        // Names are compared after lower(), so "OK" and "ok" count as duplicates and throw.
        if (!seen.insert(lower(c.name())).second)
            throw std::logic_error("The page " + page.pageClass().name() + " has more than one control named \"" +
                                   c.name() + "\".");
    });
}

Control* Page::findControl(std::string_view name) const { return findIn(*this, name); }

// Scans the whole tree; an edit that refused input counts only while it is shown.
bool Page::inputRefused() const {
    bool refused = false;
    forEachControl(*this, [&](Control& c) {
        if (auto* e = dynamic_cast<Edit*>(&c); e && e->inputRefused() && e->shown()) refused = true;
    });
    return refused;
}

TemplatePage::TemplatePage(PageContext& ctx, std::filesystem::path templateFile)
    : Page(ctx), file_(std::move(templateFile)) {}

Html TemplatePage::renderBody() {
    return renderTemplate(file_, *this, [this](const std::string& tag) { return unknownTag(tag); });
}

Html renderTemplate(const std::filesystem::path& file, const Container& controls,
                    const std::function<Html(const std::string&)>& unknownTag) {
    std::filesystem::path path = file;
    // A relative template path is taken under the application's templateDir.
    if (path.is_relative()) path = controls.page().session().app().settings().templateDir / path;
    auto tpl = TemplateCache::global().load(path);
    std::string out;
    tpl->render(out, [&](const std::string& name) -> Html {
        try {
            if (Control* c = findIn(controls, name, true)) return c->render();
            return unknownTag(upper(name));
        } catch (const std::exception& e) {
            // Any other error, or any error outside a KeptDrawing, propagates and aborts the
            // render.
            if (!KeptDrawing::active() || !Response::unreachable(e)) throw;
            Poco::Logger::get("web").information("%s of page %s left out while the database cannot be reached: %s",
                                                 name, controls.page().pageClass().name(), std::string(e.what()));
            return {};
        }
    });
    return raw(std::move(out));
}

}  // namespace web
