// The task e-mail page reached through the task edit page's "Save/email": what it proposes for each
// e-mail type of the task code, the message that reaches the SMTP sink (sender, headers, UTF-8
// body, only the task's marked documents from the upload folder), failures reported as failures,
// and the mailto link.
#include "activitypages/task_edit_page.h"
#include "activitypages/task_email_page.h"
#include "activitypages/task_list_page.h"
#include "library/task_documents.h"
#include "library/task_mail.h"
#include "local_servers.h"
#include "platform/data/query.h"
#include "platform/web/pages/actions.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using nlohmann::json;
using testenv::sysdbaExecute;

namespace {

// The demo task every test mails from; SetUp sets its codes back to 1/11 before each test.
constexpr const char* kTask = "D1000000-0000-4000-8000-000000000001";  // admin, ABE001, code 1/11

// Registered in SetUp as the login page; the tests log in through login().
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};
// Passed as CallForm to check that a sent mail goes back to the page that opened the task.
struct CallerPage : web::Page {
    explicit CallerPage(web::PageContext& ctx) : Page(ctx) {}
};

// The sink of the mail tests on this suite's ports, without TLS.
class SmtpSink : public testservers::SmtpSink {
public:
    // Opens the sink on a free port in this suite's range, so it does not clash with the other
    // mail tests.
    explicit SmtpSink(const std::string& name, const testservers::SinkOptions& o = {})
        : testservers::SmtpSink(name, o, nullptr, {18900, 18949}) {}
};

std::map<std::string, std::string> headers(const json& summary) {
    std::map<std::string, std::string> h;
    // Each header line is a name and value pair; a name that comes twice gets its values joined
    // into one string.
    for (const auto& line : summary["headers"]) h[line[0]] += line[1].get<std::string>();
    return h;
}

class TaskEmailPage : public testenv::CrmSessionTest {
protected:
    // Runs once, so all tests share the same databases and must put back what they change.
    static void SetUpTestSuite() { CreateDatabases("task_email"); }

    fs::path company;

    // The e-mail page is added to the application's pages before the session is made; the SQL
    // points mail at the local host with no login, no SSL and no read notice.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("task-email-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        app->pages().add<Tcrmtaskemail>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        company = fs::temp_directory_path() / ("task-email-company-" + std::to_string(::getpid()));
        fs::remove_all(company);
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET PASTELCOMPANY = '" + company.string() + "';\n"
                             "UPDATE SMTPSETTING SET SMTPSERVER = '127.0.0.1', SENDNOTIFY = FALSE, SMTPAUTH = 0, SMTPSSL = 0;\n"
                             "UPDATE TASKS SET MAINTASK = 1, SUBTASK = 11 WHERE NOTEID = '" + std::string(kTask) + "';");
        login("admin");
    }
    void TearDown() override {
        CrmSessionTest::TearDown();
        fs::remove_all(company);
    }

    // Each test picks the port of its own sink, or a closed port, before it opens the page.
    static void useServer(int port) {
        sysdbaExecute(crmDb, "UPDATE SMTPSETTING SET SMPTPORTNO = " + std::to_string(port) + ";");
    }

    // Opens the task on the edit page, as the task list does, and presses "Save/email".
    Tcrmtaskemail& emailPage(const std::string& key = kTask, web::PageClass callForm = {}) {
        // The edit page reads the key and CallForm when it opens; "Save/email" then saves the task
        // and moves on to the e-mail page.
        UserSession().AssignNoteID(key);
        UserSession().CallForm = callForm;
        session->moveToPage(web::pageClass<Tcrmtaskmaint>());
        press("btnsaveemail");
        auto* page = dynamic_cast<Tcrmtaskemail*>(session->activePage());
        EXPECT_NE(page, nullptr) << "Save/email leads to the e-mail page";
        return *page;
    }

    template <class C = web::Control>
    C& control(const std::string& name) {
        // A reference dynamic_cast throws std::bad_cast when the named control is of another type.
        return dynamic_cast<C&>(*session->activePage()->findControl(name));
    }
    std::string text(const std::string& name) { return control<web::Edit>(name).text(); }
    // Posts a value as the browser would, without firing an event.
    void type(const std::string& name, const std::string& value) { control(name).readValue(value); }
    void press(const std::string& name) { control(name).handleEvent("click", ""); }

    // The notices waiting for the next page, as "kind: text" lines.
    std::string nextNotices() {
        std::string out;
        // The notices queued for the page shown next; kind and text are empty for an action that
        // lacks them.
        const web::Actions next = session->takeNextPageActions();
        for (const auto& a : next.list())
            out += a.value("kind", "") + ": " + a.value("text", "") + "\n";
        return out;
    }

    // A task document row; `file` as stored.
    static void addDocument(const std::string& id, const std::string& subject, bool forEmail, const std::string& file,
                            int cloud = 0) {
        // Inserted with sysdba rather than through the upload code, so the stored path can point
        // anywhere; a nonzero cloud value marks a cloud link.
        sysdbaExecute(crmDb, "INSERT INTO TASKDOCUMENT (DOCID, NOTEID, SUBJECT, ENTRYDATE, INCLUDEEML, DOCUMENTNAME, "
                             "CLOUDSOURCE) VALUES ('" + id + "', '" + kTask + "', '" + subject + "', CURRENT_TIMESTAMP, " +
                                 (forEmail ? "TRUE" : "FALSE") + ", '" + file + "', " + std::to_string(cloud) + ");");
    }
};

TEST_F(TaskEmailPage, ProposesRecipientsByTheEmailTypeOfTheTaskCode) {
    // Code 13 is given e-mail type 3 (nobody) for this test.
    sysdbaExecute(crmDb, "UPDATE TASKCODES SET EMAILTYPE = 3, EMAILADDR = 'meetings@crm-demo.test' WHERE SUBID = 13;\n"
                         "INSERT INTO TASKCODES (MAINID, SUBID, DETAILS, EMAILTYPE) VALUES (1, 14, 'Orphan', 0);");
    const struct {
        int sub;
        // The word "contact" stands for the address the session holds for the task's contact, read
        // after the page opens.
        const char* to;  // "contact": the task's contact address
        const char* cc;
        bool signature;
    } cases[] = {
        {11, "contact", "", true},                      // type 0
        {12, "contact", "", true},                      // type 1
        {21, "support@crm-demo.test", "", true},        // type 2: the code's address
        {13, "", "", true},                             // type 3: nobody
        {22, "contact", "workshop@crm-demo.test", false},  // type 4: copy to the code, no signature
        {77, "contact", "", true},                      // no such code
    };
    // Each case stores the task's code, opens the e-mail page and leaves it by cancelling.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sub);
        sysdbaExecute(crmDb, "UPDATE TASKS SET SUBTASK = " + std::to_string(c.sub) + " WHERE NOTEID = '" + kTask + "';");
        auto& page = emailPage();
        const std::string contact = UserSession().TaskEmail;
        ASSERT_FALSE(contact.empty());
        EXPECT_EQ(text("edtTo"), std::string(c.to) == "contact" ? contact : c.to);
        EXPECT_EQ(text("edtCC"), c.cc);
        // The page's type is the one its code gives; codes 11 and 77 both end with type 0.
        EXPECT_EQ(page.ActType, c.sub == 21 ? 2 : c.sub == 13 ? 3 : c.sub == 22 ? 4 : c.sub == 12 ? 1 : 0);
        EXPECT_EQ(text("edtFrom"), "Alex Admin");
        EXPECT_EQ(text("edtfromaddr"), "admin@crm-demo.test");
        EXPECT_EQ(text("edtSubject"), "Quarterly call about paper and toner volumes");
        const std::string signature = c.signature ? "Kind regards\rAlex Admin" : "";
        // The body is the task's notes, then the signature when the type has one, then the
        // account's name and number.
        EXPECT_EQ(text("edtbody"), "Ask about the new branch.\rThey use about 40 reams a month.\r\n\r\r" + signature +
                                       "\r\n\r\rAberdeen Office Supplies (ABE001)");
        press("btnCancel");
        EXPECT_NE(dynamic_cast<Tcrmtasks*>(session->activePage()), nullptr);
        // Cancelling queues no notice for the next page and closes the task table.
        EXPECT_EQ(nextNotices(), "") << "cancelling shows nothing";
        EXPECT_FALSE(UserSession().tblTasks.active());
    }
    // Puts the codes and the task back for the tests after this one.
    sysdbaExecute(crmDb, "UPDATE TASKCODES SET EMAILTYPE = 0, EMAILADDR = '' WHERE SUBID = 13;\n"
                         "DELETE FROM TASKCODES WHERE SUBID = 14;\n"
                         "UPDATE TASKS SET SUBTASK = 11 WHERE NOTEID = '" + std::string(kTask) + "';");
}

TEST_F(TaskEmailPage, SendsFromTheStoredAddressWithOnlyTheMarkedUploadedDocuments) {
    SmtpSink sink("task-email-sent");
    useServer(sink.port);
    // With the read notice on, the mail must ask for it; code 22 is the type that copies the
    // code's address.
    sysdbaExecute(crmDb, "UPDATE SMTPSETTING SET SENDNOTIFY = TRUE;\n"
                         "UPDATE TASKS SET SUBTASK = 22 WHERE NOTEID = '" + std::string(kTask) + "';");

    // Two stored uploads (one marked), a marked file outside the upload folder, a marked file that
    // is gone and a marked cloud link.
    const fs::path source = company.parent_path() / ("task-email-src-" + std::to_string(::getpid()));
    // The source files sit outside the company folder, so only what StoreTaskDocument copies in
    // lies under its upload folder.
    fs::create_directories(source);
    std::ofstream(source / "offer.pdf", std::ios::binary) << "%PDF-1.4 offer";
    std::ofstream(source / "private.txt", std::ios::binary) << "not for mail";
    std::ofstream(source / "outside.txt", std::ios::binary) << "outside";
    TaskDocumentEntry marked{"Offer", data::Timestamp::now(), true};
    TaskDocumentEntry unmarked{"Private", data::Timestamp::now(), false};
    // Stored under a name with non-ASCII letters, which must reach the attachment's file name
    // unchanged.
    StoreTaskDocument(kTask, source / "offer.pdf", "Angebot für Müller.pdf", marked);
    StoreTaskDocument(kTask, source / "private.txt", "private.txt", unmarked);
    // The three rows added by hand are all marked for mail, yet none of them is attached.
    addDocument("7AD0000000004000800000000000E001", "Outside", true, (source / "outside.txt").string());
    addDocument("7AD0000000004000800000000000E002", "Gone", true, (company / "webUpload" / "gone.txt").string());
    addDocument("7AD0000000004000800000000000E003", "Link", true, "https://files.crm-demo.test/x", 1);

    emailPage(kTask, web::pageClass<CallerPage>());
    const std::string contact = UserSession().TaskEmail;
    // Answers go to the typed address, while the envelope sender and From stay the stored one.
    type("edtfromaddr", "alex.home@example.org");  // answers go there; the mail still comes from the stored address
    // A CR LF with a Bcc line after it is typed into the subject, to check that no extra header
    // comes of it.
    type("edtSubject", "Größe und Preis\r\nBcc: intruder@example.net");
    type("edtbody", "Grüße\r\nzweite Zeile");
    type("edtCC", "workshop@crm-demo.test");
    press("btnemail");

    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr) << "back to CallForm";
    EXPECT_FALSE(UserSession().tblTasks.active());
    // The page left for the caller, so the success notice waits for the next page.
    EXPECT_EQ(nextNotices(), "info: Email has been sent\n");

    const auto got = sink.received();
    ASSERT_EQ(got.size(), 1u);
    const auto& m = got[0];
    EXPECT_EQ(m["mail_from"], "admin@crm-demo.test");
    // The envelope goes to the contact and to the copy address.
    EXPECT_EQ(m["rcpt_tos"], json::array({contact, "workshop@crm-demo.test"}));
    auto h = headers(m);
    EXPECT_EQ(h["From"], "Alex Admin <admin@crm-demo.test>");
    EXPECT_EQ(h["Reply-To"], "Alex Admin <alex.home@example.org>");
    EXPECT_EQ(h["Disposition-Notification-To"], "admin@crm-demo.test");
    EXPECT_EQ(h["Cc"], "workshop@crm-demo.test");
    // The CR LF is turned into two spaces, so the Bcc text stays inside the subject.
    EXPECT_EQ(h["Subject"], "Größe und Preis  Bcc: intruder@example.net") << "line breaks never reach a header";
    EXPECT_EQ(h.count("Bcc"), 0u);
    EXPECT_EQ(h["X-Mailer"], "QorDrovix");
    EXPECT_EQ(m["defects"], json::array());

    const auto& parts = m["parts"];
    // The container, the text part and a single attachment: only the stored, marked upload is
    // sent.
    ASSERT_EQ(parts.size(), 3u) << m.dump(1);
    EXPECT_EQ(parts[0]["content_type"], "multipart/mixed");
    EXPECT_EQ(parts[1]["content_type"], "text/plain");
    EXPECT_EQ(parts[1]["charset"], "utf-8");
    EXPECT_EQ(parts[1]["text"], "Grüße\r\nzweite Zeile");
    EXPECT_EQ(parts[2]["disposition"], "attachment");
    EXPECT_EQ(parts[2]["filename"], "Angebot für Müller.pdf");
    // Fourteen bytes, the length of the text written to offer.pdf.
    EXPECT_EQ(parts[2]["size"], 14);

    // Removes the source files and the documents, and puts the task's code back.
    fs::remove_all(source);
    sysdbaExecute(crmDb, "DELETE FROM TASKDOCUMENT WHERE NOTEID = '" + std::string(kTask) + "';\n"
                         "UPDATE TASKS SET SUBTASK = 11 WHERE NOTEID = '" + std::string(kTask) + "';");
}

TEST_F(TaskEmailPage, AFailedSendStaysOnThePageWithTheInputAndTheErrorShown) {
    SmtpSink guarded("task-email-auth", {"none", false, "someone", "secret"});  // refuses mail without a login
    // A free port in the range with no listener, for the case of no server.
    const int closed = testservers::freePort(18950, 18999);                     // nothing listens there
    const struct {
        const char* name;
        int port;
        const char* sql;
    } cases[] = {
        {"no server", closed, ""},
        {"refused", guarded.port, ""},
        {"bad recipient", guarded.port, "to"},
        {"no sender address", guarded.port, "UPDATE USERDETAILS SET EMAIL = '' WHERE CRMID = 'admin';"},
    };
    // Each case opens the page again, types the same input and tries to send it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useServer(c.port);
        // "to" is a marker for a bad recipient typed into the page, not SQL to run.
        if (*c.sql && std::string(c.sql) != "to") sysdbaExecute(crmDb, c.sql);
        auto& page = emailPage();
        if (std::string(c.sql) == "to") type("edtTo", "not an address");
        type("edtSubject", "Typed subject");
        type("edtbody", "A message typed with care");
        press("btnemail");
        // The page stays with everything typed and shows the failure until the user closes it.
        ASSERT_EQ(session->activePage(), &page);
        EXPECT_EQ(text("edtSubject"), "Typed subject");
        EXPECT_EQ(text("edtbody"), "A message typed with care");
        // Exactly one action is pending: the error message shown on the page.
        ASSERT_EQ(page.pendingActions().list().size(), 1u);
        const auto& shown = page.pendingActions().list().front();
        EXPECT_EQ(shown.value("op", ""), "message");
        EXPECT_EQ(shown.value("kind", ""), "error");
        EXPECT_EQ(shown.value("html", "").rfind("Failed to send email <br/><br/>", 0), 0u) << shown.dump();
        // The sink's password never appears in what the page shows.
        EXPECT_EQ(shown.dump().find("secret"), std::string::npos);
        EXPECT_NE(UserSession().ErrorMsg, kEmailSent);
        // The task table stays open, so the user can change the input and send again.
        EXPECT_TRUE(UserSession().tblTasks.active()) << "the task stays open for another try";
        // Leaving it then shows the failure no more.
        page.pendingActions().clear();
        press("btnCancel");
        EXPECT_NE(dynamic_cast<Tcrmtasks*>(session->activePage()), nullptr);
        EXPECT_EQ(nextNotices(), "");
    }
    // The sink that needs a login was sent no mail in any case.
    EXPECT_TRUE(guarded.received().empty());
    // Gives the admin back the sender address the last case removed.
    sysdbaExecute(crmDb, "UPDATE USERDETAILS SET EMAIL = 'admin@crm-demo.test' WHERE CRMID = 'admin';");
}

TEST_F(TaskEmailPage, TheMailtoLinkEncodesEveryPart) {
    // The spaces round the addresses are trimmed and the inner one encoded; every kind of line
    // break becomes %0D%0A, and the UTF-8 letters and "#" are percent-encoded.
    EXPECT_EQ(TaskMailtoLink(" ann@example.org, bob@example.org ", "Two words & more?", "c@example.org",
                             "Line one\rLine two\r\nThree\nGrüße #1"),
              "mailto:ann@example.org,%20bob@example.org?subject=Two%20words%20%26%20more%3F&cc=c@example.org"
              "&body=Line%20one%0D%0ALine%20two%0D%0AThree%0D%0AGr%C3%BC%C3%9Fe%20%231");

    emailPage();
    const std::string link = control<web::Label>("taskmailto").render().str();
    const std::string to = UserSession().TaskEmail;
    // In the rendered link the ampersands are written as &amp;, the empty cc still appears, and
    // the notes' carriage returns come out as %0D%0A.
    EXPECT_NE(link.find("href=\"mailto:" + to + "?subject=Quarterly%20call%20about%20paper%20and%20toner%20volumes&amp;cc=&amp;body=Ask%20about%20the%20new%20branch.%0D%0AThey"),
              std::string::npos)
        << link;
}

}  // namespace
