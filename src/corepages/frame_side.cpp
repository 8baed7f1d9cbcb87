#include "corepages/frame_side.h"

#include "corepages/main_menu.h"
#include "platform/web/page.h"
#include "session/user_session.h"

#include <map>
#include <mutex>

namespace {

std::mutex& targetsLock() {
    static std::mutex m;
    return m;
}

std::map<int, web::PageClass>& targets() {
    static std::map<int, web::PageClass> t{{Tqorfrmside::kMainMenu, web::pageClass<Ttolvmain>()}};
    return t;
}

}  // namespace

Tqorfrmside::Tqorfrmside(web::Container* parent, std::string name)
    : web::Frame(parent, name), IWFrameRegion(this, name + "IWFrameRegion") {
    setCssClass("qor-side");
    IWFrameRegion.setStyle("z-index:99000");
    mnumain.setCssClass("qor-side-menu ui-menu ui-widget ui-widget-content");
    for (web::Button* item : {&btnhome, &btncustomer, &gotoMobile1}) item->setCssClass("qor-side-item ui-menu-item");
}

void Tqorfrmside::setTarget(int code, web::PageClass page) {
    std::lock_guard lock(targetsLock());
    if (page) targets()[code] = page;
    else targets().erase(code);
}

void Tqorfrmside::GoToPage(int code) {
    if (code != kCustomerPage && code != kMainMenu && code != kHomePage) return;
    web::PageClass target;
    {
        std::lock_guard lock(targetsLock());
        if (auto it = targets().find(code); it != targets().end()) target = it->second;
    }
    if (target) UserSession().MoveToPage(target);
    else page().notify(kNotAvailableYet, web::MessageKind::Information);
}
