// Prints the time of a customer search rendered as the list page (statement, access rule, mark-up)
// over the time of the same statement with the same rows read through the ODBC driver alone, both
// on a connection that is already open (the search keeps the session's accounting connection),
// measured in the same run (best of several rounds). Goal: 1.2 or less.
#include "accountpages/customer_list_page.h"
#include "library/sql_text.h"
#include "platform/web/pages/session.h"
#include "records/user_session.h"
#include "support/bench_session.h"
#include "support/testenv.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kCustomers = 100000;
constexpr int kRounds = 7;
constexpr const char* kSearch = "an";

volatile size_t sink;

// The bare statement through the driver on an open connection: prepare, bind, execute, every
// column of every row as text.
struct PlainConnection {
    SQLHENV env;
    SQLHDBC dbc;
    explicit PlainConnection(const std::string& connection) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    ~PlainConnection() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

size_t plainSearch(const PlainConnection& open) {
    static const std::string statement =
        "SELECT a.CustomerCode, a.CustomerDesc, B.Contact, B.Telephone, B.Cell, B.Email FROM CUSTOMERMASTER a "
        "Inner Join DeliveryAddresses B on A.CustomerCOde = B.CustomerCode and B.CustDelivCode = '' "
        "where CustomerDesc like ? ESCAPE '\\' order by A.CustomerDesc";
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, open.dbc, &h);
    SQLPrepare(h, (SQLCHAR*)statement.c_str(), SQL_NTS);
    std::string pattern = LikeContains(kSearch);
    SQLLEN patternLen = SQLLEN(pattern.size());
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, pattern.size(), 0, pattern.data(),
                     SQLLEN(pattern.size()), &patternLen);
    SQLExecute(h);
    size_t bytes = 0, rows = 0;
    char buf[256];
    SQLLEN ind;
    while (SQL_SUCCEEDED(SQLFetch(h))) {
        ++rows;
        for (SQLUSMALLINT c = 1; c <= 6; ++c) {
            SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &ind);
            if (ind > 0) bytes += size_t(ind);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    sink = bytes;
    return rows;
}

}  // namespace

int main() {
    std::printf("preparing the demo databases with %d customers...\n", kCustomers);
    std::fflush(stdout);
    const auto db = bench::createDatabases("list_bench", kCustomers);
    const std::string& connection = db.connection;
    testenv::sysdbaExecute(db.crm, "UPDATE CRMOPT SET CUSTACCESS = 0;");
    bench::LoggedInSession login("list_bench", db.crm, "admin");
    web::Session* session = &login.session();
    session->moveToPage(web::pageClass<TcrmCustomers>());
    web::Page& page = *session->activePage();
    dynamic_cast<web::Edit&>(*page.findControl("edtcustomer")).setText(kSearch);

    // The press of "Search" is not timed; the render that follows reads and builds the list.
    size_t listBytes = 0;
    auto press = [&] { page.findControl("btnsearch")->handleEvent("click", ""); };
    auto render = [&] { listBytes = page.unknownTag("CUSTOMERLIST").str().size(); };
    size_t rows = 0;
    const PlainConnection driver(connection);
    auto plain = [&] { rows = plainSearch(driver); };

    press();
    render();
    plain();
    double bestPage = 1e9, bestPlain = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestPlain = std::min(bestPlain, bench::seconds(plain));
        press();
        bestPage = std::min(bestPage, bench::seconds(render));
    }
    std::printf("customer search \"%s\": %zu rows, list of %zu bytes\n", kSearch, rows, listBytes);
    std::printf("%-34s page %8.3f s  plain %8.3f s  ratio %.2f (goal 1.20)\n", "customer list page vs statement",
                bestPage, bestPlain, bestPage / bestPlain);
    UserSession().qorcrm.disconnect();
    UserSession().conPastel.disconnect();
    return 0;
}
