#include "activitypages/home_page.h"

#include "corepages/page_navigation.h"
#include "library/account_names.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/task_access.h"
#include "library/task_notes.h"
#include "platform/data/query.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <charconv>
#include <chrono>

namespace {
namespace sql {
// The user's open tasks (OPENCLOSED 1, USERID the user) that the access rule lets the user see,
// with their contact, user, opportunity, branch and task code. The calendar reads the range it
// shows; the grid reads windows in action date order, cut from the tasks before the joins so that
// a window joins only its own rows. The window's order names the columns of IX_TASKS_USER (the
// first two are fixed by the conditions), so that it is read from the index in order, whatever the
// number of the user's tasks. The task's own columns are those the page shows, the notes as text
// of a bounded length (library/task_notes.h): a blob would be read in round trips of its own for
// every row.
constexpr const char* taskOwnColumns =
    "A.NOTEID, A.NOTETYPE, A.USERID, A.ACCOUNT, A.CONTACTTYPE, A.CONTACTCODE, A.SUBTASK, A.SUBJECT, A.ENTRYDATE, "
    "A.ACTIONDATE, A.STARTTIME, A.ENDTIME, A.OPENCLOSED, A.PRIVATE, A.STOREID, A.TASKREFNO, A.OPPID, A.CMPHEADER, ";
std::string taskColumns() {
    return std::string("SELECT ") + taskOwnColumns + TaskNotesPreview("A") +
           " AS NOTES, B.CONTACT, B.TELEPHONE, B.EMAIL,  C.CRMID, C.FULLNAME, D.REFERENCE AS SALESOPPNO, F.TASKCOLOUR,   "
           "E.TITLE AS BRANCHTITLE,  CASE   WHEN ( A.PRIVATE = 1 AND A.USERID = :USERID) THEN 'Personal'   "
           "WHEN ( A.PRIVATE = 1 AND A.USERID <> :USERID) THEN 'Lock'  Else  'OK'  end as PRIVATESHOW FROM ";
}
// The contact is a customer's (ACTCONTACT) only on a customer's task, whose customer the access rule
// has let through: a campaign task, or a prospect's or supplier's, may carry a code that is also a
// customer's, and shows no contact of that customer.
constexpr const char* taskJoins =
    " A LEFT OUTER JOIN ACTCONTACT B ON A.CONTACTTYPE = 1 AND B.CODE = A.ACCOUNT AND B.CONTACTCODE = A.CONTACTCODE "
    "LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.USERID LEFT OUTER JOIN OPPHEADER D ON D.ID = A.OPPID "
    "LEFT OUTER JOIN BRANCH E ON E.ID = A.STOREID LEFT OUTER JOIN TASKCODES F ON F.SUBID = A.SUBTASK ";

std::string openTasks(const TaskAccess& access) {
    return taskColumns() + "TASKS" + taskJoins + "WHERE A.OPENCLOSED = :OPENCLOSED AND A.USERID = :USERID AND " +
           access.sql("A");
}
std::string openTaskWindow(const TaskAccess& access) {
    return taskColumns() +
           "(SELECT T.* FROM TASKS T WHERE T.OPENCLOSED = :OPENCLOSED AND T.USERID = :USERID AND " + access.sql("T") +
           " ORDER BY T.USERID, T.OPENCLOSED, T.ACTIONDATE, T.NOTEID ROWS :FIRSTROW TO :LASTROW)" + taskJoins + "ORDER BY A.ACTIONDATE, A.NOTEID";
}
std::string openTaskCount(const TaskAccess& access) {
    return "SELECT COUNT(*) FROM TASKS A WHERE A.OPENCLOSED = :OPENCLOSED AND A.USERID = :USERID AND " + access.sql("A");
}

// The user's opportunities in progress (STATUS 1) on accounts the user may see, by creation date.
std::string salesOppsFrom(const CrmAccessCondition& access) {
    return " FROM OPPHEADER A LEFT OUTER JOIN USERDETAILS B ON B.USERID = A.USERID LEFT OUTER JOIN OPPCATEGORY C ON "
           "C.ID = A.OPPCATEGORY LEFT OUTER JOIN CMPHEADER D ON D.ID = A.CMPID WHERE A.STATUS = 1 AND A.USERID = :USERID "
           "AND " + access.sql("A.OPTYPE", "A.ACCOUNT");
}
std::string salesOppWindow(const CrmAccessCondition& access) {
    return "SELECT A.ID, A.TITLE, A.REFERENCE, A.ACCOUNT, A.STATUS, A.CREATED, A.CMPID, A.OPTYPE, A.SALES, A.COSTS, "
           "A.WINPERCENT, B.FULLNAME, C.DESCRIPTION AS OPPCATEGORYNAME, D.TITLE AS CMPTITLE" + salesOppsFrom(access) +
           " ORDER BY A.CREATED, A.ID ROWS :FIRSTROW TO :LASTROW";
}
std::string salesOppCount(const CrmAccessCondition& access) { return "SELECT COUNT(*)" + salesOppsFrom(access); }

// Whether a task or an opportunity is (still) the user's and one the user may see; a task's notes
// are read under the same rule.
std::string ownTask(const TaskAccess& access, const char* columns = "A.NOTEID") {
    return std::string("SELECT ") + columns + " FROM TASKS A WHERE A.NOTEID = :NOTEID AND A.USERID = :USERID AND " +
           access.sql("A");
}
std::string ownSalesOpp(const CrmAccessCondition& access) {
    return "SELECT A.ID FROM OPPHEADER A WHERE A.ID = :ID AND A.USERID = :USERID AND " + access.sql("A.OPTYPE", "A.ACCOUNT");
}
}  // namespace sql

constexpr const char* kTaskPage = "TqorTaskMaint";
constexpr const char* kSalesOppPage = "TqorSalesOpp";
// What a button that acts on a grid's row says when none is selected (as the grids' own buttons do).
constexpr const char* kSelectRow = "Please select a row first.";

constexpr const char* kDialogClass = "qor-home-dialog";
constexpr const char* kUnplacedClass = "qor-home-unplaced";

// Geometry cookies within these bounds are taken; anything else gives the default.
constexpr int kMaxPixels = 20000;
constexpr int kMinSize = 50;

std::string flagText(const data::Field& f) { return !f.isNull() && f.asBoolean() ? "1" : "0"; }

// "yyyy-mm-dd..." (as the calendar sends it) as a date; today for anything else.
data::Date dateOf(const std::string& iso) {
    data::Date d;
    return data::format::parseDate(std::string_view(iso).substr(0, 10), d) ? d : data::Date::today();
}


// The statement a query runs for this request: the access rule is read anew for each request,
// and a statement whose text did not change stays prepared.
void useStatement(data::Query& q, const std::string& text) {
    if (q.sql() != text) q.setSql(text);
}

// The window of a request as the 1-based first and last row of a ROWS clause.
void bindWindow(data::Query& q, const web::FetchRequest& r) {
    q.param("FIRSTROW", r.firstRow()).param("LASTROW", r.lastRow());
}

std::string accountText(AccountNames& names, const data::Field& type, const data::Field& code) {
    return names.name(type.asInteger(), code.asString());
}

}  // namespace

std::vector<web::GridColumn> Tqorhome::TaskColumns() {
    using K = web::GridColumn::Kind;
    return {
        {.field = "NOTEID", .title = "ID", .sortable = false, .hidden = true},
        {.field = "CUSTOMER", .title = "Customer", .sortable = false},
        {.field = "SALESOPPNO", .title = "Sales Opp", .width = 75, .sortable = false},
        {.field = "CRMID", .title = "Action by", .width = 80, .sortable = false},
        {.field = "FULLNAME", .title = "User", .width = 80, .sortable = false},
        {.field = "PRIVATE", .title = "Private", .width = 50, .kind = K::Check, .sortable = false},
        {.field = "OPENCLOSED", .title = "Open", .width = 50, .kind = K::Check, .sortable = false},
        {.field = "ENTRYDATE", .title = "Entered", .width = 75, .sortable = false},
        {.field = "ACTIONDATE", .title = "Action", .width = 75, .sortable = false},
        {.field = "SUBJECT", .title = "Subject", .sortable = false},
        {.field = "NOTES", .title = "Notes", .width = 200, .sortable = false},
        {.field = "CONTACTCODE", .title = "Code", .width = 75, .sortable = false},
        {.field = "CONTACT", .title = "Contact", .width = 75, .sortable = false},
        {.field = "EMAIL", .title = "Email", .width = 80, .kind = K::Markup, .sortable = false},
        {.field = "TELEPHONE", .title = "Telephone", .width = 75, .sortable = false},
        {.field = "TASKREFNO", .title = "Task Ref No", .width = 75, .sortable = false},
        {.field = "BRANCHTITLE", .title = "Branch", .width = 90, .sortable = false},
    };
}

std::vector<web::GridColumn> Tqorhome::SalesOppColumns() {
    using K = web::GridColumn::Kind;
    return {
        {.field = "NAME", .title = "Name", .sortable = false},
        {.field = "CREATED", .title = "Created", .width = 75, .sortable = false},
        {.field = "TITLE", .title = "Brief Details", .width = 250, .sortable = false},
        {.field = "REFERENCE", .title = "Reference", .width = 75, .sortable = false},
        {.field = "SALES", .title = "Sales", .width = 65, .kind = K::Number, .sortable = false},
        {.field = "COSTS", .title = "Costs", .width = 65, .kind = K::Number, .sortable = false},
        {.field = "WINPERCENT", .title = "% Probability", .width = 65, .kind = K::Number, .sortable = false},
        {.field = "ID", .title = "ID", .sortable = false, .hidden = true},
    };
}

Tqorhome::Tqorhome(web::PageContext& ctx) : DesktopPage(ctx, "qorhome.html") {
    setTitle("Qor Zorvik CRM - Home");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    useFooter(lblfooter);

    layoutheader.setContent([this] { return frmtop.render() + frmside.render(); });
    layoutheader.setCssClass("qor-home-header");

    for (web::Dialog* d : {&dlgTasks, &dlgSalesOpp, &dlgcalendar}) {
        d->setModal(false);
        d->setClosable(false);
        d->open();
    }
    for (web::Region* bar : {&tbtasks, &tbsalesopp, &tbcalendar}) bar->setCssClass("qor-home-toolbar");
    for (web::Button* b : {&btnrefresh, &btnrefreshopp, &btnrefreshcalendar, &btnprevious, &btnNext})
        b->setLockIndicator(&IWCGJQLockIndicator1);

    tasknote.setReadOnly(true);
    tasknote.setCssClass("qor-home-tasknote");

    gridtasks.setAlternatingRows(true);
    gridtasks.setPaging(web::DataGrid::Paging::Scroll, {25});
    gridtasks.setHeight(280);
    gridtasks.setStateCookie("home_gridtasks");
    gridtasks.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { gridtasksFetch(r, a); });
    gridtasks.onRowEvent("click", [this](const std::string& key) { gridtasksJQEventsChange(key); });

    gridSalesOpp.setPaging(web::DataGrid::Paging::Pages, {25, 50, 100});
    gridSalesOpp.setHeight(400);
    gridSalesOpp.setStateCookie("home_gridsalesopp");
    gridSalesOpp.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { gridSalesOppFetch(r, a); });

    taskDate.setMonthYearMenus(true);
    taskDate.onSelect([this] { taskDateJQDatePickerOptionsSelect(); });
    cboView.add("Day");
    cboView.add("Week");
    cboView.add("Month");
    cboView.setSelectedIndex(1);
    cboView.onChange([this] { cboViewJQComboBoxExOptionsChange(); });

    schedTasks.setView(web::Calendar::View::Week);
    schedTasks.setHeight(617);
    schedTasks.setNavigation(false);
    schedTasks.setTitleFormats("dd-MMMM-yy", "MMMM-yy");
    schedTasks.onEvents([this](const std::string& from, const std::string& to, std::vector<web::CalendarEvent>& out) {
        schedTasksEvents(from, to, out);
    });
    schedTasks.onEventClick([this](const std::string& key) { schedTasksJQSchedulerOptionsView(key); });

    auto& s = UserSession();
    for (data::Query* q : {&qryTasks_, &qryTaskCount_, &qrySalesOpps_, &qrySalesOppCount_}) {
        q->setConnection(s.qorcrm);
        q->setTransaction(&s.TransDefault);
        q->setBuffered(true);
    }

    IWAppFormCreate();
}

// ---- geometry ----

int Tqorhome::CookieInteger(const std::string& value, int fallback, int low, int high) {
    int n = 0;
    const char* end = value.data() + value.size();
    auto [p, ec] = std::from_chars(value.data(), end, n);
    if (value.empty() || ec != std::errc() || p != end || n < low || n > high) return fallback;
    return n;
}

void Tqorhome::RestoreGeometry(web::Dialog& dialog, const GeometryCookies& names, int top, int left, int height, int width) {
    auto& s = UserSession();
    const int t = CookieInteger(s.getCookieValue(names.top), top, 0, kMaxPixels);
    const int l = CookieInteger(s.getCookieValue(names.left), left, 0, kMaxPixels);
    const int h = CookieInteger(s.getCookieValue(names.height), height, kMinSize, kMaxPixels);
    const int w = CookieInteger(s.getCookieValue(names.width), width, kMinSize, kMaxPixels);
    dialog.setPosition(t, l);
    dialog.setSize(w, h);
}

// A dialog with no place of the user's (none of its geometry cookies holds a sound value) is
// marked: the browser sets the marked ones side by side when it shows the page (js/home_page.js),
// since the default places overlap. Marked at every full render, so that a reload after a move
// shows the dialog where the user put it.
void Tqorhome::MarkPlacement(web::Dialog& dialog, const GeometryCookies& names) {
    auto& s = UserSession();
    bool placed = false;
    for (const char* name : {names.top, names.left, names.height, names.width})
        placed = placed || CookieInteger(s.getCookieValue(name), -1, 0, kMaxPixels) >= 0;
    dialog.setCssClass(placed ? kDialogClass : std::string(kDialogClass) + " " + kUnplacedClass);
}

void Tqorhome::KeepGeometry(web::Dialog& dialog, const GeometryCookies& names) {
    auto& s = UserSession();
    const auto g = dialog.geometry();
    s.setCookieValue(names.top, std::to_string(g.top));
    s.setCookieValue(names.left, std::to_string(g.left));
    s.setCookieValue(names.height, std::to_string(g.height));
    s.setCookieValue(names.width, std::to_string(g.width));
}

void Tqorhome::IWAppFormCreate() {
    UserSession().CallForm = {};
    RestoreGeometry(dlgTasks, kTasksCookies, kHeaderHeight + 10, 10, 500, 609);
    RestoreGeometry(dlgSalesOpp, kSalesOppCookies, dlgTasks.geometry().top, 640, 500, 491);
    RestoreGeometry(dlgcalendar, kCalendarCookies, 336, 625, 500, 500);
    dlgTasks.onMoved([this] { KeepGeometry(dlgTasks, kTasksCookies); });
    dlgSalesOpp.onMoved([this] { KeepGeometry(dlgSalesOpp, kSalesOppCookies); });
    dlgcalendar.onMoved([this] {
        KeepGeometry(dlgcalendar, kCalendarCookies);
        schedTasks.reload();
    });
}

// ---- render ----

void Tqorhome::IWAppFormRender() {
    MarkPlacement(dlgTasks, kTasksCookies);
    MarkPlacement(dlgSalesOpp, kSalesOppCookies);
    MarkPlacement(dlgcalendar, kCalendarCookies);
    taskDate.setDate(data::Date::today().calendar());
    LoadOpenTasks();
    LoadSalesOpps();
    LoadCalendar();
}

void Tqorhome::LoadOpenTasks() {
    names_ = {};
    tasknote.setText({});
    gridtasks.reload();
}

void Tqorhome::LoadSalesOpps() {
    names_ = {};
    gridSalesOpp.reload();
}

void Tqorhome::LoadCalendar() {
    names_ = {};
    const auto day = taskDate.date();
    schedTasks.setDate(data::format::date(day ? data::Date::fromCalendar(*day) : data::Date::today()));
    schedTasks.reload();
}

// ---- rows ----

void Tqorhome::gridtasksFetch(const web::FetchRequest& r, web::FetchAnswer& a) {
    auto& s = UserSession();
    CrmReads reads;
    const TaskAccess access = TaskAccess::ForSession();
    if (r.wantTotal) {
        data::Query& count = qryTaskCount_;
        count.close();
        useStatement(count, sql::openTaskCount(access));
        access.bind(count);
        count.param("OPENCLOSED", 1).param("USERID", s.CRMUser).open();
        a.total = static_cast<std::size_t>(count.field(0).asInt64());
        count.close();
    }
    data::Query& q = qryTasks_;
    q.close();
    useStatement(q, sql::openTaskWindow(access));
    access.bind(q);
    q.param("OPENCLOSED", 1).param("USERID", s.CRMUser);
    bindWindow(q, r);
    q.open();

    // The names of this window's accounts (campaign tasks: their campaign) not known yet, one
    // statement per type.
    AccountNames& names = names_;
    TaskNotes notes;
    for (q.first(); !q.eof(); q.next()) {
        const int type = q["CONTACTTYPE"].asInteger();
        names.want(type, type == kAccountCampaign ? q["CMPHEADER"].asString() : q["ACCOUNT"].asString());
        notes.want(q["NOTEID"].asString(), q["NOTES"].asString());
    }
    names.fetch();
    notes.fetch();
    for (q.first(); !q.eof(); q.next()) {
        const int type = q["CONTACTTYPE"].asInteger();
        const std::string email = q["EMAIL"].asString();
        a.add(q["NOTEID"].asString())
            .cell("NOTEID", q["NOTEID"].asString())
            .cell("CUSTOMER", accountText(names, q["CONTACTTYPE"], type == kAccountCampaign ? q["CMPHEADER"] : q["ACCOUNT"]))
            .cell("SALESOPPNO", q["SALESOPPNO"].asString())
            .cell("CRMID", q["CRMID"].asString())
            .cell("FULLNAME", q["FULLNAME"].asString())
            .cell("PRIVATE", flagText(q["PRIVATE"]))
            .cell("OPENCLOSED", flagText(q["OPENCLOSED"]))
            .cell("ENTRYDATE", FormatShortDate(q["ENTRYDATE"].value()))
            .cell("ACTIONDATE", FormatShortDate(q["ACTIONDATE"].value()))
            .cell("SUBJECT", q["SUBJECT"].asString())
            .cell("NOTES", notes.whole(q["NOTEID"].asString(), q["NOTES"].asString()))
            .cell("CONTACTCODE", q["CONTACTCODE"].asString())
            .cell("CONTACT", q["CONTACT"].asString())
            .markup("EMAIL", Poco::trim(email).empty()
                                 ? web::Html()
                                 : web::raw("<a href=\"mailto:" + web::escapeAttr(Poco::trim(email)) + "\">" +
                                            web::escapeHtml(email) + "</a>"))
            .cell("TELEPHONE", q["TELEPHONE"].asString())
            .cell("TASKREFNO", q["TASKREFNO"].asString())
            .cell("BRANCHTITLE", q["BRANCHTITLE"].asString());
    }
}

void Tqorhome::gridSalesOppFetch(const web::FetchRequest& r, web::FetchAnswer& a) {
    auto& s = UserSession();
    CrmReads reads;
    const CrmAccessCondition access = CrmAccessCondition::ForSession();
    if (r.wantTotal) {
        data::Query& count = qrySalesOppCount_;
        count.close();
        useStatement(count, sql::salesOppCount(access));
        access.bind(count);
        count.param("USERID", s.CRMUser).open();
        a.total = static_cast<std::size_t>(count.field(0).asInt64());
        count.close();
    }
    data::Query& q = qrySalesOpps_;
    q.close();
    useStatement(q, sql::salesOppWindow(access));
    access.bind(q);
    q.param("USERID", s.CRMUser);
    bindWindow(q, r);
    q.open();

    // Campaign opportunities show the campaign's title, which the statement reads already.
    AccountNames& names = names_;
    for (q.first(); !q.eof(); q.next())
        if (q["OPTYPE"].asInteger() != kAccountCampaign) names.want(q["OPTYPE"].asInteger(), q["ACCOUNT"].asString());
    names.fetch();
    for (q.first(); !q.eof(); q.next()) {
        const bool campaign = q["OPTYPE"].asInteger() == kAccountCampaign;
        a.add(q["ID"].asString())
            .cell("NAME", campaign ? q["CMPTITLE"].asString() : accountText(names, q["OPTYPE"], q["ACCOUNT"]))
            .cell("CREATED", FormatShortDate(q["CREATED"].value()))
            .cell("TITLE", q["TITLE"].asString())
            .cell("REFERENCE", q["REFERENCE"].asString())
            .cell("SALES", FormatFixed(q["SALES"].asDouble(), 2))
            .cell("COSTS", FormatFixed(q["COSTS"].asDouble(), 2))
            .cell("WINPERCENT", q["WINPERCENT"].asString() + " %")
            .cell("ID", q["ID"].asString());
    }
}

void Tqorhome::schedTasksEvents(const std::string& from, const std::string& to, std::vector<web::CalendarEvent>& out) {
    auto& s = UserSession();
    CrmReads reads;
    const TaskAccess access = TaskAccess::ForSession();
    std::string text = sql::openTasks(access);
    if (!from.empty()) text += " AND A.ACTIONDATE >= :FROMDATE";
    if (!to.empty()) text += " AND A.ACTIONDATE < :TODATE";
    text += " ORDER BY A.ACTIONDATE, A.NOTEID";
    data::Query q{s.qorcrm, text, s.TransDefault};
    access.bind(q);
    q.param("OPENCLOSED", 1).param("USERID", s.CRMUser);
    if (!from.empty()) q.param("FROMDATE", dateOf(from));
    // An end with a time of day takes that whole day in.
    if (!to.empty()) q.param("TODATE", to.size() > 10 && to.substr(11) != "00:00:00" ? dateOf(to).addDays(1) : dateOf(to));
    q.setBuffered(true);
    q.open();

    // The calendar names customers, prospects and suppliers; a campaign task has no location.
    AccountNames& names = names_;
    TaskNotes notes;
    for (q.first(); !q.eof(); q.next()) {
        names.want(q["CONTACTTYPE"].asInteger(), q["ACCOUNT"].asString());
        notes.want(q["NOTEID"].asString(), q["NOTES"].asString());
    }
    names.fetch();
    notes.fetch();
    for (q.first(); !q.eof(); q.next()) {
        if (q["ACTIONDATE"].isNull()) continue;
        const data::Date day = q["ACTIONDATE"].asDate();
        const int type = q["CONTACTTYPE"].asInteger();
        web::CalendarEvent e;
        e.key = q["NOTEID"].asString();
        e.title = q["SUBJECT"].asString();
        e.start = data::format::timestamp({day, q["STARTTIME"].isNull() ? data::Time{} : q["STARTTIME"].asTime()});
        if (!q["ENDTIME"].isNull()) e.end = data::format::timestamp({day, q["ENDTIME"].asTime()});
        if (e.end <= e.start) e.end.clear();  // an event does not cross into another day
        e.color = TaskColour(q["TASKCOLOUR"].isNull() ? 0 : q["TASKCOLOUR"].asInteger());
        const std::string location = type == kAccountCampaign ? std::string() : names.name(type, q["ACCOUNT"].asString());
        e.detail = "Customer: " + location + "\nNotes: " + notes.whole(e.key, q["NOTES"].asString());
        out.push_back(std::move(e));
    }
}

std::string Tqorhome::TaskColour(int index) {
    static const char* const palette[] = {"#1e88e5", "#43a047", "#fb8c00", "#8e24aa", "#e53935", "#00897b",
                                          "#6d4c41", "#3949ab", "#9e9d24", "#d81b60", "#546e7a", "#f9a825"};
    if (index < 1 || index > int(std::size(palette))) return {};
    return palette[index - 1];
}

// ---- events ----

void Tqorhome::gridtasksJQEventsChange(const std::string& key) {
    // The notes of a task the grid lists: still the user's and one the access rule shows.
    try {
        auto& s = UserSession();
        CrmReads reads;
        const TaskAccess access = TaskAccess::ForSession();
        data::Query q{s.qorcrm, sql::ownTask(access, "A.NOTES"), s.TransDefault};
        access.bind(q);
        q.param("NOTEID", key).param("USERID", s.CRMUser).open();
        tasknote.setText(q.eof() || q["NOTES"].isNull() ? std::string() : q["NOTES"].asString());
    } catch (const std::exception&) {
        tasknote.setText({});
    }
}

void Tqorhome::OpenTask(const std::string& key) {
    if (Poco::trim(key).empty()) return;
    auto& s = UserSession();
    OpenCRMConnection();
    const TaskAccess access = TaskAccess::ForSession();
    data::Query own{s.qorcrm, sql::ownTask(access), s.TransDefault};
    access.bind(own);
    own.param("NOTEID", key).param("USERID", s.CRMUser).open();
    if (own.eof()) {  // deleted or given to another user since it was shown: never re-created here
        notify("This task is not available to you.", web::MessageKind::Error);
        LoadOpenTasks();
        schedTasks.reload();
        return;
    }
    own.close();
    const web::PageClass target = RegisteredPageOrNotice(*this, kTaskPage);
    if (!target) return;
    s.AssignNoteID(key);
    s.CallForm = pageClass();
    s.MoveToPage(target);
}

void Tqorhome::btnTaskJQEventsClick() {
    const std::string key = gridtasks.selectedKey();
    if (Poco::trim(key).empty()) return notify(kSelectRow, web::MessageKind::Warning);
    OpenTask(key);
}

void Tqorhome::schedTasksJQSchedulerOptionsView(const std::string& key) { OpenTask(key); }

void Tqorhome::btnSalesOppJQEventsClick() {
    const std::string key = gridSalesOpp.selectedKey();
    if (Poco::trim(key).empty()) return notify(kSelectRow, web::MessageKind::Warning);
    auto& s = UserSession();
    OpenCRMConnection();
    const CrmAccessCondition access = CrmAccessCondition::ForSession();
    data::Query own{s.qorcrm, sql::ownSalesOpp(access), s.TransDefault};
    access.bind(own);
    own.param("ID", key).param("USERID", s.CRMUser).open();
    if (own.eof()) {
        notify("This sales opportunity is not available to you.", web::MessageKind::Error);
        LoadSalesOpps();
        return;
    }
    own.close();
    const web::PageClass target = RegisteredPageOrNotice(*this, kSalesOppPage);
    if (!target) return;
    s.AssignSalesID(key);
    s.MoveToPage(target);
}

void Tqorhome::MoveCalendar(int step) {
    using namespace std::chrono;
    const std::string shown = schedTasks.date();
    const data::Date day = shown.empty() ? data::Date::today() : dateOf(shown);
    data::Date next;
    switch (schedTasks.view()) {
    case web::Calendar::View::Day: next = day.addDays(step); break;
    case web::Calendar::View::Week: next = day.addDays(7 * step); break;
    case web::Calendar::View::Month: {
        year_month_day ymd = day.calendar() + months{step};
        if (!ymd.ok()) ymd = year_month_day{ymd.year() / ymd.month() / last};
        next = data::Date::fromCalendar(ymd);
        break;
    }
    }
    schedTasks.setDate(data::format::date(next));
    schedTasks.reload();
}

void Tqorhome::btnNextJQEventsClick() {
    MoveCalendar(1);
    taskDate.setDate(dateOf(schedTasks.date()).calendar());
}

void Tqorhome::taskDateJQDatePickerOptionsSelect() {
    const auto day = taskDate.date();
    if (!day) return;
    schedTasks.setDate(data::format::date(data::Date::fromCalendar(*day)));
    schedTasks.reload();
}

void Tqorhome::cboViewJQComboBoxExOptionsChange() {
    static const web::Calendar::View views[] = {web::Calendar::View::Day, web::Calendar::View::Week,
                                                web::Calendar::View::Month};
    const int i = cboView.selectedIndex();
    if (i < 0 || i > 2) return;
    schedTasks.setView(views[i]);
    schedTasks.reload();
}
