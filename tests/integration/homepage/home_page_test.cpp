// The desktop home page against the demo databases plus a few rows of the service user: what its
// grids and calendar read (only the user's open tasks and opportunities in progress, the account
// name of every account type), the geometry cookies, and what a click may open.
#include "activitypages/home_page.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

// kUser equals the USERID 3 that task() and opp() write into every inserted row, so
// expectedTasks(kUser) covers all the fixture's tasks together with the user's demo tasks.
constexpr int kUser = 3;  // service1
constexpr const char* kCustomerTask = "H0000000-0000-4000-8000-000000000001";
constexpr const char* kProspectTask = "H0000000-0000-4000-8000-000000000002";
constexpr const char* kCampaignTask = "H0000000-0000-4000-8000-000000000003";
constexpr const char* kMissingTask = "H0000000-0000-4000-8000-000000000004";
constexpr const char* kOtherTypeTask = "H0000000-0000-4000-8000-000000000005";
constexpr const char* kClosedTask = "H0000000-0000-4000-8000-000000000006";
// Inserted open so the grid and calendar send its key; ForgedAndDeletedKeysOpenNothing deletes the
// row after it was shown.
constexpr const char* kDeletedTask = "H0000000-0000-4000-8000-000000000007";
// Not inserted here; the names test expects it among service1's open tasks.
constexpr const char* kSupplierTask = "D1000000-0000-4000-8000-000000000007";  // demo data
// Not among the inserted rows; the tests check that it never shows in the grid and that a click or
// selection with it is refused.
constexpr const char* kOtherUsersPrivate = "D1000000000040008000000000000004";

// Builds one INSERT ending in ";\n" so calls can be joined into one script; id, account, contact
// and subject go inside quotes, while `when` and `campaign` are spliced as SQL (e.g. "CURRENT_DATE
// + 1", or NULL by default); NOTES becomes "Notes of " + subject, which the notes and calendar
// tests compare against, and every task runs 10:00 to 11:30 with sub code 12.
std::string task(const char* id, const char* account, int type, const char* contact, const char* subject,
                 const char* when, int open, const char* campaign = "NULL") {
    return std::string("INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBTASK, "
                       "SUBJECT, NOTES, ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE, STOREID, CMPHEADER) "
                       "VALUES ('") + id + "', 2, 3, 3, '" + account + "', " + std::to_string(type) + ", '" + contact +
           "', 12, '" + subject + "', 'Notes of " + subject + "', CURRENT_DATE - 1, " + when +
           ", TIME '10:00:00', TIME '11:30:00', " + std::to_string(open) + ", 0, 'JHB', " + campaign + ");\n";
}

// REFERENCE and CREATED come from the id from index 35 on, so ids must be 36 characters ending in
// digits: "H2000000-0000-4000-8000-000000000001" gives "R-1" and CURRENT_DATE - 1; campaign is
// spliced as SQL, and SALES 1234.5 and COSTS 100 are shown later as "1234.50" and "100.00".
std::string opp(const char* id, const char* account, int type, int status, const char* campaign, int percent) {
    return std::string("INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CREATED, TITLE, USERID, CMPID, "
                       "WINPERCENT, SALES, COSTS, OPPCATEGORY) VALUES ('") + id + "', 'R-" + std::string(id).substr(35) +
           "', " + std::to_string(status) + ", " + std::to_string(type) + ", '" + account +
           "', CURRENT_DATE - " + std::string(id).substr(35) + ", 'Title " + id + "', 3, " + campaign + ", " +
           std::to_string(percent) + ", 1234.5, 100, 1);\n";
}

// Registered as the login page in SetUp; it has no behaviour beyond the Page constructor.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};
// Registered under "TqorTaskMaint" partway through a test, so a successful click has a page to
// move to and its class shows where the session went.
struct TaskPageStandIn : web::Page {
    explicit TaskPageStandIn(web::PageContext& ctx) : Page(ctx) {}
};

using Rows = std::map<std::string, std::map<std::string, std::string>>;  // key -> column -> text

class HomePage : public testenv::CrmSessionTest {
protected:
    // Runs once for the suite, so the added rows and later updates are shared by every test; the
    // tasks cover a customer with contact 001, a prospect, a campaign activity with no account, a
    // code naming no account, account type 5, a closed task and one to be deleted, dated today to
    // today + 5; the opportunities are status 1 except the last, which is status 2.
    static void SetUpTestSuite() {
        CreateDatabases("home_page",
                        task(kCustomerTask, "ABE001", 1, "001", "Customer task", "CURRENT_DATE", 1) +
                            task(kProspectTask, "QUO001", 2, "", "Prospect task", "CURRENT_DATE + 1", 1) +
                            task(kCampaignTask, "", 99, "", "Campaign task", "CURRENT_DATE + 2", 1,
                                 "'C0000000-0000-4000-8000-000000000002'") +
                            task(kMissingTask, "NONE99", 1, "", "Missing account", "CURRENT_DATE + 3", 1) +
                            task(kOtherTypeTask, "ABE001", 5, "", "Other type", "CURRENT_DATE + 4", 1) +
                            task(kClosedTask, "ABE001", 1, "", "Closed task", "CURRENT_DATE", 0) +
                            task(kDeletedTask, "ABE001", 1, "", "Deleted later", "CURRENT_DATE + 5", 1) +
                            opp("H2000000-0000-4000-8000-000000000001", "ABE001", 1, 1, "NULL", 40) +
                            opp("H2000000-0000-4000-8000-000000000002", "NOR001", 2, 1, "NULL", 0) +
                            opp("H2000000-0000-4000-8000-000000000003", "CEN001", 3, 1, "NULL", 10) +
                            opp("H2000000-0000-4000-8000-000000000004", "", 99, 1, "'C0000000-0000-4000-8000-000000000001'", 5) +
                            opp("H2000000-0000-4000-8000-000000000005", "NONE99", 1, 1, "NULL", 0) +
                            opp("H2000000-0000-4000-8000-000000000006", "ABE001", 1, 2, "NULL", 90));
    }

    // A fresh application and browser session for each test; the cache folder carries the process
    // id so parallel test processes do not share it.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("home-page-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }

    // The dynamic_cast on a reference throws std::bad_cast if the page that became active is not a
    // Tqorhome.
    Tqorhome& open(const std::string& user = "service1") {
        login(user);
        session->moveToPage(web::pageClass<Tqorhome>());
        return dynamic_cast<Tqorhome&>(*session->activePage());
    }

    template <class T>
    static T& control(web::Page& page, const std::string& name) {
        // Throws std::bad_cast when the control found is of another type.
        return dynamic_cast<T&>(*page.findControl(name));
    }

    // Every row of a grid, as the browser would fetch them in windows of `window` rows; the keys
    // are remembered as the data route does.
    static Rows fetchAll(web::DataGrid& grid, std::size_t window, std::vector<std::string>* order = nullptr) {
        Rows rows;
        // Stops at the first window shorter than `window`: 6 rows in windows of 2 fetch offsets 0,
        // 2, 4 and 6, the last answer being empty; `window` must be positive, since no answer is
        // shorter than 0.
        for (std::size_t offset = 0;; offset += window) {
            web::FetchRequest r;
            r.offset = offset;
            r.limit = window;
            // No total is asked for; the short window alone ends the loop.
            r.wantTotal = false;
            web::FetchAnswer a;
            grid.fetch(r, a);
            grid.remember(a);
            for (const auto& row : a.rows) {
                // `order` keeps the arrival order across windows, which the map, sorted by key,
                // loses.
                if (order) order->push_back(row.key);
                for (const auto& [column, text] : row.cells) rows[row.key][column] = text;
            }
            if (a.rows.size() < window) return rows;
        }
    }

    // Reads the database directly: every open task of the user, whatever its account type, in the
    // order the grid must show them; it needs a logged-in session for qorcrm.
    static std::vector<std::string> expectedTasks(int user) {
        data::Query q{UserSession().qorcrm,
                      "SELECT NOTEID FROM TASKS WHERE OPENCLOSED = 1 AND USERID = :U ORDER BY ACTIONDATE, NOTEID"};
        std::vector<std::string> out;
        for (q.param("U", user).open(); !q.eof(); q.next()) out.push_back(q.field(0).asString());
        return out;
    }
};

TEST_F(HomePage, OpenTasksOfTheUserWithTheNameOfEveryAccountType) {
    auto& page = open();
    std::vector<std::string> order;
    // Windows of two rows: the names are fetched per window and must still all be right.
    const Rows rows = fetchAll(control<web::DataGrid>(page, "gridtasks"), 2, &order);
    EXPECT_EQ(order, expectedTasks(kUser)) << "the user's open tasks by action date, nothing else";
    EXPECT_FALSE(rows.contains(kClosedTask));
    EXPECT_FALSE(rows.contains(kOtherUsersPrivate));

    // Quotes, ampersands and angle brackets come back as plain text, and a code naming no account
    // or an unknown account type gives an empty name rather than dropping the row.
    const struct { const char* key; const char* name; } names[] = {
        {kCustomerTask, "Aberdeen Office Supplies"}, {kProspectTask, "Quote \"Double\" & 'Single' Ltd"},
        {kSupplierTask, "Acme Industrial Supplies"}, {kCampaignTask, "Laptop refresh <2027>"},
        {kMissingTask, ""}, {kOtherTypeTask, ""},
    };
    // at() throws std::out_of_range if a key or column is missing, which fails the test.
    for (const auto& n : names) EXPECT_EQ(rows.at(n.key).at("CUSTOMER"), n.name) << n.key;

    const auto& customer = rows.at(kCustomerTask);
    EXPECT_EQ(customer.at("CONTACT"), "Anne Abrahams");
    EXPECT_EQ(customer.at("TELEPHONE"), "011 100 0001");
    // Unlike the name cells, the e-mail cell holds a mailto link.
    EXPECT_EQ(customer.at("EMAIL"), "<a href=\"mailto:anne@aberdeen.test\">anne@aberdeen.test</a>");
    EXPECT_EQ(customer.at("CRMID"), "service1");
    EXPECT_EQ(customer.at("OPENCLOSED"), "1");
    EXPECT_EQ(customer.at("PRIVATE"), "0");
    EXPECT_EQ(customer.at("BRANCHTITLE"), "Johannesburg");
    EXPECT_EQ(customer.at("SUBJECT"), "Customer task");
    // A prospect with no customer contact of that code: empty contact cells.
    EXPECT_EQ(rows.at(kProspectTask).at("CONTACT"), "");
    EXPECT_EQ(rows.at(kProspectTask).at("EMAIL"), "");
}

TEST_F(HomePage, OpportunitiesInProgressOfTheUser) {
    auto& page = open();
    const Rows rows = fetchAll(control<web::DataGrid>(page, "gridSalesOpp"), 25);
    const std::map<std::string, std::string> names = {
        {"H2000000-0000-4000-8000-000000000001", "Aberdeen Office Supplies"},
        {"H2000000-0000-4000-8000-000000000002", "Northern Lights Café"},
        {"H2000000-0000-4000-8000-000000000003", "Central Paper Mills"},
        {"H2000000-0000-4000-8000-000000000004", "Back-to-office paper drive"},
        {"H2000000-0000-4000-8000-000000000005", ""},
        {"D2000000-0000-4000-8000-000000000003", "Northern Lights Café"},  // demo data
    };
    // ASSERT so a wrong count stops before the at() lookups; the status 2 opportunity and other
    // users' ones are left out.
    ASSERT_EQ(rows.size(), names.size()) << "status 1 and the user's only";
    for (const auto& [key, name] : names) EXPECT_EQ(rows.at(key).at("NAME"), name) << key;
    const auto& first = rows.at("H2000000-0000-4000-8000-000000000001");
    // Percent carries " %" and money has two decimals.
    EXPECT_EQ(first.at("WINPERCENT"), "40 %");
    EXPECT_EQ(first.at("SALES"), "1234.50");
    EXPECT_EQ(first.at("COSTS"), "100.00");
    EXPECT_EQ(first.at("REFERENCE"), "R-1");
    EXPECT_EQ(first.at("ID"), "H2000000-0000-4000-8000-000000000001");
}

TEST_F(HomePage, CalendarReadsTheShownRangeOnly) {
    auto& page = open();
    auto& cal = control<web::Calendar>(page, "schedTasks");
    const std::string today = data::format::date(data::Date::today());
    const std::string tomorrow = data::format::date(data::Date::today().addDays(1));
    web::FetchRequest r;
    // From today to tomorrow: the prospect task, dated tomorrow, is not returned, so the end bound
    // is excluded; the closed task dated today is left out as well.
    r.from = today;
    r.to = tomorrow;
    r.limit = 1000;
    web::FetchAnswer a;
    cal.fetch(r, a);
    ASSERT_EQ(a.rows.size(), 1u) << "today's open task only";
    const auto& e = a.rows[0];
    EXPECT_EQ(e.key, kCustomerTask);
    // start and end join ACTIONDATE with STARTTIME and ENDTIME.
    EXPECT_EQ(*e.find("start"), today + " 10:00:00");
    EXPECT_EQ(*e.find("end"), today + " 11:30:00");
    EXPECT_EQ(*e.find("color"), Tqorhome::TaskColour(2)) << "TASKCOLOUR of sub code 12";
    EXPECT_EQ(*e.find("detail"), "Customer: Aberdeen Office Supplies\nNotes: Notes of Customer task");

    // A week from today: the campaign task has no location.
    r.to = "2100-01-01";
    web::FetchAnswer week;
    cal.fetch(r, week);
    bool campaignSeen = false;
    for (const auto& row : week.rows) {
        // The closed task falls inside the range yet must never appear.
        EXPECT_NE(row.key, kClosedTask);
        if (row.key == kCampaignTask) {
            campaignSeen = true;
            EXPECT_EQ(*row.find("detail"), "Customer: \nNotes: Notes of Campaign task");
        }
    }
    EXPECT_TRUE(campaignSeen);
}

TEST_F(HomePage, GeometryCookiesAreBoundedIntegers) {
    // CookieInteger(value, default 150, min 0, max 20000) takes only plain digits within the
    // bounds; an empty value, letters, a unit, a sign, an overflowing number, 20001 or a leading
    // space give 150, and 0, the lower bound, is taken.
    const struct { std::string value; int expected; } cases[] = {
        {"", 150}, {"200", 200}, {"abc", 150}, {"12px", 150}, {"-5", 150}, {"99999999999999999999", 150},
        {"20001", 150}, {" 200", 150}, {"0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tqorhome::CookieInteger(c.value, 150, 0, 20000), c.expected) << "'" << c.value << "'";

    // Hostile values in the request give the defaults; sound ones are taken.
    web::Cookies jar({{"home_dlgTasks_top", "1e9"}, {"home_dglTasks_left", "<script>"}, {"home_dlgTasks_Height", "-1"},
                      {"home_dlgTasks_Width", "700"}, {"home_dlgSalesOpp_left", "2147483648"}},
                     false);
    // The request is begun before the page is created, so the page reads this jar; it is ended at
    // the close of the test.
    session->beginRequest({.cookies = &jar});
    auto& page = open();
    const auto tasks = control<web::Dialog>(page, "dlgTasks").geometry();
    EXPECT_EQ(tasks.top, 150);
    EXPECT_EQ(tasks.left, 10);
    EXPECT_EQ(tasks.height, 500);
    EXPECT_EQ(tasks.width, 700);
    const auto opps = control<web::Dialog>(page, "dlgSalesOpp").geometry();
    EXPECT_EQ(opps.top, 150) << "the tasks dialog's top";
    EXPECT_EQ(opps.left, 640);
    // A dialog with no place of the user's is marked for the browser's side-by-side layout when the
    // page is drawn.
    page.onRender();
    // True when the dialog's CSS classes contain the unplaced marker.
    const auto unplaced = [&](const char* name) {
        return control<web::Dialog>(page, name).cssClass().find("qor-home-unplaced") != std::string::npos;
    };
    EXPECT_FALSE(unplaced("dlgTasks")) << "its width is the user's";
    EXPECT_TRUE(unplaced("dlgSalesOpp"));
    EXPECT_TRUE(unplaced("dlgcalendar"));

    // A move is kept under the names as they are spelt.
    auto& dialog = control<web::Dialog>(page, "dlgTasks");
    // The value reads as a leading 1, then top 30, left 40, width 650 and height 420, as the
    // cookie checks below show.
    dialog.readValue("1;30;40;650;420");
    dialog.handleEvent("move", "");
    EXPECT_EQ(jar.get("home_dlgTasks_top"), "30");
    EXPECT_EQ(jar.get("home_dglTasks_left"), "40");
    EXPECT_EQ(jar.get("home_dlgTasks_Width"), "650");
    EXPECT_EQ(jar.get("home_dlgTasks_Height"), "420");
    // A dialog the user moved is drawn where it was put from the next full render on (a reload).
    auto& calendar = control<web::Dialog>(page, "dlgcalendar");
    calendar.readValue("1;200;700;400;450");
    calendar.handleEvent("move", "");
    page.onRender();
    // The cookie written by the move now counts as the user's place, so the marker is gone on this
    // render.
    EXPECT_FALSE(unplaced("dlgcalendar"));
    session->endRequest();
}

TEST_F(HomePage, OpenButtonsWithoutASelectedRowSaySo) {
    auto& page = open();
    for (const char* button : {"btnTask", "btnSalesOpp"}) {
        // Cleared for each button, so the check sees only that button's output.
        page.pendingActions().clear();
        page.findControl(button)->handleEvent("click", "");
        EXPECT_EQ(session->activePage(), &page);
        const auto& list = page.pendingActions().list();
        ASSERT_FALSE(list.empty()) << button;
        // The notice is found in the JSON dump of the last action queued.
        EXPECT_NE(list.back().dump().find("Please select a row first."), std::string::npos) << list.back().dump();
    }
}

TEST_F(HomePage, ForgedAndDeletedKeysOpenNothing) {
    auto& page = open();
    auto& grid = control<web::DataGrid>(page, "gridtasks");
    auto& cal = control<web::Calendar>(page, "schedTasks");
    // The fetch makes the grid remember its keys, as the calendar's remember() does below; later
    // clicks are checked against these.
    fetchAll(grid, 25);
    web::FetchRequest r;
    r.limit = 1000;
    web::FetchAnswer events;
    cal.fetch(r, events);
    cal.remember(events);

    // Not registered yet: the notice, and the session stays as it was.
    grid.readValue(kCustomerTask);
    page.findControl("btnTask")->handleEvent("click", "");
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_TRUE(UserSession().NoteID.empty());

    app->pages().add("TqorTaskMaint", web::pageClass<TaskPageStandIn>());
    // A key no control sent: refused.
    grid.readValue(kOtherUsersPrivate);
    EXPECT_TRUE(grid.selectedKey().empty());
    page.findControl("btnTask")->handleEvent("click", "");
    cal.handleEvent("click", kOtherUsersPrivate);
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_TRUE(UserSession().NoteID.empty());

    // A task deleted after it was shown: refused, and not created again.
    {
        // Deleted directly through the CRM connection; the Query is scoped so it is gone before
        // the click.
        data::Query del{UserSession().qorcrm, "DELETE FROM TASKS WHERE NOTEID = :ID"};
        del.param("ID", kDeletedTask).execute();
    }
    // The calendar still remembers this key, so the refusal must come from the row being missing;
    // the count of 0 shows the click did not insert it again.
    cal.handleEvent("click", kDeletedTask);
    EXPECT_EQ(session->activePage(), &page);
    data::Query gone{UserSession().qorcrm, "SELECT COUNT(*) FROM TASKS WHERE NOTEID = :ID"};
    gone.param("ID", kDeletedTask).open();
    EXPECT_EQ(gone.field(0).asInteger(), 0);
    gone.close();

    // A task the calendar sent opens on the task page, with the way back here.
    cal.handleEvent("click", kCustomerTask);
    // Opening sets the note id and CallForm to the home page, the way back, before moving to the
    // registered task page.
    EXPECT_EQ(UserSession().NoteID, kCustomerTask);
    EXPECT_EQ(UserSession().CallForm, web::pageClass<Tqorhome>());
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<TaskPageStandIn>());
}

TEST_F(HomePage, SelectedTaskShowsItsNotes) {
    auto& page = open();
    auto& grid = control<web::DataGrid>(page, "gridtasks");
    fetchAll(grid, 25);
    // A click with a remembered key selects the row and fills the memo with its notes.
    grid.handleEvent("click", kCustomerTask);
    EXPECT_EQ(control<web::Memo>(page, "tasknote").text(), "Notes of Customer task");
    EXPECT_TRUE(UserSession().CallForm.empty()) << "cleared when the page is created";
}

// The grid and the calendar read the notes as bounded text in their statement; a longer note (in
// characters, not bytes) still comes whole.
TEST_F(HomePage, LongNotesComeWhole) {
    auto& page = open();
    std::string longNote;
    // Each pass adds 'é', '\r' and a digit: 3 characters but 4 bytes in UTF-8, so 450 characters
    // are 600 bytes.
    for (int i = 0; i < 150; ++i) longNote += "é\r" + std::to_string(i % 10);   // 450 characters
    const std::string edge(256, 'x');                                             // the bound itself
    const struct { const char* key; std::string notes; } cases[] = {
        {kCustomerTask, longNote}, {kProspectTask, edge}, {kCampaignTask, edge + "y"}};
    auto setNotes = [](const char* key, const std::string& notes) {
        data::Query q{UserSession().qorcrm, "UPDATE TASKS SET NOTES = :N WHERE NOTEID = :ID"};
        q.param("N", notes).param("ID", key).execute();
    };
    // Updated after the page opened; the fetches below read the current rows.
    for (const auto& c : cases) setNotes(c.key, c.notes);

    const Rows rows = fetchAll(control<web::DataGrid>(page, "gridtasks"), 25);
    for (const auto& c : cases) EXPECT_EQ(rows.at(c.key).at("NOTES"), c.notes) << c.key;
    // An untouched row keeps its original notes.
    EXPECT_EQ(rows.at(kMissingTask).at("NOTES"), "Notes of Missing account");

    auto& cal = control<web::Calendar>(page, "schedTasks");
    web::FetchRequest r;
    r.from = data::format::date(data::Date::today());
    r.to = "2100-01-01";
    r.limit = 1000;
    web::FetchAnswer a;
    cal.fetch(r, a);
    std::map<std::string, std::string> details;
    for (const auto& e : a.rows) details[e.key] = *e.find("detail");
    EXPECT_EQ(details.at(kCustomerTask), "Customer: Aberdeen Office Supplies\nNotes: " + longNote);
    // The campaign task has no account name, so only the notes follow "Customer: ".
    EXPECT_EQ(details.at(kCampaignTask), "Customer: \nNotes: " + edge + "y");

    // The suite's database is shared, and other tests compare these notes; the EXPECTs above do
    // not stop the test, so this restore is reached.
    setNotes(kCustomerTask, "Notes of Customer task");
    setNotes(kProspectTask, "Notes of Prospect task");
    setNotes(kCampaignTask, "Notes of Campaign task");
}

}  // namespace
