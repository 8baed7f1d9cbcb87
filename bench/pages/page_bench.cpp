// Prints, for the task list (16 tasks) and the campaign page's prospect rows (504 rows), the time
// of the page's render over the time of the statements it needs run once plus a copy of the same
// bytes (best of several rounds, measured in the same run), and the same ratio for the per-row
// look-ups the pages made before. Goal: 1.5 or less. Times on a shared machine vary; the ratios
// are what to compare.
#include "activitypages/campaign_activity_page.h"
#include "activitypages/task_list_page.h"
#include "library/account_names.h"
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "records/user_session.h"
#include "support/bench_session.h"
#include "support/testenv.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Passed to bench::best as the number of rounds, so each timed closure below runs 9 times and only
// its best time is kept.
constexpr int kRounds = 9;
// 400 customer rows plus 104 prospect rows make the 504 rows the campaign label prints, but only
// if CustomerMaster yields at least 400 customers; with fewer, the grid is smaller while the label
// still says 504.
constexpr int kTasks = 16, kCustomerRows = 400, kProspectRows = 104;
constexpr const char* kCampaign = "BENCH-C", *kActivity = "BENCH-A";

double best(const std::function<void()>& f) { return bench::best(kRounds, f); }

// Sizes are written here so the look-ups and field reads whose results are otherwise unused cannot
// be dropped from the timed loops.
volatile size_t sink;

// Zero-pads to three digits: 7 gives "007", so prospect codes run BN001 to BN104. The 8-byte
// buffer holds up to seven digits and the terminator.
std::string n3(int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", i);
    return buf;
}

// The main ratio is page over floor, for example 0.0030 s over 0.0020 s gives 1.50. The second
// ratio puts the per-row look-ups over the same floor, so the two ways of fetching names compare
// directly.
void printRatios(const char* what, double page, double floor, double perRow, size_t bytes) {
    std::printf("%-28s %7zu bytes  page %8.5f s  statements+copy %8.5f s  ratio %5.2f (goal 1.50)"
                "  per-row look-ups ratio %6.2f\n",
                what, bytes, page, floor, page / floor, perRow / floor);
}

}  // namespace

int main() {
    std::printf("preparing the demo databases...\n");
    std::fflush(stdout);
    const auto db = bench::createDatabases("page_bench", 1000);
    const std::string& connection = db.connection;

    // Customers of the accounting stand-in for the prospect rows and tasks.
    std::vector<std::pair<std::string, std::string>> customers;
    {
        data::OdbcConnection odbc(data::OdbcConnection::Settings{connection});
        data::Query q(odbc, "SELECT CustomerCode, CustomerDesc FROM CustomerMaster ORDER BY CustomerCode");
        // Stops at kCustomerRows even when the table holds more. ORDER BY makes the chosen 400 the
        // same on every run.
        for (q.open(); !q.eof() && int(customers.size()) < kCustomerRows; q.next())
            customers.emplace_back(q.field(size_t{0}).asString(), q.field(1).asString());
    }
    // All inserts go into one script that runs once before login. The single activity is started
    // but not complete, and the prospect grid below opens it.
    std::string setup = "INSERT INTO CMPHEADER (ID, TITLE) VALUES ('" + std::string(kCampaign) + "', 'Bench campaign');\n"
                        "INSERT INTO CMPACTIVITY (ID, CMPID, SEQNO, ACTSTARTED, ACTCOMPLETE) VALUES ('" +
                        kActivity + "', '" + kCampaign + "', 1, 1, 0);\n";
    // Shared by both loops, so the IDs run on: customers take BP1 to BP400 and bench prospects
    // take BP401 to BP504.
    int row = 0;
    // Customer rows have ACTTYPE 1. Their code and name come from the database and are put inside
    // quoted literals, so they go through QuotedSQLStr.
    for (const auto& [code, name] : customers)
        setup += "INSERT INTO CMPPROSPECTS (ID, CMPID, ACTTYPE, ACTCODE, ACTNAME, ACTSTATUS) VALUES ('BP" +
                 std::to_string(++row) + "', '" + kCampaign + "', 1, '" + QuotedSQLStr(code) + "', '" +
                 QuotedSQLStr(name) + "', 1);\n";
    // Each bench prospect gets a PROSPECTS row, one PROSPECTCONTACT row with an empty CONTACTCODE,
    // and a campaign row with ACTTYPE 2.
    for (int i = 1; i <= kProspectRows; ++i) {
        const std::string code = "BN" + n3(i);
        setup += "INSERT INTO PROSPECTS (CODE, NAME) VALUES ('" + code + "', 'Bench prospect " + n3(i) + "');\n"
                 "INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, CELLPHONE, EMAIL) VALUES ('" +
                 code + "', '', 'Contact " + n3(i) + "', '011 000 " + n3(i) + "', '082 000 " + n3(i) + "', 'c" + n3(i) +
                 "@bench.test');\n"
                 "INSERT INTO CMPPROSPECTS (ID, CMPID, ACTTYPE, ACTCODE, ACTNAME, ACTSTATUS) VALUES ('BP" +
                 std::to_string(++row) + "', '" + kCampaign + "', 2, '" + code + "', 'Bench prospect', 1);\n";
    }
    // Tasks 4, 8, 12 and 16 name a prospect (BN004 and so on, CONTACTTYPE 2). The rest name
    // customers[i] with type 1, so indexes 1 to 15 are used. Odd tasks carry the campaign and even
    // ones NULL: task 3 is customer 3 with the campaign, and task 4 is BN004 with none.
    for (int i = 1; i <= kTasks; ++i) {
        const bool prospect = i % 4 == 0;
        setup += "INSERT INTO TASKS (NOTEID, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, SUBJECT, ACTIONDATE, OPENCLOSED, "
                 "PRIVATE, CMPHEADER) VALUES ('BT" + std::to_string(i) + "', 1, 1, '" +
                 (prospect ? "BN" + n3(i) : QuotedSQLStr(customers[size_t(i)].first)) + "', " + (prospect ? "2" : "1") +
                 ", 'Bench task " + std::to_string(i) + "', CURRENT_DATE, 1, 0, " +
                 (i % 2 ? "'" + std::string(kCampaign) + "'" : "NULL") + ");\n";
    }
    testenv::sysdbaExecute(db.crm, setup);
    bench::LoggedInSession login("page_bench", db.crm, "admin");
    web::Session* session = &login.session();
    auto& s = UserSession();

    // ---- task list: the tasks statement and one name look-up per kind of name ----
    s.TaskType = 0;
    session->moveToPage(web::pageClass<Tcrmtasks>());
    auto& tasks = dynamic_cast<Tcrmtasks&>(*session->activePage());
    size_t taskBytes = 0;
    std::string copy;
    // taskBytes is kept from the render so each floor copies exactly as many bytes as the page
    // produced.
    const double taskPage = best([&] { taskBytes = tasks.RenderTaskList().str().size(); });
    // Runs the task page's statement again. It reads every field as text so each value is really
    // fetched, then hands the row to perRow. Both the floor and the per-row timing share this
    // loop.
    const auto taskRows = [&](const std::function<void(data::Query&)>& perRow) {
        data::Query q{s.qorcrm,
                      "SELECT A.*, B.DETAILS, C.FULLNAME AS USERENTER, D.FULLNAME AS USERACTION, E.REFERENCE AS SALESOPPNO, "
                      "F.TITLE AS STORETITLE FROM TASKS A LEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBTASK "
                      "LEFT OUTER JOIN BRANCH F ON F.ID = A.STOREID LEFT OUTER JOIN USERDETAILS C ON C.USERID = A.ENTRYBY "
                      "LEFT OUTER JOIN USERDETAILS D ON D.USERID = A.USERID LEFT OUTER JOIN OPPHEADER E ON E.ID = A.OPPID "
                      "WHERE A.OPENCLOSED = 1 AND (A.PRIVATE = 0 OR A.USERID = :ME) AND A.USERID = :ME ORDER BY A.ACTIONDATE",
                      s.TransDefault};
        q.param("ME", s.CRMUser);
        size_t bytes = 0;
        for (q.open(); !q.eof(); q.next()) {
            for (size_t c = 0; c < q.fieldCount(); ++c) bytes += q.field(c).asString().size();
            perRow(q);
        }
        sink = bytes;
    };
    // Floor: the statement once, with names only collected while rows are read. fetch then
    // resolves them after the loop, and the copy adds the cost of writing the page's bytes.
    const double taskFloor = best([&] {
        AccountNames names;
        taskRows([&](data::Query& q) {
            names.want(q["CONTACTTYPE"].asInteger(), q["ACCOUNT"].asString());
            names.want(kAccountCampaign, q["CMPHEADER"].asString());
        });
        names.fetch();
        copy.assign(taskBytes, 'x');
    });
    // The older way: two look-ups for every row, so 32 calls for 16 tasks.
    const double taskPerRow = best([&] {
        taskRows([&](data::Query& q) {
            sink = GetAccountName(q["ACCOUNT"].asString(), q["CONTACTTYPE"].asInteger()).size() +
                   GetCampaignTitle(q["CMPHEADER"].asString()).size();
        });
        copy.assign(taskBytes, 'x');
    });
    printRatios("task list (16 tasks)", taskPage, taskFloor, taskPerRow, taskBytes);

    // ---- campaign page: the prospects statement and one contact look-up per account type ----
    session->moveToPage(web::pageClass<Tcrmcmpactivity>());
    auto& campaign = dynamic_cast<Tcrmcmpactivity&>(*session->activePage());
    // The activity list is rendered first and the click selects BENCH-A of BENCH-C, so the
    // prospect grid has a campaign to show.
    campaign.renderCMPActivity();
    campaign.findControl("CMPACTIVITY")->handleEvent("click", "0_" + std::string(kActivity) + "|" + kCampaign);
    size_t gridBytes = 0;
    // Times the prospects render together with turning the grid into text. gridBytes sizes the
    // copy in both comparisons.
    const double campaignPage = best([&] {
        campaign.renderCMPProspects();
        gridBytes = campaign.findControl("itemgrid")->renderControl().str().size();
    });
    // Same pattern as taskRows, on the campaign statement. Rows are ordered by ACTTYPE, so
    // customers (1) come before prospects (2).
    const auto prospectRows = [&](const std::function<void(data::Query&)>& perRow) {
        data::Query q{s.qorcrm,
                      "SELECT A.*, B.REFERENCE FROM CMPPROSPECTS A LEFT OUTER JOIN OPPHEADER B ON B.ID = A.OPPHEADER "
                      "WHERE A.CMPID = :CMPID AND (A.USERID = :USERID OR A.USERID IS NULL) ORDER BY A.ACTTYPE, A.ACTCODE",
                      s.TransDefault};
        q.param("CMPID", kCampaign).param("USERID", s.CRMUser);
        size_t bytes = 0;
        for (q.open(); !q.eof(); q.next()) {
            for (size_t c = 0; c < q.fieldCount(); ++c) bytes += q.field(c).asString().size();
            perRow(q);
        }
        sink = bytes;
    };
    // Codes are split by ACTTYPE and each list gets one GetMainContactFields call. Customers use
    // the "Cell" column and prospects "Cellphone".
    const double campaignFloor = best([&] {
        std::vector<std::string> customerCodes, prospectCodes;
        prospectRows([&](data::Query& q) {
            (q["ACTTYPE"].asInteger() == 2 ? prospectCodes : customerCodes).push_back(q["ACTCODE"].asString());
        });
        sink = GetMainContactFields(customerCodes, 1, {"Email", "Telephone", "Cell", "Contact"}).size() +
               GetMainContactFields(prospectCodes, 2, {"Email", "Telephone", "Cellphone", "Contact"}).size();
        copy.assign(gridBytes, 'x');
    });
    // Four GetContactField calls for each row: 504 rows make 2016 calls.
    const double campaignPerRow = best([&] {
        prospectRows([&](data::Query& q) {
            const int type = q["ACTTYPE"].asInteger();
            for (const char* column : {"Email", "Telephone", type == 1 ? "Cell" : "Cellphone", "Contact"})
                sink = GetContactField(q["ACTCODE"].asString(), "", type, column).size();
        });
        copy.assign(gridBytes, 'x');
    });
    printRatios("campaign page (504 rows)", campaignPage, campaignFloor, campaignPerRow, gridBytes);

    // Both session connections are closed before the process ends.
    s.qorcrm.disconnect();
    s.conPastel.disconnect();
    return 0;
}
