/*
 * Implements the base of the classic pages. At render, onRender applies the login guard before the
 * page's own IWAppFormRender. Template tags reach unknownTag, which answers BRANDING and passes
 * every other tag to the page's override. The file also builds the Home, Exit and Logout buttons
 * and the failure texts the pages show for failed saves.
 */
#include "corepages/classic_page.h"

#include "corepages/main_menu.h"
#include "platform/web/http/response.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/session.h"
#include "settings/web_settings.h"
#include "records/user_session.h"

ClassicPage::ClassicPage(web::PageContext& ctx, std::filesystem::path templateFile, Guard guard)
    : TemplatePage(ctx, std::move(templateFile)), guard_(guard) {}

void ClassicPage::onRender() {
    if (guard_ == Guard::LoggedIn && !UserSession().Loggedin) {
        const auto& app = session().app();
        // Goes to the application's login page when it has one, else its main form;
        // IWAppFormRender is skipped.
        moveToPage(app.loginPage() ? app.loginPage() : app.mainForm());
        return;
    }
    IWAppFormRender();
}

web::Html ClassicPage::unknownTag(const std::string& upperName) {
    if (upperName == "BRANDING") return web::Html(WebSettings::current()->WebBranding);
    return tolvtemplatesUnknownTag(upperName);
}

web::Html ClassicPage::tolvtemplatesUnknownTag(const std::string&) { return {}; }

HomeButton::HomeButton(web::Container* parent, std::string caption, std::string name)
    : web::Button(parent, std::move(name), std::move(caption), [] { UserSession().MoveToPage<Ttolvmain>(); }) {}

ExitButton::ExitButton(web::Container* parent, std::string name)
    : web::Button(parent, std::move(name), "Exit", [] { UserSession().GoodBye(); }) {}

LogoutButton::LogoutButton(web::Container* parent, std::string name)
    : web::Button(parent, std::move(name), "Logout", [] { UserSession().LogOut(); }) {}

std::string FailureReason(const std::exception& e) {
    // A UserError's text is shown as is. For other failures a fixed sentence is used, so the
    // database's own text never reaches the page.
    if (dynamic_cast<const web::UserError*>(&e)) return e.what();
    if (web::Response::unreachable(e)) return "the database cannot be reached. Please try again in a moment.";
    return "the database did not accept the change. Try again; if it fails again, tell your administrator.";
}

std::string SaveFailureText(const std::exception& e, const std::string& otherwise) {
    if (web::Response::unreachable(e)) return kNothingSavedText;
    return otherwise;
}
