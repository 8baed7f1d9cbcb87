// Documents of tasks and opportunities against the demo CRM database and a company folder of the
// test's own: what an upload stores and records, names that clash, failures that leave nothing
// behind, and the document list.
#include "library/task_documents.h"
#include "platform/data/query.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using testenv::sysdbaExecute;

namespace {

// Task keys from the demo database; two are used so tests can check that rows and the document
// list keep one task's documents apart from another's.
constexpr const char* kTask = "D1000000-0000-4000-8000-000000000001";
constexpr const char* kOtherTask = "D1000000-0000-4000-8000-000000000005";
constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000001";

// A minimal page holding only a grid named "DocumentList", so GetTaskDocumentsHTML has a grid on
// the session's active page to render into and register rows with.
struct ListStandIn : web::Page {
    explicit ListStandIn(web::PageContext& ctx) : Page(ctx) {}
    web::ClickGrid DocumentList{this, "DocumentList"};
};

class TaskDocuments : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("task_documents", "DELETE FROM TASKDOCUMENT;", 0);
    }

    fs::path root, company, source;

    // Each process gets its own folder under the temp directory, removed first so that files left
    // by an earlier run are not counted as uploads. The company folder itself is not created here;
    // the upload is expected to create company/webUpload on its own.
    void SetUp() override {
        CrmSessionTest::SetUp();
        root = fs::temp_directory_path() / ("task-documents-" + std::to_string(::getpid()));
        fs::remove_all(root);
        company = root / "company";  // no trailing separator: one is added
        source = root / "source";
        fs::create_directories(source);
        setCompanyFolder(company.string());
        // Both document tables are emptied before every test, so rows() and the OPPLINK query see
        // only what the current test stored.
        sysdbaExecute(crmDb, "DELETE FROM TASKDOCUMENT; DELETE FROM OPPLINK;");
        login("admin");
    }
    void TearDown() override {
        CrmSessionTest::TearDown();
        fs::remove_all(root);
    }

    // The company folder is whatever PASTELCOMPANY holds; tests change it mid-test to a plain file
    // and to blanks to force failures.
    void setCompanyFolder(const std::string& folder) {
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET PASTELCOMPANY = '" + folder + "';");
    }

    // Writes the bytes and overwrites any file of the same name; the temporary stream closes at
    // the end of the statement, so the file is complete before the path is returned.
    fs::path sourceFile(const std::string& name, const std::string& content) {
        const fs::path p = source / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Returns an empty list when webUpload does not exist, so a failure that never created the
    // folder counts the same as one that removed its copy.
    std::vector<fs::path> uploads() const {
        std::vector<fs::path> out;
        if (fs::exists(company / "webUpload"))
            for (const auto& e : fs::directory_iterator(company / "webUpload")) out.push_back(e.path());
        return out;
    }

    struct Row {
        std::string noteId, subject, documentName;
        bool includeEmail;
        int cloudSource;
    };
    // Sorted by NOTEID then SUBJECT so indexes are stable. For example, kTask ("...0001") sorts
    // before kOtherTask ("...0005"), and for one task "quote.docx" sorts before "report.pdf".
    std::vector<Row> rows() {
        data::Query q{UserSession().qorcrm,
                      "SELECT NOTEID, SUBJECT, DOCUMENTNAME, INCLUDEEML, CLOUDSOURCE FROM TASKDOCUMENT ORDER BY NOTEID, SUBJECT"};
        std::vector<Row> out;
        for (q.open(); !q.eof(); q.next())
            out.push_back({q["NOTEID"].asString(), q["SUBJECT"].asString(), q["DOCUMENTNAME"].asString(),
                           q["INCLUDEEML"].asBoolean(), q["CLOUDSOURCE"].asInteger()});
        return out;
    }
};

TEST_F(TaskDocuments, UploadIsCopiedIntoTheCompanyFolderAndRecorded) {
    const fs::path file = sourceFile("report.pdf", "%PDF first");
    AddTaskDocument(kTask, file);

    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].noteId, kTask);
    EXPECT_EQ(r[0].subject, "report.pdf");
    EXPECT_FALSE(r[0].includeEmail);
    EXPECT_EQ(r[0].cloudSource, 0);
    // DOCUMENTNAME holds the full path of the stored copy, not the uploaded name.
    const fs::path stored = r[0].documentName;
    EXPECT_EQ(stored.parent_path(), company / "webUpload");
    EXPECT_EQ(read(stored), "%PDF first");
    // The name on disk may differ from the uploaded one; DocumentDisplayName recovers the uploaded
    // name from the stored path.
    EXPECT_EQ(DocumentDisplayName(stored.string()), "report.pdf");
    EXPECT_TRUE(fs::exists(file)) << "the source stays where it was";

    // The browser's name is kept, reduced to a base name.
    AddTaskDocument(kTask, sourceFile("upload.tmp", "x"), "C:\\Users\\me\\..\\quote.docx");
    const auto again = rows();
    ASSERT_EQ(again.size(), 2u);
    // Index 0 is the second upload, because "quote.docx" sorts before "report.pdf".
    EXPECT_EQ(again[0].subject, "quote.docx");
    EXPECT_EQ(DocumentDisplayName(again[0].documentName), "quote.docx");
}

// Same base name, uploaded for two tasks: the stored paths must differ, and both files must exist.
TEST_F(TaskDocuments, SameNameTwiceKeepsBothFilesAndBothRows) {
    AddTaskDocument(kTask, sourceFile("report.pdf", "first"));
    AddTaskDocument(kOtherTask, sourceFile("report.pdf", "second"));

    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0].documentName, r[1].documentName);
    EXPECT_EQ(read(r[0].documentName), "first") << "the first file is never overwritten";
    EXPECT_EQ(read(r[1].documentName), "second");
    EXPECT_EQ(r[1].noteId, kOtherTask);
    EXPECT_EQ(uploads().size(), 2u);
}

TEST_F(TaskDocuments, FailuresLeaveNoFileAndNoRow) {
    // A key longer than the column: the row cannot be written, so the copy goes again.
    EXPECT_THROW(AddTaskDocument(std::string(40, 'K'), sourceFile("a.txt", "a")), DocumentError);
    // After the failed insert, the copy already made in webUpload must be gone and no write
    // transaction may be left open.
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(uploads().empty());
    EXPECT_FALSE(UserSession().TransWriteSep.active());

    // A missing source file.
    EXPECT_THROW(AddTaskDocument(kTask, source / "missing.txt"), DocumentError);

    // A company folder that is a file: the upload folder cannot be made.
    std::ofstream(root / "plainfile") << "x";
    setCompanyFolder((root / "plainfile").string());
    try {
        AddTaskDocument(kTask, sourceFile("b.txt", "b"));
        ADD_FAILURE() << "no error";
    } catch (const DocumentError& e) {
        EXPECT_STREQ(e.what(), "Failed to create required upload directory. Please contact your administrator to correct");
    }

    // No company folder at all: reported, and nothing lands in the current folder.
    setCompanyFolder("  ");
    // Blank folder text must not resolve to a relative path, which would create webUpload in the
    // working directory.
    const fs::path cwd = fs::current_path();
    EXPECT_THROW(AddTaskDocument(kTask, sourceFile("c.txt", "c")), DocumentError);
    EXPECT_FALSE(fs::exists(cwd / "webUpload"));
    // None of the failures above left a row.
    EXPECT_TRUE(rows().empty());
}

TEST_F(TaskDocuments, OpportunityDocumentCarriesTheOpportunityNumber) {
    AddOppDocument(kOpp, sourceFile("plan.xlsx", "plan"));
    data::Query q{UserSession().qorcrm, "SELECT OPPID, SALESOPP, SUBJECT, FILENAME, ATTACHDATE, INCLUDEEML, CLOUDSOURCE FROM OPPLINK"};
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q["OPPID"].asString(), kOpp);
    // This is the opportunity number the demo database holds for kOpp, copied into the link row.
    EXPECT_EQ(q["SALESOPP"].asString(), "000000001");
    EXPECT_EQ(q["SUBJECT"].asString(), "plan.xlsx");
    EXPECT_EQ(read(q["FILENAME"].asString()), "plan");
    EXPECT_EQ(q["ATTACHDATE"].asDate(), data::Date::today());
    EXPECT_FALSE(q["INCLUDEEML"].asBoolean());
    EXPECT_EQ(q["CLOUDSOURCE"].asInteger(), 0);
}

TEST_F(TaskDocuments, DocumentListEscapesShortensAndCounts) {
    session->moveToPage(web::pageClass<ListStandIn>());
    auto& page = dynamic_cast<ListStandIn&>(*session->activePage());
    // NoteID selects which task's documents the list shows.
    UserSession().NoteID = kTask;

    // Even with no documents, the filter placeholder and a count of 0 are rendered.
    const std::string empty = GetTaskDocumentsHTML(page.DocumentList).str();
    EXPECT_NE(empty.find("data-filter-placeholder=\"Filter Documents...\""), std::string::npos);
    EXPECT_NE(empty.find("Task Documents <span class=\"ui-li-count\">0</span>"), std::string::npos);

    TaskDocumentEntry e;
    e.subject = "<script>alert('x')</script> and more text here";  // 46 characters
    e.entryDate = data::Timestamp::now();
    // Stores the document with a given display name and entry, and returns the document id used as
    // the grid key.
    const std::string docId = StoreTaskDocument(kTask, sourceFile("a.pdf", "a"), "<img src=x>.pdf", e);
    AddTaskDocument(kOtherTask, sourceFile("other.pdf", "o"));

    const std::string html = GetTaskDocumentsHTML(page.DocumentList).str();
    EXPECT_NE(html.find("<span class=\"ui-li-count\">1</span>"), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    // The 46-character subject is cut to its first 30 characters ("<script>alert('x')</script>
    // an") before "..." is added. Escaping happens after the cut, since the escaped text is far
    // longer than 30.
    EXPECT_NE(html.find("<h2>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; an...</h2>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;img src=x&gt;.pdf<br/>"), std::string::npos) << html;
    EXPECT_EQ(html.find("other.pdf"), std::string::npos) << "documents of other tasks are not listed";
    // Listing registers each row with the grid under its document id.
    EXPECT_TRUE(page.DocumentList.knows(docId));
}

// Sources 0 to 4 have their own names; any other value, above or below that range, falls back to
// the local file system name.
TEST(CloudSourceNames, EachSourceAndTheRest) {
    const std::pair<int, const char*> cases[] = {{0, "Local file system"}, {1, "DropBox"}, {2, "Google Drive"},
                                                 {3, "OneDrive"}, {4, "SharePoint (limited)"}, {9, "Local file system"},
                                                 {-1, "Local file system"}};
    for (const auto& [source, name] : cases) EXPECT_EQ(GetCloudSourceName(source), name) << source;
}

}  // namespace
