#pragma once
// A logged-in session against fresh demo databases (CRM on the test server, accounting of our
// own named in every SYSPARAM row), and the local servers the notices talk to: the SMTP sink and
// the HTTPS stub standing in for Slack, with a throwaway certificate authority.
#include "local_servers.h"
#include "platform/data/connection.h"
#include "platform/web/pages/application.h"
#include "settings/web_settings.h"
#include "records/user_session.h"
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

using testservers::SinkOptions;

// The SMTP sink of the mail tests, with TLS material, on this suite's ports.
class SmtpSink : public testservers::SmtpSink {
public:
    SmtpSink(const std::string& name, const SinkOptions& o, const testservers::Certificates& certs)
        : testservers::SmtpSink(name, o, &certs, {18800, 18849}) {}
};

// The HTTPS stub of the Slack tests on this suite's ports.
class HttpsStub : public testservers::HttpsStub {
public:
    HttpsStub(const std::string& name, const testservers::Certificates& certs, int status = 200)
        : testservers::HttpsStub(name, certs, {18850, 18899}, status) {}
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
