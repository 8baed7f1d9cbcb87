// The task edit and task documents pages against the demo databases: what opening a task shows,
// what each save stores (each date from its own control, reference numbers taken at the post, the
// reminder time), a save that fails, the activity changes, the way back, and the documents.
#include "activitypages/task_document_page.h"
#include "activitypages/task_edit_page.h"
#include "activitypages/task_list_page.h"
#include "library/display_formats.h"
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/web/pages/actions.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/date_time.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testenv::sysdbaExecute;

// Stand-in of the opportunity entry page, a task's caller; only its class name counts.
struct Tcrmsalesoppent : web::Page {
    // The constructor only hands the page context to web::Page; the test never opens this page
    // itself, it only names its class as a caller through web::pageClass.
    explicit Tcrmsalesoppent(web::PageContext& ctx) : Page(ctx) {}
};

namespace {

// The suite's databases are made once in SetUpTestSuite, so any change a test stores to this row
// is seen by the tests after it unless that test puts the row back.
constexpr const char* kTask = "D1000000-0000-4000-8000-000000000001";         // admin, ABE001, code 1/11
// A task that belongs to another user and is marked private; the admin session opens it to check
// that the edit page refuses to show it.
constexpr const char* kSalesPrivate = "D1000000000040008000000000000004";     // sales1's private task

// Registered in SetUp as the application's login page; it has no controls, since the tests log in
// through login() and never show it.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};
// Passed as CallForm to check that the edit page goes back to the page that opened it instead of
// the task list.
struct CallerPage : web::Page {
    explicit CallerPage(web::PageContext& ctx) : Page(ctx) {}
};

// A date as the pages show it and the user types it: the server's short date.
std::string shortDate(const data::Date& d) { return FormatShortDate(d); }

// Each test gets a fresh application, browser session and user session, logged in as admin, over
// the databases the suite shares.
class TaskEdit : public testenv::CrmSessionTest {
protected:
    // Runs once for the whole suite, so every test works on the same data and sees what earlier
    // tests stored.
    static void SetUpTestSuite() { CreateDatabases("task_edit"); }

    // The folder written to SYSPARAM as the company folder; uploaded task documents are expected
    // under its webUpload subfolder, and it is removed before and after each test.
    fs::path company;

    // The steps build on each other: the application before its session, the user session attached
    // before the scope opens, and the company path stored before admin logs in.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        // The process id in the folder name keeps runs that go on at the same time from sharing
        // one template cache.
        st.cacheRoot = fs::temp_directory_path() / ("task-edit-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        company = fs::temp_directory_path() / ("task-edit-company-" + std::to_string(::getpid()));
        // Clears whatever an earlier run with the same process id left there, so uploads start
        // from an empty folder.
        fs::remove_all(company);
        // Written through the sysdba connection, so the pages read this folder from SYSPARAM like
        // any other setting.
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET PASTELCOMPANY = '" + company.string() + "';");
        login("admin");
    }
    void TearDown() override {
        // The base teardown runs first, then the company folder with any uploaded files is
        // removed.
        CrmSessionTest::TearDown();
        fs::remove_all(company);
    }

    // Opens a task the way the task list does and moves to the edit page.
    Tcrmtaskmaint& edit(const std::string& key, web::PageClass callForm = {}) {
        // The chosen key and CallForm are what the edit page reads when it opens; an empty
        // CallForm sends a save back to the task list.
        UserSession().AssignNoteID(key);
        UserSession().CallForm = callForm;
        session->moveToPage(web::pageClass<Tcrmtaskmaint>());
        // The cast is null when the move ended on another page; the private-task test still needs
        // the page that was opened, so it calls onRender on the returned reference.
        auto* page = dynamic_cast<Tcrmtaskmaint*>(session->activePage());
        EXPECT_NE(page, nullptr);
        return *page;
    }

    template <class C = web::Control>
    C& control(const std::string& name) {
        // A reference dynamic_cast throws std::bad_cast when the named control is of another type,
        // so a wrong type stops the test at once.
        return dynamic_cast<C&>(*session->activePage()->findControl(name));
    }
    // Feeds a value as the browser would post it; no change or click event fires, so pages react
    // only when a later event or save reads it.
    void type(const std::string& name, const std::string& value) { control(name).readValue(value); }
    // A click with an empty argument, as a button sends it.
    void press(const std::string& name) { control(name).handleEvent("click", ""); }
    void choose(const std::string& combo, const std::string& text) {
        auto& c = control<web::ComboBox>(combo);
        // A lookup combo fills its items from the database, so it is reloaded before the items are
        // searched.
        if (auto* l = dynamic_cast<web::LookupCombo*>(&c)) l->reload();
        for (size_t i = 0; i < c.items().size(); ++i)
            if (c.items()[i].text == text) {
                // The combo is posted the item's index, not its text; the change event that
                // follows lets the page react to the choice, for example by setting a follow-up
                // date.
                c.readValue(std::to_string(i));
                c.handleEvent("change", "");
                return;
            }
        // A non-fatal failure, so the test goes on and reports every missing item.
        ADD_FAILURE() << text << " is not in " << combo;
    }

    std::string stored(const std::string& column, const std::string& key = kTask) {
        // The column name is pasted into the SQL, so it must be a plain column from the test
        // itself; the key goes in as a parameter.
        data::Query q{UserSession().qorcrm, "SELECT " + column + " FROM TASKS WHERE NOTEID = :ID"};
        q.param("ID", key).open();
        // "<no row>" stands for a task that is not stored, which the tests compare against to
        // check that a new empty task was removed.
        return q.eof() ? "<no row>" : q.field(0).asString();
    }
    // A date of the stored task. The demo task's dates were made with the database, so they count
    // from that day: a run that crosses midnight has a today() one day later than theirs.
    data::Date storedDate(const std::string& column, const std::string& key = kTask) {
        data::Date d;
        const std::string text = stored(column, key);
        // Only the first ten characters are parsed, the date part of a stored timestamp; on a
        // failed parse the column and text are reported and a default date is returned.
        EXPECT_TRUE(data::format::parseDate(text.substr(0, 10), d)) << column << ": " << text;
        return d;
    }
    std::string taskCodeNumber(int sub) {
        // The code row keeps the reference number it will hand out next; a change of this value
        // shows that a number was taken.
        data::Query q{UserSession().qorcrm, "SELECT TASKREFNO FROM TASKCODES WHERE SUBID = :S"};
        q.param("S", sub).open();
        return q.field(0).asString();
    }
    static std::string messages(web::Page& page) {
        std::string out;
        // Each pending action is dumped as JSON on its own line, so tests can search for message
        // text or an "op" value.
        for (const auto& a : page.pendingActions().list()) out += a.dump() + "\n";
        return out;
    }
};

TEST_F(TaskEdit, OpeningShowsTheTaskInEditMode) {
    auto& page = edit(kTask);
    auto& t = UserSession().tblTasks;
    // Opening a stored task puts the session's task table into edit mode at once, before any
    // control is changed.
    EXPECT_TRUE(t.state() == data::State::Edit);
    EXPECT_EQ(control<web::Edit>("tasksubject").text(), "Quarterly call about paper and toner volumes");
    EXPECT_EQ(control<web::DatePicker>("taskActionDate").text(), shortDate(storedDate("ACTIONDATE")));
    EXPECT_EQ(control<web::DatePicker>("taskEntryDate").text(), shortDate(storedDate("ENTRYDATE")));
    EXPECT_EQ(control<web::TimePicker>("taskstart").text(), "09:00");
    EXPECT_EQ(control<web::ComboBox>("tasknotetype").selectedText(), "Standard Note");
    EXPECT_EQ(UserSession().TaskName, "Aberdeen Office Supplies");
    EXPECT_EQ(control<web::Label>("lblContactType").text(), "Customer");
    // The task has no opportunity, so the tag the page fills with its reference renders empty.
    EXPECT_EQ(page.unknownTag("SALESOPPREF").str(), "");
}

TEST_F(TaskEdit, EachDateComesFromItsOwnControlAndTheReminderFromTheStart) {
    // Read before the edit, because the save must keep the action date as it was stored.
    const data::Date actionBefore = storedDate("ACTIONDATE");
    edit(kTask);
    const data::Date start = data::Date::today().addDays(10);
    // The angle brackets and ampersand check that the subject is stored as typed, not escaped for
    // the page.
    type("tasksubject", "Call <again> & check");
    type("taskstartdate", shortDate(start));
    type("taskstart", "09:00");
    // With a start of 09:00 and 30 days typed, the stored reminder checked below is 08:30 on the
    // action date, not on the start date.
    type("reminderdays", "30");
    control("reminder").readValue("true");
    press("btnsave");
    EXPECT_NE(dynamic_cast<Tcrmtasks*>(session->activePage()), nullptr) << "no CallForm: back to the list";
    EXPECT_EQ(stored("SUBJECT"), "Call <again> & check");
    EXPECT_EQ(stored("STARTDATE"), data::format::date(start));
    EXPECT_EQ(stored("ACTIONDATE"), data::format::date(actionBefore)) << "the start date leaves it alone";
    EXPECT_EQ(stored("REMINDERTIME"), data::format::date(actionBefore) + " 08:30:00");

    // A second edit changes only the action date; the start date from the first save must survive
    // it.
    edit(kTask);
    const data::Date action = data::Date::today().addDays(4);
    type("taskActionDate", shortDate(action));
    press("btnsave");
    EXPECT_EQ(stored("ACTIONDATE"), data::format::date(action));
    EXPECT_EQ(stored("STARTDATE"), data::format::date(start));
}

TEST_F(TaskEdit, ACodeChangeTakesItsNumberOnlyWhenTheTaskIsStored) {
    // An entry date other than the demo's today - 5 (a run that crosses midnight after the data
    // was made sees one of a day before; a week keeps the weekday, so no weekend evens it out): the
    // follow-up counts from the task's entry date, whatever today is.
    sysdbaExecute(crmDb, "UPDATE TASKS SET TASKREFNO = '', ENTRYDATE = ENTRYDATE - 7 WHERE NOTEID = '" +
                             std::string(kTask) + "';");
    // Both counters are read before any choice, to show afterwards which of them moved.
    const std::string sales = taskCodeNumber(11), quote = taskCodeNumber(12);
    edit(kTask);
    // Both codes tried are numbered: choosing them takes no number yet.
    choose("TASKSUB", "Sales call");
    // A code between the two numbered ones, so choosing back and forth is tried, not a single
    // change.
    choose("TASKSUB", "Meeting");
    choose("TASKSUB", "Quotation follow-up");
    EXPECT_EQ(taskCodeNumber(11), sales) << "trying codes takes no numbers";
    EXPECT_EQ(taskCodeNumber(12), quote) << "the chosen code's number is taken at the post, not before";
    // The follow-up date of the new code (3 days, off the weekend) shows in the action date: from
    // the task's own entry date.
    const data::Date entry = storedDate("ENTRYDATE");
    // The follow-up date is worked out here the way the page should: three days after the entry
    // date, moved off the weekend.
    data::Date follow = entry.addDays(3);
    const int weekday = static_cast<int>((follow.days() + 4) % 7);  // 0 Sunday
    // Saturday goes two days on and Sunday one, so both land on Monday; an entry on a Wednesday
    // gives Saturday, then the Monday after.
    if (weekday == 6) follow = follow.addDays(2);
    if (weekday == 0) follow = follow.addDays(1);
    EXPECT_EQ(control<web::DatePicker>("taskActionDate").text(), shortDate(follow));
    press("btnsave");
    EXPECT_EQ(stored("SUBTASK"), "12");
    EXPECT_EQ(stored("TASKREFNO"), quote);
    EXPECT_EQ(stored("ACTIONDATE"), data::format::date(follow));
    // Only the code that was saved has its counter moved; the counter of the code tried before it
    // stays.
    EXPECT_NE(taskCodeNumber(12), quote);
    EXPECT_EQ(taskCodeNumber(11), sales);
}

TEST_F(TaskEdit, ATaskSavedForTheOpportunityEntryPageGivesTheOpportunityItsCodesAndActionDate) {
    constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000001";
    // Both activities are cleared so that a save which leaves the opportunity alone shows as a
    // null SUBACTIVITY.
    sysdbaExecute(crmDb, "UPDATE OPPHEADER SET MAINACTIVITY = NULL, SUBACTIVITY = NULL WHERE ID = '" + std::string(kOpp) + "';");
    auto& s = UserSession();
    // Reads the stored opportunity through the session's connection, apart from the table buffer
    // the page may have changed.
    const auto header = [&](const char* column) {
        data::Query q{s.qorcrm, std::string("SELECT ") + column + " FROM OPPHEADER WHERE ID = :ID"};
        return q.param("ID", kOpp).open().field(size_t{0}).asString();
    };
    const std::string nextAction = header("NEXTACTION");
    const data::Date action = data::Date::today().addDays(9);
    // Selects the opportunity the saved task should update when it is saved for the entry page.
    s.AssignSalesID(kOpp);

    // Saved from another page: the opportunity is left alone.
    edit(kTask, web::pageClass<CallerPage>());
    type("taskActionDate", shortDate(action));
    press("btnsave");
    // With another caller the opportunity table is not even put into edit mode.
    EXPECT_FALSE(s.tblOppHeader.editing());
    EXPECT_TRUE(s.tblOppHeader["SUBACTIVITY"].isNull());

    edit(kTask, web::pageClass<Tcrmsalesoppent>());
    type("taskActionDate", shortDate(action.addDays(1)));
    press("btnsave");
    auto& h = s.tblOppHeader;
    // The codes and action date are set in the buffer and left unposted, so the stored columns
    // below still hold their old values.
    ASSERT_TRUE(h.editing());   // left for the entry page to store
    EXPECT_EQ(h["MAINACTIVITY"].asString(), stored("MAINTASK"));
    EXPECT_EQ(h["SUBACTIVITY"].asString(), stored("SUBTASK"));
    EXPECT_FALSE(stored("SUBTASK").empty());
    EXPECT_EQ(h["NEXTACTION"].asDate(), action.addDays(1));
    EXPECT_EQ(header("NEXTACTION"), nextAction);   // nothing stored yet
    EXPECT_EQ(header("SUBACTIVITY"), "");
    // Drops the pending opportunity edits, so later tests see the stored row.
    h.cancel();
}

TEST_F(TaskEdit, ACodeChangeKeepsDatesTypedButNotSaved) {
    edit(kTask);
    const data::Date entry = data::Date::today().addDays(-20), start = data::Date::today().addDays(6);
    // Dates typed into the controls but not yet saved; a code change must not reset them from the
    // stored task.
    type("taskEntryDate", shortDate(entry));
    type("taskstartdate", shortDate(start));
    choose("TASKSUB", "Quotation follow-up");  // 3 days of follow-up
    EXPECT_EQ(control<web::DatePicker>("taskEntryDate").text(), shortDate(entry));
    EXPECT_EQ(control<web::DatePicker>("taskstartdate").text(), shortDate(start));
    // The follow-up counts from the typed entry date, here 20 days ago, not from the stored one.
    const data::Date follow = SkipWeekend(entry.addDays(3));
    EXPECT_EQ(control<web::DatePicker>("taskActionDate").text(), shortDate(follow)) << "from the typed entry date";
    // Changing the main code is a second reload of the codes and must keep the typed dates as
    // well.
    choose("taskmain", "Sales");
    EXPECT_EQ(control<web::DatePicker>("taskEntryDate").text(), shortDate(entry));
    press("btnsave");
    EXPECT_EQ(stored("ENTRYDATE"), data::format::date(entry));
    EXPECT_EQ(stored("STARTDATE"), data::format::date(start));
    // Puts the demo task back to dates relative to today and code 11 with its reference, as later
    // tests expect.
    sysdbaExecute(crmDb, "UPDATE TASKS SET ENTRYDATE = CURRENT_DATE - 5, ACTIONDATE = CURRENT_DATE, STARTDATE = CURRENT_DATE, "
                         "SUBTASK = 11, TASKREFNO = 'SC0001' WHERE NOTEID = '" + std::string(kTask) + "';");
}

TEST_F(TaskEdit, NotesKeepTheirStoredLineBreaks) {
    // The stored notes use a lone carriage return for each break and start with one.
    sysdbaExecute(crmDb, "UPDATE TASKS SET NOTES = ascii_char(13) || 'first' || ascii_char(13) || 'second' "
                         "WHERE NOTEID = '" + std::string(kTask) + "';");
    edit(kTask);
    auto& memo = control<web::Memo>("tasknote");
    const std::string markup = memo.render().str();
    // The newline after the opening tag is what a browser drops from a textarea; the stored breaks
    // follow it unchanged.
    EXPECT_NE(markup.find(">\n\rfirst\rsecond</textarea>"), std::string::npos)
        << "the break after the tag is the browser's to drop, not the notes' own: " << markup;
    // The browser shows and sends the same notes with its own breaks: nothing changed.
    type("tasknote", "\nfirst\r\nsecond");
    EXPECT_EQ(UserSession().tblTasks["NOTES"].asString(), "\rfirst\rsecond");
    type("tasknote", "\nfirst\nsecond\nthird");
    // The time stamp adds the action line to the notes before the save stores them.
    press("btntimestamp");
    press("btnsave");
    const std::string notes = stored("NOTES");
    EXPECT_EQ(notes.find('\n'), std::string::npos) << "no line feed is stored";
    // Line feeds become carriage returns, and the stamp follows the notes after an empty line.
    EXPECT_EQ(notes.rfind("\rfirst\rsecond\rthird\r\rAction by: Alex Admin ", 0), 0u) << notes;
}

TEST_F(TaskEdit, AFailedSaveSaysSoKeepsTheInputAndSendsNoNotice) {
    // The database refuses the subject, as it would refuse a row another session has locked.
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET SLACKENABLE = TRUE, SLACKIHOOK = 'http://127.0.0.1:9/hook'; DELETE FROM SLACKMSG;\n"
                         "ALTER TABLE TASKS ADD CONSTRAINT TEST_REFUSED CHECK (SUBJECT <> 'refused');");
    const std::string before = stored("SUBJECT");
    auto& page = edit(kTask);
    type("tasksubject", "refused");
    type("taskEntryDate", dateText(2027, 2, 1));
    press("btnsave");
    // A failed save stays on the edit page instead of going back to the task list.
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_NE(messages(page).find("The task could not be saved."), std::string::npos) << messages(page);
    EXPECT_EQ(control<web::Edit>("tasksubject").text(), "refused");
    EXPECT_EQ(control<web::DatePicker>("taskEntryDate").text(), dateText(2027, 2, 1));
    EXPECT_EQ(stored("SUBJECT"), before);
    {
        data::Query q{UserSession().qorcrm, "SELECT COUNT(*) FROM SLACKMSG"};
        // No notice is queued for a save that failed.
        EXPECT_EQ(q.open().field(0).asInteger(), 0);
    }
    // Cancelling after the failure stores nothing either.
    press("btnCancel");
    EXPECT_EQ(stored("SUBJECT"), before);
    // Switches the notice off and drops the check again, since the databases are shared by the
    // suite.
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET SLACKENABLE = FALSE, SLACKIHOOK = '';\n"
                         "ALTER TABLE TASKS DROP CONSTRAINT TEST_REFUSED;");
}

TEST_F(TaskEdit, ReturnsToTheCallerAndTaskListsAlwaysToTheList) {
    edit(kTask, web::pageClass<CallerPage>());
    // A save with a caller returns to that caller, not to the list.
    press("btnsave");
    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr);

    edit(kTask, web::pageClass<CallerPage>());
    type("tasksubject", "dropped");
    // The task list button goes to the list whatever the caller, and drops what was typed.
    press("btntasks");
    EXPECT_NE(dynamic_cast<Tcrmtasks*>(session->activePage()), nullptr);
    EXPECT_NE(stored("SUBJECT"), "dropped");

    edit(kTask);
    // The time stamp changes only the buffer: both the action line and the entry line are in the
    // notes before any save.
    press("btntimestamp");
    EXPECT_NE(UserSession().tblTasks["NOTES"].asString().find("\r\rAction by: Alex Admin "), std::string::npos);
    EXPECT_NE(UserSession().tblTasks["NOTES"].asString().find("\rEntered by: Alex Admin "), std::string::npos);
}

TEST_F(TaskEdit, EnteringAnEmptyEntryDateProposesToday) {
    edit(kTask);
    auto& entry = control<web::DatePicker>("taskEntryDate");
    // The rendered date control asks the browser to send its focus event, which is what fills in
    // an empty date.
    EXPECT_NE(entry.render().str().find("data-ev=\"focus\""), std::string::npos) << "the browser reports the focus";
    // This local name hides the member stored(), hence this->stored below.
    const std::string stored = shortDate(storedDate("ENTRYDATE"));
    entry.handleEvent("focus", "");
    // Focus on a control that holds a date leaves it as it is.
    EXPECT_EQ(entry.text(), stored) << "a date that is there stays";
    type("taskEntryDate", "");
    entry.handleEvent("focus", "");
    // Focus on an emptied entry date proposes today, and the save stores it.
    EXPECT_EQ(entry.text(), shortDate(data::Date::today()));
    press("btnsave");
    EXPECT_EQ(this->stored("ENTRYDATE"), data::format::date(data::Date::today()));
}

TEST_F(TaskEdit, AnotherUsersPrivateTaskIsNotShown) {
    auto& page = edit(kSalesPrivate);
    // Rendering the page for a private task of another user moves the session to the task list.
    page.onRender();
    EXPECT_NE(dynamic_cast<Tcrmtasks*>(session->activePage()), nullptr);
}

TEST_F(TaskEdit, NewTaskOfACustomerHasItsDefaults) {
    auto& s = UserSession();
    // Contact type 1 with a customer number and no contact code makes the new task a customer's
    // task.
    s.ContactType = 1;
    s.ContactCode = "";
    s.CustomerNo = "ABE001";
    // A key that is not stored yet, so opening it makes a new task.
    const std::string key = NewGuidString();
    edit(key, web::pageClass<CallerPage>());
    // The new task is stored when the page opens, already with the customer's account.
    EXPECT_EQ(stored("ACCOUNT", key), "ABE001");
    type("tasksubject", "Call about the new order");
    EXPECT_EQ(control<web::DatePicker>("taskEntryDate").text(), shortDate(data::Date::today()));
    // The defaults of a new task: entered today, action due the next day, a half-hour slot from
    // 09:00.
    EXPECT_EQ(control<web::DatePicker>("taskActionDate").text(), shortDate(data::Date::today().addDays(1)));
    EXPECT_EQ(control<web::TimePicker>("taskstart").text(), "09:00");
    EXPECT_EQ(control<web::TimePicker>("taskend").text(), "09:30");
    press("btnsave");
    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr);
    EXPECT_EQ(stored("ACTIONDATE", key), data::format::date(data::Date::today().addDays(1)));
    EXPECT_EQ(stored("USERID", key), "1");
}

TEST_F(TaskEdit, ATaskWithoutASubjectIsNotSavedAndANewOneLeftEmptyIsNotKept) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.ContactCode = "";
    s.CustomerNo = "ABE001";
    // Both ways out that drop the task's edits: a new task still empty as stored is removed.
    for (const char* way : {"btnCancel", "btntasks"}) {
        const std::string key = NewGuidString();
        auto& page = edit(key, web::pageClass<CallerPage>());
        EXPECT_EQ(stored("SUBJECT", key), "");   // a new task is stored when it is opened
        // Both save buttons refuse a subject of only spaces and keep the page with all that was
        // typed.
        for (const char* save : {"btnsave", "btnsaveemail"}) {
            type("tasksubject", "   ");
            type("tasknote", "Typed before the subject");
            type("taskEntryDate", dateText(2027, 2, 1));
            press(save);
            EXPECT_EQ(session->activePage(), &page) << save;
            EXPECT_EQ(control<web::Edit>("tasksubject").error(), "Enter a subject.") << save;
            EXPECT_EQ(control<web::Edit>("tasknote").text(), "Typed before the subject");
            EXPECT_EQ(control<web::DatePicker>("taskEntryDate").text(), dateText(2027, 2, 1));
            // Nothing typed was stored by the refused saves.
            EXPECT_EQ(stored("NOTES", key), "");
        }
        press(way);
        // Leaving removes the new task that is still empty as stored.
        EXPECT_EQ(stored("NOTEID", key), "<no row>") << way;
        // The separate write transaction is not left open after the removal.
        EXPECT_FALSE(s.TransWriteSep.active());
    }
    // A task with a subject is stored; opened again, emptied and cancelled, it stays.
    const std::string key = NewGuidString();
    edit(key, web::pageClass<CallerPage>());
    type("tasksubject", "Follow up the quote");
    press("btnsave");
    EXPECT_EQ(stored("SUBJECT", key), "Follow up the quote");
    // Opened again, the task is no longer new, so emptying and cancelling leaves the stored
    // subject.
    edit(key);
    type("tasksubject", "");
    press("btnCancel");
    EXPECT_EQ(stored("SUBJECT", key), "Follow up the quote");
    // None of the ways in and out above left a transaction open in the application.
    EXPECT_EQ(app->transactionsLeftOpen(), 0u);
}

TEST_F(TaskEdit, DocumentsUploadListAndDownloadOnlyThisTasksFiles) {
    edit(kTask);
    press("btndocuments");
    auto* docs = dynamic_cast<Tcrmtaskdocument*>(session->activePage());
    ASSERT_NE(docs, nullptr);
    // The documents page proposes today as the entry date of a new document.
    EXPECT_EQ(control<web::DatePicker>("edtentrydate").text(), shortDate(data::Date::today()));

    const fs::path upload = fs::temp_directory_path() / ("task-edit-upload-" + std::to_string(::getpid()));
    // The file holds five bytes, the size passed with the upload below.
    std::ofstream(upload) << "hello";
    type("edtsubject", "Signed order");
    // A date that cannot be read; the stored document gets today instead.
    type("edtentrydate", "not a date");
    control("edtIncludeEmail").readValue("true");
    // Called as the upload control would call it when the browser has sent the file.
    docs->FileDocumentAsyncUploadCompleted({"order.pdf", "application/pdf", upload, 5});
    EXPECT_EQ(control<web::Label>("lblmessage").text(), "Document has been uploaded and saved");
    EXPECT_TRUE(control<web::Label>("lblmessage").visible());
    // The subject is cleared after a stored upload, ready for the next document.
    EXPECT_EQ(control<web::Edit>("edtsubject").text(), "");
    {
        data::Query q{UserSession().qorcrm, "SELECT DOCID, SUBJECT, ENTRYDATE, INCLUDEEML, DOCUMENTNAME FROM TASKDOCUMENT WHERE NOTEID = :N"};
        q.param("N", kTask).open();
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q["SUBJECT"].asString(), "Signed order");
        EXPECT_EQ(q["ENTRYDATE"].asTimestamp().date, data::Date::today()) << "a date that does not convert: today";
        EXPECT_TRUE(q["INCLUDEEML"].asBoolean());
        // The uploaded file is kept in the company folder's webUpload subfolder, and that path is
        // what the row stores.
        EXPECT_EQ(fs::path(q["DOCUMENTNAME"].asString()).parent_path(), company / "webUpload");
        const std::string docId = q["DOCID"].asString();

        const std::string list = docs->unknownTag("TASKDOCUMENTS").str();
        // The list shows the subject as a heading followed by three dots.
        EXPECT_NE(list.find("<h2>Signed order...</h2>"), std::string::npos) << list;
        docs->pendingActions().clear();
        auto& grid = control<web::ClickGrid>("DocumentList");
        // The grid's click argument is a column number and the document key, joined by an
        // underscore.
        grid.handleEvent("click", "0_" + docId);
        EXPECT_NE(messages(*docs).find("\"op\":\"download\""), std::string::npos) << messages(*docs);

        // The demo's cloud document of another task is refused, even as a key the grid knows.
        docs->pendingActions().clear();
        // The grid is made to know the other task's key, so only the page's own check of the task
        // can refuse it.
        grid.remember("7AD00000000040008000000000000001");
        grid.handleEvent("click", "0_7AD00000000040008000000000000001");
        EXPECT_EQ(messages(*docs).find("\"op\":\"download\""), std::string::npos);
        EXPECT_EQ(messages(*docs).find("\"op\":\"open\""), std::string::npos);
    }
    // The return button leads back to the task edit page.
    press("btnreturn");
    EXPECT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);
}

}  // namespace
