#include "activitypages/task_edit_page.h"

#include "activitypages/task_document_page.h"
#include "activitypages/task_list_page.h"
#include "corepages/page_navigation.h"
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "library/task_access.h"
#include "library/slack_notices.h"
#include "library/task_documents.h"
#include "platform/data/query.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

Poco::Logger& log() { return Poco::Logger::get("pages"); }

namespace sql {
// The contacts of the task's account, by account type.
constexpr const char* customerContacts = "SELECT * FROM ACTCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE";
constexpr const char* prospectContacts = "SELECT * FROM PROSPECTCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE";
constexpr const char* supplierContacts = "SELECT * FROM SUPPLIERCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE";
}  // namespace sql


void ensureEdit(data::Query& q) {
    if (!q.editing()) q.edit();
}

std::optional<data::Date> fieldDate(const data::Field& f) {
    if (f.isNull()) return std::nullopt;
    return f.type() == data::FieldType::Timestamp ? f.asTimestamp().date : f.asDate();
}

std::chrono::year_month_day toYmd(const data::Date& d) {
    return std::chrono::year_month_day{std::chrono::year{d.year}, std::chrono::month{static_cast<unsigned>(d.month)},
                                       std::chrono::day{static_cast<unsigned>(d.day)}};
}

data::Date fromYmd(const std::chrono::year_month_day& d) {
    return data::Date{static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                      static_cast<int>(static_cast<unsigned>(d.day()))};
}

std::string shortDate(const data::Date& d) { return web::formatDate(toYmd(d)); }

std::string nowText() {
    const data::Timestamp now = data::Timestamp::now();
    return shortDate(now.date) + " " + web::formatTime(now.time.hour * 60 + now.time.minute);
}

const char* accountTypeText(int type) {
    switch (type) {
    case 1: return "Customer";
    case 2: return "Prospect";
    case 3: return "Supplier";
    case 99: return "Campaign";
    default: return "not sure";
    }
}

// The date of a plain date control; nothing when it is empty or does not convert.
std::optional<data::Date> controlDate(const web::DatePicker& edit) {
    const auto d = edit.date();
    if (!d) return std::nullopt;
    return fromYmd(*d);
}

}  // namespace

Tcrmtaskmaint::Tcrmtaskmaint(web::PageContext& ctx)
    : ClassicPage(ctx, "crmtaskmaint.html"),
      us(UserSession()),
      task(us.dsTasks),
      users(us.dsUsers),
      mainCodes(us.dsTaskMain),
      subCodes(us.dsTaskSub),
      branches(us.dsBranch),
      salesCodes(us.dssalescode),
      contacts(us.dsActContact),
      tasksubject(this, "tasksubject", task, "SUBJECT"),
      taskopen(this, "taskopen", task, "OPENCLOSED", "Open", "1", "0"),
      taskwhiteboard(this, "taskwhiteboard", task, "WHITEBOARD", "Whiteboard", "true", "false"),
      taskprivate(this, "taskprivate", task, "PRIVATE", "Private", "1", "0"),
      reminder(this, "reminder", task, "REMINDER", "Reminder", "true", "false"),
      TaskActionby(this, "TaskActionby", users, "USERID", "FULLNAME"),
      taskmain(this, "taskmain", mainCodes, "SUBID", "DETAILS"),
      TASKSUB(this, "TASKSUB", subCodes, "SUBID", "DETAILS"),
      taskbranch(this, "taskbranch", branches, "ID", "TITLE"),
      tasksalescode(this, "tasksalescode", salesCodes, "CODE", "DESCRIPTION"),
      taskcontact(this, "taskcontact", contacts, "CONTACTCODE", "CONTACT"),
      taskpriority(this, "taskpriority", task, "PRIORITY"),
      taskcomplete(this, "taskcomplete", task, "COMPLETION"),
      tasknote(this, "tasknote", task, "NOTES") {
    setTitle("CRM Tasks");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = false;
    options().renderInvisible = true;

    TaskActionby.bind(task, "USERID");
    taskmain.bind(task, "MAINTASK");
    TASKSUB.bind(task, "SUBTASK");
    taskbranch.bind(task, "STOREID");
    tasksalescode.bind(task, "SALESCODE");
    taskcontact.bind(task, "CONTACTCODE");
    for (web::ComboBox* c : {static_cast<web::ComboBox*>(&TaskActionby), static_cast<web::ComboBox*>(&taskmain),
                             static_cast<web::ComboBox*>(&TASKSUB), static_cast<web::ComboBox*>(&taskbranch),
                             static_cast<web::ComboBox*>(&tasksalescode), static_cast<web::ComboBox*>(&taskcontact)})
        c->setNoSelectionText("-- No Selection --");
    taskmain.onChange([this] { taskmainChange(); });
    TASKSUB.onChange([this] { TASKSUBChange(); });
    taskcontact.onChange([this] { RefreshContact(); });
    taskEntryDate.onFocus([this] { taskEntryDateAsyncEnter(); });

    const char* priorities[] = {"Lowest", "Low", "Normal", "High", "Highest", "Elevate", "Critical"};
    for (int i = 0; i < 7; ++i) taskpriority.add(priorities[i], std::to_string(i));
    taskpriority.setNoSelectionText("-- No Selection --");
    tasknotetype.add("Create Email");
    tasknotetype.add("Create Document");
    tasknotetype.add("Standard Note");

    taskcomplete.setAttribute("type", "range");
    taskcomplete.setAttribute("min", "0");
    taskcomplete.setAttribute("max", "100");
    tasknote.setRows(6);
    tasksubject.setMaxLength(150);
    reminderdays.setAttribute("inputmode", "numeric");
    dlDocument.setDialogTitle("Task Documents");

    IWAppFormCreate();
}

void Tcrmtaskmaint::IWAppFormCreate() {
    FFormcreating = true;
    auto& t = us.tblTasks;
    if (!t.active()) return;  // no current task: the render sends the user back to the list

    const int type = t["CONTACTTYPE"].asInteger();
    lblContactType.setText(accountTypeText(type));
    RefreshContact();

    for (data::Query* q : {&us.tblUsers, &us.tblTaskMain, &us.tblTaskSub, &us.tblBranch, &us.qrySalesCode}) q->close();
    us.tblTaskSub.param("SUBID", t["MAINTASK"].value());
    us.tblUsers.open();
    us.tblTaskMain.open();
    us.tblTaskSub.open();
    us.tblBranch.open();
    try {
        us.qrySalesCode.open();
    } catch (const std::exception& e) {
        // The sales codes live in the accounting database; the task can be edited without them.
        log().warning("Sales codes not read: %s", std::string(e.what()));
    }
    lblcmpheader.setText(GetCampaignTitle(t["CMPHEADER"].asString()));
    OpenContactList();

    taskstart.setMinutes(t["STARTTIME"].isNull() ? std::nullopt
                                                 : std::optional<int>(t["STARTTIME"].asTime().hour * 60 +
                                                                      t["STARTTIME"].asTime().minute));
    taskend.setMinutes(t["ENDTIME"].isNull() ? std::nullopt
                                             : std::optional<int>(t["ENDTIME"].asTime().hour * 60 +
                                                                  t["ENDTIME"].asTime().minute));
    reminderdays.setText(std::to_string(t["REMINDERDAYS"].asInteger()));
    tasknotetype.setSelectedIndex(t["NOTETYPE"].isNull() ? -1 : t["NOTETYPE"].asInteger());
    if (tasknotetype.selectedIndex() < 0) tasknotetype.setSelectedIndex(2);

    ensureEdit(t);
    const auto entry = fieldDate(t["ENTRYDATE"]);
    if (!entry || entry->year <= 1920) t["ENTRYDATE"] = data::Date::today();
    const auto action = fieldDate(t["ACTIONDATE"]);
    if (!action || action->year <= 1920) t["ACTIONDATE"] = fieldDate(t["ENTRYDATE"])->addDays(1);
    if (t["MAINTASK"].isNull() && !t["SUBTASK"].isNull()) t["MAINTASK"] = t["SUBTASK"].value();

    us.TaskName = GetAccountName(t["ACCOUNT"].asString(), type);
    ShowDates();
    taskmainChange();
    FFormcreating = false;
}

void Tcrmtaskmaint::IWAppFormRender() {
    auto& t = us.tblTasks;
    // A task the access rule hides (another user's private task, a task of an account hidden from
    // the user) is not opened here, whoever wrote its key. A new task that could not be stored yet
    // is the user's own, on the session's current account.
    const bool shown = t.active() && !t.eof() &&
                       (t.state() == data::State::Insert ? t["USERID"].asInteger() == us.CRMUser
                                                         : TaskShown(t["NOTEID"].asString()));
    if (!shown) {
        if (t.active()) {
            if (t.editing()) t.cancel();
            t.close();
        }
        MoveToPage<Tcrmtasks>();
        return;
    }
    lbltaskrefno.setText(t["TASKREFNO"].asString());
    for (web::LookupCombo* c : {&TaskActionby, &taskmain, &TASKSUB, &taskbranch, &tasksalescode, &taskcontact}) {
        c->reload();
        c->setEnabled(!c->items().empty());
    }
}

web::Html Tcrmtaskmaint::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "TASKDOCUMENTS") return GetTaskDocumentsHTML(DocumentList);
    if (upperName == "SALESOPPREF") return web::Html(RenderSalesOppRef());
    return {};
}

web::Html Tcrmtaskmaint::RenderSalesOppRef() {
    const std::string oppId = us.tblTasks.active() ? us.tblTasks["OPPID"].asString() : std::string();
    return web::Html(oppId.empty() ? std::string() : LookupOppReference(oppId));
}

void Tcrmtaskmaint::RefreshContact() {
    auto& t = us.tblTasks;
    const int type = t["CONTACTTYPE"].asInteger();
    if (type == 99)
        lblcontact.setText(GetCampaignTitle(t["CMPHEADER"].asString()));
    else
        lblcontact.setHtml(GetContactHTML(t["ACCOUNT"].asString(), t["CONTACTCODE"].asString(), type));
}

void Tcrmtaskmaint::OpenContactList() {
    auto& t = us.tblTasks;
    auto& c = us.tblActContact;
    c.close();
    switch (t["CONTACTTYPE"].asInteger()) {
    case 1: c.setSql(sql::customerContacts); break;
    case 2: c.setSql(sql::prospectContacts); break;
    case 3: c.setSql(sql::supplierContacts); break;
    default: break;
    }
    c.param("CODE", t["ACCOUNT"].asString()).open();
}

void Tcrmtaskmaint::ShowDates() {
    auto& t = us.tblTasks;
    auto show = [](web::DatePicker& edit, const data::Field& f) {
        const auto d = fieldDate(f);
        edit.setDate(d ? std::optional(toYmd(*d)) : std::nullopt);
    };
    show(taskEntryDate, t["ENTRYDATE"]);
    show(taskActionDate, t["ACTIONDATE"]);
    show(taskstartdate, t["STARTDATE"]);
}

// Entering an empty entry date proposes today; the task takes it when it is saved.
void Tcrmtaskmaint::taskEntryDateAsyncEnter() {
    if (!Poco::trim(taskEntryDate.text()).empty()) return;
    taskEntryDate.setDate(toYmd(data::Date::today()));
}

void Tcrmtaskmaint::taskmainChange() {
    auto& t = us.tblTasks;
    us.tblTaskSub.close();
    us.tblTaskSub.param("SUBID", t["MAINTASK"].value()).open();
    if (us.tblTaskSub.eof()) {
        TASKSUB.setNoSelectionText("-- No sub activity types --");
        ApplyCodeFollowUp(t["MAINTASK"].asInteger());
    } else {
        TASKSUB.setNoSelectionText("-- No Selection -- ");
    }
    TASKSUB.reload();
    TASKSUB.setEnabled(!TASKSUB.items().empty());
}

void Tcrmtaskmaint::TASKSUBChange() { ApplyCodeFollowUp(us.tblTasks["SUBTASK"].asInteger()); }

// The follow-up of a task code: a new action date from the entry date (off the weekend) and, when
// the code asks for one, its note type. The reference number of the new code is taken when the task
// is stored, so a user who tries several codes uses up none.
void Tcrmtaskmaint::ApplyCodeFollowUp(int code) {
    auto& t = us.tblTasks;
    int days = 0, noteType = -1;
    GetTaskCodeFollowUp(code, days, noteType);
    ensureEdit(t);
    if (!FFormcreating) {
        const auto entry = fieldDate(t["ENTRYDATE"]).value_or(data::Date::today());
        t["ACTIONDATE"] = SkipWeekend(entry.addDays(days));
        t["TASKREFNO"] = std::string();
        ShowDates();
    }
    if (noteType > 0) t["NOTETYPE"] = noteType;
}

void Tcrmtaskmaint::SaveEntry() {
    auto& t = us.tblTasks;
    ensureEdit(t);
    auto attempt = [](const char* what, auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            log().information("Task field %s kept: %s", std::string(what), std::string(e.what()));
        }
    };
    attempt("STARTTIME", [&] {
        if (auto m = taskstart.minutes()) t["STARTTIME"] = data::Time{*m / 60, *m % 60, 0, 0};
    });
    attempt("ENDTIME", [&] {
        if (auto m = taskend.minutes()) t["ENDTIME"] = data::Time{*m / 60, *m % 60, 0, 0};
    });
    attempt("REMINDERDAYS", [&] {
        int64_t n = 0;
        if (data::format::parseInteger(reminderdays.text(), n) && n >= INT32_MIN && n <= INT32_MAX)
            t["REMINDERDAYS"] = static_cast<int>(n);
    });
    attempt("ENTRYDATE", [&] {
        if (auto d = controlDate(taskEntryDate)) t["ENTRYDATE"] = *d;
    });
    attempt("ACTIONDATE", [&] {
        if (auto d = controlDate(taskActionDate)) t["ACTIONDATE"] = *d;
    });
    attempt("STARTDATE", [&] {
        if (auto d = controlDate(taskstartdate)) t["STARTDATE"] = *d;
    });
    if (tasknotetype.selectedIndex() < 0) tasknotetype.setSelectedIndex(2);
    t["NOTETYPE"] = tasknotetype.selectedIndex();
    attempt("REMINDERTIME", [&] {
        if (!t["REMINDER"].asBoolean()) return;
        const auto action = fieldDate(t["ACTIONDATE"]);
        if (!action || t["STARTTIME"].isNull()) return;
        const data::Time start = t["STARTTIME"].asTime();
        const int64_t minutes = action->days() * 1440 + start.hour * 60 + start.minute - t["REMINDERDAYS"].asInteger();
        const int64_t day = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
        const int64_t inDay = minutes - day * 1440;
        t["REMINDERTIME"] = data::Timestamp{data::Date::fromDays(day),
                                            data::Time{static_cast<int>(inDay / 60), static_cast<int>(inDay % 60), 0, 0}};
    });
}

bool Tcrmtaskmaint::SaveTask() {
    auto& t = us.tblTasks;
    if (!t.active()) return false;
    try {
        SaveEntry();
        if (t.editing()) t.post();
    } catch (const std::exception& e) {
        log().warning("Task %s not saved: %s", us.NoteID, std::string(e.what()));
        showMessage(web::Html("The task could not be saved. Please check your input and try again."),
                    web::MessageKind::Error);
        return false;
    }
    if (us.CallForm.name() == "Tcrmsalesoppent") CopyTaskToOpportunity();
    try {
        SlackTaskNotify(&t);
    } catch (const std::exception& e) {
        log().warning("Slack notice of task %s not sent: %s", us.NoteID, std::string(e.what()));
    }
    return true;
}

void Tcrmtaskmaint::CopyTaskToOpportunity() {
    auto& h = us.tblOppHeader;
    if (!h.active()) return;
    auto& t = us.tblTasks;
    ensureEdit(h);
    h["MAINACTIVITY"] = t["MAINTASK"].value();
    h["SUBACTIVITY"] = t["SUBTASK"].value();
    h["NEXTACTION"] = t["ACTIONDATE"].value();
}

void Tcrmtaskmaint::btnsaveClick() {
    if (!SaveTask()) return;
    us.tblTasks.close();
    if (us.CallForm.empty())
        MoveToPage<Tcrmtasks>();
    else
        us.MoveToPage(us.CallForm);
}

void Tcrmtaskmaint::btnsaveemailClick() {
    if (!SaveTask()) return;
    us.ShowError = false;
    GoToRegisteredPage(*this, "Tcrmtaskemail");
}

void Tcrmtaskmaint::CancelAndClose() {
    auto& t = us.tblTasks;
    try {
        if (t.active() && t.editing()) t.cancel();
    } catch (const std::exception& e) {
        log().information("Task edits not cancelled: %s", std::string(e.what()));
    }
    t.close();
}

void Tcrmtaskmaint::btnCancelClick() {
    CancelAndClose();
    if (us.CallForm.empty())
        MoveToPage<Tcrmtasks>();
    else
        us.MoveToPage(us.CallForm);
}

void Tcrmtaskmaint::btntasksClick() {
    CancelAndClose();
    MoveToPage<Tcrmtasks>();
}

void Tcrmtaskmaint::btnproductsClick() {
    SaveEntry();
    GoToRegisteredPage(*this, "Tcrmtaskproduct");
}

void Tcrmtaskmaint::btndocumentsClick() {
    SaveEntry();
    MoveToPage<Tcrmtaskdocument>();
}

void Tcrmtaskmaint::btntimestampClick() {
    auto& t = us.tblTasks;
    ensureEdit(t);
    TaskActionby.reload();
    TaskActionby.selectValue(t["USERID"].asString());
    const std::string now = nowText();
    t["NOTES"] = t["NOTES"].asString() + "\r\r" + "Action by: " + Poco::trim(TaskActionby.selectedText()) + " " + now +
                 "\r" + "Entered by: " + Poco::trim(us.Username) + " " + now + ":";
}

void Tcrmtaskmaint::DocumentListColumns0Click(const std::string& id) {
    if (Poco::trim(id).empty()) return;
    try {
        OfferTaskDocument(dlDocument, us.NoteID, id);
    } catch (const DocumentError& e) {
        showMessage(web::Html(e.what()), web::MessageKind::Error);
    }
}
