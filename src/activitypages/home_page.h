#pragma once
// The desktop home page: the user's open tasks (with the selected task's notes), the user's sales
// opportunities in progress and a read-only calendar of the open tasks, in three floating dialogs
// whose places the browser keeps in cookies. A dialog without such a place is marked unplaced, and
// the browser (js/home_page.js) sets the unplaced ones side by side under the header, since their
// default places overlap; the calendar fills its dialog. From here a task opens on the desktop task page and
// an opportunity on the desktop opportunity page (both reached by their registered names).
//
// Only the rows of the logged-in user (CRMUser) are shown. The grids and the calendar fetch their
// rows per window or per shown range, with the account names of that window looked up in one
// statement per account type; the keys they send are the only ones the page opens, and a task or
// opportunity is opened only while it is still this user's (a deleted one is never re-created).
#include "corepages/desktop_page.h"
#include "library/account_names.h"
#include "platform/data/query.h"
#include "platform/web/controls/calendar.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/controls/date_time.h"

#include <string>
#include <vector>

class Tqorhome : public DesktopPage {
public:
    explicit Tqorhome(web::PageContext& ctx);

    // The geometry cookies of the three dialogs: top, left, height, width.
    struct GeometryCookies {
        const char* top;
        const char* left;
        const char* height;
        const char* width;
    };
    static constexpr GeometryCookies kTasksCookies{"home_dlgTasks_top", "home_dglTasks_left", "home_dlgTasks_Height",
                                                   "home_dlgTasks_Width"};
    static constexpr GeometryCookies kSalesOppCookies{"home_dlgSalesOpp_top", "home_dlgSalesOpp_left",
                                                      "home_dlgSalesOpp_height", "home_dlgSalesOpp_width"};
    static constexpr GeometryCookies kCalendarCookies{"home_dlgcalendar_top", "home_dlgcalendar_left",
                                                      "home_dlgcalendar_height", "home_dlgcalendar_width"};
    static constexpr int kHeaderHeight = 140;

    // A geometry cookie as a whole number within [low, high]; the default for anything else.
    static int CookieInteger(const std::string& value, int fallback, int low, int high);

    // The scheduler colour of a task code's colour index (TASKCODES TASKCOLOUR); empty for the
    // default colour.
    static std::string TaskColour(int index);

    void LoadOpenTasks();
    void LoadSalesOpps();
    void LoadCalendar();

private:
    web::Layout crmlayout{this, "crmlayout", "CRMLAYOUT_STATECOOKIE"};
    web::LayoutPanel layoutheader{&crmlayout, "layoutheader", web::LayoutPanel::Position::Top, kHeaderHeight};
    web::LayoutPanel layoutdesktop{&crmlayout, "layoutdesktop", web::LayoutPanel::Position::Center};
    web::LayoutPanel layoutfooter{&crmlayout, "layoutfooter", web::LayoutPanel::Position::Bottom, 50};
    web::Label lblfooter{&layoutfooter, "lblfooter"};

    web::LockIndicator IWCGJQLockIndicator1{this, "IWCGJQLockIndicator1", "Please wait loading data..."};

    // Open tasks
    web::Dialog dlgTasks{&layoutdesktop, "dlgTasks", "Open Tasks"};
    web::Region tbtasks{&dlgTasks, "tbtasks"};
    web::Button btnrefresh{&tbtasks, "btnrefresh", "Refresh", [this] { btnrefreshJQEventsClick(); }, web::Button::Mode::Async};
    web::Button btnTask{&tbtasks, "btnTask", "View Task", [this] { btnTaskJQEventsClick(); }, web::Button::Mode::Async};
    web::Memo tasknote{&dlgTasks, "tasknote"};
    web::DataGrid gridtasks{&dlgTasks, "gridtasks", TaskColumns()};

    // Sales opportunities
    web::Dialog dlgSalesOpp{&layoutdesktop, "dlgSalesOpp", "Your Sales Opportunities"};
    web::Region tbsalesopp{&dlgSalesOpp, "tbsalesopp"};
    web::Button btnrefreshopp{&tbsalesopp, "btnrefreshopp", "Refresh", [this] { btnrefreshoppJQEventsClick(); },
                              web::Button::Mode::Async};
    web::Button btnSalesOpp{&tbsalesopp, "btnSalesOpp", "Open Sales Opportunity", [this] { btnSalesOppJQEventsClick(); },
                            web::Button::Mode::Async};
    web::DataGrid gridSalesOpp{&dlgSalesOpp, "gridSalesOpp", SalesOppColumns()};

    // Task calendar
    web::Dialog dlgcalendar{&layoutdesktop, "dlgcalendar", "Tasks Calendar View"};
    web::Region tbcalendar{&dlgcalendar, "tbcalendar"};
    web::Button btnrefreshcalendar{&tbcalendar, "btnrefreshcalendar", "Refresh", [this] { btnrefreshcalendarJQEventsClick(); },
                                   web::Button::Mode::Async};
    web::Button btnprevious{&tbcalendar, "btnprevious", "Previous", [this] { btnpreviousJQEventsClick(); },
                            web::Button::Mode::Async};
    web::Button btnNext{&tbcalendar, "btnNext", "Next", [this] { btnNextJQEventsClick(); }, web::Button::Mode::Async};
    web::DatePicker taskDate{&tbcalendar, "taskDate"};
    web::ComboBox cboView{&tbcalendar, "cboView"};
    web::Calendar schedTasks{&dlgcalendar, "schedTasks"};

    static std::vector<web::GridColumn> TaskColumns();
    static std::vector<web::GridColumn> SalesOppColumns();

    // The statements the grids run for every window, with the access rule of the request (prepared
    // again only when the rule's text changes); the names of the accounts shown since the last
    // render or refresh.
    data::Query qryTasks_, qryTaskCount_, qrySalesOpps_, qrySalesOppCount_;
    AccountNames names_;

    void IWAppFormCreate();
    void IWAppFormRender() override;

    void btnrefreshJQEventsClick() { LoadOpenTasks(); }
    void btnrefreshoppJQEventsClick() { LoadSalesOpps(); }
    void btnrefreshcalendarJQEventsClick() { LoadCalendar(); }
    void btnTaskJQEventsClick();
    void btnSalesOppJQEventsClick();
    void gridtasksJQEventsChange(const std::string& key);
    void btnpreviousJQEventsClick() { MoveCalendar(-1); }
    void btnNextJQEventsClick();
    void taskDateJQDatePickerOptionsSelect();
    void cboViewJQComboBoxExOptionsChange();
    void schedTasksJQSchedulerOptionsView(const std::string& key);

    void gridtasksFetch(const web::FetchRequest& request, web::FetchAnswer& answer);
    void gridSalesOppFetch(const web::FetchRequest& request, web::FetchAnswer& answer);
    void schedTasksEvents(const std::string& from, const std::string& to, std::vector<web::CalendarEvent>& out);

    // The scheduler one range back (-1) or on (+1) in its view.
    void MoveCalendar(int step);
    void OpenTask(const std::string& key);
    void RestoreGeometry(web::Dialog& dialog, const GeometryCookies& names, int top, int left, int height, int width);
    void KeepGeometry(web::Dialog& dialog, const GeometryCookies& names);
    void MarkPlacement(web::Dialog& dialog, const GeometryCookies& names);
};
