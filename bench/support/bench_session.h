#pragma once
// What the page benchmarks share: timing a step, fresh demo databases (the CRM database on the
// private Firebird server and an accounting stand-in its SYSPARAM names), and a logged-in session
// of the system against them.
//
//     const auto db = bench::createDatabases("my_bench", 1000);
//     testenv::sysdbaExecute(db.crm, fixtureSql);              // the benchmark's own rows
//     bench::LoggedInSession login("my_bench", db.crm, "admin");
//     login.session().moveToPage(web::pageClass<Tcrmtasks>());
//     const double t = bench::best(9, [&] { ... });
#include "platform/web/pages/application.h"
#include "platform/web/pages/session.h"

#include <functional>
#include <memory>
#include <string>

namespace bench {

// The time of one call of f, in seconds.
double seconds(const std::function<void()>& f);
// The shortest of `rounds` calls of f, in seconds.
double best(int rounds, const std::function<void()>& f);

struct Databases {
    std::string crm;          // the CRM database file, with the demo data
    std::string accounting;   // the accounting stand-in's file
    std::string connection;   // its ODBC connection string, which SYSPARAM REPORTDSN names
};
// Creates both databases for `name` with `customers` accounting customers.
Databases createDatabases(const std::string& name, int customers);

// An application with one session, bound to this thread, whose user has logged in. Settings that
// point at `crmDb` are published first. Throws std::runtime_error with the login's message when
// the login fails.
class LoggedInSession {
public:
    LoggedInSession(const std::string& name, const std::string& crmDb, const std::string& user);
    web::Session& session() { return *session_; }

private:
    std::unique_ptr<web::Application> app_;
    std::shared_ptr<web::Session> session_;
    std::unique_ptr<web::SessionScope> scope_;
};

}  // namespace bench
