#pragma once
// The task list: the user's own open tasks or all open tasks, by action date under year/month
// dividers, with the list's filter box. A touch opens the task on the task edit page, which comes
// back here. The list shows 50 tasks and the count of all; "More" loads the next 50. The task
// access rule holds (src/library/task_access.h): private tasks of other users
// and tasks of accounts hidden from the user are never listed, counted or opened.
#include "corepages/classic_page.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/list_pager.h"

#include <cstddef>

class Tcrmtasks : public ClassicPage {
public:
    explicit Tcrmtasks(web::PageContext& ctx);

    web::Html RenderTaskList();

private:
    StandardButtons buttons{this};
    web::ComboBox cbtasktype{this, "cbtasktype"};
    web::ClickGrid tasklist{this, "tasklist", [this](const std::string& key) { tasklistColumns0Click(key); }};
    web::ListPager taskpages{this, "tasklistmore", tasklist,
                             [this](std::size_t offset, std::size_t limit, web::ListView& list) {
                                 return TaskListWindow(offset, limit, list);
                             }};

    // The tasks from offset (at most limit) with their month dividers; the number of tasks in all.
    std::size_t TaskListWindow(std::size_t offset, std::size_t limit, web::ListView& list);
    void cbtasktypeChange();
    void tasklistColumns0Click(const std::string& key);
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
};
