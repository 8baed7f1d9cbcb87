#pragma once
// A logged-in session against fresh demo databases (CRM on the test server, accounting of our
// own named in every SYSPARAM row), and the local servers the notices talk to: the SMTP sink and
// the HTTPS stub standing in for Slack, with a throwaway certificate authority.
#include "local_servers.h"
#include "platform/data/connection.h"
#include "platform/web/application.h"
#include "server/web_settings.h"
#include "session/user_session.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace notices_test {

using nlohmann::json;

inline std::map<std::string, std::string> demoPasswords() {
    std::map<std::string, std::string> out;
    std::ifstream in(testenv::stateDir() + "/demo-users.txt");
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

inline void sysdbaExecute(const std::string& db, const std::string& sql) {
    const auto fb = testenv::firebird();
    testenv::run("printf '%s\\n' " + testenv::shellQuote(sql + "\nCOMMIT;") + " | ISC_USER=SYSDBA ISC_PASSWORD=" +
                 testenv::shellQuote(fb.sysdbaPassword) + " isql-fb -q -bail " +
                 testenv::shellQuote(fb.databaseString(db)));
}

// The NNN.json summaries a helper process wrote into its folder, in order.
inline std::vector<json> summaries(const std::filesystem::path& folder) {
    std::vector<json> out;
    for (int i = 1;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.json", i);
        std::ifstream in(folder / name);
        if (!in) return out;
        out.push_back(json::parse(in));
    }
}

struct SinkOptions {
    std::string tls = "none";  // none, starttls, implicit
    bool requireStartTls = false;
    std::string user, password;
};

// The SMTP sink (aiosmtpd) of the mail tests on a free port.
class SmtpSink {
public:
    SmtpSink(const std::string& name, const SinkOptions& o, const testservers::Certificates& certs)
        : folder(testservers::freshFolder(name)), port(testservers::freePort(18800, 18849)) {
        std::vector<std::string> argv{testservers::python(), CRM_SOURCE_DIR "/tests/integration/mail/smtp_sink.py",
                                      "--port", std::to_string(port), "--folder", folder.string(), "--tls", o.tls,
                                      "--cert", certs.certFile, "--key", certs.keyFile};
        if (o.requireStartTls) argv.push_back("--require-starttls");
        if (!o.user.empty()) argv.insert(argv.end(), {"--user", o.user, "--password", o.password});
        process.emplace(argv, folder / "ready");
    }
    std::vector<json> received() const { return summaries(folder); }

    std::filesystem::path folder;
    int port;
    std::optional<testservers::Process> process;
};

// The HTTPS stub of the Slack tests: records each post, answers with `status`.
class HttpsStub {
public:
    HttpsStub(const std::string& name, const testservers::Certificates& certs, int status = 200)
        : folder(testservers::freshFolder(name)), port(testservers::freePort(18850, 18899)) {
        process.emplace(std::vector<std::string>{testservers::python(),
                                                 CRM_SOURCE_DIR "/tests/integration/ext/https_stub.py", "--port",
                                                 std::to_string(port), "--folder", folder.string(), "--cert",
                                                 certs.certFile, "--key", certs.keyFile, "--status",
                                                 std::to_string(status)},
                        folder / "ready");
    }
    std::string hook() const { return "https://127.0.0.1:" + std::to_string(port) + "/services/T000/B000/SECRETPART"; }
    std::vector<json> received() const { return summaries(folder); }

    std::filesystem::path folder;
    int port;
    std::optional<testservers::Process> process;
};

// Suites derive and call CreateDatabases with their own name.
class NoticesTest : public ::testing::Test {
protected:
    static inline std::string crmDb, accountingDb, accountingString;
    static inline std::map<std::string, std::string> pw;
    static inline testservers::Certificates certs;

    static void CreateDatabases(const std::string& name) {
        crmDb = testenv::createCrmDatabase(name, true);
        accountingDb = testenv::createAccountingDatabase(name, 20, 1);
        accountingString = testenv::accountingConnectionString(accountingDb);
        pw = demoPasswords();
        certs = testservers::makeCertificates(testservers::freshFolder(name + "-certs"));
        std::string quoted;
        for (char c : accountingString) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        sysdbaExecute(crmDb, "ALTER TABLE SYSPARAM ALTER COLUMN REPORTDSN TYPE VARCHAR(400);");
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET REPORTDSN = '" + quoted + "';");
        const auto fb = testenv::firebird();
        WebSettings s;
        s.WebServerAddress = fb.host + "/" + std::to_string(fb.port);
        s.WebFirebirdDatabase = crmDb;
        WebSettings::publish(std::make_shared<const WebSettings>(s));
    }

    static void accountingExecute(const std::string& sql) {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        c.execute(sql);
    }

    std::unique_ptr<web::Application> app;
    std::shared_ptr<web::Session> session;
    std::unique_ptr<web::SessionScope> scope;

    void SetUp() override {
        web::AppSettings st;
        st.cacheRoot = std::filesystem::temp_directory_path() / "notices-test-cache";
        app = std::make_unique<web::Application>(st);
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }
    void TearDown() override {
        scope.reset();
        app->endAllSessions();
    }

    void login(const std::string& user) {
        ASSERT_TRUE(UserSession().checkUser(user, pw[user], "")) << UserSession().ErrorMsg;
    }
};

}  // namespace notices_test
