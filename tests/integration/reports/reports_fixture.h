/*
 * Builds one scratch tree per test process under the system temp folder and points the demo
 * databases' company and report paths into it. Before any test runs, the tree gets a report
 * layout, item picture files, a copy of the web reports folder and a sales representative list.
 * Each test then gets a new application and a browser session carrying a TIWUserSession. open logs
 * a user in and moves to a page of the asked type. click finds the PDF a button made by comparing
 * the session cache before and after the click.
 */
#pragma once
// A logged-in session against fresh demo databases, with the system's own layouts in a content
// folder of the test, a sales representative list and a company folder with item pictures.
#include "accountpages/crm_budget_report.h"
#include "accountpages/crm_rep_cust_info.h"
#include "accountpages/crm_reports.h"
#include "library/accounting_lookups.h"
#include "platform/web/pages/page.h"
#include "settings/server_controller.h"
#include "records/user_session.h"
#include "support/crm_session.h"
#include "support/testenv.h"
#include "unit/report/pdf_tools.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace reports_test {

namespace fs = std::filesystem;

// The process id in the name keeps test processes running at once apart; the suite setup removes
// and rebuilds this folder before use.
inline const fs::path kDir = fs::temp_directory_path() / ("reports-test-" + std::to_string(::getpid()));
// A company name that must survive report expressions and the PDF unchanged.
inline constexpr const char* kHostileCompany = "O'Hara's <Trading> & Co";

class ReportsTest : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        fs::remove_all(kDir);
        fs::create_directories(kDir / "company" / "Images");
        CreateDatabases("reports", "UPDATE SYSPARAM SET PASTELCOMPANY = '" + (kDir / "company").string() +
                                       "/', REPORTPATH = '" + (kDir / "docs").string() + "';");
        // The login's report folder is REPORTPATH + "qorreports/".
        fs::create_directories(kDir / "docs" / "qorreports");
        fs::copy_file(fs::path(CRM_SOURCE_DIR) / "db" / "crm" / "reports" / "Document.fr3",
                      kDir / "docs" / "qorreports" / "Document.fr3");
        // Each single quote is doubled as SQL requires, so CoName holds exactly the text of
        // kHostileCompany.
        accountingExecute("UPDATE LedgerParameters SET CoName = 'O''Hara''s <Trading> & Co'");
        accountingExecute("UPDATE Inventory SET Picture = 'paper a4.png' WHERE ItemCode = 'PAPER-A4'");
        // Read from company/Images, this name climbs to kDir/outside.png, which is created below,
        // so a lookup that followed it would find a real file outside the Images folder.
        accountingExecute("UPDATE Inventory SET Picture = '../../outside.png' WHERE ItemCode = 'PEN-BLUE'");
        std::ofstream(kDir / "company" / "Images" / "paper a4.png") << "png";
        std::ofstream(kDir / "company" / "Images" / "TONER-12Athmb.jpg") << "jpg";
        std::ofstream(kDir / "outside.png") << "png";
        fs::create_directories(kDir / "wwwroot" / "files");
        fs::copy(fs::path(CRM_SOURCE_DIR) / "wwwroot" / "files" / "reports", kDir / "wwwroot" / "files" / "reports");
        ServerController().ContentPath = (kDir / "wwwroot").string() + "/";
        std::ofstream(kDir / "CRMUsersalesrep.dat") << "admin=S01\nsales1=S02\n";
        SetSalesRepListFolder(kDir.string());
    }
    static void TearDownTestSuite() { SetSalesRepListFolder(""); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = kDir / "cache";
        app = std::make_unique<web::Application>(st);
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }

    template <class P>
    P& open(const std::string& user) {
        login(user);
        session->moveToPage(web::pageClass<P>());
        // Casting to a reference throws std::bad_cast when the active page is not a P, which fails
        // the test rather than handing back the wrong page.
        return dynamic_cast<P&>(*session->activePage());
    }

    std::set<fs::path> pdfs() {
        std::set<fs::path> files;
        for (const auto& e : fs::directory_iterator(session->cacheDir()))
            if (e.path().extension() == ".pdf") files.insert(e.path());
        return files;
    }

    // Clicks the button and gives the PDF it offered for download (empty when it offered none).
    fs::path click(web::Page& page, const char* button) {
        // The snapshot comes before the click so a PDF from an earlier click is not taken for this
        // one; if several new files appear, the last in path order is returned.
        const auto before = pdfs();
        page.pendingActions().clear();
        page.findControl(button)->handleEvent("click", "");
        fs::path made;
        for (const auto& f : pdfs())
            if (!before.count(f)) made = f;
        bool offered = false;
        for (const auto& a : page.pendingActions().list())
            if (a.dump().find("\"download\"") != std::string::npos) offered = true;
        // A new PDF without a download action, or a download action without a new PDF, fails this
        // check, which names the button.
        EXPECT_EQ(offered, !made.empty()) << button;
        return made;
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

}  // namespace reports_test
