#include "corepages/main_menu.h"

#include "corepages/login_page.h"
#include "server/web_settings.h"
#include "session/user_session.h"

#include <map>
#include <mutex>

namespace {

std::mutex& targetsLock() {
    static std::mutex m;
    return m;
}

std::map<std::string, web::PageClass>& targets() {
    static std::map<std::string, web::PageClass> t;
    return t;
}

}  // namespace

void Ttolvmain::setTarget(const std::string& button, web::PageClass page) {
    std::lock_guard lock(targetsLock());
    targets()[button] = page;
}

Ttolvmain::Ttolvmain(web::PageContext& ctx) : TemplatePage(ctx, "crmmain.html") {
    setTitle("Tolvane Main Menu");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
}

void Ttolvmain::IWAppFormRender() {
    if (!UserSession().Loggedin) MoveToPage<Tweblogin>();
}

web::Html Ttolvmain::tolvtemplatesUnknownTag(const std::string& tag) {
    if (tag == "BRANDING") return web::Html(WebSettings::current()->WebBranding);
    return {};
}

void Ttolvmain::go(const std::string& button) {
    web::PageClass target;
    {
        std::lock_guard lock(targetsLock());
        if (auto it = targets().find(button); it != targets().end()) target = it->second;
    }
    if (target) UserSession().MoveToPage(target);
    else notify(kNotAvailableYet, web::MessageKind::Information);
}

void Ttolvmain::btnlogoutClick() { UserSession().LogOut(); }

void Ttolvmain::btnexitClick() { UserSession().GoodBye(); }
