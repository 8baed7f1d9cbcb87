// The demo CRM database: its users log in with the generated passwords, and statements of the
// pages run unchanged on its rows (budgets with array elements, task lists, opportunities, campaigns).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "budget_statements.h"
#include "budget_values.h"
#include "fb_test_session.h"
#include "support/testenv.h"

namespace {

using crmdbtest::FbError;
using crmdbtest::FbTestSession;
using crmdbtest::Param;
using crmdbtest::Result;

// The status code an FbError carries when the server refuses a login; WrongPasswordIsRefused
// compares against it for both bad passwords.
constexpr long kLoginRefused = 335544472;  // isc_login

// Reads the user=password lines that creating the demo database leaves in the state folder. Each
// line splits at its first '=', so a password may itself hold '='. Lines without '=' are skipped,
// and a later line for the same user overwrites an earlier one. A missing file yields an empty
// map, and then every passwords_->at in the fixture throws std::out_of_range.
std::map<std::string, std::string> readDemoPasswords() {
    std::ifstream in(testenv::stateDir() + "/demo-users.txt");
    std::map<std::string, std::string> out;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The statement text with "\r" line breaks, as the pages hold it.
std::string cr(std::string s) {
    // Each '\n' becomes '\r' one for one, so the text keeps its length and never gains a "\r\n"
    // pair.
    for (char& c : s)
        if (c == '\n') c = '\r';
    return s;
}

// Collects one column over all rows in result order, with NULL shown as "<null>", so a whole
// column compares against an expected vector in one EXPECT_EQ. An unknown column name throws from
// Result::at.
std::vector<std::string> columnValues(const Result& r, const std::string& column) {
    std::vector<std::string> out;
    for (size_t i = 0; i < r.rows.size(); ++i) out.push_back(r.at(i, column).value_or("<null>"));
    return out;
}

// All tests of the suite share one demo database and two open sessions, one for admin and one for
// sales1. Since the tests read and write the same rows, a test that writes must undo its write
// (DemoUsersMayWriteTheTables deletes its task) to keep the row counts the other tests assert.
class CrmDemo : public ::testing::Test {
protected:
    // The order matters. Creating the database also writes the password file, so readDemoPasswords
    // must follow it, and both sessions need the dsn and the passwords. If a step throws, the
    // pointers after it stay null.
    static void SetUpTestSuite() {
        path_ = new std::string(testenv::createCrmDatabase("crmdb_demo", true));
        dsn_ = new std::string(testenv::firebird().databaseString(*path_));
        passwords_ = new std::map<std::string, std::string>(readDemoPasswords());
        admin_ = new FbTestSession(*dsn_, "admin", passwords_->at("admin"));
        sales_ = new FbTestSession(*dsn_, "sales1", passwords_->at("sales1"));
    }
    // Deletes the sessions before the strings they were opened with; deleting a pointer left null
    // by a failed setup does nothing.
    static void TearDownTestSuite() {
        delete admin_;
        delete sales_;
        delete passwords_;
        delete dsn_;
        delete path_;
    }

    // Heap pointers, so the objects outlive each single test and exist from SetUpTestSuite to
    // TearDownTestSuite; each is null outside that span.
    static std::string* path_;
    static std::string* dsn_;
    static std::map<std::string, std::string>* passwords_;
    static FbTestSession* admin_;
    static FbTestSession* sales_;
};

std::string* CrmDemo::path_ = nullptr;
std::string* CrmDemo::dsn_ = nullptr;
std::map<std::string, std::string>* CrmDemo::passwords_ = nullptr;
FbTestSession* CrmDemo::admin_ = nullptr;
FbTestSession* CrmDemo::sales_ = nullptr;

// The password file must be readable and writable by its owner only: the permission bits, masked
// with 0777, must equal 0600. It must list exactly four users, the same four the login test walks
// through.
TEST_F(CrmDemo, PasswordFileIsTheOwnersOnly) {
    struct stat st {};
    ASSERT_EQ(stat((testenv::stateDir() + "/demo-users.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(passwords_->size(), 4u);
}

// Runs the creation script with --demo for a second database file next to the first. It must print
// nothing and leave the password file byte for byte as it was, so the passwords read at setup
// still log in to the new database.
TEST_F(CrmDemo, AnotherDemoDatabaseReusesThePasswordsQuietly) {
    std::ifstream before(testenv::stateDir() + "/demo-users.txt");
    // The whole file is read into one string through stream iterators, so any change in content or
    // length shows up in the comparison.
    const std::string kept((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    const std::string path = *path_ + ".second.fdb";
    const std::string output = testenv::run(testenv::shellQuote(testenv::sourceDir() + "/db/crm/create.sh") +
                                            " --demo " + testenv::shellQuote(path));
    EXPECT_EQ(output, "");
    std::ifstream after(testenv::stateDir() + "/demo-users.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), kept);
    // A login as service1 with the kept password shows that the second database took the same
    // passwords; its TASKS table holds the sixteen demo tasks.
    FbTestSession session(testenv::firebird().databaseString(path), "service1", passwords_->at("service1"));
    EXPECT_EQ(session.run("SELECT COUNT(*) AS N FROM TASKS").number(0, "N"), 16);
}

// Each demo user logs in with its own password and reads its own USERDETAILS row. The pair is the
// expected USERID and ENABLED flag, so disabled1 can still log in at the database level while its
// row says ENABLED 0.
TEST_F(CrmDemo, DemoUsersLogInAndTheLoginRowTellsWhoIsEnabled) {
    const std::string login = "SELECT USERID, CRMID, FULLNAME, ENABLED FROM USERDETAILS WHERE CRMID = :CRMID";
    const std::map<std::string, std::pair<int, int>> expected = {
        {"admin", {1, 1}}, {"sales1", {2, 1}}, {"service1", {3, 1}}, {"disabled1", {4, 0}}};
    for (const auto& [user, idEnabled] : expected) {
        SCOPED_TRACE(user);
        FbTestSession session(*dsn_, user, passwords_->at(user));
        const auto r = session.run(login, {{"CRMID", user}});
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.number(0, "USERID"), idEnabled.first);
        EXPECT_EQ(r.number(0, "ENABLED"), idEnabled.second);
    }
}

// Both a password with an extra character and an empty password must make the constructor throw
// FbError with the login code. Reaching ADD_FAILURE means the server accepted the attachment.
TEST_F(CrmDemo, WrongPasswordIsRefused) {
    for (const std::string& password : {passwords_->at("sales1") + "x", std::string("")}) {
        try {
            FbTestSession session(*dsn_, "sales1", password);
            ADD_FAILURE() << "logged in with a wrong password";
        } catch (const FbError& e) {
            EXPECT_EQ(e.code, kLoginRefused) << e.what();
        }
    }
}

// Inserts a task as sales1 and gives only the required columns, so OPENCLOSED and PRIVATE come
// from what the table supplies when they are left out. The task is deleted at the end so the
// shared database keeps the task counts other tests expect. If an assertion stops the test first,
// the row stays.
TEST_F(CrmDemo, DemoUsersMayWriteTheTables) {
    sales_->run("INSERT INTO TASKS (NOTEID, USERID, ACCOUNT, CONTACTTYPE, SUBJECT) VALUES (:ID, 2, 'ABE001', 1, :S)",
                {{"ID", "F0000000000040008000000000000001"}, {"S", "written by sales1"}});
    const auto r = sales_->run("SELECT OPENCLOSED, PRIVATE FROM TASKS WHERE NOTEID = 'F0000000000040008000000000000001'");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(*r.at(0, "OPENCLOSED"), "1");  // a new task is open
    EXPECT_EQ(*r.at(0, "PRIVATE"), "0");
    sales_->run("DELETE FROM TASKS WHERE NOTEID = 'F0000000000040008000000000000001'");
}

// Reads the settings row with ID -99, binding the ID as text for the server to convert. The
// company path must lie inside this run's state folder, and PVSWUSER must be an empty string
// rather than NULL, because dereferencing a NULL Value here would be undefined.
TEST_F(CrmDemo, SettingsRowsPointIntoTheStateFolder) {
    const auto r = admin_->run("SELECT REPORTDSN, PVSWUSER, PASTELCOMPANY, REPORTPATH FROM SYSPARAM WHERE ID = :ID",
                               {{"ID", "-99"}});
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(*r.at(0, "REPORTDSN"), "CRMDemoAccounting");
    EXPECT_EQ(*r.at(0, "PVSWUSER"), "");
    EXPECT_EQ(*r.at(0, "PASTELCOMPANY"), testenv::stateDir() + "/company");
    EXPECT_EQ(admin_->run("SELECT ID FROM SYSPARAM").rows.size(), 5u);  // four users and -99
    const auto opt = admin_->run("SELECT CUSTACCESS, TASKSTAMP, SLACKIHOOK, SLACKENABLE FROM CRMOPT WHERE ID = 1");
    ASSERT_EQ(opt.rows.size(), 1u);
    // CRMOPT and SMTPSETTING each hold one row; the SMTP row points at a local port, 2525.
    EXPECT_EQ(*opt.at(0, "CUSTACCESS"), "-1");
    EXPECT_EQ(*opt.at(0, "SLACKENABLE"), "FALSE");
    const auto smtp = admin_->run("SELECT SMTPSERVER, SMPTPORTNO, SMTPUSER, SMTPPWD, SMTPAUTH, SMTPSSL, SSLVERSION FROM SMTPSETTING");
    ASSERT_EQ(smtp.rows.size(), 1u);
    EXPECT_EQ(*smtp.at(0, "SMTPSERVER"), "127.0.0.1");
    EXPECT_EQ(*smtp.at(0, "SMPTPORTNO"), "2525");
}

// Compares every CUSTOMERBUDGET row against budgetValue in two ways: through SQL element access
// (THISYEAR[13], ACTUALQTY[7]) and by reading each whole array as a slice. The position of an
// array in kBudgetArrays is the kind passed to budgetValue, so both reads must agree element by
// element for kBudgetPeriods months.
TEST_F(CrmDemo, BudgetArraysHoldWhatTheFillerWrote) {
    const auto rows = admin_->run("SELECT CUSTOMER, ITEMCODE, STORE, A.THISYEAR[13] AS T13, A.ACTUALQTY[7] AS Q7 "
                                  "FROM CUSTOMERBUDGET A ORDER BY 1, 2, 3");
    // Ten budget rows; ordering by customer, item and store keeps the scoped traces in a stable
    // order.
    ASSERT_EQ(rows.rows.size(), 10u);
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const std::string customer = *rows.at(i, "CUSTOMER"), item = *rows.at(i, "ITEMCODE"), store = *rows.at(i, "STORE");
        SCOPED_TRACE(customer + "/" + item + "/" + store);
        EXPECT_EQ(rows.number(i, "T13"), crmdb::budgetValue(customer, item, 0, 13));
        EXPECT_EQ(rows.number(i, "Q7"), 0.0);  // actual figures stop after month 6
        for (size_t a = 0; a < crmdb::kBudgetArrays.size(); ++a) {
            // budgetArray runs in a transaction of its own for each call and throws unless exactly
            // one row matches the customer, item and store.
            const auto values = admin_->budgetArray(customer, item, store, crmdb::kBudgetArrays[a]);
            for (int m = 1; m <= crmdb::kBudgetPeriods; ++m)
                EXPECT_EQ(values[m - 1], crmdb::budgetValue(customer, item, static_cast<int>(a), m))
                    << crmdb::kBudgetArrays[a] << "[" << m << "]";
        }
    }
}

// Runs the page's accumulated statement limited to sales code S02, with every other range left
// wide open. The test then rebuilds two of the statement's sums from budgetValue: kind 8 over
// months 1..12 must equal QTYACTUAL, and kind 0 over the same months must equal PERIODVALUEBUDGET.
TEST_F(CrmDemo, AccumulatedBudgetSumsTheMonthsOfTheSalesCode) {
    const auto r = sales_->run(crmdbtest::accumulatedBudgetSql(),
                               {{"CUSTOMERSTART", ""}, {"CUSTOMEREND", "ZZZZZZ"}, {"ITEMSTART", ""},
                                {"ITEMEND", "ZZZZZZZZZZZZZZZ"}, {"CATEGORYSTART", "-1"}, {"CATEGORYEND", "99"},
                                {"SALESCODESTART", "S02"}, {"SALESCODEEND", "S02"}, {"ICCODESTART", "000"},
                                {"ICCODEEND", "999"}});
    std::set<std::string> customers;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const std::string customer = *r.at(i, "CUSTOMER"), item = *r.at(i, "ITEMCODE");
        customers.insert(customer);
        EXPECT_EQ(*r.at(i, "SALESCODE"), "S02");
        double qtyActual = 0, valueBudget = 0;
        for (int m = 1; m <= 12; ++m) {
            qtyActual += crmdb::budgetValue(customer, item, 8, m);
            valueBudget += crmdb::budgetValue(customer, item, 0, m);
        }
        EXPECT_EQ(r.number(i, "QTYACTUAL"), qtyActual) << customer << "/" << item;
        EXPECT_EQ(r.number(i, "PERIODVALUEBUDGET"), valueBudget) << customer << "/" << item;
    }
    // Six rows but only four customers, so some customers have more than one item under S02.
    EXPECT_EQ(r.rows.size(), 6u);
    EXPECT_EQ(customers, (std::set<std::string>{"BRI001", "CAP001", "JOH001", "OBR001"}));
}

// The same parameters run the report with different value kinds. Kind 0 lists six S02 rows in
// customer order. The future kinds 2 and 5 drop OBR001, the only customer missing from their
// result. Row 5 of the kind 0 result is OBR001's PAPER-A4 row; it is checked at element 13 of kind
// 0 and element 12 of kind 9.
TEST_F(CrmDemo, CustomerBudgetReportFiltersByValueKind) {
    const std::vector<Param> params = {{"CUSTOMERSTART", ""}, {"CUSTOMEREND", "ZZZZZZ"}, {"ITEMSTART", ""},
                                       {"ITEMEND", "ZZZZZZZZZZZZZZ"}, {"SALESCODE", "S02"}};
    const auto thisYear = sales_->run(crmdbtest::customerBudgetReportSql(0), params);
    EXPECT_EQ(columnValues(thisYear, "CUSTOMER"),
              (std::vector<std::string>{"BRI001", "BRI001", "BRI001", "CAP001", "JOH001", "OBR001"}));
    EXPECT_EQ(thisYear.number(5, "THISYEAR13"), crmdb::budgetValue("OBR001", "PAPER-A4", 0, 13));
    EXPECT_EQ(thisYear.number(5, "ACTUALLASTQTY12"), crmdb::budgetValue("OBR001", "PAPER-A4", 9, 12));
    // OBR001 has no future budget, so the future kinds leave it out
    for (int kind : {2, 5}) {
        const auto future = sales_->run(crmdbtest::customerBudgetReportSql(kind), params);
        EXPECT_EQ(columnValues(future, "CUSTOMER"),
                  (std::vector<std::string>{"BRI001", "BRI001", "BRI001", "CAP001", "JOH001"}))
            << "kind " << kind;
    }
}

// The task list statement keeps the pages' line breaks, which cr turns into "\r". Admin's own open
// tasks are five of the ten open ones. The full list must come back in ACTIONDATE order, compared
// here as the texts the server converted the dates to.
TEST_F(CrmDemo, TaskListStatementsListOpenTasksByActionDate) {
    const std::string select =
        "SELECT A.NOTEID, A.NOTETYPE, A.CONTACTTYPE, A.STARTTIME, A.ENDTIME, \nA.USERID, A.ACCOUNT, A.CONTACTCODE,  "
        "A.STOREID, A.TASKREFNO, \nA.ENTRYDATE, A.ACTIONDATE, A.SUBTASK, A.ENTRYBY, A.CMPHEADER, \nA.SUBJECT, A.NOTES, "
        "B.DETAILS, A.OPENCLOSED, A.PRIVATE, \nC.FULLNAME AS USERENTER, D.FULLNAME AS USERACTION, \nE.REFERENCE AS "
        "SALESOPPNO, F.TITLE AS STORETITLE \nFROM TASKS A \nLEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBTASK "
        "\nLEFT OUTER JOIN BRANCH F ON F.ID = A.STOREID \nLEFT OUTER JOIN USERDETAILS C ON C.USERID = A.ENTRYBY "
        "\nLEFT OUTER JOIN USERDETAILS D ON D.USERID = A.USERID \nLEFT OUTER JOIN OPPHEADER E ON E.ID = A.OPPID \n";
    const auto own = admin_->run(cr(select + "WHERE A.USERID = :USERID AND A.OPENCLOSED = 1 \nORDER BY ACTIONDATE "),
                                 {{"USERID", "1"}});
    const auto all = admin_->run(cr(select + "WHERE A.OPENCLOSED = 1 \nORDER BY ACTIONDATE "));
    EXPECT_EQ(own.rows.size(), 5u);
    EXPECT_EQ(all.rows.size(), 10u);
    const auto dates = columnValues(all, "ACTIONDATE");
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
    // More than one distinct date is required, so the sorted check cannot pass just because every
    // row has the same date.
    EXPECT_NE(std::set<std::string>(dates.begin(), dates.end()).size(), 1u);
    // joined texts the list shows: branch, task code, user names, opportunity number
    bool sawJoined = false;
    for (size_t i = 0; i < own.rows.size(); ++i)
        if (own.at(i, "NOTEID") == "D1000000-0000-4000-8000-000000000002") {
            sawJoined = true;
            EXPECT_EQ(*own.at(i, "STORETITLE"), "Cape Town");
            EXPECT_EQ(*own.at(i, "DETAILS"), "Quotation follow-up");
            EXPECT_EQ(*own.at(i, "USERENTER"), "Sally Sales");
            EXPECT_EQ(*own.at(i, "USERACTION"), "Alex Admin");
            EXPECT_EQ(*own.at(i, "SALESOPPNO"), "000000002");
        }
    EXPECT_TRUE(sawJoined);
}

// The home statement labels each task: a private task of the given user is 'Personal', a private
// task of another user is 'Lock', and any other task is 'OK'. Because the WHERE clause also
// requires A.USERID = :USERID, 'Lock' cannot occur in this result. The name :USERID occurs three
// times, and positionalSql binds each occurrence from the one USERID parameter.
TEST_F(CrmDemo, HomeAndCallListStatementsHonourPrivateTasks) {
    const std::string home =
        "SELECT A.*, B.CONTACT, B.TELEPHONE, B.EMAIL,  C.CRMID, C.FULLNAME, D.REFERENCE AS SALESOPPNO, F.TASKCOLOUR,   "
        "E.TITLE AS BRANCHTITLE,  CASE   WHEN ( A.PRIVATE = 1 AND A.USERID = :USERID) THEN 'Personal'   WHEN ( "
        "A.PRIVATE = 1 AND A.USERID <> :USERID) THEN 'Lock'  Else  'OK'  end as PRIVATESHOW FROM TASKS A LEFT OUTER "
        "JOIN ACTCONTACT B ON B.CODE = A.ACCOUNT AND B.CONTACTCODE = A.CONTACTCODE LEFT OUTER JOIN USERDETAILS C ON "
        "C.USERID = A.USERID LEFT OUTER JOIN OPPHEADER D ON D.ID = A.OPPID LEFT OUTER JOIN BRANCH E ON E.ID = "
        "A.STOREID LEFT OUTER JOIN TASKCODES F ON F.SUBID = A.SUBTASK WHERE A.OPENCLOSED = :OPENCLOSED AND A.USERID "
        "= :USERID ORDER BY A.ACTIONDATE ";
    const auto tasks = sales_->run(home, {{"OPENCLOSED", "1"}, {"USERID", "2"}});
    std::map<std::string, std::string> shown;
    // Keyed by NOTEID, so shown.size() counts distinct tasks; two rows with the same ID would
    // count once.
    for (size_t i = 0; i < tasks.rows.size(); ++i) shown[*tasks.at(i, "NOTEID")] = *tasks.at(i, "PRIVATESHOW");
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown["D1000000000040008000000000000004"], "Personal");
    EXPECT_EQ(shown["D1000000-0000-4000-8000-000000000005"], "OK");

    // The call list: the user's open, non-private tasks up to the end of the week, overdue ones included.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    // The current day is taken from system_clock, so it is the UTC date, not the local one.
    const std::chrono::weekday wd{today};
    // c_encoding numbers Sunday 0 to Saturday 6, so adding (7 - wd) % 7 days reaches the coming
    // Sunday, or today when today is Sunday. For example, on a Wednesday (3) it adds 4, and on a
    // Sunday it adds (7 - 0) % 7 = 0.
    const auto sunday = std::chrono::year_month_day{today + std::chrono::days((7 - wd.c_encoding()) % 7)};
    // ACTIONDATE is a date: the end of Sunday is Sunday itself.
    char dateEnd[40];
    // Writes YYYY-MM-DD for the DateEnd parameter, which is bound as text and converted by the
    // server; the buffer has ample room for the ten characters.
    std::snprintf(dateEnd, sizeof dateEnd, "%04d-%02u-%02u", static_cast<int>(sunday.year()),
                  static_cast<unsigned>(sunday.month()), static_cast<unsigned>(sunday.day()));
    const std::string callList =
        "SELECT A.*, B.*, C.*,  CASE A.OPENCLOSED   WHEN 1 THEN 'Open'   WHEN 0 THEN 'Closed' end as NoteStatus, D.* "
        "FROM TASKS A LEFT OUTER JOIN TASKCODES B ON B.MAINID = A.MAINTASK AND B.SUBID = A.SUBTASK LEFT OUTER JOIN "
        "USERDETAILS C ON C.USERID = A.USERID LEFT OUTER JOIN OPPHEADER D ON D.ID = A.OPPID WHERE A.OPENCLOSED = 1 "
        "AND A.PRIVATE <> 1 AND A.USERID = :USERID  AND A.ACTIONDATE <= :DateEnd ORDER BY A.USERID, A.ACTIONDATE, "
        "A.STARTTIME ";
    // Admin's open, non-private tasks due by Sunday, overdue ones included, sorted by user, action
    // date and start time. The expected order puts task 2 before task 1.
    const auto calls = admin_->run(callList, {{"USERID", "1"}, {"DateEnd", dateEnd}});
    EXPECT_EQ(columnValues(calls, "NOTEID"), (std::vector<std::string>{"D1000000-0000-4000-8000-000000000002",
                                                                        "D1000000-0000-4000-8000-000000000001"}));
    // The unquoted alias NoteStatus comes back as NOTESTATUS, and Result::at upper-cases the asked
    // name as well.
    EXPECT_EQ(columnValues(calls, "NOTESTATUS"), (std::vector<std::string>{"Open", "Open"}));
}

// Lists the status 1 opportunities in title order, so row 0 and row 2 are fixed by the titles of
// the demo rows.
TEST_F(CrmDemo, OpportunityStatementsAgreeWithTheirLines) {
    const auto list = sales_->run(cr("SELECT A.ID, A.TITLE, A.REFERENCE, A.ACCOUNT, \nA.OPTYPE, A.SALES, B.FULLNAME, "
                                     "C.DESCRIPTION AS OPPCATEGORYNAME, \nD.Title as CMPTitle \nFROM OPPHEADER A LEFT "
                                     "OUTER JOIN USERDETAILS B ON B.USERID= A.USERID \nLEFT OUTER JOIN OPPCATEGORY C ON "
                                     "C.ID = A.OPPCATEGORY \nLEFT OUTER JOIN CMPHEADER D ON D.ID = A.CMPID \nWHERE "
                                     "A.STATUS = :STATUS \norder by A.TITLE "),
                                  {{"STATUS", "1"}});
    EXPECT_EQ(columnValues(list, "REFERENCE"),
              (std::vector<std::string>{"000000005", "000000003", "000000001", "000000002"}));
    EXPECT_EQ(*list.at(0, "CMPTITLE"), "Back-to-office paper drive");
    EXPECT_EQ(*list.at(2, "OPPCATEGORYNAME"), "New business");

    // For this opportunity, the sums over its lines must equal the SALES and COSTS stored on its
    // header. SALES works out as 20 × 89.9 = 1798, minus 179.8 is 1618.2, plus 2 × 12500 gives
    // 26618.2. EXPECT_DOUBLE_EQ allows for rounding in the decimal-to-double conversion.
    const std::string id = "D2000000-0000-4000-8000-000000000001";
    const auto totals = sales_->run("SELECT Sum( (CostPrice*Qty) ) as TotalCost, Sum( ((UnitPrice*Qty) - DiscountAmount "
                                    ") ) as DiscValue FROM OppLines where ProjectID = :ID",
                                    {{"ID", id}});
    const auto header = sales_->run("SELECT SALES, COSTS FROM OPPHEADER WHERE ID = :ID", {{"ID", id}});
    EXPECT_DOUBLE_EQ(totals.number(0, "DISCVALUE"), header.number(0, "SALES"));
    EXPECT_DOUBLE_EQ(totals.number(0, "TOTALCOST"), header.number(0, "COSTS"));
    EXPECT_DOUBLE_EQ(header.number(0, "SALES"), 20 * 89.9 - 179.8 + 2 * 12500);

    // The quote statement joins each line to its matrix rows and computes extended, cost, profit
    // and discounted values. Only the row count is asserted, which shows the joins add no rows for
    // this opportunity. Repeated column names from B.* and C.* resolve in Result::at to the first
    // match.
    const auto quote = sales_->run(
        cr("SELECT A.*, (A.FUNITPRICE * A.QTY ) AS FEXTENDED,  \n(A.UNITPRICE * A.QTY ) AS EXTENDED, \n(A.COSTPRICE * "
           "A.QTY ) AS TOTALCOST, \n((A.UNITPRICE * A.QTY)-A.DISCOUNTAMOUNT )-(A.COSTPRICE * A.QTY )  AS PROFIT, "
           "\n((A.UNITPRICE * A.QTY ) - A.DISCOUNTAMOUNT ) AS DISCVALUE, \n((A.FUNITPRICE * A.QTY ) - A.FDISCOUNTAMOUNT "
           ") AS FDISCVALUE, \nB.*, C.* \nFROM OPPLINES A \nLEFT OUTER JOIN OPPLINEMATRIX B ON A.ID = B.LINEID \nleft "
           "outer join OPPMATRIX C ON C.ID = A.MATRIXID \nWHERE a.PROJECTID = :ID "),
        {{"ID", id}});
    EXPECT_EQ(quote.rows.size(), 3u);
}

// Admin's started and unfinished campaign activities, owned by admin or by no one; the CASE
// columns turn the numeric codes into the texts the page shows.
TEST_F(CrmDemo, CampaignStatementsShowTheUsersWork) {
    const auto activities = admin_->run(
        cr("SELECT A.ID, A.CMPID, A.STAGEID, A.TASKID, \nA.SEQNO, A.SUBJECT, A.ACTSTART, A.NOTES, \nA.LOADPROSPECTS, "
           "A.DELDONE, A.DELTIMESTAMP, \nB.DETAILS, C.TITLE, C.STAGE,  \n CASE A.DELMETHOD \n  WHEN 1 THEN 'Face to "
           "Face' \n  WHEN 2 Then 'Phone Calls' \n  WHEN 3 Then 'Email' \n  WHEN 4 then 'Mail letter' \n END as "
           "strDElMethod, \n \n CASE A.ACTTYPE \n  WHEN 1 THEN 'Meeting' \n  WHEN 2 THEN 'Research' \n  WHEN 3 THEN "
           "'Calls / Action' \nEND as strActType, \n CASE A.PRIORITY \n  WHEN 1 THEN 'low' \n  WHEN 2 then 'Normal' \n  "
           "WHEN 3 then 'High' \n end as StrPriority \n \nFROM CMPACTIVITY A \nLEFT OUTER JOIN TASKCODES B ON B.MAINID "
           "= A.MAINTASK AND B.SUBID = A.SUBTASK \nLEFT OUTER JOIN CMPSTAGE C ON C.ID = A.STAGEID \nWHERE (A.OWNER = "
           ":OWNER OR A.OWNER IS NULL ) AND A.ACTSTARTED = 1 AND A.ACTCOMPLETE = 0 \nORDER BY A.ACTSTART "),
        {{"OWNER", "1"}});
    ASSERT_EQ(activities.rows.size(), 1u);
    EXPECT_EQ(*activities.at(0, "STRDELMETHOD"), "Phone Calls");
    EXPECT_EQ(*activities.at(0, "DETAILS"), "Campaign call");
    EXPECT_EQ(*activities.at(0, "TITLE"), "Calls");

    // Prospects of one campaign that belong to sales1 or to no user, sorted by type and then code,
    // so the customers come before the prospects.
    const auto prospects = sales_->run(
        cr("SELECT A.ID, A.ACTTYPE, A.ACTSTATUS, A.OPPHEADER, A.TASKID,  \nCASE A.ACTTYPE \n  WHEN 1 THEN 'Customer' "
           "\n  When 2 then 'Prospect'  \nEND AS SOURCE,  \nA.ACTCODE, A.ACTNAME, \n CASE A.ACTSTATUS \n  WHEN 1 THEN "
           "'Call Prospect' \n  WHEN 2 THEN 'Call Made / Follow up' \n  WHEN 3 THEN 'Sale made / Opportunity created' "
           "\n  WHEN 4 THEN 'Prospect not interested' \n  WHEN 5 then 'Do not call' \n END as STATUS, \n A.USERID, "
           "B.REFERENCE \n FROM CMPPROSPECTS A \n LEFT OUTER JOIN OPPHEADER B ON B.ID = A.OPPHEADER \n WHERE A.CMPID = "
           ":CMPID AND (A.USERID = :USERID OR A.USERID IS NULL )\n order by A.acttype, A.actcode "),
        {{"CMPID", "C0000000-0000-4000-8000-000000000001"}, {"USERID", "2"}});
    EXPECT_EQ(columnValues(prospects, "ACTCODE"), (std::vector<std::string>{"BRI001", "OBR001", "NOR001", "SCR001"}));
    EXPECT_EQ(*prospects.at(3, "ACTNAME"), "<script>alert(1)</script> Traders");  // stored as typed

    // Tasks of one campaign activity, or tasks of the account under the campaign header with
    // contact type 1. In this statement ENTRYBY is the alias of the entering user's full name, not
    // the numeric column of TASKS.
    const auto tasks = admin_->run(
        cr("SELECT  A.NOTEID, A.USERID, A.ACCOUNT, A.CONTACTTYPE, A.ENTRYDATE, A.ACTIONDATE, \nA.MAINTASK, A.SUBTASK, "
           "A.SUBJECT, A.NOTES, A.OPENCLOSED, A.TASKREFNO, A.STOREID, \nB.DETAILS, C.FULLNAME AS FOLLOWUPBY, "
           "D.FULLNAME AS ENTRYBY \nFROM TASKS a \nLEFT OUTER JOIN TASKCODES B ON B.MAINID = A.MAINTASK AND B.SUBID = "
           "A.SUBTASK \nLEFT OUTER JOIN USERDETAILS C ON C.USERID = A.USERID \nLEFT OUTER JOIN USERDETAILS D ON "
           "D.USERID = A.ENTRYBY \n \nWHERE A.CMPID = :CMPID OR ( A.ACCOUNT = :ACCOUNT AND A.CONTACTTYPE = :ACTTYPE AND "
           "A.CMPHEADER = :CMPHEADER ) \nORDER BY A.OPENCLOSED DESC,  A.ACTIONDATE DESC "),
        {{"CMPID", "C3000000-0000-4000-8000-000000000001"}, {"ACCOUNT", "ABE001"}, {"ACTTYPE", "1"},
         {"CMPHEADER", "C0000000-0000-4000-8000-000000000001"}});
    ASSERT_EQ(tasks.rows.size(), 1u);
    EXPECT_EQ(*tasks.at(0, "ENTRYBY"), "Alex Admin");
}

TEST_F(CrmDemo, TaskCodesAreFoundBySubCodeAlone) {
    // Several look-ups read a task code by SUBID only: the demo codes keep SUBID unique.
    const auto r = admin_->run("SELECT SUBID, COUNT(*) AS N FROM TASKCODES GROUP BY SUBID HAVING COUNT(*) > 1");
    EXPECT_TRUE(r.rows.empty());
    // The value bound to :SubID is compared with MAINID, so this lists the sub codes filed under
    // main code 4.
    const auto subs = admin_->run("SELECT MAINID, SUBID FROM TASKCODES where MainID = :SubID", {{"SubID", "4"}});
    EXPECT_TRUE(subs.rows.empty());  // main code 4 has no sub codes
}

}  // namespace
