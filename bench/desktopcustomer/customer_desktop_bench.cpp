// Prints, for the customer desktop over 100,000 customers (CRM_DEMO_CUSTOMERS), the time of
//   - the page's first render (the customer and its tabs loaded, the markup drawn, the first window
//     of the customer list answered), and
//   - a filter answer of the customer list (the text typed into the filter box),
// each over the time of the bare statements that read the same rows (through the same data layer,
// without the page), measured in the same run, best of several rounds. Goal: 1.5 or less.
#include "accountpages/desktop_customer_page.h"
#include "accountpages/desktop_customer_sql.h"
#include "library/pastel_query.h"
#include "library/sql_text.h"
#include "platform/web/pages/session.h"
#include "session/session_state.h"
#include "records/user_session.h"
#include "support/bench_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRounds = 7;
constexpr const char* kFilter = "an";
constexpr const char* kCustomer = "ABE001";

volatile std::size_t sink;

// Every column of every row as text.
std::size_t readAll(data::Query& q) {
    std::size_t bytes = 0;
    for (q.open(); !q.eof(); q.next())
        for (std::size_t i = 0; i < q.fieldCount(); ++i) bytes += q.field(i).asString().size();
    q.close();
    return bytes;
}

// The customer list's window for a filter text: the statement alone.
std::size_t bareList(const std::string& text) {
    std::string sql = "SELECT CustomerCode, CustomerDesc, PostAddress01 FROM CustomerMaster";
    if (!text.empty()) sql += " WHERE (UPPER(CustomerCode) LIKE UPPER(:TEXT) ESCAPE '\\' OR UPPER(CustomerDesc) LIKE UPPER(:TEXT) ESCAPE '\\')";
    PastelQuery q{sql + " order by CustomerCode LIMIT 50 OFFSET 0"};
    if (!text.empty()) q.q.param("TEXT", LikeContains(text));
    return readAll(q.q);
}

// The statements of a customer's first render: header, contacts, tasks, opportunities (a page),
// information, sales, balances and open orders.
std::size_t bareCustomer() {
    auto& s = UserSession();
    std::size_t bytes = bareList("");
    for (const char* sql : {customer_sql::header, customer_sql::information, customer_sql::salesPerPeriod,
                            customer_sql::openOrders}) {
        PastelQuery q{sql};
        q.q.param("CustomerCode", kCustomer);
        bytes += readAll(q.q);
    }
    PastelQuery balances{customer_sql::balancesPerPeriod()};
    balances.q.param("CustomerCode", kCustomer);
    bytes += readAll(balances.q);
    OpenCRMConnection();
    data::Query contacts{s.qorcrm, customer_sql::contacts};
    contacts.param("CustomerCode", kCustomer);
    bytes += readAll(contacts);
    data::Query tasks{s.qorcrm, customer_sql::tasks(true)};
    tasks.param("ACCOUNT", kCustomer).param("CONTACTTYPE", 1).param("USERID", s.CRMUser);
    bytes += readAll(tasks);
    web::FetchRequest r;
    data::Query opps{s.qorcrm, customer_sql::opportunities.rowsSql(r)};
    opps.param("OPTYPE", 1).param("ACCOUNT", kCustomer);
    bytes += readAll(opps);
    return bytes;
}

std::size_t fetchList(TqorCustomer& page, const std::string& text) {
    nlohmann::json body = {{"offset", 0}, {"limit", 50}, {"total", false}};
    if (!text.empty()) body["filter"] = {{"TEXT", text}};
    const auto r = web::parseFetchRequest(body, page.qorcustlist.columns());
    web::FetchAnswer a;
    page.qorcustlist.fetch(r, a);
    return web::answerText(r, a).size();
}

}  // namespace

int main() {
    const char* env = std::getenv("CRM_DEMO_CUSTOMERS");
    const int customers = env && std::atoi(env) > 0 ? std::atoi(env) : 100000;
    std::printf("preparing the demo databases with %d customers...\n", customers);
    std::fflush(stdout);
    const auto db = bench::createDatabases("customer_desktop_bench", customers);
    testenv::sysdbaExecute(db.crm, "UPDATE CRMOPT SET CUSTACCESS = 0;");
    bench::LoggedInSession login("customer_desktop_bench", db.crm, "admin");
    web::Session* session = &login.session();
    UserSession().CustomerNo = kCustomer;

    std::size_t pageBytes = 0, bytes = 0;
    auto firstRender = [&] {
        session->moveToPage(web::pageClass<TqorCustomer>());
        auto& page = dynamic_cast<TqorCustomer&>(*session->activePage());
        page.onRender();
        pageBytes = page.renderBody().str().size() + fetchList(page, "");
    };
    firstRender();
    bytes = bareCustomer();
    double bestPage = 1e9, bestBare = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestBare = std::min(bestBare, bench::seconds([&] { bytes = bareCustomer(); }));
        bestPage = std::min(bestPage, bench::seconds(firstRender));
    }
    std::printf("first render of %s: page and list window %zu bytes, statements %zu bytes\n", kCustomer, pageBytes, bytes);
    std::printf("%-34s page %8.4f s  bare %8.4f s  ratio %.2f (goal 1.50)\n", "first render vs statements", bestPage,
                bestBare, bestPage / bestBare);

    auto& page = dynamic_cast<TqorCustomer&>(*session->activePage());
    double bestFilter = 1e9, bestFilterBare = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestFilterBare = std::min(bestFilterBare, bench::seconds([&] { sink = bareList(kFilter); }));
        bestFilter = std::min(bestFilter, bench::seconds([&] { sink = fetchList(page, kFilter); }));
    }
    std::printf("%-34s page %8.4f s  bare %8.4f s  ratio %.2f (goal 1.50)\n", "filter answer vs statement", bestFilter,
                bestFilterBare, bestFilter / bestFilterBare);
    UserSession().qorcrm.disconnect();
    UserSession().conPastel.disconnect();
    return 0;
}
