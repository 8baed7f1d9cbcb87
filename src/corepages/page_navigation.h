#pragma once
// Moving to a page that a menu knows only by name: the application's page registry says whether
// it is installed.
#include <string_view>

#include "platform/web/pages/page_class.h"

namespace web {
class Page;
}

inline constexpr const char* kNotAvailableYet = "This part of the system is not available yet.";

// The page class registered under pageName; when none is, the page shows the notice
// kNotAvailableYet and the class is empty. For a hand-over that writes the session first.
web::PageClass RegisteredPageOrNotice(web::Page& from, std::string_view pageName);

// Moves the session to the page registered under pageName; when none is, the page shows the
// notice kNotAvailableYet and stays.
void GoToRegisteredPage(web::Page& from, std::string_view pageName);
