/*
 * Edits the session's current task (us.tblTasks) through controls bound to it and to lookup data
 * sources built from the session's datasets. The constructor sets up the controls and then calls
 * IWAppFormCreate, which reopens the lookups and fills the plain date, time, reminder and
 * note-type controls from the task. Each render first checks that the task is still open and shown
 * to the user; if not, it goes back to the task list. SaveEntry copies the plain controls back
 * into the task, and SaveTask then checks, posts and notifies. FFormcreating is true while
 * IWAppFormCreate runs, and ApplyCodeFollowUp passes the negation of that flag to ApplyTaskCode.
 */
#include "activitypages/task_edit_page.h"

#include "activitypages/task_document_page.h"
#include "activitypages/task_list_page.h"
#include "corepages/page_navigation.h"
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "library/task_access.h"
#include "library/slack_notices.h"
#include "library/task_documents.h"
#include "library/task_rules.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

// Every log line of this page, whether warning or information, goes to the "pages" logger.
Poco::Logger& log() { return Poco::Logger::get("pages"); }

// The date of a plain date control; nothing when it is empty or does not convert.
std::optional<data::Date> controlDate(const web::DatePicker& edit) {
    const auto d = edit.date();
    // An empty picker gives nullopt. SaveEntry takes that to mean the stored date stays as it is,
    // and ApplyCodeFollowUp passes it on as "no entry date".
    if (!d) return std::nullopt;
    return data::Date::fromCalendar(*d);
}

}  // namespace

// Members initialize in their declaration order in the header, not in this list's order. That
// order builds us, then the data sources, then the controls that name them, so the controls find
// their sources already built.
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

    // Each lookup combo lists rows of its own source by key and display field, but the key it
    // reads and writes is the task field bound here.
    TaskActionby.bind(task, "USERID");
    taskmain.bind(task, "MAINTASK");
    TASKSUB.bind(task, "SUBTASK");
    taskbranch.bind(task, "STOREID");
    tasksalescode.bind(task, "SALESCODE");
    taskcontact.bind(task, "CONTACTCODE");
    // The casts give the braced list one element type, which the range-for over an initializer
    // list needs.
    for (web::ComboBox* c : {static_cast<web::ComboBox*>(&TaskActionby), static_cast<web::ComboBox*>(&taskmain),
                             static_cast<web::ComboBox*>(&TASKSUB), static_cast<web::ComboBox*>(&taskbranch),
                             static_cast<web::ComboBox*>(&tasksalescode), static_cast<web::ComboBox*>(&taskcontact)})
        c->setNoSelectionText("-- No Selection --");
    // A new main code reloads the sub codes. A new sub code applies its follow-up, and a new
    // contact redraws the contact card.
    taskmain.onChange([this] { taskmainChange(); });
    TASKSUB.onChange([this] { TASKSUBChange(); });
    taskcontact.onChange([this] { RefreshContact(); });
    taskEntryDate.onFocus([this] { taskEntryDateAsyncEnter(); });

    const char* priorities[] = {"Lowest", "Low", "Normal", "High", "Highest", "Elevate", "Critical"};
    // The stored value is the index as text, so "High" is stored as "3" and "Critical" as "6".
    for (int i = 0; i < 7; ++i) taskpriority.add(priorities[i], std::to_string(i));
    taskpriority.setNoSelectionText("-- No Selection --");
    // These are indexes 0 to 2. Index 2, "Standard Note", is the default that IWAppFormCreate and
    // SaveEntry fall back to.
    tasknotetype.add("Create Email");
    tasknotetype.add("Create Document");
    tasknotetype.add("Standard Note");

    // The completion field shows as a slider from 0 to 100, and setNumberInput gives its number
    // input the same bounds.
    taskcomplete.setAttribute("type", "range");
    taskcomplete.setAttribute("min", "0");
    taskcomplete.setAttribute("max", "100");
    taskcomplete.setNumberInput({.min = 0, .max = 100});
    tasknote.setRows(6);
    tasknote.setLineBreak(kTaskNoteBreak);
    tasksubject.setMaxLength(150);
    reminderdays.setAttribute("inputmode", "numeric");
    dlDocument.setDialogTitle("Task Documents");

    // This runs after every control is configured, because it fills those controls from the task.
    IWAppFormCreate();
}

void Tcrmtaskmaint::IWAppFormCreate() {
    FFormcreating = true;
    auto& t = us.tblTasks;
    // FFormcreating stays true on this early return, and IWAppFormCreate does not clear it.
    if (!t.active()) return;  // no current task: the render sends the user back to the list

    const int type = t["CONTACTTYPE"].asInteger();
    lblContactType.setText(TaskAccountTypeText(type, "not sure"));
    RefreshContact();

    // The lookups are closed first so that each one reopens fresh. The sub-code query also needs
    // to be closed for its parameter to be set.
    for (data::Query* q : {&us.tblUsers, &us.tblTaskMain, &us.tblTaskSub, &us.tblBranch, &us.qrySalesCode}) q->close();
    // Sub codes are filtered by the task's main code.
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

    // A time is shown as minutes since midnight, so 14:30 becomes 14*60+30 = 870. A null time
    // leaves the picker empty.
    taskstart.setMinutes(t["STARTTIME"].isNull() ? std::nullopt
                                                 : std::optional<int>(t["STARTTIME"].asTime().hour * 60 +
                                                                      t["STARTTIME"].asTime().minute));
    taskend.setMinutes(t["ENDTIME"].isNull() ? std::nullopt
                                             : std::optional<int>(t["ENDTIME"].asTime().hour * 60 +
                                                                  t["ENDTIME"].asTime().minute));
    reminderdays.setText(std::to_string(t["REMINDERDAYS"].asInteger()));
    // A null NOTETYPE gives -1, which the next line replaces with 2, "Standard Note".
    tasknotetype.setSelectedIndex(t["NOTETYPE"].isNull() ? -1 : t["NOTETYPE"].asInteger());
    if (tasknotetype.selectedIndex() < 0) tasknotetype.setSelectedIndex(2);

    ApplyTaskOpeningDefaults(t);

    // The e-mail page puts this name, trimmed, at the end of the message body.
    us.TaskName = GetAccountName(t["ACCOUNT"].asString(), type);
    ShowDates();
    // This runs while FFormcreating is still true. So when a main code has no sub codes,
    // ApplyTaskCode gets false as its third argument during creation.
    taskmainChange();
    FFormcreating = false;
}

void Tcrmtaskmaint::IWAppFormRender() {
    auto& t = us.tblTasks;
    // A task the access rule hides is not opened here, whoever wrote its key (TaskOpenTo).
    if (!t.active() || t.eof() || !TaskOpenTo(t, us.CRMUser)) {
        if (t.active()) {
            // Pending edits are cancelled before the close, so nothing typed is kept for a task
            // that is not shown.
            if (t.editing()) t.cancel();
            t.close();
        }
        MoveToPage<Tcrmtasks>();
        return;
    }
    lbltaskrefno.setText(t["TASKREFNO"].asString());
    for (web::LookupCombo* c : {&TaskActionby, &taskmain, &TASKSUB, &taskbranch, &tasksalescode, &taskcontact}) {
        // The lookups are reloaded at every render. An empty one is disabled instead of offering
        // only its no-selection text.
        c->reload();
        c->setEnabled(!c->items().empty());
    }
}

web::Html Tcrmtaskmaint::tolvtemplatesUnknownTag(const std::string& upperName) {
    // The TASKDOCUMENTS tag renders the document grid. Any other unknown tag renders as empty.
    if (upperName == "TASKDOCUMENTS") return GetTaskDocumentsHTML(DocumentList);
    if (upperName == "SALESOPPREF") return web::Html(RenderSalesOppRef());
    return {};
}

web::Html Tcrmtaskmaint::RenderSalesOppRef() {
    const std::string oppId = us.tblTasks.active() ? us.tblTasks["OPPID"].asString() : std::string();
    // A task without OPPID shows nothing and skips the lookup.
    return web::Html(oppId.empty() ? std::string() : LookupOppReference(oppId));
}

void Tcrmtaskmaint::RefreshContact() {
    auto& t = us.tblTasks;
    const int type = t["CONTACTTYPE"].asInteger();
    // Contact type 99 shows the campaign title from CMPHEADER in place of the contact card.
    if (type == 99)
        lblcontact.setText(GetCampaignTitle(t["CMPHEADER"].asString()));
    else
        lblcontact.setHtml(GetContactHTML(t["ACCOUNT"].asString(), t["CONTACTCODE"].asString(), type));
}

void Tcrmtaskmaint::OpenContactList() { OpenTaskContacts(us.tblActContact, us.tblTasks); }

void Tcrmtaskmaint::ShowDates() {
    auto& t = us.tblTasks;
    auto show = [](web::DatePicker& edit, const data::Field& f) {
        const auto d = TaskFieldDate(f);
        // A date field that TaskFieldDate gives no value for leaves its picker empty.
        edit.setDate(d ? std::optional(d->calendar()) : std::nullopt);
    };
    show(taskEntryDate, t["ENTRYDATE"]);
    show(taskActionDate, t["ACTIONDATE"]);
    show(taskstartdate, t["STARTDATE"]);
}

// Entering an empty entry date proposes today; the task takes it when it is saved.
void Tcrmtaskmaint::taskEntryDateAsyncEnter() {
    // Text that is only spaces counts as empty. The proposed date stays in the picker until
    // SaveEntry copies it into the task.
    if (!Poco::trim(taskEntryDate.text()).empty()) return;
    taskEntryDate.setDate(data::Date::today().calendar());
}

void Tcrmtaskmaint::taskmainChange() {
    auto& t = us.tblTasks;
    // The query is closed before its parameter changes and then reopened with the task's current
    // MAINTASK.
    us.tblTaskSub.close();
    us.tblTaskSub.param("SUBID", t["MAINTASK"].value()).open();
    // With no sub codes, the main code's own follow-up applies at once. Otherwise it waits for a
    // sub code to be chosen in TASKSUBChange.
    if (us.tblTaskSub.eof()) {
        TASKSUB.setNoSelectionText("-- No sub activity types --");
        ApplyCodeFollowUp(t["MAINTASK"].asInteger());
    } else {
        TASKSUB.setNoSelectionText("-- No Selection -- ");
    }
    TASKSUB.reload();
    // The sub-code combo is disabled when its reloaded list is empty.
    TASKSUB.setEnabled(!TASKSUB.items().empty());
}

void Tcrmtaskmaint::TASKSUBChange() { ApplyCodeFollowUp(us.tblTasks["SUBTASK"].asInteger()); }

// The follow-up of a task code: a new action date from the entry date as the user sees it (off the
// weekend) and, when the code asks for one, its note type. Only the action date is drawn again:
// an entry or start date typed but not saved yet stays as typed. The reference number of the new
// code is taken when the task is stored, so a user who tries several codes uses up none.
void Tcrmtaskmaint::ApplyCodeFollowUp(int code) {
    // The entry date comes from the picker, not from the stored field. When ApplyTaskCode returns
    // no date, the action date picker keeps its value.
    const auto action = ApplyTaskCode(us.tblTasks, code, !FFormcreating, controlDate(taskEntryDate));
    if (action) taskActionDate.setDate(action->calendar());
}

void Tcrmtaskmaint::SaveEntry() {
    auto& t = us.tblTasks;
    // The task is put in edit mode first, so that every assignment below goes into its edit
    // buffer.
    EnsureTaskEdit(t);
    // Each step runs on its own. A throwing step is logged at information level, its field keeps
    // its old value, and the steps after it still run.
    auto attempt = [](const char* what, auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            log().information("Task field %s kept: %s", std::string(what), std::string(e.what()));
        }
    };
    attempt("STARTTIME", [&] {
        // The minutes split back into a time, so 870 gives Time{14, 30, 0, 0}. An empty picker
        // leaves STARTTIME untouched.
        if (auto m = taskstart.minutes()) t["STARTTIME"] = data::Time{*m / 60, *m % 60, 0, 0};
    });
    attempt("ENDTIME", [&] {
        if (auto m = taskend.minutes()) t["ENDTIME"] = data::Time{*m / 60, *m % 60, 0, 0};
    });
    attempt("REMINDERDAYS", [&] {
        int64_t n = 0;
        // A value that does not parse, or that falls outside int range such as 5000000000, leaves
        // REMINDERDAYS as it was.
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
    // This assignment is outside attempt, so an exception from it leaves SaveEntry. SaveTask
    // catches it as a failed save.
    t["NOTETYPE"] = tasknotetype.selectedIndex();
    // The reminder time is set last, after every date and time field above has been written.
    attempt("REMINDERTIME", [&] { SetTaskReminderTime(t); });
}

bool Tcrmtaskmaint::SaveTask() {
    auto& t = us.tblTasks;
    if (!t.active()) return false;
    // An earlier subject error is cleared, so only this attempt's result is shown.
    tasksubject.setError({});
    // A date or time the page refused is shown with its reason: nothing is stored until it is mended.
    if (inputRefused()) {
        showMessage(web::Html("The task was not saved: please correct the marked fields."), web::MessageKind::Error);
        return false;
    }
    try {
        // SaveEntry runs inside the try, so an exception from EnsureTaskEdit or NOTETYPE becomes
        // the error message below.
        SaveEntry();
        // A task without a subject is never meant: it stays unsaved, with every input kept.
        if (Poco::trim(t["SUBJECT"].asString()).empty()) {
            tasksubject.setError("Enter a subject.");
            return false;
        }
        // The subject is checked after SaveEntry and before the post. A task without a subject
        // therefore stays in edit mode with everything typed.
        if (t.editing()) t.post();
    } catch (const std::exception& e) {
        log().warning("Task %s not saved: %s", us.NoteID, std::string(e.what()));
        // SaveFailureText gets the exception and the general text to fall back on.
        showMessage(web::Html(SaveFailureText(e, "The task could not be saved. Please check your input and try again.")),
                    web::MessageKind::Error);
        return false;
    }
    // This runs only after a successful post. It writes the main and sub activity and the action
    // date into the opportunity header when this page was called from the sales opportunity page.
    if (us.CallForm.name() == "Tcrmsalesoppent") CopyTaskToOpportunity();
    try {
        // A failed notice is logged only, and the task still counts as saved.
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
    // The values go into the header's edit buffer, and this method does not post it.
    if (!h.editing()) h.edit();
    h["MAINACTIVITY"] = t["MAINTASK"].value();
    h["SUBACTIVITY"] = t["SUBTASK"].value();
    h["NEXTACTION"] = t["ACTIONDATE"].value();
}

void Tcrmtaskmaint::btnsaveClick() {
    if (!SaveTask()) return;
    // The stored task is closed before leaving. An empty CallForm leads to the task list.
    us.tblTasks.close();
    if (us.CallForm.empty())
        MoveToPage<Tcrmtasks>();
    else
        us.MoveToPage(us.CallForm);
}

void Tcrmtaskmaint::btnsaveemailClick() {
    if (!SaveTask()) return;
    // ShowError starts false on the e-mail page. Only a successful send there sets it true, so the
    // next page then shows the result.
    us.ShowError = false;
    GoToRegisteredPage(*this, "Tcrmtaskemail");
}

void Tcrmtaskmaint::CancelAndClose() {
    auto& t = us.tblTasks;
    try {
        // A failed cancel is logged, and the cleanup below still runs.
        if (t.active() && t.editing()) t.cancel();
    } catch (const std::exception& e) {
        log().information("Task edits not cancelled: %s", std::string(e.what()));
    }
    try {
        us.DropEmptyNewTask();  // a new task left without a subject is not kept
    } catch (const std::exception& e) {
        log().warning("Empty new task %s not removed: %s", us.NoteID, std::string(e.what()));
    }
    // The task is closed even when the cancel or the removal failed.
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
    // The controls are copied into the unposted task, so the products page round trip keeps what
    // was typed.
    SaveEntry();
    GoToRegisteredPage(*this, "Tcrmtaskproduct");
}

void Tcrmtaskmaint::btndocumentsClick() {
    SaveEntry();
    MoveToPage<Tcrmtaskdocument>();
}

// This page always appends, whatever the CRM option says, and ends the stamp with ":".
void Tcrmtaskmaint::btntimestampClick() {
    auto& t = us.tblTasks;
    EnsureTaskEdit(t);
    // The combo is reloaded and set to the task's USERID, so that selectedText is the name of the
    // user the action is for.
    TaskActionby.reload();
    TaskActionby.selectValue(t["USERID"].asString());
    t["NOTES"] = AddTaskStamp(t["NOTES"].asString(), 1, TaskActionby.selectedText(), us.Username, TaskStampMoment()) + ":";
}

void Tcrmtaskmaint::DocumentListColumns0Click(const std::string& id) {
    // An id that is empty or only spaces is ignored. A DocumentError is shown as a message, and
    // other exceptions are not caught here.
    if (Poco::trim(id).empty()) return;
    try {
        OfferTaskDocument(dlDocument, us.NoteID, id);
    } catch (const DocumentError& e) {
        showMessage(web::Html(e.what()), web::MessageKind::Error);
    }
}
