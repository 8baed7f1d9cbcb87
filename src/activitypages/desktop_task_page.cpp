/*
 * Builds the desktop task page around the session's current task record and sends the user
 * elsewhere when that task may not be shown. The constructor sets up the bound fields, grids and
 * dialogs, then runs IWAppFormCreate once: it decides FRefused, opens the lookup lists and copies
 * account and contact facts into the session. IWAppFormRender runs on each render, leaving the
 * page when the task is refused or gone, else reloading the tab grids and combos. A code chosen in
 * the main-task combo, or in the sub-task combo when the main code has sub codes, goes to
 * ApplyTaskCode. Save / Close, Save / Email and Cancel all go through StoreTaskEdits, the post or
 * the cancel, and then Leave.
 */
#include "activitypages/desktop_task_page.h"

#include "corepages/classic_page.h"
#include "corepages/page_navigation.h"
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "library/slack_notices.h"
#include "library/task_rules.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <utility>
#include <vector>

namespace {

// Poco::Logger::get returns the same logger for a given name, so every call here shares the
// "pages" logger.
Poco::Logger& log() { return Poco::Logger::get("pages"); }

// A dialog's fields, each on a row after its label.
web::Html fieldRows(const std::vector<std::pair<const char*, web::Control*>>& rows) {
    // Each pair becomes a row with the label in a th cell and the rendered control in a td cell;
    // an empty list gives an empty table.
    web::Html out = web::raw("<table class=\"qor-form\">");
    for (const auto& [label, control] : rows)
        out += web::raw("<tr><th>") + web::Html(label) + web::raw("</th><td>") + control->render() + web::raw("</td></tr>");
    return out + web::raw("</table>");
}

}  // namespace

// Keeps only the first five characters of the bound text, so "14:30:00" shows as "14:30"; a text
// of five characters or fewer is returned unchanged.
std::string TaskTimeEdit::text() const {
    std::string t = Bound::text();
    return t.size() > 5 ? t.substr(0, 5) : t;
}

// us is declared before the data sources and controls, so it is already set when they are built
// from its datasets. The lookup combos get their list source and key/display fields here; the task
// field each writes to is bound in the body.
TqorTaskMaint::TqorTaskMaint(web::PageContext& ctx)
    : DesktopPage(ctx, "qortaskmaint.html"),
      us(UserSession()),
      task(us.dsTasks),
      users(us.dsUsers),
      mainCodes(us.dsTaskMain),
      subCodes(us.dsTaskSub),
      branches(us.dsBranch),
      salesCodes(us.dssalescode),
      contacts(us.dsActContact),
      edtAccount(this, "edtAccount", task, "ACCOUNT"),
      edtcontactcode(this, "edtcontactcode", contacts, "CONTACTCODE", "CONTACT"),
      edtsalescode(this, "edtsalescode", salesCodes, "CODE", "DESCRIPTION"),
      edtMainTask(this, "edtMainTask", mainCodes, "SUBID", "DETAILS"),
      edtsubtask(this, "edtsubtask", subCodes, "SUBID", "DETAILS"),
      edtEntryDate(this, "edtEntryDate", task, "ENTRYDATE"),
      cbopenclosed(this, "cbopenclosed", task, "OPENCLOSED", "Activity / Note Open", "1", "0"),
      edtsubject(this, "edtsubject", task, "SUBJECT"),
      edtactionby(this, "edtactionby", users, "USERID", "FULLNAME"),
      edtNoteType(this, "edtNoteType", task, "NOTETYPE"),
      edtbranch(this, "edtbranch", branches, "ID", "TITLE"),
      edtStartDate(this, "edtStartDate", task, "STARTDATE"),
      edtactiondate(this, "edtactiondate", task, "ACTIONDATE"),
      edtStartTime(this, "edtStartTime", task, "STARTTIME"),
      edtTimeEnd(this, "edtTimeEnd", task, "ENDTIME"),
      edtpriority(this, "edtpriority", task, "PRIORITY"),
      edtcompletion(this, "edtcompletion", task, "COMPLETION"),
      edtstatus(this, "edtstatus", task, "STATUS"),
      cbwhiteboard(this, "cbwhiteboard", task, "WHITEBOARD", "Display in whiteboard view", "true", "false"),
      cbprivatenote(this, "cbprivatenote", task, "PRIVATE", "Private Note", "1", "0"),
      cbremind(this, "cbremind", task, "REMINDER", "Remind", "true", "false"),
      edtreminddays(this, "edtreminddays", task, "REMINDERDAYS"),
      griddocuments(&tabDocuments, "griddocuments",
                    {{.field = "DOCID", .title = "Document ID", .hidden = true},
                     {.field = "ENTRYDATE", .title = "Entry Date", .width = 95},
                     {.field = "SOURCE", .title = "Source", .width = 100},
                     {.field = "SUBJECT", .title = "Subject"},
                     {.field = "DOCUMENTNAME", .title = "Document", .width = 350},
                     {.field = "FILEID", .title = "FileID", .hidden = true},
                     {.field = "FILESOURCE", .title = "FileSource", .hidden = true},
                     {.field = "INCLUDEEML", .title = "Include email", .width = 80, .kind = web::GridColumn::Kind::Check},
                     {.field = "SOURCEID", .title = "SourceID", .hidden = true}}),
      gridProducts(&tabproducts, "gridProducts",
                   {{.field = "PRDCODE", .title = "Product Code", .sortable = false, .filterable = true, .editable = true},
                    {.field = "PRDDETAILS", .title = "Product Details", .width = 300, .sortable = false, .filterable = true,
                     .editable = true},
                    {.field = "PRDUOM", .title = "U.O.M", .width = 50, .filterable = true, .editable = true},
                    {.field = "PRDQTY", .title = "Quantity", .width = 75, .kind = web::GridColumn::Kind::Number, .editable = true},
                    {.field = "PRDPRICE", .title = "Unit Price", .width = 75, .kind = web::GridColumn::Kind::Number,
                     .editable = true},
                    {.field = "TOTALPRICE", .title = "Extended Price", .kind = web::GridColumn::Kind::Number, .sortable = false,
                     .total = true}}),
      products(gridProducts, {{"PRDCODE", "PRDCODE", "Product Code", ProductColumn::Kind::UpperText, 20},
                              {"PRDDETAILS", "PRDDETAILS", "Product Details", ProductColumn::Kind::Text, 60},
                              {"PRDUOM", "PRDUOM", "U.O.M", ProductColumn::Kind::Text, 20},
                              {"PRDQTY", "PRDQTY", "Quantity", ProductColumn::Kind::Number},
                              {"PRDPRICE", "PRDPRICE", "Unit Price", ProductColumn::Kind::Number}}),
      gridtaskSerialno(&tabserialno, "gridtaskSerialno",
                       {{.field = "ID", .title = "ID", .hidden = true, .inView = false},
                        {.field = "SERIALNO", .title = "Serial Nr."},
                        {.field = "ITEMCODE", .title = "Item Code"},
                        {.field = "STOREID", .title = "Store", .width = 50},
                        {.field = "DETAILS", .title = "Details", .width = 250},
                        {.field = "NEXTSERVICE", .title = "Next Service", .width = 80},
                        {.field = "UNITLOCATIONTXT", .title = "Location", .width = 80},
                        {.field = "DATEISSUED", .title = "Date Issued", .width = 75, .editable = true},
                        {.field = "DATESOLD", .title = "Date Sold", .width = 75, .editable = true},
                        {.field = "DATEIN", .title = "Date In", .width = 75, .editable = true},
                        {.field = "ITEMSTATUS", .title = "Status", .width = 80, .kind = web::GridColumn::Kind::Combo,
                         .editable = true,
                         .choices = {{"1", "Sale"}, {"2", "Loan"}, {"3", "Service"}, {"4", "Repair"}, {"5", "Dispose"}}}}),
      gridCampaign(&tabCampaign, "gridCampaign",
                   {{.field = "SEQNO", .title = "Seq No.", .kind = web::GridColumn::Kind::Number, .sortable = false},
                    {.field = "SUBJECT", .title = "Subject", .sortable = false},
                    {.field = "NOTES", .title = "Notes", .sortable = false},
                    {.field = "DELMETHOD", .title = "Delivery Method", .sortable = false},
                    {.field = "DELFILENAME", .title = "Delivery filename", .sortable = false},
                    {.field = "LOADPROSPECTS", .title = "Load Prospects", .kind = web::GridColumn::Kind::Check, .sortable = false},
                    {.field = "CMPTYPE", .title = "Campaign Type", .sortable = false},
                    {.field = "REASON", .title = "Reason", .sortable = false},
                    {.field = "STATUS", .title = "Status", .sortable = false},
                    {.field = "TITLE", .title = "Campaign Title", .sortable = false},
                    {.field = "STAGETITLE", .title = "Stage Title", .sortable = false}}),
      prdFinder(&dlgProduct, "prdFinder",
                {{.field = "ITEMCODE", .title = "Product code", .filterable = true},
                 {.field = "DESCRIPTION", .title = "Description", .width = 400, .filterable = true}}),
      gridserial(&dlgPrdSerial, "gridserial",
                 {{.field = "ID", .title = "ID", .hidden = true},
                  {.field = "SERIALNO", .title = "Serial Nr", .width = 147, .filterable = true},
                  {.field = "DETAILS", .title = "Details", .width = 233, .filterable = true},
                  {.field = "ITEMCODE", .title = "Item Code", .width = 132, .filterable = true},
                  {.field = "UNITLOCATION", .title = "Location", .width = 121},
                  {.field = "NEXTSERVICE", .title = "Next Service", .width = 85},
                  {.field = "PURCHASEDATE", .title = "Purchase Date", .width = 86}}) {
    // The footer label is handed to the page, and the options lock the page while it loads and on
    // each submit.
    setTitle("QorCRM - Task Maintenance");
    useFooter(lblfooter);
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = true;

    // Read-only in the page and never written from the browser.
    edtAccount.setReadOnly(true);

    // Each combo lists rows of its own source but stores the chosen key in the task field named
    // here. For example, edtactionby lists users by FULLNAME and writes their USERID into the
    // task's USERID.
    edtcontactcode.bind(task, "CONTACTCODE");
    edtsalescode.bind(task, "SALESCODE");
    edtsalescode.setNoSelectionText("<no sales code>");
    edtMainTask.bind(task, "MAINTASK");
    edtsubtask.bind(task, "SUBTASK");
    edtactionby.bind(task, "USERID");
    edtbranch.bind(task, "STOREID");
    // Choosing a main code reopens the sub-code list, and choosing a sub code applies it (see
    // edtMainTaskChange).
    edtMainTask.onChange([this] { edtMainTaskChange(); });
    edtsubtask.onChange([this] { edtsubtaskChange(); });

    // These note type values line up with StoreTaskEdits, which writes 2 ("Standard Note") into a
    // null NOTETYPE.
    edtNoteType.add("Create Email", "0");
    edtNoteType.add("Create Word Document", "1");
    edtNoteType.add("Standard Note", "2");
    const char* priorities[] = {"Lowest", "Low", "Normal", "High", "Highest", "Elevated", "Critical"};
    // The list index is the stored value: "Lowest" is "0" and "Critical" is "6". Statuses below
    // run the same way, from 0 to 4.
    for (int i = 0; i < 7; ++i) edtpriority.add(priorities[i], std::to_string(i));
    const char* statuses[] = {"Free", "Tentative", "Confirmed", "Out of Office", "Working else where"};
    for (int i = 0; i < 5; ++i) edtstatus.add(statuses[i], std::to_string(i));
    edtsubject.setMaxLength(150);
    // Completion is limited to 0 to 100.
    edtcompletion.setRange(0, 100);
    edtreminddays.setRange(0, 1000000);
    edtNotes.setRows(12);
    edtNotes.setLineBreak(kTaskNoteBreak);

    // These buttons share one lock indicator, so it shows while any of their async calls runs.
    for (web::Button* b : {&btnPrintActivity, &btngetdocument, &btnsendemail, &btncancelemail, &btnPrdNew, &btnprdSave,
                           &btnprdedit, &btnprdDelete, &btnprdRefresh, &btnprdCreateOpp, &btnSearch, &btnAddProduct})
        b->setLockIndicator(&IWCGJQLockIndicator1);

    // Documents tab
    docUpload.setLockIndicator(&IWCGJQLockIndicator1);
    // A finished upload is handed to docUploadComplete, which stores it as a task document.
    docUpload.onUploaded([this](const web::UploadedFile& f) { docUploadComplete(f); });
    griddocuments.setHeight(167);
    griddocuments.setAlternatingRows(true);
    // The grid's layout state is kept under this cookie name; the campaign grid uses its own name.
    griddocuments.setStateCookie("task_DocumentGrid");
    taskDownload.setDialogTitle("Task Documents");
    // Campaign tab
    gridCampaign.setStateCookie("grid_Task_Campaign");
    SetUpProductsTab();
    SetUpSerialsTab();

    // E-mail dialog
    dlgTaskEmail.setSize(754, 705);
    // The dialog is not modal, so the page behind it stays usable while a mail is written.
    dlgTaskEmail.setModal(false);
    edtEmlBody.setHeight(447);
    // The message takes the height the dialog leaves beside the fields and the buttons (at most its
    // own), so the buttons stay in view in a window lower than the dialog.
    dlgTaskEmail.setContent([this] {
        // The callback builds the markup when the dialog renders: the header fields as labelled
        // rows, then the message editor, then the Send and Cancel buttons.
        return fieldRows({{"From: ", &edtFrom}, {"From Address: ", &edtfromAddr}, {"To: ", &edtTo}, {"Cc:", &edtCC},
                          {"Bcc:", &edtBCC}, {"Subject: ", &edtEmlSubject}}) +
               web::raw("<div class=\"qor-mail-message\"><span class=\"qor-mail-label\">") + web::Html("Message: ") +
               web::raw("</span>") + edtEmlBody.render() + web::raw("</div><div class=\"qor-dialog-buttons\">") +
               btnsendemail.render() + btncancelemail.render() + web::raw("</div>");
    });

    // Called last, once every control has been set up, because it fills controls and opens the
    // lists they read.
    IWAppFormCreate();
}

void TqorTaskMaint::IWAppFormCreate() {
    // Stays true until the end of the method, so ApplyCode passes false to ApplyTaskCode from
    // edtMainTaskChange below. On the refused path it stays true, and the render then leaves the
    // page.
    FFormCreating = true;
    auto& t = us.tblTasks;
    // No current task, or another user's private one, whoever wrote its key: the render sends
    // the user back. Decided on the stored task, not on what the user changes later.
    FRefused = !t.active() || t.eof() || !TaskOpenTo(t, us.CRMUser);
    // A refused task opens nothing; IWAppFormRender sees FRefused and calls Leave.
    if (FRefused) return;
    OpenTaskSerials();
    OpenTaskProducts();

    // Every list is closed before it is reopened. tblTaskSub is left closed here because
    // edtMainTaskChange reopens it with the task's MAINTASK as parameter.
    for (data::Query* q : {&us.tblUsers, &us.tblTaskMain, &us.tblTaskSub, &us.tblBranch, &us.qrySalesCode}) q->close();
    us.tblUsers.open();
    us.tblTaskMain.open();
    us.tblBranch.open();
    // A failure here is only logged, so the sales-code combo can be empty while the rest of the
    // page works.
    try {
        us.qrySalesCode.open();
    } catch (const std::exception& e) {
        // The sales codes live in the accounting database; the task can be edited without them.
        log().warning("Sales codes not read: %s", std::string(e.what()));
    }
    OpenContactList();

    const int type = t["CONTACTTYPE"].asInteger();
    // An unknown contact type shows the fallback text passed here.
    lbltype.setText(TaskAccountTypeText(type, "no idea!!"));
    ShowAccountName();
    // Opens the sub-code list for the stored main code, enables or disables edtsubtask, and
    // applies the main code when it has no sub codes.
    edtMainTaskChange();
    edtNotes.setText(t["NOTES"].asString());
    ApplyTaskOpeningDefaults(t);

    // These session values are read later: ShowTaskEmail uses TaskName, TaskAccount and TaskEmail
    // for the mail's recipient and closing line.
    us.CustomerNo = t["ACCOUNT"].asString();
    us.ContactType = type;
    us.TaskAccount = t["ACCOUNT"].asString();
    us.TaskName = GetAccountName(t["ACCOUNT"].asString(), type);
    GetContactHTML(t["ACCOUNT"].asString(), t["CONTACTCODE"].asString(), type);  // sets TaskAccount, TaskEmail

    // Index 0 is the first tab added, Notes.
    taskinfo.setActive(0);
    FFormCreating = false;
}

void TqorTaskMaint::OpenContactList() {
    OpenTaskContacts(us.tblActContact, us.tblTasks);
    // Moves the contact list to the task's contact so the contact combo and dialog start on it.
    us.tblActContact.locate("CONTACTCODE", us.tblTasks["CONTACTCODE"].value());
}

void TqorTaskMaint::ShowAccountName() {
    auto& t = us.tblTasks;
    const int type = t["CONTACTTYPE"].asInteger();
    // Type 99 shows the campaign title, and types 1 to 3 show the account name; any other type
    // leaves lblname unchanged.
    if (type == 99)
        lblname.setText(GetCampaignTitle(t["CMPHEADER"].asString()));
    else if (type >= 1 && type <= 3)
        lblname.setText(GetAccountName(t["ACCOUNT"].asString(), type));
}

void TqorTaskMaint::IWAppFormRender() {
    auto& t = us.tblTasks;
    // A task that is pending edits is cancelled before it is closed, so none of those edits are
    // stored.
    if (FRefused || !t.active() || t.eof()) {
        if (t.active()) {
            if (t.editing()) t.cancel();
            t.close();
        }
        Leave();
        return;
    }
    // OPPID is trimmed, so a blank id clears the label instead of showing a link.
    const std::string oppId = Poco::trim(t["OPPID"].asString());
    lblSalesOpp.setText(oppId.empty() ? std::string() : "Linked to Sales Opportunity: " + LookupOppReference(oppId));
    LoadTaskDocuments();
    LoadTaskProducts();
    LoadTaskSerials();
    LoadTaskCampaign();
    // The combos are reloaded on every render so they match their lists after a code change or a
    // reopen.
    for (web::LookupCombo* c : {&edtcontactcode, &edtsalescode, &edtMainTask, &edtsubtask, &edtactionby, &edtbranch})
        c->reload();
    // The sub-task combo is enabled only when the current main code has sub codes.
    edtsubtask.setEnabled(!edtsubtask.items().empty());
}

// A main code with sub codes only opens the sub-code list; one without is the task's code.
void TqorTaskMaint::edtMainTaskChange() {
    auto& t = us.tblTasks;
    // The query is closed before its parameter changes. SUBID is set to the task's MAINTASK, so
    // the list holds that main code's sub codes.
    us.tblTaskSub.close();
    us.tblTaskSub.param("SUBID", t["MAINTASK"].value()).open();
    const bool hasSubCodes = !us.tblTaskSub.eof();
    edtsubtask.reload();
    edtsubtask.setEnabled(hasSubCodes);
    // A main code without sub codes is applied at once; otherwise nothing is applied until a sub
    // code is chosen in edtsubtaskChange.
    if (!hasSubCodes) ApplyCode(t["MAINTASK"].asInteger());
}

void TqorTaskMaint::edtsubtaskChange() { ApplyCode(us.tblTasks["SUBTASK"].asInteger()); }

// The dates are bound, so the entry date the user typed is already in the record.
void TqorTaskMaint::ApplyCode(int code) { ApplyTaskCode(us.tblTasks, code, !FFormCreating); }

void TqorTaskMaint::btnaddtimestampClick() {
    auto& t = us.tblTasks;
    // The stamp goes into the memo's text, not the record; StoreTaskEdits copies it into NOTES
    // later.
    EnsureTaskEdit(t);
    edtactionby.reload();
    // The combo is reloaded and moved to the task's USERID so selectedText gives the action-by
    // user's name for the stamp.
    edtactionby.selectValue(t["USERID"].asString());
    edtNotes.setText(AddTaskStamp(edtNotes.text(), GetTaskStamp(), edtactionby.selectedText(), us.Username,
                                  TaskStampMoment()));
}

void TqorTaskMaint::StoreTaskEdits() {
    auto& t = us.tblTasks;
    EnsureTaskEdit(t);
    // The memo is not bound, so its text reaches the record only here.
    t["NOTES"] = edtNotes.text();
    if (t["NOTETYPE"].isNull()) t["NOTETYPE"] = 2;  // "Standard Note"
    try {
        // A failure to set the reminder time is only logged; the rest of the edits still go
        // through.
        SetTaskReminderTime(t);
    } catch (const std::exception& e) {
        log().information("Reminder time of task %s not set: %s", us.NoteID, std::string(e.what()));
    }
    // Products are stored as they change; one still pending is stored with the task. The query
    // stays open: the page may stay (Save / Email).
    try {
        if (qryProducts.active() && qryProducts.editing()) qryProducts.post();
    } catch (const std::exception& e) {
        // The failed product is cancelled so the query is not left editing, and the task edits
        // still count as stored.
        if (qryProducts.editing()) qryProducts.cancel();
        log().warning("A product of task %s not stored: %s", us.NoteID, std::string(e.what()));
    }
}

bool TqorTaskMaint::SaveTask() {
    auto& t = us.tblTasks;
    // Without an open task nothing is stored, and the caller stays on the page.
    if (!t.active()) return false;
    try {
        StoreTaskEdits();
        // Posts only when the record is editing; a task with no pending changes still counts as
        // saved.
        if (t.editing()) t.post();
    } catch (const std::exception& e) {
        log().warning("Task %s not saved: %s", us.NoteID, std::string(e.what()));
        // A failed post shows a notice and returns false, so btnsaveClick keeps the page open.
        notify(SaveFailureText(e, "The task could not be saved. Please check your input and try again."),
               web::MessageKind::Error);
        return false;
    }
    try {
        // A failed Slack notice is only logged; the task is already stored, so true is still
        // returned.
        SlackTaskNotify(&t);
    } catch (const std::exception& e) {
        log().warning("Slack notice of task %s not sent: %s", us.NoteID, std::string(e.what()));
    }
    return true;
}

void TqorTaskMaint::btnsaveClick() {
    if (!SaveTask()) return;
    // The task is closed only after a successful save, before going back to the calling page.
    us.tblTasks.close();
    Leave();
}

// The task stays unposted with the page open; its notice goes out when Save / Close stores it.
void TqorTaskMaint::btnsaveemailClick() {
    try {
        StoreTaskEdits();
    } catch (const std::exception& e) {
        log().warning("Task %s edits not stored: %s", us.NoteID, std::string(e.what()));
        notify(SaveFailureText(e, "The task could not be saved. Please check your input and try again."),
               web::MessageKind::Error);
        return;
    }
    // ShowError is reset before the dialog opens; SendTaskEmailClick sets it again with the send
    // result.
    us.ShowError = false;
    ShowTaskEmail();
}

void TqorTaskMaint::btncancelClick() {
    auto& t = us.tblTasks;
    try {
        // A failed cancel is only logged, and the task is closed anyway so the page can be left.
        if (t.active() && t.editing()) t.cancel();
    } catch (const std::exception& e) {
        log().information("Task edits not cancelled: %s", std::string(e.what()));
    }
    t.close();
    Leave();
}

void TqorTaskMaint::Leave() {
    // With no CallForm recorded, the user goes to the registered home page.
    if (us.CallForm.empty())
        GoToRegisteredPage(*this, "Tqorhome");
    else
        us.MoveToPage(us.CallForm);
}

void TqorTaskMaint::btncontactClick() {
    auto& c = us.tblActContact;
    // The contact list is opened if it was closed, then moved to the task's current contact before
    // the dialog opens.
    if (!c.active()) OpenContactList();
    c.locate("CONTACTCODE", us.tblTasks["CONTACTCODE"].value());
    dlgContact.open();
    dlgContact.refresh();
}
