/*
 * Header frame that refills the company name, user picture and welcome text from the current user
 * session each time regionheader renders. Logout and Exit both reset the session's users before
 * ending it.
 */
#include "corepages/frame_top.h"

#include "corepages/common_tags.h"
#include "platform/web/markup/escape.h"
#include "settings/server_controller.h"
#include "records/user_session.h"

#include <filesystem>

Tqorfrmtop::Tqorfrmtop(web::Container* parent, std::string name) : web::Frame(parent, std::move(name)) {
    setCssClass("qor-header");
    regionheader.onRender([this] { regionheaderRender(); });
    imgheader.setCssClass("qor-header-logo");
    lblcompany.setCssClass("qor-header-company");
    lblusername.setCssClass("qor-header-user");
    imguser.setCssClass("qor-header-picture");
    imguser.setAlt("User");
}

std::string UserPictureUrl(int crmUser) {
    const std::string file = "user" + std::to_string(crmUser) + ".png";
    std::error_code ec;
    // An error while checking the file is kept in ec and counts as a missing file, so user 12
    // without "user12.png" gets "/companyimg/nouser.png".
    const bool exists =
        std::filesystem::is_regular_file(std::filesystem::path(ServerController().ContentPath) / "companyimg" / file, ec);
    return "/companyimg/" + (exists ? file : std::string("nouser.png"));
}

void Tqorfrmtop::regionheaderRender() {
    auto& s = UserSession();
    // The name is escaped before it is wrapped in raw heading markup.
    lblcompany.setHtml(web::raw("<h2>" + web::escapeHtml(DesktopCompanyName()) + "</h2>"));
    imguser.setUrl(UserPictureUrl(s.CRMUser));
    lblusername.setText("Welcome: " + s.Username);
}

void Tqorfrmtop::btnexitJQButtonOptionsClick() {
    auto& s = UserSession();
    s.ResetUsers();
    s.GoodBye();
}

void Tqorfrmtop::btnlogoutJQButtonOptionsClick() {
    auto& s = UserSession();
    s.ResetUsers();
    s.LogOut();
}
