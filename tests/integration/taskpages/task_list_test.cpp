// The task list against the demo databases: whose tasks each choice lists, private tasks of other
// users, the month dividers, the mark-up of an entry and what a touch opens.
#include "activitypages/task_edit_page.h"
#include "activitypages/task_list_page.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "platform/data/query.h"
#include "platform/web/markup/escape.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/list_pager.h"
#include "library/display_formats.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

namespace {

// Private tasks in the demo data, one of admin's and one of sales1's; each case below expects one
// of them listed and the other absent.
constexpr const char* kAdminPrivate = "D1000000-0000-4000-8000-000000000003";
constexpr const char* kSalesPrivate = "D1000000000040008000000000000004";

// An empty page registered as the login page, and used again as a CallForm value to check that the
// list clears it.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

class TaskList : public testenv::CrmSessionTest {
protected:
    // The demo databases are created once for the whole suite, not once per test.
    static void SetUpTestSuite() { CreateDatabases("task_list"); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        // The process id in the cache directory keeps test processes that run at the same time
        // from sharing one cache.
        st.cacheRoot = std::filesystem::temp_directory_path() / ("task-list-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }

    // TaskType is set before the move, so the list page is built with that choice; the reference
    // cast throws std::bad_cast if another page became active.
    Tcrmtasks& open(const std::string& user, int taskType) {
        login(user);
        UserSession().TaskType = taskType;
        session->moveToPage(web::pageClass<Tcrmtasks>());
        return dynamic_cast<Tcrmtasks&>(*session->activePage());
    }

    static std::vector<std::string> keys(const std::string& html) {
        std::vector<std::string> out;
        // Reads the row keys from the escaped onclick arguments, where &#39; is an apostrophe:
        // SubmitClickConfirm(&#39;TASKLIST&#39;,&#39;0_ABC&#39; gives ABC, with the capture
        // stopping at the next &.
        const std::regex link("SubmitClickConfirm\\(&#39;TASKLIST&#39;,&#39;0_([^&]*)&#39;");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }
    static std::vector<std::string> months(const std::string& html) {
        std::vector<std::string> out;
        // Only dividers whose whole text is YYYY/MM are collected, in page order.
        const std::regex divider("<li data-role=\"list-divider\">([0-9]{4}/[0-9]{2})</li>");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), divider); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }
    // Gives -1 when the header count is missing, so the comparison with the list size, which is
    // never negative, fails.
    static int count(const std::string& html) {
        std::smatch m;
        return std::regex_search(html, m, std::regex("Open Tasks <span class=\"ui-li-count\">([0-9]+)</span>"))
                   ? std::stoi(m[1])
                   : -1;
    }

    // The open tasks a user may see, by action date, as the database holds them: not another
    // user's private task, and an account the user's access mode shows (checked row by row).
    std::vector<std::string> expected(int user, bool all) {
        // NOTEID breaks ties between tasks on the same day, so the order is fixed and can be
        // compared with the page's order entry by entry.
        data::Query q{UserSession().qorcrm,
                      std::string("SELECT NOTEID, CONTACTTYPE, ACCOUNT FROM TASKS WHERE OPENCLOSED = 1 AND "
                                  "(PRIVATE = 0 OR USERID = :ME)") +
                          (all ? "" : " AND USERID = :ME") + " ORDER BY ACTIONDATE, NOTEID"};
        CustomerAccess customers = CustomerAccess::ForSession();
        std::vector<std::string> out;
        for (q.param("ME", user).open(); !q.eof(); q.next()) {
            const int type = q["CONTACTTYPE"].asInteger();
            const std::string account = q["ACCOUNT"].asString();
            // Campaign accounts are always shown, prospects and suppliers when AccountNotListed
            // allows it, and every other type by the customer access of the session.
            const bool shown = type == kAccountCampaign                                    ? true
                               : type == kAccountProspect || type == kAccountSupplier ? AccountNotListed(type, account)
                                                                                          : customers.Shows(account);
            // Field 0 is NOTEID.
            if (shown) out.push_back(q.field(0).asString());
        }
        return out;
    }
    // One query per task key, formatted like a divider; an action date of 2031-01-15 becomes
    // "2031/01", and the set drops repeats.
    std::set<std::string> distinctMonths(const std::vector<std::string>& ids) {
        std::set<std::string> out;
        for (const auto& id : ids) {
            data::Query q{UserSession().qorcrm, "SELECT ACTIONDATE FROM TASKS WHERE NOTEID = :ID"};
            q.param("ID", id).open();
            const data::Date d = q.field(0).asDate();
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d/%02d", d.year, d.month);
            out.insert(buf);
        }
        return out;
    }
};

TEST_F(TaskList, OwnAndAllOpenTasksWithoutOtherUsersPrivateTasks) {
    // Type 0 and the no-selection entry -1 list the user's own tasks, and type 1 lists all visible
    // tasks; userId must be the id of the named login.
    const struct { const char* user; int userId; int taskType; bool all; const char* absent; const char* present; } cases[] = {
        {"admin", 1, 0, false, kSalesPrivate, kAdminPrivate},
        {"admin", 1, -1, false, kSalesPrivate, kAdminPrivate},  // the no-selection entry: own tasks
        {"admin", 1, 1, true, kSalesPrivate, kAdminPrivate},
        {"sales1", 2, 1, true, kAdminPrivate, kSalesPrivate},
    };
    for (const auto& c : cases) {
        auto& page = open(c.user, c.taskType);
        const std::string html = page.RenderTaskList().str();
        const auto shown = keys(html);
        EXPECT_EQ(shown, expected(c.userId, c.all)) << c.user << " " << c.taskType;
        EXPECT_EQ(count(html), int(shown.size())) << "the count reveals no hidden task";
        EXPECT_EQ(std::count(shown.begin(), shown.end(), c.absent), 0);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), c.present), 1);
        // The other user's private key must not appear anywhere in the HTML, not only among the
        // links.
        EXPECT_EQ(html.find(c.absent), std::string::npos);
        // One divider per month, in order, never repeated.
        const auto m = months(html);
        // YYYY/MM text sorts as the dates do, so string order is month order.
        EXPECT_TRUE(std::is_sorted(m.begin(), m.end()));
        EXPECT_EQ(std::set<std::string>(m.begin(), m.end()).size(), m.size());
        EXPECT_EQ(std::set<std::string>(m.begin(), m.end()), distinctMonths(shown));
        // Logging out lets the next case log in as its own user.
        logout();
    }
}

TEST_F(TaskList, EntryMarkUpIsEscaped) {
    auto& page = open("admin", 0);
    const std::string html = page.RenderTaskList().str();
    EXPECT_NE(html.find("data-filter-placeholder=\"Filter Tasks...\""), std::string::npos);
    EXPECT_NE(html.find("<li>Your open tasks are listed below in Year-Month order</li>"), std::string::npos);
    // The demo data holds a task whose subject is a script tag, so any raw <script> would mean an
    // unescaped field.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<h2>&lt;script&gt;alert(&quot;task&quot;)&lt;/script&gt;...</h2>"), std::string::npos) << html;
    EXPECT_NE(html.find("Name: Johnson &amp; Sons &lt;Pty&gt; Ltd<br/>"), std::string::npos) << html;
    EXPECT_NE(html.find("Branch: JHB-Johannesburg<br/>"), std::string::npos);
    EXPECT_NE(html.find("Action by: Alex Admin<br/>"), std::string::npos);
    EXPECT_NE(html.find("Task: Sales call"), std::string::npos);
    EXPECT_NE(html.find("<strong>Start: 09:00</strong>"), std::string::npos);
}

// The names of a page of tasks come in one look-up per kind: each is what the single look-up of
// its row gives (customers, prospects, campaign accounts, campaign titles).
TEST_F(TaskList, EveryNameIsTheSingleLookUpsAnswer) {
    auto& page = open("admin", 1);
    const std::string html = page.RenderTaskList().str();
    // Not filtered by user: admin with choice 1 sees every public open task, which is why each
    // row's name must be on the page.
    data::Query q{UserSession().qorcrm,
                  "SELECT ACCOUNT, CONTACTTYPE, CMPHEADER FROM TASKS WHERE OPENCLOSED = 1 AND PRIVATE = 0"};
    std::set<int> types;
    for (q.open(); !q.eof(); q.next()) {
        const int type = q["CONTACTTYPE"].asInteger();
        types.insert(type);
        const std::string name = GetAccountName(q["ACCOUNT"].asString(), type);
        // The looked-up name is escaped the same way before the search, because names may hold &,
        // < or >.
        EXPECT_NE(html.find("Name: " + web::escapeHtml(name) + "<br/>"), std::string::npos) << q["ACCOUNT"].asString();
        if (!q["CMPHEADER"].asString().empty()) {
            EXPECT_NE(html.find("Campaign: " + web::escapeHtml(GetCampaignTitle(q["CMPHEADER"].asString()))),
                      std::string::npos);
        }
    }
    // At least two account types, so more than one kind of look-up is checked.
    EXPECT_GE(types.size(), 2u) << "the demo's open tasks name accounts of several types";
}

TEST_F(TaskList, ChoiceTouchAndForgedKeys) {
    login("sales1");
    // Set before the move to check that opening the list clears it.
    UserSession().CallForm = web::pageClass<LoginStandIn>();
    session->moveToPage(web::pageClass<Tcrmtasks>());
    auto& page = dynamic_cast<Tcrmtasks&>(*session->activePage());
    EXPECT_TRUE(UserSession().CallForm.empty()) << "the list is the task pages' way back";

    auto& choice = dynamic_cast<web::ComboBox&>(*page.findControl("cbtasktype"));
    // The value is read first and then the change event is raised, as a browser sends them, and
    // the handler stores it in TaskType.
    choice.readValue("1");
    choice.handleEvent("change", "");
    EXPECT_EQ(UserSession().TaskType, 1);

    // A private task of another user is refused even when its key reaches the grid.
    auto& grid = dynamic_cast<web::ClickGrid&>(*page.findControl("tasklist"));
    page.RenderTaskList();
    // The grid is made to know the other user's private key, so the click reaches the page's own
    // refusal; the page stays and NoteID is unchanged.
    grid.remember(kAdminPrivate);
    grid.handleEvent("click", std::string("0_") + kAdminPrivate);
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_NE(UserSession().NoteID, kAdminPrivate);

    // sales1's own private task opens the edit page and becomes the current note.
    grid.handleEvent("click", std::string("0_") + kSalesPrivate);
    EXPECT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);
    EXPECT_EQ(UserSession().NoteID, kSalesPrivate);
    EXPECT_TRUE(UserSession().CallForm.empty());
}

// 75 open tasks of one user, 60 of them on one day: the list shows 50 and the count of all, and
// "More" brings the rest once each, in order, under no month divider twice.
TEST_F(TaskList, MoreLoadsTheRestOfTheTasksOnce) {
    // Inserts PAGED-0001 to PAGED-0075 for user 1; those numbered up to 60 fall on 2031-01-15 and
    // the other 15 on 2031-02-10. SET TERM lets the block's inner semicolons through.
    testenv::sysdbaExecute(crmDb, "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE i INTEGER = 75; BEGIN WHILE (i > 0) DO BEGIN "
                         "INSERT INTO TASKS (NOTEID, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, SUBJECT, ACTIONDATE, "
                         "OPENCLOSED, PRIVATE) VALUES ('PAGED-' || LPAD(:i, 4, '0'), 1, 1, 'ABE001', 1, 'Paged task', "
                         "IIF(:i <= 60, DATE '2031-01-15', DATE '2031-02-10'), 1, 0); i = i - 1; END END^\n"
                         "SET TERM ; ^");
    auto& page = open("admin", 0);
    const auto want = expected(1, false);
    // More than 75, since admin's own demo tasks are listed as well.
    ASSERT_GT(want.size(), 75u);
    const std::string html = page.RenderTaskList().str();
    const auto first = keys(html);
    EXPECT_EQ(count(html), int(want.size()));
    EXPECT_EQ(first.size(), 50u);
    // The first render holds 50 rows and tells the browser to fetch from offset 50.
    EXPECT_NE(html.find("data-more=\"tasklistmore\" data-offset=\"50\""), std::string::npos);

    auto& more = dynamic_cast<web::ListPager&>(*page.findControl("tasklistmore"));
    auto shown = first;
    std::string rest;
    // Each window starts where the last one ended; a window shorter than the request's default
    // limit is the last one.
    for (std::size_t offset = first.size();;) {
        web::FetchRequest r;
        r.offset = offset;
        web::FetchAnswer a;
        more.fetch(r, a);
        EXPECT_EQ(a.total, want.size());
        for (const auto& row : a.rows) {
            shown.push_back(row.key);
            rest += *row.find("HTML");
        }
        offset += a.rows.size();
        if (a.rows.size() < r.limit) break;
    }
    EXPECT_EQ(shown, want);
    // Each month's divider once over all windows: a window that goes on in the month of the last
    // task before it starts without one.
    auto m = months(html);
    // The dividers of every window are joined, so a month that goes on into the next window must
    // not appear twice.
    for (const auto& month : months(rest)) m.push_back(month);
    EXPECT_EQ(std::set<std::string>(m.begin(), m.end()).size(), m.size());
    EXPECT_EQ(std::set<std::string>(m.begin(), m.end()), distinctMonths(want));
    // The introduction line belongs to the first render only.
    EXPECT_EQ(rest.find("Your open tasks are listed"), std::string::npos);
    // The follow-up date in the server's short date.
    EXPECT_NE((html + rest).find("Follow up: " + FormatShortDate(data::Date{2031, 2, 10}) + "<br/>"), std::string::npos);

    // A task of a later window opens.
    auto& grid = dynamic_cast<web::ClickGrid&>(*page.findControl("tasklist"));
    // The last expected task sorts latest, so its key came from a later window, not from the first
    // render.
    grid.handleEvent("click", "0_" + want.back());
    EXPECT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);
    EXPECT_EQ(UserSession().NoteID, want.back());
    logout();
    // Removes the paged tasks so the other tests see only the demo data.
    testenv::sysdbaExecute(crmDb, "DELETE FROM TASKS WHERE NOTEID STARTING WITH 'PAGED-';");
}

}  // namespace
