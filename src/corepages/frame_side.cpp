/*
 * Side menu frame whose three buttons each call GoToPage with a code. TargetOf turns the code into
 * a registered page name, and GoToRegisteredPage moves there or shows the not-available notice.
 */
#include "corepages/frame_side.h"

#include "corepages/page_navigation.h"
#include "platform/web/pages/page.h"

Tqorfrmside::Tqorfrmside(web::Container* parent, std::string name)
    : web::Frame(parent, name), IWFrameRegion(this, name + "IWFrameRegion") {
    setCssClass("qor-side");
    IWFrameRegion.setStyle("z-index:99000");
    mnumain.setCssClass("qor-side-menu ui-menu ui-widget ui-widget-content");
    for (web::Button* item : {&btnhome, &btncustomer, &gotoMobile1}) item->setCssClass("qor-side-item ui-menu-item");
}

const char* Tqorfrmside::TargetOf(int code) {
    switch (code) {
        case kCustomerPage: return "TqorCustomer";
        case kMainMenu: return "Ttolvmain";
        case kHomePage: return "Tqorhome";
        default: return "";
    }
}

void Tqorfrmside::GoToPage(int code) {
    const std::string_view target = TargetOf(code);
    // An unknown code gives an empty name, so nothing happens and no notice is shown.
    if (!target.empty()) GoToRegisteredPage(page(), target);
}
