#pragma once
// A page: the one active page object of a session. Its controls are members, placed by name;
// its handlers run on submits and asynchronous events; it renders to a whole HTML document.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/web/pages/actions.h"
#include "platform/web/controls/control.h"
#include "platform/web/markup/html.h"
#include "platform/web/pages/page_class.h"

namespace web {

class Session;
class Confirmations;

class PageContext {
public:
    PageContext(Session& s, PageClass c) : session(s), pageClass(c) {}
    Session& session;
    PageClass pageClass;
};

struct PageOptions {
    bool lockUntilLoaded = true;   // an overlay covers the page until it has loaded
    bool lockOnSubmit = true;      // and again while a submit is on its way
    bool renderInvisible = false;  // invisible controls are rendered hidden (else a placeholder)
};

class Page : public Container {
public:
    explicit Page(PageContext& ctx);
    ~Page() override;

    Session& session() const { return session_; }
    PageClass pageClass() const { return class_; }
    PageOptions& options() { return options_; }
    const PageOptions& options() const { return options_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string& token() const { return token_; }

    // Page events: after construction, before each full render, before the page is freed.
    virtual void onCreate() {}
    virtual void onRender() {}
    virtual void onDestroy() {}

    // A template tag that names no control; the name comes upper-cased. Empty by default.
    virtual Html unknownTag(const std::string& upperName);
    // The page's markup inside <body>, or a whole document. Default: the controls in order.
    virtual Html renderBody();

    // Navigation: the page is released and freed after the request.
    void moveToPage(PageClass cls);
    template <class T>
    void MoveToPage() { moveToPage(web::pageClass<T>()); }

    // Things the browser shows after this request (an event's answer, or when the page loads).
    void showMessage(const Html& text, MessageKind kind = MessageKind::Warning, const std::string& title = {});
    void alert(const std::string& text);
    void notify(const std::string& text, MessageKind kind = MessageKind::Information);
    void navigate(const std::string& url);
    // Asks the user a yes/no question; onYes runs when the user answers yes (at most once, in
    // the event that carries the answer). Nothing runs on no.
    void confirm(const std::string& question, std::function<void()> onYes);
    Actions& pendingActions() { return pending_; }

    // A control of this page or of one of its containers, by name without regard to case.
    Control* findControl(std::string_view name) const;
    // True while a shown edit of the page holds input it refused (with its reason beside it): a
    // handler that stores what the page's controls hold stores nothing then.
    bool inputRefused() const;

    // True while an asynchronous event of this page is being handled.
    bool inAsyncEvent() const { return asyncEvent_; }
    void setAsyncEvent(bool on) { asyncEvent_ = on; }

private:
    Session& session_;
    PageClass class_;
    PageOptions options_;
    std::string title_;
    std::string token_;
    Actions pending_;
    bool asyncEvent_ = false;
    std::unique_ptr<Confirmations> confirmations_;
};

// A page merged from an HTML template with {%name%} tags: a tag that names a control places it,
// every other tag goes to unknownTag, in document order.
class TemplatePage : public Page {
public:
    TemplatePage(PageContext& ctx, std::filesystem::path templateFile);
    Html renderBody() override;
    const std::filesystem::path& templateFile() const { return file_; }

private:
    std::filesystem::path file_;
};

// Every control of a container and of its sub-containers, depth first.
void forEachControl(const Container& c, const std::function<void(Control&)>& fn);

// Throws std::logic_error naming the page and the name when two of its controls share a name
// (compared without regard to case, as templates and the browser name them). Run on every page
// that a page class creates.
void checkControlNames(const Page& page);

// A failure whose text is meant for the user; other exceptions show a plain message.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Renders a template against a container's controls and an unknown-tag handler.
Html renderTemplate(const std::filesystem::path& file, const Container& controls,
                    const std::function<Html(const std::string&)>& unknownTag);

}  // namespace web
