/*
 * Base of the desktop pages. The constructor builds the PDF frame only when a frame name is given.
 * onRender sends a session that is not logged in to the login page, or to the main form when there
 * is none, before any page code runs. unknownTag lets the page's own handler answer before the
 * common tags.
 */
#include "corepages/desktop_page.h"

#include "corepages/common_tags.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/session.h"
#include "records/user_session.h"

#include <stdexcept>

DesktopPage::DesktopPage(web::PageContext& ctx, std::filesystem::path templateFile, std::string pdfFrameName)
    : TemplatePage(ctx, std::move(templateFile)) {
    if (!pdfFrameName.empty()) pdf_.emplace(this, std::move(pdfFrameName));
}

Tfrmqorpdf& DesktopPage::pdfFrame() {
    if (!pdf_) throw std::logic_error("the page " + pageClass().name() + " has no PDF viewer frame");
    return *pdf_;
}

void DesktopPage::onRender() {
    if (!UserSession().Loggedin) {
        const auto& app = session().app();
        moveToPage(app.loginPage() ? app.loginPage() : app.mainForm());
        return;
    }
    if (footer_) footer_->setText(GetFooterHTML());
    IWAppFormRender();
}

web::Html DesktopPage::unknownTag(const std::string& upperName) {
    // A tag counts as answered by the page only when its markup is non-empty.
    web::Html own = tolvtemplatesUnknownTag(upperName);
    if (!own.str().empty()) return own;
    std::string value;
    FillCommonTag(upperName, value);
    return web::Html(value);
}

web::Html DesktopPage::tolvtemplatesUnknownTag(const std::string&) { return {}; }
