/*
 * Resolves a page name in the application's registry. When the name is missing, the calling page
 * is notified and an empty class comes back, which GoToRegisteredPage treats as staying.
 */
#include "corepages/page_navigation.h"

#include "platform/web/pages/application.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/session.h"

web::PageClass RegisteredPageOrNotice(web::Page& from, std::string_view pageName) {
    const web::PageClass target = from.session().app().pages().find(pageName);
    if (!target) from.notify(kNotAvailableYet, web::MessageKind::Information);
    return target;
}

void GoToRegisteredPage(web::Page& from, std::string_view pageName) {
    if (const web::PageClass target = RegisteredPageOrNotice(from, pageName)) from.moveToPage(target);
}
