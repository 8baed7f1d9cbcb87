// Prints, for a user with 500 open tasks and 200 opportunities in progress, the time of the desktop
// home page over the time of the bare statements (the open tasks and the opportunities, every row
// read, the notes as the page reads them: bounded text in the statement) plus the account names
// looked up in one statement per account type, measured in the same
// run (best of several rounds). Two measures:
//   - first view: the page's render and the rows the browser asks for first (the first window of
//     tasks, the first page of opportunities, this week's calendar);
//   - every row: the render, every window of tasks as the user scrolls to the end, every page of
//     opportunities and a month of the calendar.
// Goal: 1.5 or less.
#include "activitypages/home_page.h"
#include "library/account_names.h"
#include "library/crm_lookups.h"
#include "library/sql_text.h"
#include "library/task_notes.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "records/user_session.h"
#include "support/bench_session.h"
#include "support/testenv.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kTasks = 500;
constexpr int kOpps = 200;
constexpr int kRounds = 7;
constexpr int kUser = 3;

volatile size_t sink;

// The task columns the page reads: its own columns with the notes as bounded text (the page reads
// a longer note whole afterwards; the bench's notes are all short).
std::string taskColumns() {
    return "SELECT A.NOTEID, A.NOTETYPE, A.USERID, A.ACCOUNT, A.CONTACTTYPE, A.CONTACTCODE, A.SUBTASK, A.SUBJECT, "
           "A.ENTRYDATE, A.ACTIONDATE, A.STARTTIME, A.ENDTIME, A.OPENCLOSED, A.PRIVATE, A.STOREID, A.TASKREFNO, A.OPPID, "
           "A.CMPHEADER, " + TaskNotesPreview("A") + " AS NOTES, ";
}

// Tasks and opportunities of the user over the four account types and the fixed demo accounts.
std::string fixture() {
    return "SET TERM ^ ;\n"
           "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE T INTEGER; BEGIN\n"
           "  WHILE (I < " + std::to_string(kTasks) + ") DO BEGIN\n"
           "    T = MOD(I, 4);\n"
           "    INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBTASK, SUBJECT,\n"
           "      NOTES, ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE, STOREID, CMPHEADER)\n"
           "    VALUES ('B' || LPAD(:I, 35, '0'), 2, " + std::to_string(kUser) + ", 1,\n"
           "      DECODE(:T, 0, DECODE(MOD(:I, 3), 0, 'ABE001', 1, 'BRI001', 'JOH001'), 1, DECODE(MOD(:I, 2), 0, 'NOR001', 'QUO001'),\n"
           "             2, 'ACM001', ''), DECODE(:T, 3, 99, :T + 1), '', 11 + MOD(:I, 3), 'Bench task ' || :I,\n"
           "      'Notes of bench task ' || :I, CURRENT_DATE - 30, CURRENT_DATE + MOD(:I, 60) - 30, TIME '09:00:00',\n"
           "      TIME '09:30:00', 1, 0, 'JHB', DECODE(:T, 3, 'C0000000-0000-4000-8000-000000000001', NULL));\n"
           "    I = I + 1;\n"
           "  END\n"
           "  I = 0;\n"
           "  WHILE (I < " + std::to_string(kOpps) + ") DO BEGIN\n"
           "    T = MOD(I, 4);\n"
           "    INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CREATED, TITLE, USERID, CMPID, WINPERCENT,\n"
           "      SALES, COSTS, OPPCATEGORY)\n"
           "    VALUES ('O' || LPAD(:I, 35, '0'), LPAD(:I, 9, '0'), 1, DECODE(:T, 3, 99, :T + 1),\n"
           "      DECODE(:T, 0, 'ABE001', 1, 'NOR001', 2, 'CEN001', ''), CURRENT_DATE - MOD(:I, 90), 'Bench opportunity ' || :I,\n"
           "      " + std::to_string(kUser) + ", DECODE(:T, 3, 'C0000000-0000-4000-8000-000000000001', NULL), 40, 1000 + :I, 500, 1);\n"
           "    I = I + 1;\n"
           "  END\n"
           "END^\n"
           "SET TERM ; ^\n";
}

// The bare statements with every row read, and the names in one statement per account type.
void bare() {
    auto& s = UserSession();
    size_t bytes = 0;
    AccountNames names;
    data::Query tasks{s.qorcrm,
                      taskColumns() + "B.CONTACT, B.TELEPHONE, B.EMAIL, C.CRMID, C.FULLNAME, D.REFERENCE AS SALESOPPNO, "
                      "F.TASKCOLOUR, E.TITLE AS BRANCHTITLE FROM TASKS A LEFT OUTER JOIN ACTCONTACT B ON B.CODE = A.ACCOUNT "
                      "AND B.CONTACTCODE = A.CONTACTCODE LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.USERID "
                      "LEFT OUTER JOIN OPPHEADER D ON D.ID = A.OPPID LEFT OUTER JOIN BRANCH E ON E.ID = A.STOREID "
                      "LEFT OUTER JOIN TASKCODES F ON F.SUBID = A.SUBTASK WHERE A.OPENCLOSED = 1 AND A.USERID = :USERID "
                      "ORDER BY A.ACTIONDATE",
                      s.TransDefault};
    for (tasks.param("USERID", kUser).open(); !tasks.eof(); tasks.next()) {
        for (size_t i = 0; i < tasks.fieldCount(); ++i) bytes += tasks.field(i).asString().size();
        const int type = tasks["CONTACTTYPE"].asInteger();
        names.want(type, type == kAccountCampaign ? tasks["CMPHEADER"].asString() : tasks["ACCOUNT"].asString());
    }
    data::Query opps{s.qorcrm,
                     "SELECT A.ID, A.TITLE, A.REFERENCE, A.ACCOUNT, A.STATUS, A.CREATED, A.CMPID, A.OPTYPE, A.SALES, A.COSTS, "
                     "A.WINPERCENT, B.FULLNAME, C.DESCRIPTION AS OPPCATEGORYNAME, D.TITLE AS CMPTITLE FROM OPPHEADER A "
                     "LEFT OUTER JOIN USERDETAILS B ON B.USERID = A.USERID LEFT OUTER JOIN OPPCATEGORY C ON C.ID = A.OPPCATEGORY "
                     "LEFT OUTER JOIN CMPHEADER D ON D.ID = A.CMPID WHERE A.STATUS = 1 AND A.USERID = :USERID ORDER BY A.CREATED",
                     s.TransDefault};
    for (opps.param("USERID", kUser).open(); !opps.eof(); opps.next()) {
        for (size_t i = 0; i < opps.fieldCount(); ++i) bytes += opps.field(i).asString().size();
        names.want(opps["OPTYPE"].asInteger(), opps["ACCOUNT"].asString());
    }
    names.fetch();
    sink = bytes;
}

// The bare statement of the task grid's first window of 50 rows (the same rows with their joins,
// prepared once, every field read) with the names of its accounts in one statement per type.
constexpr int kWindow = 50;
void bareWindow(data::Query& q) {
    size_t bytes = 0;
    AccountNames names;
    q.close();
    q.param("USERID", kUser).param("FIRSTROW", 1).param("LASTROW", kWindow);
    for (q.open(); !q.eof(); q.next()) {
        for (size_t i = 0; i < q.fieldCount(); ++i) bytes += q.field(i).asString().size();
        const int type = q["CONTACTTYPE"].asInteger();
        names.want(type, type == kAccountCampaign ? q["CMPHEADER"].asString() : q["ACCOUNT"].asString());
    }
    names.fetch();
    sink = bytes;
}

size_t firstWindow(web::DataGrid& grid) {
    web::FetchRequest r;
    r.limit = kWindow;
    r.wantTotal = false;
    web::FetchAnswer a;
    grid.fetch(r, a);
    sink = web::answerText(r, a).size();
    return a.rows.size();
}

// More open tasks of the user, up to `total`.
std::string moreTasks(int total) {
    return "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(kTasks) + "; BEGIN\n"
           "  WHILE (I < " + std::to_string(total) + ") DO BEGIN\n"
           "    INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBTASK, SUBJECT,\n"
           "      NOTES, ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE, STOREID)\n"
           "    VALUES ('B' || LPAD(:I, 35, '0'), 2, " + std::to_string(kUser) + ", 1,\n"
           "      DECODE(MOD(:I, 3), 0, 'ABE001', 1, 'BRI001', 'JOH001'), 1, '', 11 + MOD(:I, 3), 'Bench task ' || :I,\n"
           "      'Notes of bench task ' || :I, CURRENT_DATE - 30, CURRENT_DATE + MOD(:I, 60) - 30, TIME '09:00:00',\n"
           "      TIME '09:30:00', 1, 0, 'JHB');\n"
           "    I = I + 1;\n"
           "  END\n"
           "END^\nSET TERM ; ^\n";
}

size_t fetchAll(web::DataGrid& grid, size_t window, bool scroll) {
    size_t rows = 0;
    for (size_t offset = 0;; offset += window) {
        web::FetchRequest r;
        r.offset = offset;
        r.limit = window;
        r.wantTotal = !scroll;
        web::FetchAnswer a;
        grid.fetch(r, a);
        rows += a.rows.size();
        if (a.rows.size() < window) return rows;
    }
}

size_t calendar(web::Calendar& cal, int days) {
    const data::Date from = data::Date::today().addDays(-days / 2), to = from.addDays(days);
    web::FetchRequest r;
    r.from = data::format::date(from);
    r.to = data::format::date(to);
    r.limit = web::FetchRequest::kMaxLimit;
    web::FetchAnswer a;
    cal.fetch(r, a);
    return a.rows.size();
}

}  // namespace

int main() {
    std::printf("preparing the demo databases with %d open tasks and %d opportunities...\n", kTasks, kOpps);
    std::fflush(stdout);
    const auto db = bench::createDatabases("home_bench", 1000);
    testenv::sysdbaExecute(db.crm, fixture());
    bench::LoggedInSession login("home_bench", db.crm, "service1");
    web::Session* session = &login.session();
    session->moveToPage(web::pageClass<Tqorhome>());
    web::Page& page = *session->activePage();
    auto& tasks = dynamic_cast<web::DataGrid&>(*page.findControl("gridtasks"));
    auto& opps = dynamic_cast<web::DataGrid&>(*page.findControl("gridSalesOpp"));
    auto& cal = dynamic_cast<web::Calendar&>(*page.findControl("schedTasks"));

    size_t html = 0, taskRows = 0, oppRows = 0, events = 0;
    auto render = [&] {
        page.onRender();
        html = page.renderBody().str().size();
    };
    auto firstView = [&] {
        render();
        web::FetchRequest r;
        r.limit = 25;
        r.wantTotal = false;
        web::FetchAnswer a;
        tasks.fetch(r, a);
        r.wantTotal = true;
        web::FetchAnswer b;
        opps.fetch(r, b);
        sink = a.rows.size() + b.rows.size() + calendar(cal, 7);
    };
    auto everyRow = [&] {
        render();
        taskRows = fetchAll(tasks, 25, true);
        oppRows = fetchAll(opps, 25, false);
        events = calendar(cal, 31);
    };

    bare();
    firstView();
    everyRow();
    double bestBare = 1e9, bestFirst = 1e9, bestAll = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestBare = std::min(bestBare, bench::seconds(bare));
        bestFirst = std::min(bestFirst, bench::seconds(firstView));
        bestAll = std::min(bestAll, bench::seconds(everyRow));
    }
    double bestTasks = 1e9, bestOpps = 1e9, bestMonth = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestTasks = std::min(bestTasks, bench::seconds([&] { taskRows = fetchAll(tasks, 25, true); }));
        bestOpps = std::min(bestOpps, bench::seconds([&] { oppRows = fetchAll(opps, 25, false); }));
        bestMonth = std::min(bestMonth, bench::seconds([&] { events = calendar(cal, 31); }));
    }
    std::printf("of every row: task windows %.4f s, opportunity pages %.4f s, a month of the calendar %.4f s\n",
                bestTasks, bestOpps, bestMonth);
    std::printf("page of %zu bytes; %zu task rows, %zu opportunity rows, %zu events in a month\n", html, taskRows,
                oppRows, events);
    // The grid's first window of 50 rows against its bare statement, with 500 open tasks and with
    // 10,000 (the same user).
    data::Query window{UserSession().qorcrm,
                       taskColumns() + "B.CONTACT, B.TELEPHONE, B.EMAIL,  C.CRMID, C.FULLNAME, D.REFERENCE AS SALESOPPNO, "
                       "F.TASKCOLOUR, E.TITLE AS BRANCHTITLE FROM (SELECT * FROM TASKS WHERE OPENCLOSED = 1 AND "
                       "USERID = :USERID ORDER BY USERID, OPENCLOSED, ACTIONDATE, NOTEID ROWS :FIRSTROW TO :LASTROW) A LEFT OUTER JOIN "
                       "ACTCONTACT B ON B.CODE = A.ACCOUNT AND B.CONTACTCODE = A.CONTACTCODE LEFT OUTER JOIN USERDETAILS C "
                       "ON C.USERID = A.USERID LEFT OUTER JOIN OPPHEADER D ON D.ID = A.OPPID LEFT OUTER JOIN BRANCH E ON "
                       "E.ID = A.STOREID LEFT OUTER JOIN TASKCODES F ON F.SUBID = A.SUBTASK ORDER BY A.ACTIONDATE, A.NOTEID",
                       UserSession().TransDefault};
    window.setBuffered(true);
    for (int total : {kTasks, 10000}) {
        if (total != kTasks) testenv::sysdbaExecute(db.crm, moreTasks(total));
        tasks.reload();
        bareWindow(window);
        const size_t rows = firstWindow(tasks);
        const double bareTime = bench::best(kRounds * 3, [&] { bareWindow(window); });
        const double gridTime = bench::best(kRounds * 3, [&] { firstWindow(tasks); });
        std::printf("task grid window of %zu of %d open tasks: data route %8.5f s  bare %8.5f s  ratio %.2f (goal 2.00)\n",
                    rows, total, gridTime, bareTime, gridTime / bareTime);
    }
    std::printf("%-40s page %8.4f s  bare %8.4f s  ratio %.2f (goal 1.50)\n", "home page first view vs statements",
                bestFirst, bestBare, bestFirst / bestBare);
    std::printf("%-40s page %8.4f s  bare %8.4f s  ratio %.2f (goal 1.50)\n", "home page every row vs statements",
                bestAll, bestBare, bestAll / bestBare);
    UserSession().qorcrm.disconnect();
    UserSession().conPastel.disconnect();
    return 0;
}
