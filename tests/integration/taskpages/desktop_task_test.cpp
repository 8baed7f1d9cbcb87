// The desktop task page against the demo databases: opening a task, every field stored by Save /
// Close, the activity codes, the time stamp, the way back, the documents tab, the e-mail dialog
// against the SMTP sink and the task activity report's PDF.
#include "activitypages/desktop_task_page.h"
#include "activitypages/task_activity_report.h"
#include "library/display_formats.h"
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "library/task_documents.h"
#include "library/task_rules.h"
#include "local_servers.h"
#include "platform/data/query.h"
#include "platform/web/pages/actions.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::json;
using testenv::sysdbaExecute;

namespace {

// SetUp rewrites kTask's row to fixed values before every test, so a test may change it and the
// next test still starts from the same task.
constexpr const char* kTask = "D1000000-0000-4000-8000-000000000001";          // admin, ABE001, code 1/11
constexpr const char* kSalesPrivate = "D1000000000040008000000000000004";      // sales1's private task
constexpr const char* kCampaignCall = "D1000000-0000-4000-8000-000000000010";  // a task of the paper drive
constexpr const char* kCampaignTask = "CA400000-0000-4000-8000-000000000001";  // account type 99

// Empty pages used as targets: the login page, the page registered as Tqorhome in SetUp, and the
// CallForm handed to open to see where Save returns.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};
struct HomeStandIn : web::Page {
    explicit HomeStandIn(web::PageContext& ctx) : Page(ctx) {}
};
struct CallerPage : web::Page {
    explicit CallerPage(web::PageContext& ctx) : Page(ctx) {}
};

// Tests write the sink's port into SMTPSETTING so that mail sent from the page arrives here, where
// received() gives each message as JSON.
class SmtpSink : public testservers::SmtpSink {
public:
    explicit SmtpSink(const std::string& name) : testservers::SmtpSink(name, {}, nullptr, {18950, 18979}) {}
};

// A date as the pages show it and the user types it: the server's short date.
std::string shortDate(const data::Date& d) { return FormatShortDate(d); }
// The double modulo keeps the result in 0 to 6 even when days() + 4 is negative: -3 % 7 is -3,
// plus 7 is 4, and 4 % 7 is 4.
int weekday(const data::Date& d) { return static_cast<int>(((d.days() + 4) % 7 + 7) % 7); }  // 0 Sunday

// Collects the command's standard output in reads of up to 4096 bytes; the unique_ptr runs pclose
// on the pipe however the function returns, and a failed popen leaves the pointer null and the
// result empty.
std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
    std::array<char, 4096> buf;
    while (p && std::fgets(buf.data(), buf.size(), p.get())) out += buf.data();
    return out;
}

class DesktopTask : public testenv::CrmSessionTest {
protected:
    // The databases are made once per suite; each test's own state, which is the kTask row, its
    // documents and the mail settings, is reset in SetUp instead.
    static void SetUpTestSuite() { CreateDatabases("desktop_task"); }

    fs::path company;

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        // A cache folder named by process id keeps test processes that run at the same time from
        // sharing downloads.
        st.cacheRoot = fs::temp_directory_path() / ("desktop-task-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        app->pages().add("Tqorhome", web::pageClass<HomeStandIn>());
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        company = fs::temp_directory_path() / ("desktop-task-company-" + std::to_string(::getpid()));
        // The company folder is removed before each test and again in TearDown, so no file written
        // there carries over to the next test.
        fs::remove_all(company);
        // Every test starts from the demo's task; its documents are the test's own.
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET PASTELCOMPANY = '" + company.string() + "';\n"
                             "UPDATE SMTPSETTING SET SMTPSERVER = '127.0.0.1', SENDNOTIFY = FALSE, SMTPAUTH = 0, SMTPSSL = 0;\n"
                             "UPDATE TASKS SET NOTETYPE = 2, USERID = 1, CONTACTTYPE = 1, MAINTASK = 1, SUBTASK = 11, "
                             "SUBJECT = 'Quarterly call about paper and toner volumes', "
                             "NOTES = 'Ask about the new branch.' || ASCII_CHAR(13) || 'They use about 40 reams a month.', "
                             "ENTRYDATE = CURRENT_DATE - 5, ACTIONDATE = CURRENT_DATE, STARTDATE = CURRENT_DATE, "
                             "STARTTIME = TIME '09:00:00', ENDTIME = TIME '09:30:00', OPENCLOSED = 1, PRIVATE = 0, "
                             "TASKREFNO = 'SC0001', PRIORITY = 3, COMPLETION = 0, STATUS = 0, WHITEBOARD = FALSE, "
                             "REMINDER = TRUE, REMINDERDAYS = 15 WHERE NOTEID = '" + std::string(kTask) + "';\n"
                             "DELETE FROM TASKDOCUMENT WHERE NOTEID = '" + std::string(kTask) + "';");
        // The content path points at the source tree's wwwroot folder, so layouts are read from
        // there.
        ServerController().ContentPath = std::string(CRM_SOURCE_DIR) + "/wwwroot/";
        // Each test starts logged in as admin, the owner of kTask after the reset above.
        login("admin");
    }
    void TearDown() override {
        CrmSessionTest::TearDown();
        fs::remove_all(company);
    }

    // The note key and CallForm are set before moveToPage so the page built by the move finds
    // them; an empty PageClass means no caller, and Cancel then goes home. Pending actions are
    // cleared so a test sees only what follows the open.
    TqorTaskMaint& open(const std::string& key, web::PageClass callForm = {}) {
        UserSession().AssignNoteID(key);
        UserSession().CallForm = callForm;
        session->moveToPage(web::pageClass<TqorTaskMaint>());
        auto* page = dynamic_cast<TqorTaskMaint*>(session->activePage());
        EXPECT_NE(page, nullptr);
        page->pendingActions().clear();
        return *page;
    }

    // Picks an item by its shown text, selects it by index as the browser sends it, and fires
    // change so the page reacts. A LookupCombo is reloaded first so its items come from the
    // database as it stands. A missing text adds a failure and leaves the combo unchanged.
    void choose(const std::string& combo, const std::string& text) {
        auto& c = control<web::ComboBox>(combo);
        if (auto* l = dynamic_cast<web::LookupCombo*>(&c)) l->reload();
        for (size_t i = 0; i < c.items().size(); ++i)
            if (c.items()[i].text == text) {
                c.readValue(std::to_string(i));
                c.handleEvent("change", "");
                return;
            }
        ADD_FAILURE() << text << " is not in " << combo;
    }
    // A missing task row gives '<no row>', so a deleted row shows as such in the failure message
    // instead of as an empty string.
    std::string stored(const std::string& column, const std::string& key = kTask) {
        data::Query q{UserSession().qorcrm, "SELECT " + column + " FROM TASKS WHERE NOTEID = :ID"};
        q.param("ID", key).open();
        return q.eof() ? "<no row>" : q.field(0).asString();
    }
    // The code's TASKREFNO; tests read it before and after an action to see whether it changed.
    std::string codeNumber(int sub) {
        data::Query q{UserSession().qorcrm, "SELECT TASKREFNO FROM TASKCODES WHERE SUBID = :S"};
        q.param("S", sub).open();
        return q.field(0).asString();
    }
    // One dumped action per line, or an empty string when nothing is queued, which tests compare
    // with "".
    static std::string actions(web::Page& page) {
        std::string out;
        for (const auto& a : page.pendingActions().list()) out += a.dump() + "\n";
        return out;
    }
    // Selects a row of a grid as the browser would, after the grid sent its rows.
    void select(const std::string& grid, const std::string& key) {
        auto& g = control<web::DataGrid>(grid);
        web::FetchAnswer a;
        g.fetch(web::FetchRequest{}, a);
        g.remember(a);
        g.readValue(key);
    }
};

TEST_F(DesktopTask, OpeningSetsDefaultsAndShowsTheAccount) {
    // No entry date, an action date long past and no main code, to see what opening fills in:
    // today, tomorrow and the sub code 11.
    sysdbaExecute(crmDb, "UPDATE TASKS SET ENTRYDATE = NULL, ACTIONDATE = DATE '1920-05-01', MAINTASK = NULL "
                         "WHERE NOTEID = '" + std::string(kTask) + "';");
    open(kTask);
    auto& t = UserSession().tblTasks;
    EXPECT_TRUE(t.editing());
    EXPECT_EQ(control<web::DatePicker>("edtEntryDate").text(), shortDate(data::Date::today()));
    EXPECT_EQ(control<web::DatePicker>("edtactiondate").text(), shortDate(data::Date::today().addDays(1)));
    EXPECT_EQ(t["MAINTASK"].asString(), "11") << "the sub code stands in for a missing main code";
    EXPECT_EQ(control<web::Label>("lbltype").text(), "Customer");
    EXPECT_EQ(control<web::Label>("lblname").text(), "Aberdeen Office Supplies");
    EXPECT_EQ(control<web::TimePicker>("edtStartTime").text(), "09:00");
    EXPECT_EQ(UserSession().TaskName, "Aberdeen Office Supplies");
    EXPECT_EQ(UserSession().CustomerNo, "ABE001");

    // A campaign task shows its type by name; set to CONTACTTYPE 7, the same task shows a fixed
    // fallback text.
    open(kCampaignTask);
    EXPECT_EQ(control<web::Label>("lbltype").text(), "Campaign");
    EXPECT_FALSE(control<web::Label>("lblname").text().empty());
    sysdbaExecute(crmDb, "UPDATE TASKS SET CONTACTTYPE = 7 WHERE NOTEID = '" + std::string(kCampaignTask) + "';");
    open(kCampaignTask);
    EXPECT_EQ(control<web::Label>("lbltype").text(), "no idea!!");
}

TEST_F(DesktopTask, SaveCloseStoresEveryFieldAndReturns) {
    auto& page = open(kTask, web::pageClass<CallerPage>());
    // The entry, start and action dates differ from today and from each other, so a value stored
    // in the wrong column shows up.
    const data::Date entry = data::Date::today().addDays(-2), start = data::Date::today().addDays(3),
                     action = data::Date::today().addDays(4);
    type("edtAccount", "FORGED");  // read-only: never written from the browser
    type("edtsubject", "Desk <call> & follow-up");
    type("edtEntryDate", shortDate(entry));
    type("edtStartDate", shortDate(start));
    type("edtactiondate", shortDate(action));
    type("edtStartTime", "14:15");
    type("edtTimeEnd", "15:45");
    type("cbopenclosed", "false");
    type("cbwhiteboard", "true");
    type("cbprivatenote", "true");
    type("cbremind", "true");
    type("edtreminddays", "45");
    type("edtcompletion", "250");  // beyond 100: refused beside the field, never clamped
    type("edtNotes", "first line\nsecond line");
    choose("edtpriority", "Elevated");
    choose("edtstatus", "Out of Office");
    choose("edtNoteType", "Create Word Document");
    // Sally Sales is stored as USERID 2, checked at the end.
    choose("edtactionby", "Sally Sales");
    page.onRender();
    // This first Save meets the 250 in edtcompletion and must store nothing.
    press("btnsave");
    // Nothing is stored while a field holds input it refused; the page and the input stay.
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_NE(actions(page).find("The task could not be saved."), std::string::npos) << actions(page);
    EXPECT_NE(control("edtcompletion").render().str().find("Enter a whole number from 0 to 100."), std::string::npos);
    EXPECT_NE(stored("SUBJECT"), "Desk <call> & follow-up");
    type("edtcompletion", "100");
    press("btnsave");
    // With completion at 100 the Save posts, the task table closes, and the page moves to the
    // CallerPage given as CallForm.
    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr) << actions(page);
    EXPECT_FALSE(UserSession().tblTasks.active());

    EXPECT_EQ(stored("ACCOUNT"), "ABE001");
    EXPECT_EQ(stored("SUBJECT"), "Desk <call> & follow-up");
    EXPECT_EQ(stored("ENTRYDATE"), data::format::date(entry));
    EXPECT_EQ(stored("STARTDATE"), data::format::date(start));
    EXPECT_EQ(stored("ACTIONDATE"), data::format::date(action));
    EXPECT_EQ(stored("STARTTIME"), "14:15:00");
    EXPECT_EQ(stored("ENDTIME"), "15:45:00");
    EXPECT_EQ(stored("OPENCLOSED"), "0");
    EXPECT_EQ(stored("WHITEBOARD"), "True");
    EXPECT_EQ(stored("PRIVATE"), "1");
    EXPECT_EQ(stored("REMINDER"), "True");
    EXPECT_EQ(stored("REMINDERDAYS"), "45");
    // 13:30 is 45 minutes before the 14:15 start, 45 being the value typed into edtreminddays, on
    // the action date.
    EXPECT_EQ(stored("REMINDERTIME"), data::format::date(action) + " 13:30:00");
    EXPECT_EQ(stored("COMPLETION"), "100");
    EXPECT_EQ(stored("NOTES"), "first line\rsecond line") << "the notes keep their own line breaks";
    EXPECT_EQ(stored("PRIORITY"), "5");
    EXPECT_EQ(stored("STATUS"), "3");
    // Note type 1 follows from choosing Create Word Document above.
    EXPECT_EQ(stored("NOTETYPE"), "1");
    EXPECT_EQ(stored("USERID"), "2");
}

// Save while the CRM database cannot be reached: the page says nothing was saved because of the
// outage (not the user's input), keeps what was typed, and the next Save stores it.
TEST_F(DesktopTask, SaveDuringAnOutageSaysSoAndKeepsTheInput) {
    auto& page = open(kTask, web::pageClass<CallerPage>());
    type("edtsubject", "Typed during the outage");
    const auto settings = WebSettings::current();
    WebSettings down = *settings;
    down.WebServerAddress = "127.0.0.1/1";   // nothing listens there
    WebSettings::publish(std::make_shared<const WebSettings>(down));
    // Releasing the connection makes the Save connect again, now to the address where nothing
    // listens; the assert stops the test if the release reports false.
    ASSERT_TRUE(UserSession().qorcrm.releaseIdle());
    press("btnsave");
    // The settings go back right after the press, so the second Save below and later tests use the
    // working address.
    WebSettings::publish(settings);
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_NE(actions(page).find("The database cannot be reached. Nothing was saved"), std::string::npos) << actions(page);
    EXPECT_EQ(actions(page).find("check your input"), std::string::npos) << actions(page);
    EXPECT_EQ(control<web::Edit>("edtsubject").text(), "Typed during the outage");

    // Same page, same input: this Save stores what the first one could not.
    press("btnsave");
    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr) << actions(page);
    EXPECT_EQ(stored("SUBJECT"), "Typed during the outage");
}

// Each row: what the user does, then the action date, note type and reference number expected.
TEST_F(DesktopTask, ActivityCodesFollowTheirRules) {
    // An entry date whose follow-up of 3 days (code 12) lands on a Saturday, and one on a Sunday.
    data::Date toSaturday = data::Date::today();
    while (weekday(toSaturday.addDays(3)) != 6) toSaturday = toSaturday.addDays(1);
    // An entry date one day after toSaturday, so its 3-day follow-up lands on a Sunday.
    const data::Date toSunday = toSaturday.addDays(1);
    // Kept to show that trying code 12 leaves its number alone and that a Save takes it.
    const std::string quote = codeNumber(12);
    // Every case starts from an empty reference and note type 2.
    sysdbaExecute(crmDb, "UPDATE TASKS SET TASKREFNO = '', NOTETYPE = 2 WHERE NOTEID = '" + std::string(kTask) + "';");

    struct Case {
        const char* what;
        data::Date entry;
        const char* main;  // the main code chosen first (it has sub codes), or none
        const char* sub;   // the sub code chosen then, or none
        data::Date action;  // expected
        const char* noteType;
    };
    const data::Date today = data::Date::today();
    // Worked example: the follow-up lands on toSaturday + 3, and the next Monday is 2 days on,
    // giving toSaturday + 5; from toSunday + 3 the Monday is 1 day on, giving toSunday + 4.
    const Case cases[] = {
        {"a main code with sub codes changes nothing", today, "Service", nullptr, today, "2"},
        {"follow-up on a Saturday moves to Monday", toSaturday, nullptr, "Quotation follow-up", toSaturday.addDays(5), "2"},
        {"follow-up on a Sunday moves to Monday", toSunday, nullptr, "Quotation follow-up", toSunday.addDays(4), "2"},
        {"a code with note type 0 keeps the note type", today, "Service", "Support request", SkipWeekend(today.addDays(2)), "2"},
        {"a code with note type 1 sets it", today, "Service", "Repair", SkipWeekend(today.addDays(5)), "1"},
    };
    // Each case opens the task afresh and ends with Cancel, so nothing a case chose carries into
    // the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(kTask);
        type("edtEntryDate", shortDate(c.entry));
        if (c.main) choose("edtMainTask", c.main);
        if (c.sub) choose("edtsubtask", c.sub);
        EXPECT_EQ(control<web::DatePicker>("edtactiondate").text(), shortDate(c.action));
        EXPECT_EQ(UserSession().tblTasks["NOTETYPE"].asString(), c.noteType);
        EXPECT_EQ(control<web::DatePicker>("edtEntryDate").text(), shortDate(c.entry)) << "the typed entry date stays";
        press("btncancel");
    }
    EXPECT_EQ(codeNumber(12), quote) << "trying codes takes no numbers";

    // Chosen and saved this time, so code 12's number moves on.
    open(kTask);
    choose("edtsubtask", "Quotation follow-up");
    press("btnsave");
    EXPECT_EQ(stored("TASKREFNO"), quote) << "the number is taken when the task is stored";
    EXPECT_NE(codeNumber(12), quote);
}

TEST_F(DesktopTask, TimeStampFollowsTheOption) {
    sysdbaExecute(crmDb, "UPDATE TASKS SET NOTES = 'old' WHERE NOTEID = '" + std::string(kTask) + "';");
    // Modes 1, 2 and 3 are traced in order: append, prepend and no stamp.
    for (const auto& [mode, check] : std::map<int, std::string>{{1, "append"}, {2, "prepend"}, {3, "none"}}) {
        SCOPED_TRACE(check);
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET TASKSTAMP = " + std::to_string(mode) + ";");
        open(kTask);
        press("btnaddtimestamp");
        const std::string notes = control<web::Memo>("edtNotes").text();
        if (mode == 1) {
            // rfind with position 0 is a starts-with test: the old notes, two CRs, then the stamp.
            EXPECT_EQ(notes.rfind("old\r\rAction by: Alex Admin ", 0), 0u) << notes;
            EXPECT_NE(notes.find("\rEntered by: Alex Admin "), std::string::npos) << notes;
        } else if (mode == 2) {
            EXPECT_EQ(notes.rfind("Action by: Alex Admin ", 0), 0u) << notes;
            // The last five characters are two CRs followed by the old notes.
            EXPECT_EQ(notes.substr(notes.size() - 5), "\r\rold") << notes;
        } else {
            EXPECT_EQ(notes, "old");
        }
        EXPECT_EQ(UserSession().tblTasks["NOTES"].asString(), "old") << "the notes reach the task only at Save";
        press("btncancel");
    }
    // Mode 1 is put back so later tests see the stamp appended.
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET TASKSTAMP = 1;");
}

TEST_F(DesktopTask, WaysOutAndRefusals) {
    // Cancel drops the edits and returns home without CallForm.
    open(kTask);
    type("edtsubject", "dropped");
    press("btncancel");
    EXPECT_NE(dynamic_cast<HomeStandIn*>(session->activePage()), nullptr);
    EXPECT_NE(stored("SUBJECT"), "dropped");

    // Another user's private task is not shown.
    auto& page = open(kSalesPrivate, web::pageClass<CallerPage>());
    // The refusal happens on render: with another user's private task, the page sends the session
    // back to its caller.
    page.onRender();
    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr);

    // A failed post says so, keeps the page and sends no Slack notice.
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET SLACKENABLE = TRUE, SLACKIHOOK = 'http://127.0.0.1:9/hook'; DELETE FROM SLACKMSG;\n"
                         "ALTER TABLE TASKS ADD CONSTRAINT TEST_REFUSED CHECK (SUBJECT <> 'refused');");
    // The check constraint added above makes the database refuse the subject 'refused', so the
    // post fails on the server while the page's own checks pass. SLACKMSG was emptied first so a
    // count of 0 shows that no notice was queued.
    auto& refused = open(kTask);
    type("edtsubject", "refused");
    press("btnsave");
    EXPECT_EQ(session->activePage(), &refused);
    EXPECT_NE(actions(refused).find("The task could not be saved."), std::string::npos) << actions(refused);
    {
        data::Query q{UserSession().qorcrm, "SELECT COUNT(*) FROM SLACKMSG"};
        EXPECT_EQ(q.open().field(0).asInteger(), 0);
    }
    press("btncancel");
    // The Slack options and the constraint are undone so later tests can save any subject.
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET SLACKENABLE = FALSE, SLACKIHOOK = '';\n"
                         "ALTER TABLE TASKS DROP CONSTRAINT TEST_REFUSED;");
}

TEST_F(DesktopTask, CampaignTabShowsEachActivityOnce) {
    auto& page = open(kCampaignCall);
    page.onRender();
    // Rendered twice, so a grid that added its rows again on each render would show eight rows
    // instead of four.
    page.onRender();
    const auto& rows = control<web::DataGrid>("gridCampaign").rows();
    ASSERT_EQ(rows.size(), 4u) << "the campaign's four activities";
    EXPECT_EQ(*rows[0].find("TITLE"), "Back-to-office paper drive");
    EXPECT_EQ(*rows[0].find("CMPTYPE"), "Direct Marketing");
}

TEST_F(DesktopTask, DocumentsUploadListAndDownloadOnlyThisTasksFiles) {
    auto& page = open(kTask);
    page.onRender();
    EXPECT_TRUE(control<web::DataGrid>("griddocuments").rows().empty());
    // No row is selected, so the button must queue no action at all.
    press("btngetdocument");  // nothing selected: nothing happens
    EXPECT_EQ(actions(page), "");

    const fs::path upload = fs::temp_directory_path() / ("desktop-task-upload-" + std::to_string(::getpid()));
    std::ofstream(upload) << "hello";
    // 5 is the length of "hello", written to the upload above.
    page.docUploadComplete({"order.pdf", "application/pdf", upload, 5});
    const auto& rows = control<web::DataGrid>("griddocuments").rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0].find("DOCUMENTNAME"), "order.pdf");
    EXPECT_EQ(*rows[0].find("SOURCE"), "Local file system");
    EXPECT_FALSE(fs::exists(upload)) << "the upload's copy is removed";

    select("griddocuments", rows[0].key);
    press("btngetdocument");
    EXPECT_NE(actions(page).find("\"op\":\"download\""), std::string::npos) << actions(page);

    // The demo's cloud document of another task is refused, even as a key the grid knows.
    page.pendingActions().clear();
    // The key is added to the grid by hand, so the refusal below must come from the document's
    // task and not from the grid's list.
    control<web::DataGrid>("griddocuments").addRow("7AD00000000040008000000000000001");
    select("griddocuments", "7AD00000000040008000000000000001");
    press("btngetdocument");
    EXPECT_EQ(actions(page).find("\"op\":\"download\""), std::string::npos);
    EXPECT_EQ(actions(page).find("\"op\":\"open\""), std::string::npos);
}

TEST_F(DesktopTask, SaveEmailFillsTheDialogAndSendsTheTaskAsHtml) {
    SmtpSink sink("desktop-task-mail");
    sysdbaExecute(crmDb, "UPDATE SMTPSETTING SET SMPTPORTNO = " + std::to_string(sink.port) + ";\n"
                         "UPDATE TASKS SET MAINTASK = 2, SUBTASK = 22, NOTES = 'Chair <broken>' || ascii_char(13) || 'Leg loose' "
                         "WHERE NOTEID = '" + std::string(kTask) + "';");
    const fs::path source = fs::temp_directory_path() / ("desktop-task-src-" + std::to_string(::getpid()));
    fs::create_directories(source);
    std::ofstream(source / "photo.txt") << "a photo";
    std::ofstream(source / "private.txt") << "not for mail";
    // photo.txt is stored with the last flag true and private.txt with it false; only photo.txt is
    // expected among the mail's parts.
    StoreTaskDocument(kTask, source / "photo.txt", "photo.txt", {"Photo", data::Timestamp::now(), true});
    StoreTaskDocument(kTask, source / "private.txt", "private.txt", {"Private", data::Timestamp::now(), false});

    auto& page = open(kTask);
    type("edtsubject", "Repair of chair");
    press("btnsaveemail");
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_TRUE(UserSession().tblTasks.editing()) << "Save / Email does not post the task";
    EXPECT_TRUE(control<web::Dialog>("dlgTaskEmail").isOpen());
    const std::string contact = UserSession().TaskEmail;
    EXPECT_EQ(control<web::Edit>("edtTo").text(), contact) << "e-mail type 4: the contact";
    EXPECT_EQ(control<web::Edit>("edtCC").text(), "workshop@crm-demo.test") << "and the code's address";
    EXPECT_EQ(control<web::Edit>("edtFrom").text(), "Alex Admin");
    EXPECT_EQ(control<web::Edit>("edtEmlSubject").text(), "Repair of chair");
    const std::string html = control<web::HtmlEditor>("edtEmlBody").html();
    EXPECT_NE(html.find("Chair &lt;broken&gt;<br"), std::string::npos) << html;
    EXPECT_NE(html.find("Aberdeen Office Supplies (ABE001)"), std::string::npos) << html;

    type("edtfromAddr", "alex.home@example.org");
    type("edtBCC", "boss@crm-demo.test");
    // The CR and the LF each come out as a space in the sent Subject, so "Repair\r\nBcc: ..."
    // becomes "Repair  Bcc: ..." with two spaces, and no Bcc header is made from it.
    type("edtEmlSubject", "Repair\r\nBcc: intruder@example.net");
    press("btnsendemail");
    EXPECT_FALSE(control<web::Dialog>("dlgTaskEmail").isOpen());
    EXPECT_NE(actions(page).find("Email has been sent"), std::string::npos) << actions(page);
    EXPECT_EQ(stored("SUBJECT"), "Quarterly call about paper and toner volumes") << "sending posts nothing";

    const auto got = sink.received();
    ASSERT_EQ(got.size(), 1u);
    const auto& m = got[0];
    EXPECT_EQ(m["mail_from"], "admin@crm-demo.test");
    // The envelope lists To, then Cc, then Bcc; the Bcc address gets the mail but, as checked
    // below, appears in no header.
    EXPECT_EQ(m["rcpt_tos"], json::array({contact, "workshop@crm-demo.test", "boss@crm-demo.test"}));
    std::map<std::string, std::string> h;
    // Header lines with the same name are joined, so a second Subject or From would show in the
    // checks.
    for (const auto& line : m["headers"]) h[line[0]] += line[1].get<std::string>();
    EXPECT_EQ(h["From"], "Alex Admin <admin@crm-demo.test>");
    EXPECT_EQ(h["Reply-To"], "Alex Admin <alex.home@example.org>");
    EXPECT_EQ(h["Subject"], "Repair  Bcc: intruder@example.net");
    EXPECT_EQ(h.count("Bcc"), 0u);
    const std::string dump = m["parts"].dump();
    EXPECT_NE(dump.find("text/html"), std::string::npos) << dump;
    EXPECT_NE(dump.find("text/plain"), std::string::npos) << dump;
    EXPECT_NE(dump.find("photo.txt"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("private.txt"), std::string::npos) << dump;

    // A server that cannot be reached is reported, not swallowed.
    page.pendingActions().clear();
    // Port 9 is where the next send fails.
    sysdbaExecute(crmDb, "UPDATE SMTPSETTING SET SMPTPORTNO = 9;");
    press("btnsaveemail");
    type("edtTo", "typed@example.org");
    type("edtEmlSubject", "Typed subject");
    press("btnsendemail");
    // The words as they are, then two line breaks the notice shows as breaks, then the reason.
    EXPECT_NE(actions(page).find("\"Failed to send email \\n\\n"), std::string::npos) << actions(page);
    EXPECT_EQ(actions(page).find("Failed to send email."), std::string::npos) << actions(page);
    EXPECT_EQ(actions(page).find("\\r"), std::string::npos) << actions(page);
    // The mail that was not sent comes back as typed with the next Save / Email, until it is sent.
    press("btnsaveemail");
    EXPECT_EQ(control<web::Edit>("edtTo").text(), "typed@example.org");
    EXPECT_EQ(control<web::Edit>("edtEmlSubject").text(), "Typed subject");
    sysdbaExecute(crmDb, "UPDATE SMTPSETTING SET SMPTPORTNO = " + std::to_string(sink.port) + ";");
    press("btnsendemail");
    // The kept mail goes out with its typed To, while Cc and Bcc are still the code's address and
    // the earlier typed one.
    ASSERT_EQ(sink.received().size(), 2u);
    EXPECT_EQ(sink.received()[1]["rcpt_tos"],
              json::array({"typed@example.org", "workshop@crm-demo.test", "boss@crm-demo.test"}));
    press("btnsaveemail");
    EXPECT_EQ(control<web::Edit>("edtEmlSubject").text(), "Repair of chair") << "a sent mail is not shown again";
    // Cancel gives up a mail that could not be sent: the next Save / Email fills from the task.
    press("btncancelemail");
    // A second failure sets up the check that Cancel, and not only a send, drops the kept mail.
    sysdbaExecute(crmDb, "UPDATE SMTPSETTING SET SMPTPORTNO = 9;");
    press("btnsaveemail");
    type("edtEmlSubject", "Typed again");
    press("btnsendemail");
    press("btnsaveemail");
    EXPECT_EQ(control<web::Edit>("edtEmlSubject").text(), "Typed again");
    press("btncancelemail");
    press("btnsaveemail");
    EXPECT_EQ(control<web::Edit>("edtEmlSubject").text(), "Repair of chair") << "a cancelled mail is not shown again";
    EXPECT_EQ(control<web::Edit>("edtTo").text(), contact);
    press("btncancelemail");
    // Only the two sends that succeeded reached the sink.
    ASSERT_EQ(sink.received().size(), 2u);
    press("btncancel");
    fs::remove_all(source);
}

// The task code's e-mail type chooses "To:"; "Cc:" keeps what the user typed (type 4 is above).
// The signature is left out when the code says so.
TEST_F(DesktopTask, EmailTypesChooseTheRecipient) {
    // Type 4 is covered by the test above; here types 1, 2, 3 and an unlisted 7 are set on code
    // 22, with the signature dropped only for type 2.
    const struct { int type; bool noSignature; const char* to; } cases[] = {
        {1, false, "<contact>"},              // the contact
        {2, true, "desk@crm-demo.test"},      // the code's address
        {3, false, ""},                       // nobody: the user fills it in
        {7, false, "<contact>"},              // any other type: the contact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        sysdbaExecute(crmDb, "UPDATE TASKCODES SET EMAILTYPE = " + std::to_string(c.type) +
                                 ", EMAILADDR = 'desk@crm-demo.test', EXCSIGN = " + (c.noSignature ? "TRUE" : "FALSE") +
                                 " WHERE SUBID = 22;\n"
                                 "UPDATE TASKS SET MAINTASK = 2, SUBTASK = 22 WHERE NOTEID = '" + std::string(kTask) + "';");
        auto& page = open(kTask);
        // Cc is typed before the dialog opens, to show that the dialog keeps it whatever the type.
        type("edtCC", "typed@crm-demo.test");
        press("btnsaveemail");
        EXPECT_TRUE(control<web::Dialog>("dlgTaskEmail").isOpen()) << actions(page);
        const std::string contact = UserSession().TaskEmail;
        ASSERT_FALSE(contact.empty());
        EXPECT_EQ(control<web::Edit>("edtTo").text(), std::string(c.to) == "<contact>" ? contact : std::string(c.to));
        EXPECT_EQ(control<web::Edit>("edtCC").text(), "typed@crm-demo.test");
        const std::string html = control<web::HtmlEditor>("edtEmlBody").html();
        EXPECT_EQ(html.find("Kind regards") == std::string::npos, c.noSignature) << html;
        EXPECT_NE(html.find("Aberdeen Office Supplies (ABE001)"), std::string::npos) << html;
        press("btncancelemail");
        EXPECT_FALSE(control<web::Dialog>("dlgTaskEmail").isOpen());
        // The table is cancelled directly because no Cancel button is pressed, so the next case's
        // open starts from the stored row.
        UserSession().tblTasks.cancel();
    }
}

TEST_F(DesktopTask, ActivityReportPrintsTheTaskAsItStands) {
    auto& page = open(kTask);
    const fs::path doc = fs::temp_directory_path() / ("desktop-task-doc-" + std::to_string(::getpid()));
    std::ofstream(doc) << "signed";
    StoreTaskDocument(kTask, doc, "signed-order.pdf", {"Signed order", data::Timestamp::now(), false});
    type("edtsubject", "Unsaved subject for the print");
    // The subject is typed but not saved, to show that the print uses the page's edit.
    press("btnPrintActivity");
    EXPECT_NE(actions(page).find("\"op\":\"download\""), std::string::npos) << actions(page);
    {
        // Saved by the browser under the task's reference.
        const auto& list = page.pendingActions().list();
        ASSERT_FALSE(list.empty());
        const std::string url = list.back().value("url", "");
        // The part of the URL after the last slash is the key the session holds the download
        // under.
        const auto offered = session->takeDownload(url.substr(url.rfind('/') + 1));
        ASSERT_TRUE(offered.has_value()) << url;
        EXPECT_EQ(offered->name, "SC0001.pdf");
    }
    EXPECT_TRUE(UserSession().tblTasks.editing()) << "printing posts nothing";
    EXPECT_EQ(stored("SUBJECT"), "Quarterly call about paper and toner volumes");

    // Another user saves the task meanwhile: the print holds it as stored, with this page's own
    // unsaved change over it.
    sysdbaExecute(crmDb, "UPDATE TASKS SET NOTES = 'Notes saved by another user', SUBJECT = 'Subject of another user', "
                         "PRIORITY = 5 WHERE NOTEID = '" + std::string(kTask) + "';");
    // Called twice in a row, so the two file names must differ even for the same task printed
    // within a moment.
    const fs::path first = PrintTaskActivity(UserSession()), second = PrintTaskActivity(UserSession());
    EXPECT_NE(first, second) << "two prints never share a file";
    EXPECT_EQ(first.filename().string().rfind("TaskActivity_D1000000-0000-4000-8000-000000000001_", 0), 0u) << first;
    // pdftotext with -layout prints the PDF's text to standard output, which run collects.
    const std::string text = run("pdftotext -layout '" + first.string() + "' -");
    for (const char* expected : {"Task Activity", "ABE001", "Unsaved subject for the print", "Notes saved by another user",
                                 "PAPER-A4", "TONER-12A", "4,520.00", "Signed order", "signed-order.pdf"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // '40 reams' comes from the notes set in SetUp, which the other user's save replaced.
    for (const char* gone : {"Subject of another user", "40 reams"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
    EXPECT_TRUE(UserSession().tblTasks.editing()) << "the page keeps its edit";

    // A layout named by the user's settings that is missing, or lies outside its folder.
    sysdbaExecute(crmDb, "INSERT INTO REPORTNAME (ID, REPORTSECTION, REPORTNAME, USERID, LANGID) "
                         "VALUES ('RN-DESK-1', 'TaskActivity_FR', '../../etc/passwd', 1, 0);");
    // A REPORTNAME row for user 1 points the TaskActivity_FR section at a name that climbs out of
    // the layout folder, and the print refuses it with a UserError.
    EXPECT_THROW(PrintTaskActivity(UserSession()), web::UserError);
    // The same row then names a layout that does not exist, and the message must name that file.
    sysdbaExecute(crmDb, "UPDATE REPORTNAME SET REPORTNAME = 'Missing.fr3' WHERE ID = 'RN-DESK-1';");
    try {
        PrintTaskActivity(UserSession());
        ADD_FAILURE() << "a missing layout prints";
    } catch (const web::UserError& e) {
        EXPECT_NE(std::string(e.what()).find("Missing.fr3 does not exist"), std::string::npos) << e.what();
    }
    // The row is removed so prints in later tests are not affected by it.
    sysdbaExecute(crmDb, "DELETE FROM REPORTNAME WHERE ID = 'RN-DESK-1';");
    fs::remove(doc);
}

// The print names the task's own contact, read by the task's account type and account. The
// session's contact list is no guide: the opportunity page of prospect NOR001 (whose contact 001
// has the contact code of this task's contact at ABE001), opened in another tab, reopens it.
TEST_F(DesktopTask, ActivityReportPrintsTheTasksOwnContact) {
    open(kTask);
    auto& s = UserSession();
    // Fills the session's contact list with prospect NOR001's contacts, as the other tab would.
    OpenAccountContacts(s.tblActContact, kAccountProspect, "NOR001");
    const std::string text = run("pdftotext -layout '" + PrintTaskActivity(s).string() + "' -");
    EXPECT_NE(text.find("Anne Abrahams"), std::string::npos) << text;
    EXPECT_EQ(text.find("Piet van Wyk"), std::string::npos) << text;

    // As a campaign activity's task (its type changed on the page), it shows no customer contact,
    // though the list holds ABE001's again.
    OpenTaskContacts(s.tblActContact, s.tblTasks);
    // Only the row in the open table changes, not the stored task, and it is cancelled at the end.
    s.tblTasks["CONTACTTYPE"] = kAccountCampaign;
    const std::string campaign = run("pdftotext -layout '" + PrintTaskActivity(s).string() + "' -");
    EXPECT_NE(campaign.find("ABE001"), std::string::npos) << campaign;
    EXPECT_EQ(campaign.find("Anne Abrahams"), std::string::npos) << campaign;
    s.tblTasks.cancel();
}

}  // namespace
