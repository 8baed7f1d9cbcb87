#include "session/session_state.h"

#include "settings/paths.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"
#include "platform/web/pages/application.h"
#include "platform/web/http/response.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr const char* kLog = "session";
constexpr const char* kLoginFailed = "Invalid login details captured";
// How long the list of the CRM's users is taken as it was read.
constexpr std::chrono::seconds kUsersMaxAge{300};

// "host", "host/port" (Firebird's own form) or "host:port" with a numeric port.
void splitServer(const std::string& address, std::string& host, int& port) {
    host = Poco::trim(address);
    port = 0;
    const auto at = host.find_last_of("/:");
    if (at == std::string::npos || at + 1 >= host.size()) return;
    const std::string tail = host.substr(at + 1);
    if (tail.find_first_not_of("0123456789") != std::string::npos || tail.size() > 5) return;
    port = std::stoi(tail);
    host.erase(at);
}

}  // namespace

SessionState& CurrentSession() { return web::sessionData<SessionState>(); }

SessionState::SessionState()
    : TransDefault(qorcrm.defaultTransaction()),
      transcrmupdate(qorcrm),
      TransWriteSep(qorcrm),
      Transpastel(conPastel) {
    qorcrm.on.beforeConnect = [this](data::Connection& c) { qorcrmBeforeConnect(c); };
    qorcrm.on.afterDisconnect = [this](data::Connection& c) { qorcrmAfterDisconnect(c); };
    conPastel.on.beforeConnect = [this](data::Connection& c) { conPastelBeforeConnect(c); };
    // The probe after a failure reads a table every accounting database has: a database file that
    // opens but lost its tables (unreadable, being restored) does not pass.
    conPastel.probeSql = "SELECT 1 FROM CustomerMaster WHERE 1 = 0";

    const auto crm = [this](data::Query& q, const char* sql) {
        q.setConnection(qorcrm);
        q.setSql(sql);
        q.setTransaction(&TransDefault);
        q.setBuffered(true);
    };
    // The user list feeds drop-downs: only the columns they show (no mail credentials).
    crm(tblUsers, "SELECT USERID, CRMID, FULLNAME, ENABLED, EMAIL FROM USERDETAILS "
                  "WHERE ENABLED = 1 and FULLNAME is Not Null ORDER BY FULLNAME");
    crm(tblTaskMain, "SELECT * FROM TASKCODES WHERE MAINID = -1 ORDER BY DETAILS");
    crm(tblTaskSub, "select * from TaskCodes where MainID = :SUBID Order by Details");
    crm(tblOppForm, "SELECT * FROM OPPFORM WHERE BLOCKED = 0 ORDER BY ORDERNO");
    crm(tblOppFee, "SELECT ID, TITLE FROM OPPFEE WHERE BLOCKED <> 1 ORDER BY TITLE");
    crm(tblOppFeeDue, "SELECT ID, TITLE FROM OPPFEEDUE WHERE BLOCKED <> 1 ORDER BY TITLE");
    crm(tblOppCategory, "SELECT ID, SEQNO, DESCRIPTION FROM OPPCATEGORY WHERE BLOCKED <> 1 ORDER BY SEQNO");
    crm(tblBranch, "SELECT * FROM BRANCH ORDER BY ID");
    crm(tblOppSource, "SELECT * FROM OPPSOURCE WHERE BLOCKED = 0 ORDER BY TITLE");
    crm(tblOppBudget, "SELECT * FROM OPPBUDGET WHERE BLOCKED = 0 ORDER BY TITLE");
    crm(tblcmpHeader, "SELECT ID, TITLE FROM CMPHEADER ORDER BY TITLE");
    crm(tblActContact, "SELECT * FROM ACTCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE");

    qrySalesCode.setConnection(conPastel);
    qrySalesCode.setSql("SELECT CODE, DESCRIPTION FROM SalesManMaster Where Blocked = 0 Order by Description");
    qrySalesCode.setBuffered(true);
    qrySalesCode.on.beforeOpen = [this](data::Query& q) { qrySalesCodeBeforeOpen(q); };
    qryCategory.setConnection(conPastel);
    qryCategory.setSql("SELECT CCCode, CCDesc FROM \"CustomerCategories\" ORDER BY CCDesc");
    qryCategory.setBuffered(true);
    qryCategory.on.beforeOpen = [](data::Query& q) { SetPastelConnection(q); };  // opens the connection first
}

SessionState::~SessionState() {
    try {
        qorcrm.disconnect();
        conPastel.disconnect();
    } catch (const std::exception& e) {
        Poco::Logger::get(kLog).warning(std::string("closing the session's connections: ") + e.what());
    }
}

void SessionState::releaseIdleConnections() {
    // The accounting connection first: its settings come from a CRM statement at its next connect.
    conPastel.releaseIdle();
    qorcrm.releaseIdle();
}

void SessionState::qorcrmBeforeConnect(data::Connection&) {
    const auto settings = WebSettings::current();
    std::string host;
    int port = 0;
    splitServer(settings->WebServerAddress, host, port);
    // A blank address means this machine (re-reading the settings may blank it again).
    qorcrm.settings.server = host.empty() ? "localhost" : host;
    qorcrm.settings.port = port;
    qorcrm.settings.database = FCRMDatabase;
    qorcrm.settings.user = UserID;
    qorcrm.settings.password = FPassword;
    qorcrm.settings.clientLibrary = settings->WebClientLibrary;
}

void SessionState::qorcrmAfterDisconnect(data::Connection&) { conPastel.disconnect(); }

void SessionState::conPastelBeforeConnect(data::Connection&) {
    std::string server, user, password, dataSource;
    GetPastelLogin(server, user, password, dataSource);
    conPastel.settings.dataSource = dataSource;
    conPastel.settings.user = user;
    conPastel.settings.password = password;
    conPastel.settings.loginTimeout = 15;
}

void SessionState::qrySalesCodeBeforeOpen(data::Query& q) { SetPastelConnection(q); }

bool SessionState::checkUser(const std::string& aUserID, const std::string& aPassword,
                               const std::string& aCRMData) {
    qorcrm.disconnect();
    UserID = aUserID;
    FPassword = aPassword;
    const auto settings = WebSettings::current();
    FCRMDatabase = Poco::trim(aCRMData).empty() ? settings->WebFirebirdDatabase : aCRMData;
    EnsureWebServerAddress();

    // A name or password the database server cannot take fails here, before it reaches the server.
    // Log lines of failed logins never carry the user name: a flood of them is one line repeated,
    // which the log summarises.
    if (!data::backend::isFirebirdUserName(aUserID) || aPassword.size() > data::backend::kMaxFirebirdPassword) {
        Poco::Logger::get(kLog).warning("login refused: a user name or password the database does not accept");
        ErrorMsg = kLoginFailed;
        ResetUsers();
        return false;
    }
    // A password that does not match the name's last successful login, too many logins at once, or
    // a user name or address whose logins keep failing: refused at once, without a database login
    // (whose own failures hold the attempt for seconds). A wrong password is answered alike here
    // and by the database.
    auto& session = web::currentSession();
    auto attempt = session.app().beginLogin(session, FCRMDatabase, aUserID, aPassword);
    if (!attempt.admitted()) {
        Poco::Logger::get(kLog).warning(attempt.wrongPassword() ? std::string("login failed: a wrong password")
                                                                : "login refused: " + attempt.refusal());
        ErrorMsg = attempt.wrongPassword() ? kLoginFailed : attempt.refusal();
        ResetUsers();
        return false;
    }

    bool result = false;
    auto& throttle = session.app().loginThrottle();
    try {
        try {
            qorcrm.connect();
        } catch (const std::exception& e) {
            // A password known good (the verifier's, or a device's) held by the database after others'
            // failed logins: it tries once more, as its user would.
            if (attempt.lane() != web::LoginThrottle::Lane::trusted || !web::Response::unreachable(e) ||
                !throttle.databaseFailedRecently())
                throw;
            Poco::Logger::get(kLog).warning("login held by the database after failed logins: tried again");
            qorcrm.connect();
        }
        Loggedin = true;
        IPAddress = session.remoteAddress();
        {
            data::Query user{qorcrm, "SELECT USERID, CRMID, FULLNAME, ENABLED FROM USERDETAILS WHERE CRMID = :CRMID",
                             TransDefault};
            user.param("CRMID", aUserID).open();
            if (user.eof()) {
                ErrorMsg = "User ID not defined within CRM Database";
                ResetUsers();
            } else if (!user["ENABLED"].asBoolean()) {
                ErrorMsg = "User ID is not enabled within CRM Database";
                ResetUsers();
            } else {
                Username = user["FULLNAME"].asString();
                CRMUser = user["USERID"].asInteger();
                const std::string path = GetReportPath();
                ReportPath = Poco::trim(path).empty() ? ServerController().ContentPath + "files/Reports/"
                                                      : CheckPathDelimiter(path, 0) + "qorreports/";
                result = true;
            }
        }
        // The CRM's users, read again now and then, send names that are none of them to a lane of
        // their own (login_throttle.h).
        if (result && (attempt.lane() == web::LoginThrottle::Lane::stranger ||
                       !throttle.usersKnown(FCRMDatabase, kUsersMaxAge))) {
            try {
                std::vector<std::string> users;
                data::Query all{qorcrm, "SELECT CRMID FROM USERDETAILS", TransDefault};
                for (all.open(); !all.eof(); all.next()) users.push_back(all["CRMID"].asString());
                throttle.setUsers(FCRMDatabase, users);
            } catch (const std::exception& e) {   // the login stands; the list waits for the next one
                Poco::Logger::get(kLog).warning(std::string("reading the CRM's users: ") + e.what());
            }
        }
        qorcrm.disconnect();
        // A new session id and browser key at login: ones known before it (fixation) stop working.
        // The session counts against its user's cap of sessions (per company database).
        if (result) {
            session.renew();
            session.app().countLogin(session, FCRMDatabase + "|" + std::to_string(CRMUser));
            session.app().loginSucceeded(session, attempt, aUserID);
        } else {
            Poco::Logger::get(kLog).warning("login failed: " + ErrorMsg);
            attempt.failed();
        }
    } catch (const std::exception& e) {
        // The database's own text goes to the log, never the password nor the user name (the
        // database path is for the log only).
        Poco::Logger::get(kLog).warning("login to " + FCRMDatabase + " failed: " + e.what());
        // A server that cannot be reached is not a wrong password: the user is told so (without the
        // path), and the attempt does not count as a failure. Firebird holds new attachments of its
        // client address for seconds after failed logins, past the connect time-out: soon after one
        // such an attachment is the others' failures, not an outage, and the user is told to retry.
        const bool unreachable = web::Response::unreachable(e);
        const bool held = unreachable && throttle.databaseFailedRecently();
        if (held) Poco::Logger::get(kLog).warning("login held by the database after failed logins: answered as busy");
        ErrorMsg = held          ? web::LoginThrottle::kBusyText
                   : unreachable ? web::Response::kUnreachableText
                                 : kLoginFailed;
        if (!unreachable) attempt.failed();
        ResetUsers();
        try {
            qorcrm.disconnect();
        } catch (const std::exception&) {
        }
        result = false;
    }
    return result;
}

void SessionState::ResetUsers() {
    Loggedin = false;
    UserID.clear();
    Username.clear();
    FPassword.clear();
    IPAddress.clear();
}

void SessionState::MoveToPage(web::PageClass AFormClass) { web::currentSession().moveToPage(AFormClass); }

void SessionState::LogOut() {
    qorcrm.disconnect();
    ResetUsers();
    auto& s = web::currentSession();
    s.moveToPage(s.app().loginPage());
}

void SessionState::GoodBye() {
    qorcrm.disconnect();
    ResetUsers();
    web::currentSession().terminate(WebSettings::current()->WebRedirect);
}

void SessionState::setCookieValue(const std::string& aCookieName, const std::string& aCookieValue) {
    web::CookieOptions o;
    o.path = "/";
    o.maxAge = std::chrono::hours(24 * 365);
    o.httpOnly = true;
    web::currentSession().cookies().set(aCookieName, aCookieValue, o);
}

std::string SessionState::getCookieValue(const std::string& aCookieName) {
    try {
        return web::currentSession().cookies().get(aCookieName);
    } catch (const std::exception&) {
        return {};
    }
}

std::string SessionState::getUserCacheDir() {
    return CheckPathDelimiter(web::currentSession().cacheDir().string(), 0);
}

std::string SessionState::EnDeCrypt(const std::string& Value) {
    std::string out(Value);
    for (auto& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

// ---- the connections of the session being served ----

namespace {

// Runs a SYSPARAM statement for the user's row, then for the fall-back row. True when a row is found.
bool openSysParam(data::Query& q) {
    auto& s = CurrentSession();
    q.param("ID", s.CRMUser).open();
    if (!q.eof()) return true;
    q.close();
    q.param("ID", -99).open();
    return !q.eof();
}

}  // namespace

void OpenCRMConnection() {
    auto& s = CurrentSession();
    if (!s.qorcrm.connected()) s.qorcrm.connect();
}

CrmReads::CrmReads() {
    auto& s = CurrentSession();
    OpenCRMConnection();
    if (!s.TransDefault.active()) scope_.emplace(s.TransDefault);
}

CrmReads::~CrmReads() {
    if (!scope_) return;
    try {
        scope_->commit();
    } catch (const std::exception&) {
        // Only reads ran: the scope rolls the transaction back.
    }
}

void SetPastelConnection(data::Query& query) {
    auto& s = CurrentSession();
    if (query.connection() != &s.conPastel) query.setConnection(s.conPastel);
    if (!s.conPastel.connected()) s.conPastel.connect();
}

void GetPastelLogin(std::string& server, std::string& user, std::string& password, std::string& dataSource) {
    OpenCRMConnection();
    auto& s = CurrentSession();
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
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, "SELECT REPORTPATH FROM SYSPARAM WHERE ID = :ID", s.TransDefault};
    return openSysParam(q) ? q["REPORTPATH"].asString() : std::string();
}

std::string GetPastelCompanyPath() {
    OpenCRMConnection();
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, "SELECT PASTELCOMPANY FROM SYSPARAM WHERE ID = :ID", s.TransDefault};
    if (!openSysParam(q)) return {};
    const std::string path = Poco::trim(q["PASTELCOMPANY"].asString());
    return path.empty() ? path : CheckPathDelimiter(path, 0);
}
