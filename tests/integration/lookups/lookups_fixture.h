#pragma once
// A logged-in session against fresh demo databases: a CRM database on the test server and an
// accounting database of our own, named in every SYSPARAM row.
#include "platform/data/connection.h"
#include "platform/data/transaction.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <filesystem>
#include <fstream>

namespace lookups_test {

using testenv::demoPasswords;
using testenv::sysdbaExecute;

// Suites derive with their own database names.
class LookupsTest : public testenv::CrmSessionTest {
protected:
    // Creates the databases; `crmSetup` runs as SYSDBA after SYSPARAM points at the accounting file.
    static void CreateDatabases(const std::string& name, const std::string& crmSetup = {}) {
        CrmSessionTest::CreateDatabases(name, crmSetup, 50);
        WebSettings s = *WebSettings::current();
        s.WebBranding = "Qor & <Co>";
        WebSettings::publish(std::make_shared<const WebSettings>(s));
    }
};

}  // namespace lookups_test
