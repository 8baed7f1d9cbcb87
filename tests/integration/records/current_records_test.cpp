// The session's current task, opportunity and prospect: opening, creating and posting them
// against the CRM demo database.
#include "library/record_keys.h"
#include "platform/web/pages/page.h"
#include "records_fixture.h"

#include <cstdio>
#include <cstdlib>

// Stand-ins of the pages a task may be created from; only their class names count.
struct Tcrmsalesoppent : web::Page {
    // Forwards the context to Page; the type itself is only ever used through web::pageClass<> so
    // that CallForm can carry its class name.
    explicit Tcrmsalesoppent(web::PageContext& c) : Page(c) {}
};
struct Tcrmcustomerinfo : web::Page {
    explicit Tcrmcustomerinfo(web::PageContext& c) : Page(c) {}
};

namespace records_test {
namespace {

// Keys of seeded rows: the tests below expect this task to belong to prospect NOR001, contact 001,
// with details Repair and reference REP001.
constexpr const char* kClosedProspectTask = "D1000000-0000-4000-8000-000000000008";
// Expected to own exactly two product rows, the first PAPER-A4 with a total price of 40 x 55.5.
constexpr const char* kTaskWithProducts = "D1000000-0000-4000-8000-000000000001";
// Expected to open with a notes row, three lines and one cost row, on customer CAP001.
constexpr const char* kOpportunityWithNotes = "D2000000-0000-4000-8000-000000000001";
// Expected to belong to a prospect and to have no OPPNOTES row, so opening it appends one.
constexpr const char* kOpportunityWithoutNotes = "D2000000-0000-4000-8000-000000000003";

TEST_F(RecordsTest, ANewTaskIsStoredAtOnceWithTheDefaults) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "BRI001";
    s.ContactCode = "002";
    // A fresh key matches no stored task, so AssignNoteID must create a row rather than open one.
    const std::string key = NewGuidString();
    s.AssignNoteID(key);

    EXPECT_EQ(s.NoteID, key);
    // Browse rather than Insert shows the new row was posted by AssignNoteID itself, not left for
    // the page to post.
    ASSERT_EQ(s.tblTasks.state(), data::State::Browse);
    const data::Date today = data::Date::today();
    // Every value is read back from the database by NOTEID and compared as text, so integers, a
    // date, times and nulls share one comparison; the times give a half-hour default slot from
    // 9:00 to 9:30.
    const struct { const char* column; data::Value want; } cases[] = {
        {"NOTETYPE", 2},          // admin's DEFTYPE
        {"USERID", 1},
        {"ENTRYBY", 1},
        {"ACCOUNT", "BRI001"},
        {"CONTACTTYPE", 1},
        {"CONTACTCODE", "002"},
        {"ENTRYDATE", today},
        {"STARTTIME", data::Time{9, 0, 0}},
        {"ENDTIME", data::Time{9, 30, 0}},
        {"OPENCLOSED", 1},
        {"OPPID", data::null},
        {"CMPID", data::null},
        {"MAINTASK", data::null},
        {"TASKREFNO", ""},        // no task code yet: not numbered
    };
    for (const auto& c : cases) {
        const auto v = stored("TASKS", c.column, "NOTEID", key);
        // ASSERT stops at the first missing row so the empty optional is never dereferenced.
        ASSERT_TRUE(v) << "the task was not stored";
        EXPECT_EQ(v->asString(), c.want.asString()) << c.column;
    }
    // DETAILS is read from the open query, not from the stored row.
    EXPECT_EQ(s.tblTasks["DETAILS"].asString(), "");
    // The product query must be open on the new task even though it holds no rows.
    EXPECT_TRUE(s.tblTaskProduct.active());
    EXPECT_EQ(s.tblTaskProduct.recordCount(), 0);
}

TEST_F(RecordsTest, TheAccountOfANewTaskFollowsTheAccountType) {
    auto& s = UserSession();
    s.CustomerNo = "BRI001";
    s.Prospect = "NOR001";
    s.Supplier = "ACM001";
    s.ContactCode.clear();
    // A PageClassInfo built from the class name alone is enough for CallForm to match the campaign
    // page, with no page type declared for it.
    static const web::PageClassInfo campaignPage{"Tcrmcmpactivity", nullptr};
    s.CallForm = web::PageClass(&campaignPage);   // the campaign values belong to its tasks only
    s.CMPID = "C3000000-0000-4000-8000-000000000001";
    // A single space counts as blank, so CMPHEADER is expected to be stored empty.
    s.CMPHeader = " ";   // blank: not copied
    // Types 1, 2 and 3 take the customer, prospect and supplier code; 99 and 4 take no account,
    // yet CONTACTTYPE is still stored as given.
    const struct { int type; const char* account; } cases[] = {
        {1, "BRI001"}, {2, "NOR001"}, {3, "ACM001"}, {99, ""}, {4, ""}};
    // Each pass creates a separate task under a new key; the campaign page stays the caller, so
    // CMPID must be copied every time.
    for (const auto& c : cases) {
        s.ContactType = c.type;
        const std::string key = NewGuidString();
        s.AssignNoteID(key);
        EXPECT_EQ(storedText("TASKS", "ACCOUNT", "NOTEID", key), c.account) << c.type;
        EXPECT_EQ(storedText("TASKS", "CONTACTTYPE", "NOTEID", key), std::to_string(c.type));
        EXPECT_EQ(storedText("TASKS", "CMPID", "NOTEID", key), s.CMPID);
        EXPECT_EQ(storedText("TASKS", "CMPHEADER", "NOTEID", key), "");
    }
}

TEST_F(RecordsTest, ATaskOrOpportunityStartedOutsideTheCampaignPageForgetsTheCampaign) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "CAP001";
    // The customer info page is the caller, so the campaign values must not reach the task.
    s.CallForm = web::pageClass<Tcrmcustomerinfo>();
    s.CMPID = "C3000000-0000-4000-8000-000000000001";
    s.CMPHeader = "C0000000-0000-4000-8000-000000000001";
    const std::string key = NewGuidString();
    s.AssignNoteID(key);
    EXPECT_EQ(storedText("TASKS", "CMPID", "NOTEID", key), "");
    EXPECT_EQ(storedText("TASKS", "CMPHEADER", "NOTEID", key), "");
    // The session's own CMPID is cleared too, not just the stored column.
    EXPECT_EQ(s.CMPID, "") << "a later task inherits nothing either";

    // Set again so that only AssignSalesID can be what empties it.
    s.CMPHeader = "C0000000-0000-4000-8000-000000000001";
    s.AssignSalesID(NewGuidString());
    EXPECT_EQ(s.CMPHeader, "");
}

TEST_F(RecordsTest, OnlyTasksCreatedFromTheOpportunityEntryPageBelongToTheOpportunity) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "CAP001";
    s.SalesID = kOpportunityWithNotes;
    // Only the opportunity entry page links the task to SalesID; another page and a default
    // PageClass with no caller both leave OPPID empty.
    const struct { web::PageClass from; std::string oppid; } cases[] = {
        {web::pageClass<Tcrmsalesoppent>(), kOpportunityWithNotes},
        {web::pageClass<Tcrmcustomerinfo>(), ""},
        {web::PageClass(), ""},
    };
    for (const auto& c : cases) {
        s.CallForm = c.from;
        const std::string key = NewGuidKey();
        s.AssignNoteID(key);
        // The page class name in the message tells which case failed.
        EXPECT_EQ(storedText("TASKS", "OPPID", "NOTEID", key), c.oppid) << c.from.name();
    }
}

TEST_F(RecordsTest, AnExistingTaskIsOpenedAsItIsAndSetsTheAccount) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "BRI001";
    s.ContactCode = "";
    // Counted before opening so the check below proves that opening an existing task adds no row.
    const int tasks = rows("TASKS");
    s.AssignNoteID(kClosedProspectTask);
    // Opening overwrites the session from the stored task: BRI001 with type 1 becomes NOR001 with
    // type 2, the prospect code landing in CustomerNo.
    EXPECT_EQ(s.CustomerNo, "NOR001");
    EXPECT_EQ(s.ContactCode, "001");
    EXPECT_EQ(s.ContactType, 2);
    EXPECT_EQ(s.tblTasks["DETAILS"].asString(), "Repair");
    EXPECT_EQ(s.tblTasks["TASKREFNO"].asString(), "REP001");
    EXPECT_EQ(rows("TASKS"), tasks);   // nothing created

    // Opening another task reloads its product rows in place of the previous task's.
    s.AssignNoteID(kTaskWithProducts);
    EXPECT_EQ(s.tblTaskProduct.recordCount(), 2);
    EXPECT_EQ(s.tblTaskProduct["PRDCODE"].asString(), "PAPER-A4");
    // 40 x 55.5 = 2220, the first row's stored total.
    EXPECT_DOUBLE_EQ(s.tblTaskProduct["TOTALPRICE"].asDouble(), 40 * 55.5);
}

TEST_F(RecordsTest, TaskCodesAndReferenceNumbersOnPost) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "ABE001";
    const std::string key = NewGuidString();
    s.AssignNoteID(key);
    auto& t = s.tblTasks;

    // A main code with sub codes: the pair stays and takes the pair's running number.
    t.edit();
    // Main code 2 with sub code 21: the task takes sub code 21's current reference SUP00004, and
    // the code row moves on to SUP00005.
    t["MAINTASK"] = 2;
    t["SUBTASK"] = 21;
    t.post();
    EXPECT_EQ(storedText("TASKS", "TASKREFNO", "NOTEID", key), "SUP00004");
    EXPECT_EQ(storedText("TASKCODES", "TASKREFNO", "SUBID", "21"), "SUP00005");

    // Once numbered, a task keeps its number.
    t.edit();
    // Changing the sub code after numbering keeps SUP00004 and leaves code 22's reference REP002
    // unconsumed.
    t["SUBTASK"] = 22;
    t.post();
    EXPECT_EQ(storedText("TASKS", "TASKREFNO", "NOTEID", key), "SUP00004");
    EXPECT_EQ(storedText("TASKCODES", "TASKREFNO", "SUBID", "22"), "REP002");

    // A main code without sub codes becomes the sub code; posting again keeps it.
    const std::string plain = NewGuidString();
    s.AssignNoteID(plain);
    t.edit();
    t["MAINTASK"] = 4;
    // Clearing SUBTASK leaves main code 4 alone, which on post is moved into SUBTASK while
    // MAINTASK becomes null.
    t["SUBTASK"].clear();
    t.post();
    EXPECT_EQ(storedText("TASKS", "MAINTASK", "NOTEID", plain), "");
    EXPECT_EQ(storedText("TASKS", "SUBTASK", "NOTEID", plain), "4");
    // A second post must leave the moved codes as they are.
    t.edit();
    t["SUBJECT"] = "posted again";
    t.post();
    // Reopening reads the stored row, so the checks below see what was posted rather than the
    // query's buffer.
    s.AssignNoteID(plain);
    EXPECT_TRUE(t["MAINTASK"].isNull());
    EXPECT_EQ(t["SUBTASK"].asInteger(), 4);
    EXPECT_EQ(t["SUBJECT"].asString(), "posted again");
    // The reopened task is expected to hold the details text General note rather than the empty
    // default.
    EXPECT_EQ(t["DETAILS"].asString(), "General note");
}

TEST_F(RecordsTest, ProductsOfTheTaskGetTheirKeysAndAreKeptWhenTheTaskChanges) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "ABE001";
    const std::string key = NewGuidString();
    s.AssignNoteID(key);
    auto& p = s.tblTaskProduct;
    // Appending a product fills a 32-character key without hyphens and the current task's NOTEID.
    p.append();
    const std::string prdid = p["PRDID"].asString();
    EXPECT_EQ(prdid.size(), 32u);
    EXPECT_EQ(prdid.find('-'), std::string::npos);
    EXPECT_EQ(p["NOTEID"].asString(), key);
    p["PRDCODE"] = "PEN-BLUE";
    p["PRDQTY"] = 3;
    p["PRDPRICE"] = 61.5;

    // Writing NoteID again: the product edit is posted, the task's own edit is discarded.
    s.tblTasks.edit();
    s.tblTasks["SUBJECT"] = "never stored";
    // Switching tasks while the product row is pending and the task is in edit: the product is
    // posted, the task edit dropped.
    s.AssignNoteID(kTaskWithProducts);
    EXPECT_EQ(storedText("TASKPRODUCTS", "NOTEID", "PRDID", prdid), key);
    EXPECT_EQ(storedText("TASKPRODUCTS", "PRDQTY", "PRDID", prdid), "3");
    // SUBJECT is still empty in the database, so the task's edit never reached it.
    EXPECT_EQ(storedText("TASKS", "SUBJECT", "NOTEID", key), "");
}

TEST_F(RecordsTest, FailedPostsLeaveNothingBehind) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "ABE001";
    // A contact code longer than its column: the new task cannot be stored; the query keeps the
    // defaults for the page to show.
    s.ContactCode = std::string(25, 'C');
    const std::string key = NewGuidString();
    // The 25-character contact code makes the insert fail inside AssignNoteID without throwing to
    // the test.
    s.AssignNoteID(key);
    // The query stays in Insert with its defaults, so the page can still show and correct them.
    EXPECT_EQ(s.tblTasks.state(), data::State::Insert);
    EXPECT_EQ(s.tblTasks["ACCOUNT"].asString(), "ABE001");
    EXPECT_EQ(count("TASKS", "NOTEID", key), 0);
    // No transaction may stay open after the failed insert.
    EXPECT_FALSE(s.transcrmupdate.active());

    // A product that cannot be stored is dropped when the task closes; the rest stays.
    s.AssignNoteID(kTaskWithProducts);
    s.tblTaskProduct.append();
    const std::string prdid = s.tblTaskProduct["PRDID"].asString();
    // 30 characters exceed the product code column, so the post below throws and the row stays
    // pending.
    s.tblTaskProduct["PRDCODE"] = std::string(30, 'X');
    EXPECT_THROW(s.tblTaskProduct.post(), std::exception);
    // Closing the task drops the pending product that cannot be stored instead of failing again.
    s.AssignNoteID(kClosedProspectTask);
    EXPECT_EQ(count("TASKPRODUCTS", "PRDID", prdid), 0);
    // The two seeded products of the task are untouched.
    EXPECT_EQ(count("TASKPRODUCTS", "NOTEID", kTaskWithProducts), 2);
    EXPECT_FALSE(s.transcrmupdate.active());
}

TEST_F(RecordsTest, ANewCustomerOpportunityWaitsInInsertModeWithItsDefaults) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "BRI001";
    s.ContactCode = "";
    // The next opportunity number is read before creation, to show it is taken at once and the
    // counter moves on.
    const std::string before = storedText("DEFAULTNUMBERS", "OPPNO", "QUOTENO", "1");
    const std::string key = NewGuidString();
    s.AssignSalesID(key);

    auto& h = s.tblOppHeader;
    EXPECT_EQ(s.SalesID, key);
    // Unlike a task, a new opportunity is not posted but waits in Insert for the page.
    ASSERT_EQ(h.state(), data::State::Insert);
    EXPECT_EQ(h["ID"].asString(), key);
    EXPECT_EQ(h["STATUS"].asInteger(), 1);
    EXPECT_EQ(h["OPTYPE"].asInteger(), 1);
    EXPECT_EQ(h["ACCOUNT"].asString(), "BRI001");
    EXPECT_EQ(h["CREATED"].asDate(), data::Date::today());
    // The expected close date is 30 days after creation.
    EXPECT_EQ(h["CLOSED"].asDate(), data::Date::today().addDays(30));
    EXPECT_EQ(h["NEXTACTION"].asDate(), data::Date::today());
    EXPECT_EQ(h["CURRCODE"].asInteger(), 0);
    EXPECT_DOUBLE_EQ(h["EXCHRATE"].asDouble(), 1);
    // An empty session contact code becomes a single space in the header.
    EXPECT_EQ(h["CONTACTCODE"].asString(), " ");
    EXPECT_EQ(h["SALESCODE"].asString(), "S02");
    EXPECT_EQ(h["REFERENCE"].asString(), before);   // the number is taken at once
    EXPECT_NE(storedText("DEFAULTNUMBERS", "OPPNO", "QUOTENO", "1"), before);
    // The number is consumed although the header is not stored yet.
    EXPECT_EQ(count("OPPHEADER", "ID", key), 0);    // not stored yet

    // The notes row waits with it; the lines are empty.
    ASSERT_EQ(s.tblOppNotes.state(), data::State::Insert);
    EXPECT_EQ(s.tblOppNotes["ID"].asString(), key);
    EXPECT_TRUE(s.tblOppLine.active());
    EXPECT_EQ(s.tblOppLine.recordCount(), 0);

    // The header is posted before the notes row that shares its key.
    h.post();
    s.tblOppNotes["JOBDETAILS"] = "first notes";
    s.tblOppNotes.post();
    EXPECT_EQ(storedText("OPPHEADER", "REFERENCE", "ID", key), before);
    EXPECT_EQ(storedText("OPPNOTES", "JOBDETAILS", "ID", key), "first notes");
}

TEST_F(RecordsTest, CurrencyAndSalesCodeOfNewOpportunities) {
    auto& s = UserSession();
    // A null salesCode leaves SALESCODE unchecked for that case.
    const struct { int type; const char* customer; const char* prospect; int currency; double rate; const char* option;
                   const char* salesCode; const char* account; } cases[] = {
        {1, "CAP001", "", 4, 2, "True", nullptr, "CAP001"},
        {1, "EAS001", "", 1, 4, "True", nullptr, "EAS001"},
        {1, "BRI001", "", 0, 1, "true", "", "BRI001"},          // only the exact text fills it
        // a prospect: home currency whatever customer the session still holds; the prospect's own salesman
        {2, "CAP001", "NOR001", 0, 1, "True", "S02", "NOR001"},
        {2, "CAP001", "NOR001", 0, 1, "False", "", "NOR001"},
    };
    for (const auto& c : cases) {
        // The option is rewritten before each case; the lower-case true leaves SALESCODE empty, so
        // only the exact text True fills it.
        crmExecute(std::string("UPDATE CRMOPT SET DEFSALESCODE = '") + c.option + "';");
        s.ContactType = c.type;
        s.CustomerNo = c.customer;
        s.Prospect = c.prospect;
        s.ContactCode = "";
        s.AssignSalesID(NewGuidString());
        auto& h = s.tblOppHeader;
        EXPECT_EQ(h["ACCOUNT"].asString(), c.account) << c.customer << c.prospect;
        EXPECT_EQ(h["CURRCODE"].asInteger(), c.currency) << c.customer << c.prospect;
        EXPECT_DOUBLE_EQ(h["EXCHRATE"].asDouble(), c.rate) << c.customer << c.prospect;
        if (c.salesCode) {
            EXPECT_EQ(h["SALESCODE"].asString(), c.salesCode) << c.option;
        }
    }
    // Puts the option back to True, the value the first cases run with.
    crmExecute("UPDATE CRMOPT SET DEFSALESCODE = 'True';");
}

TEST_F(RecordsTest, ANewOpportunityOnThePeriodsLastDayTakesThatPeriodsRate) {
    // Today is the last day of period 1 and period 2 starts tomorrow; currency 4 has rate 3 in
    // period 1 and 5 in period 2. The time of day must not push today out of its period.
    auto& s = UserSession();
    // The ledger's periods are saved first and turned into one UPDATE that restores them after the
    // test.
    data::Query saved{s.conPastel, "SELECT * FROM LedgerParameters"};
    saved.open();
    std::string restore = "UPDATE LedgerParameters SET NumberPeriodsThis = " + saved["NumberPeriodsThis"].asString();
    for (int p = 1; p <= 13; ++p) {
        // Period columns carry a two-digit suffix: p = 3 gives 03.
        const std::string n = (p < 10 ? "0" : "") + std::to_string(p);
        for (const std::string& column : {"PerStartThis" + n, "PerEndThis" + n})
            restore += ", " + column + " = '" + saved[column].asString() + "'";
    }
    saved.close();
    // Formats a date as year-month-day with zero-padded month and day, the form the period columns
    // are compared with.
    const auto iso = [](const data::Date& d) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
        return std::string(buf);
    };
    const data::Date today = data::Date::today();
    // Period 1 ends today and period 2 starts tomorrow, so only a date-only comparison keeps today
    // in period 1.
    std::string periods = "UPDATE LedgerParameters SET NumberPeriodsThis = 13, PerStartThis01 = '2000-01-01', PerEndThis01 = '" +
                          iso(today) + "', PerStartThis02 = '" + iso(today.addDays(1)) + "', PerEndThis02 = '2099-12-31'";
    // Periods 3 to 13 are moved to one day far ahead so that none of them covers today.
    for (int p = 3; p <= 13; ++p) {
        const std::string n = (p < 10 ? "0" : "") + std::to_string(p);
        periods += ", PerStartThis" + n + " = '2100-01-01', PerEndThis" + n + " = '2100-01-01'";
    }
    accountingExecute(periods);
    accountingExecute("UPDATE CurrencyFile SET RateThis01 = 3, RateThis02 = 5 WHERE CurrCode = 4");

    s.ContactType = 1;
    s.CustomerNo = "CAP001";
    s.ContactCode = "";
    s.AssignSalesID(NewGuidString());
    const double rate = s.tblOppHeader["EXCHRATE"].asDouble();
    // Cancelled so the opportunity is not stored; only the rate it was given matters.
    s.tblOppHeader.cancel();
    accountingExecute(restore);
    // Rate 2 for currency 4 in both periods is what the other tests expect for CAP001.
    accountingExecute("UPDATE CurrencyFile SET RateThis01 = 2, RateThis02 = 2 WHERE CurrCode = 4");
    EXPECT_DOUBLE_EQ(rate, 3);
}

TEST_F(RecordsTest, AnExistingOpportunityOpensWithItsNotesLinesAndCosts) {
    auto& s = UserSession();
    // Type 2 is set on purpose: opening must change it to the opportunity's own account type 1.
    s.ContactType = 2;
    s.AssignSalesID(kOpportunityWithNotes);
    EXPECT_EQ(s.tblOppHeader.state(), data::State::Browse);
    EXPECT_EQ(s.CustomerNo, "CAP001");
    EXPECT_EQ(s.ContactType, 1);
    EXPECT_EQ(s.ContactCode, " ");
    EXPECT_EQ(s.tblOppHeader["TASKDETAIL"].asString(), "Quotation follow-up");
    EXPECT_EQ(s.tblOppHeader["OPPCATEGORYTITLE"].asString(), "New business");
    EXPECT_EQ(s.tblOppNotes.state(), data::State::Browse);
    EXPECT_EQ(s.tblOppLine.recordCount(), 3);
    EXPECT_EQ(s.tblOppLine["LINENO"].asInteger(), 1);

    // A cost row of the opportunity.
    s.tblOppCosts.open();
    EXPECT_EQ(s.tblOppCosts.recordCount(), 1);
    s.tblOppCosts.append();
    auto& c = s.tblOppCosts;
    const std::string id = c["ID"].asString();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(c["OPPID"].asString(), kOpportunityWithNotes);
    // The appended cost row is expected to carry SALESOPP 000000001, and the check after the post
    // shows it is stored unchanged.
    EXPECT_EQ(c["SALESOPP"].asString(), "000000001");
    EXPECT_EQ(c["ENTRYDATE"].asDate(), data::Date::today());
    // Times are compared in minutes within one, allowing the clock to tick between the append and
    // this check.
    EXPECT_LE(std::abs(c["ENTRYTIME"].asTime().hour * 60 + c["ENTRYTIME"].asTime().minute -
                       (data::Time::now().hour * 60 + data::Time::now().minute)), 1);
    EXPECT_EQ(c["USERID"].asInteger(), 1);
    c.post();
    EXPECT_EQ(storedText("OPPCOST", "SALESOPP", "ID", id), "000000001");

    // Without a notes row: one is appended for the page to post.
    s.AssignSalesID(kOpportunityWithoutNotes);
    EXPECT_EQ(s.ContactType, 2);
    ASSERT_EQ(s.tblOppNotes.state(), data::State::Insert);
    EXPECT_EQ(s.tblOppNotes["ID"].asString(), kOpportunityWithoutNotes);

    // Writing SalesID again discards the unposted notes row and header edits.
    s.tblOppHeader.edit();
    s.tblOppHeader["TITLE"] = "never stored";
    s.AssignSalesID(kOpportunityWithNotes);
    EXPECT_EQ(count("OPPNOTES", "ID", kOpportunityWithoutNotes), 0);
    // The stored title is unchanged, so the edit was cancelled rather than posted.
    EXPECT_EQ(storedText("OPPHEADER", "TITLE", "ID", kOpportunityWithoutNotes), "Coffee machine service contract");
}

TEST_F(RecordsTest, ANewOpportunityThatCannotBeStoredLeavesNothing) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "BRI001";
    const std::string key = NewGuidString();
    s.AssignSalesID(key);
    // 100 characters exceed the THEIRREF column, so the post below throws.
    s.tblOppHeader["THEIRREF"] = std::string(100, 'R');   // longer than the column
    EXPECT_THROW(s.tblOppHeader.post(), std::exception);
    // Moving to another opportunity drops the failed header and its waiting notes row.
    s.AssignSalesID(kOpportunityWithNotes);
    EXPECT_EQ(count("OPPHEADER", "ID", key), 0);
    EXPECT_EQ(count("OPPNOTES", "ID", key), 0);
    EXPECT_FALSE(s.transcrmupdate.active());

    // A look-up that fails for the defaults reaches the caller and leaves no half header.
    s.conPastel.disconnect();
    s.conPastel.on.beforeConnect = [](data::Connection& c) {
        static_cast<data::OdbcConnection&>(c).settings.dataSource = "DRIVER=SQLite3;Database=/nonexistent/none.db";
    };
    // The accounting look-up for the defaults throws out of AssignSalesID to the caller.
    EXPECT_THROW(s.AssignSalesID(NewGuidString()), std::exception);
    EXPECT_EQ(s.tblOppHeader.state(), data::State::Browse);
    // The header is left empty in Browse, with no half-filled new row.
    EXPECT_TRUE(s.tblOppHeader.isEmpty());
}

TEST_F(RecordsTest, TheProspectOpensWithItsContactsAndPostsWhenItCloses) {
    auto& s = UserSession();
    auto& p = s.tblProspects;
    auto& c = s.tblProspectContact;
    // Opening the prospect opens its contacts with it.
    p.param("CODE", "NOR001").open();
    ASSERT_TRUE(c.active());
    EXPECT_EQ(c.recordCount(), 2);
    // The prospect's own contact, with an empty code, comes first.
    EXPECT_EQ(c["CONTACTCODE"].asString(), "");   // the prospect's own contact first

    p.edit();
    p["ADDRESS5"] = "Limpopo";
    c.append();
    // A new contact takes the open prospect's CODE.
    EXPECT_EQ(c["CODE"].asString(), "NOR001");
    c["CONTACTCODE"] = "002";
    c["CONTACT"] = "Thandi Mokoena";
    // Closing the prospect posts its edit and the pending contact, then closes the contacts query
    // too.
    p.close();
    EXPECT_FALSE(c.active());
    EXPECT_EQ(storedText("PROSPECTS", "ADDRESS5", "CODE", "NOR001"), "Limpopo");
    // Two seeded contacts plus the one added here.
    EXPECT_EQ(count("PROSPECTCONTACT", "CODE", "NOR001"), 3);

    // A contact that cannot be stored is dropped without a message when the prospect closes.
    p.param("CODE", "ZOE001").open();
    c.edit();
    c["CONTACT"] = std::string(80, 'Z');
    // The 80-character contact cannot be stored, yet closing raises nothing and the stored name
    // stays as it was.
    EXPECT_NO_THROW(p.close());
    EXPECT_EQ(storedText("PROSPECTCONTACT", "CONTACT", "CODE", "ZOE001"), "Zoë Müller");
    EXPECT_FALSE(s.transcrmupdate.active());
}

}  // namespace
}  // namespace records_test
