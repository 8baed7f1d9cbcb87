#include "corepages/page_navigation.h"

#include "platform/web/application.h"
#include "platform/web/page.h"
#include "platform/web/session.h"

void GoToRegisteredPage(web::Page& from, std::string_view pageName) {
    const web::PageClass target = from.session().app().pages().find(pageName);
    if (target) from.moveToPage(target);
    else from.notify(kNotAvailableYet, web::MessageKind::Information);
}
