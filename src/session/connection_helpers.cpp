/*
 * Gives the current session's code its CRM and accounting connections and reads per-user values
 * from SYSPARAM. Each reader opens the CRM connection first, then looks up the user's row and
 * falls back to row -99.
 */
#include "session/connection_helpers.h"

#include "library/paths.h"
#include "session/user_session.h"

#include <Poco/String.h>

namespace {

// Runs a SYSPARAM statement for the user's row, then for the fall-back row. True when a row is found.
bool openSysParam(data::Query& q) {
    auto& s = UserSession();
    q.param("ID", s.CRMUser).open();
    if (!q.eof()) return true;
    // The query is closed before rebinding, so the second open runs the statement again with -99.
    q.close();
    q.param("ID", -99).open();
    return !q.eof();
}

}  // namespace

void OpenCRMConnection() {
    auto& s = UserSession();
    if (!s.qorcrm.connected()) s.qorcrm.connect();
}

void SetPastelConnection(data::Query& query) {
    auto& s = UserSession();
    // Rebinds only a query attached to another connection, then connects on first use.
    if (query.connection() != &s.conPastel) query.setConnection(s.conPastel);
    if (!s.conPastel.connected()) s.conPastel.connect();
}

void GetPastelLogin(std::string& server, std::string& user, std::string& password, std::string& dataSource) {
    OpenCRMConnection();
    auto& s = UserSession();
    data::Query q{s.qorcrm, "SELECT PVSWSERVER, PVSWUSER, PVSWPWD, REPORTDSN FROM SYSPARAM WHERE ID = :ID",
                  s.TransDefault};
    if (openSysParam(q)) {
        server = q["PVSWSERVER"].asString();
        user = q["PVSWUSER"].asString();
        password = q["PVSWPWD"].asString();
        dataSource = q["REPORTDSN"].asString();
    } else {
        server.clear();
        user.clear();
        password.clear();
        dataSource.clear();
    }
}

std::string GetReportPath() {
    OpenCRMConnection();
    auto& s = UserSession();
    data::Query q{s.qorcrm, "SELECT REPORTPATH FROM SYSPARAM WHERE ID = :ID", s.TransDefault};
    return openSysParam(q) ? q["REPORTPATH"].asString() : std::string();
}

std::string GetPastelCompanyPath() {
    OpenCRMConnection();
    auto& s = UserSession();
    data::Query q{s.qorcrm, "SELECT PASTELCOMPANY FROM SYSPARAM WHERE ID = :ID", s.TransDefault};
    if (!openSysParam(q)) return {};
    // The value is trimmed before the empty test, so a whitespace-only value also returns empty.
    const std::string path = Poco::trim(q["PASTELCOMPANY"].asString());
    return path.empty() ? path : CheckPathDelimiter(path, 0);
}
