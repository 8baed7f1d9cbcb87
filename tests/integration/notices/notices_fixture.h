#pragma once
// A logged-in session against fresh demo databases (CRM on the test server, accounting of our
// own named in every SYSPARAM row), and the local servers the notices talk to: the SMTP sink and
// the HTTPS stub standing in for Slack, with a throwaway certificate authority.
#include "local_servers.h"
#include "platform/data/connection.h"
#include "platform/web/application.h"
#include "server/web_settings.h"
#include "session/user_session.h"
#include "support/crm_session.h"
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

using testenv::demoPasswords;
using testenv::sysdbaExecute;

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
class NoticesTest : public testenv::CrmSessionTest {
protected:
    static inline testservers::Certificates certs;

    static void CreateDatabases(const std::string& name) {
        CrmSessionTest::CreateDatabases(name, {}, 20);
        certs = testservers::makeCertificates(testservers::freshFolder(name + "-certs"));
    }
};

}  // namespace notices_test
