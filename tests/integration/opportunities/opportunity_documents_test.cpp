// The opportunity documents page against the demo databases: an upload stores the file in the
// company's upload folder under a name of its own and records it for the current opportunity;
// the list shows the opportunity's documents; a download sends only files of the upload folder
// (or opens a web link).
#include "activitypages/crm_sales_opp_document.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testenv::sysdbaExecute;
namespace fs = std::filesystem;

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000002";

class OpportunityDocuments : public testenv::CrmSessionTest {
protected:
    static inline fs::path company;

    static void SetUpTestSuite() {
        CreateDatabases("opportunity_documents");
        company = fs::temp_directory_path() / ("opp-docs-company-" + std::to_string(::getpid()));
        fs::create_directories(company);
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET PASTELCOMPANY = '" + company.string() + "';");
        // A row that points outside the upload folder must never be sent.
        sysdbaExecute(crmDb, std::string("INSERT INTO OPPLINK (ID, OPPID, SALESOPP, SUBJECT, FILENAME, CLOUDSOURCE) VALUES "
                                         "('0A00000000004000800000000000FFFF', '") + kOpp +
                                 "', '000000002', 'Not ours', '/etc/hostname', 0);");
    }
    static void TearDownTestSuite() { fs::remove_all(company); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("opportunity-documents-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }

    // Makes the demo opportunity current and opens the documents page.
    Tcrmsalesoppdocument& open() {
        login("admin");
        auto& s = UserSession();
        s.AssignSalesID(kOpp);
        if (!s.tblOppHeader.active()) {   // the header as the session opens it
            s.tblOppHeader.setConnection(s.qorcrm);
            s.tblOppHeader.setSql("SELECT * FROM OPPHEADER WHERE ID = :ID");
            s.tblOppHeader.param("ID", kOpp).open();
        }
        session->moveToPage(web::pageClass<Tcrmsalesoppdocument>());
        return dynamic_cast<Tcrmsalesoppdocument&>(*session->activePage());
    }

    web::UploadedFile upload(const std::string& name, const std::string& content) {
        std::istringstream in(content);
        return web::storeUpload(in, session->cacheDir(), name);
    }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(OpportunityDocuments, AnUploadIsStoredUnderItsOwnNameAndRecordedForTheOpportunity) {
    auto& page = open();
    dynamic_cast<web::Edit&>(*page.findControl("edtsubject")).setText("  A <long> subject & more than thirty chars  ");
    dynamic_cast<web::CheckBox&>(*page.findControl("edtIncludeEmail")).setChecked(true);
    ASSERT_TRUE(page.FileDocumentUploaded(upload("plan.txt", "first")));
    EXPECT_EQ(page.message(), "Document has been uploaded and saved");
    EXPECT_EQ(dynamic_cast<web::Edit&>(*page.findControl("edtsubject")).text(), "");
    EXPECT_FALSE(dynamic_cast<web::CheckBox&>(*page.findControl("edtIncludeEmail")).checked());
    // The same name again: a second file; the first keeps its content.
    ASSERT_TRUE(page.FileDocumentUploaded(upload("plan.txt", "second")));

    auto& s = UserSession();
    data::Query q{s.qorcrm, "SELECT SALESOPP, SUBJECT, INCLUDEEML, FILENAME, ATTACHDATE FROM OPPLINK "
                            "WHERE OPPID = :ID AND FILENAME LIKE '%plan.txt' ORDER BY SUBJECT DESC"};
    q.param("ID", kOpp).open();
    std::vector<std::string> files;
    for (; !q.eof(); q.next()) {
        EXPECT_EQ(q["SALESOPP"].asString(), "000000002");
        EXPECT_EQ(q["ATTACHDATE"].asDate(), data::Date::today());
        files.push_back(q["FILENAME"].asString());
        EXPECT_EQ(fs::path(files.back()).parent_path(), company / "webUpload");
    }
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    EXPECT_EQ(read(files[0]), "first");   // ordered by subject: the first upload has the subject
    EXPECT_EQ(read(files[1]), "second");

    const std::string html = page.RenderOppDocuments().str();
    EXPECT_TRUE(has(html, "<h2>A &lt;long&gt; subject &amp; more than t...</h2>")) << html;
    EXPECT_TRUE(has(html, "<h2>...</h2>")) << html;   // the second upload had no subject
    EXPECT_TRUE(has(html, "Sales Opp. Documents <span class=\"ui-li-count\">3</span>")) << html;
    EXPECT_FALSE(has(html, company.string()));          // file names only, without their folder
}

TEST_F(OpportunityDocuments, DownloadsOnlyFilesOfTheUploadFolderOrWebLinks) {
    auto& page = open();
    ASSERT_TRUE(page.FileDocumentUploaded(upload("offer.txt", "the offer")));
    auto& s = UserSession();
    data::Query q{s.qorcrm, "SELECT ID FROM OPPLINK WHERE OPPID = :ID AND FILENAME LIKE '%offer.txt'"};
    const std::string id = q.param("ID", kOpp).open()["ID"].asString();
    page.RenderOppDocuments();
    auto& grid = *page.findControl("DocumentList");
    const auto last = [&] { return page.pendingActions().list().back(); };

    grid.handleEvent("click", "0_" + id);
    ASSERT_EQ(last()["op"], "download");
    // Offered once, under the name it was uploaded with (not the stored copy's unique name).
    const std::string url = last()["url"];
    const auto offered = session->takeDownload(url.substr(url.rfind('/') + 1));
    ASSERT_TRUE(offered.has_value()) << url;
    EXPECT_EQ(offered->name, "offer.txt");
    EXPECT_EQ(read(offered->file), "the offer");
    EXPECT_TRUE(has(page.RenderOppDocuments().str(), "...</h2>\r\noffer.txt<br/>"));

    const size_t downloads = page.pendingActions().list().size();
    grid.handleEvent("click", "0_0A00000000004000800000000000FFFF");
    EXPECT_EQ(page.message(), "This document cannot be downloaded.");
    EXPECT_EQ(page.pendingActions().list().size(), downloads);

    // A document of another opportunity was never listed here: its key is refused.
    const size_t before = page.pendingActions().list().size();
    grid.handleEvent("click", "0_0A000000000040008000000000000001");
    ASSERT_GT(page.pendingActions().list().size(), before);
    EXPECT_NE(last()["op"], "open");
}

TEST_F(OpportunityDocuments, NoCompanyFolderNoUpload) {
    sysdbaExecute(crmDb, "UPDATE SYSPARAM SET PASTELCOMPANY = '';");
    auto& page = open();
    EXPECT_FALSE(page.FileDocumentUploaded(upload("x.txt", "x")));
    EXPECT_EQ(page.message(), "No company folder is set for uploads. Please contact your administrator to correct");
    sysdbaExecute(crmDb, "UPDATE SYSPARAM SET PASTELCOMPANY = '" + company.string() + "';");
}

}  // namespace
