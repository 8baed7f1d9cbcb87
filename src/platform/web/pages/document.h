#pragma once
// The whole HTML document of a page: the page's markup with the layer's head elements
// (favicons, theme, scripts, page data) and the actions to run once the page has loaded.
#include <string>

#include "platform/web/pages/actions.h"
#include "platform/web/markup/html.h"

namespace web {

class Page;
struct AppSettings;

std::string buildDocument(const Page& page, const Html& body, const Actions& onLoad, const AppSettings& settings,
                          const std::string& sessionBase);

}  // namespace web
