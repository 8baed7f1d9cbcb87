#pragma once
// The test page of the data grids and the calendar, reached from the test menu.
#include "platform/web/pages/page_class.h"

namespace gridtest {
web::PageClass gridPage();
}
