#pragma once
// The demo page of the larger controls, reached from the test server's menu.
#include "platform/web/pages/page_class.h"

namespace webtest {
web::PageClass controlsDemoPage();
}
