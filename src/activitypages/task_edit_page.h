#pragma once
// The task edit page, hub of the classic task pages: edits the session's current task (tblTasks,
// opened by whoever wrote NoteID) and leads to its products, documents and e-mail. The task is in
// edit mode from the page's creation on and is stored only by the two Save buttons, never without
// a subject; Cancel/Close and Task lists drop the pending edits, and a new task that is still
// empty as well.
//
// The plain controls (dates, times, reminder minutes, note type) are copied into the task at save
// (and before Products and Documents, so that nothing typed is lost on the round trip); each date
// is read from its own control. A failed save says so and keeps every input on the page; the Slack
// notice goes out only for a stored task.
#include "corepages/classic_page.h"
#include "library/data_adapters.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/data_controls.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/controls/files.h"

class TIWUserSession;

class Tcrmtaskmaint : public ClassicPage {
public:
    explicit Tcrmtaskmaint(web::PageContext& ctx);

    // The save steps of both Save buttons; true when the task was stored.
    bool SaveTask();
    // Copies the plain controls into the task (each on its own; a value that does not convert
    // leaves its field as it was).
    void SaveEntry();

private:
    TIWUserSession& us;
    bool FFormcreating = true;
    DataSourceFields task, users, mainCodes, subCodes, branches, salesCodes, contacts;

    web::DBEdit tasksubject;
    web::DBCheckBox taskopen, taskwhiteboard, taskprivate, reminder;
    web::LookupCombo TaskActionby, taskmain, TASKSUB, taskbranch, tasksalescode, taskcontact;
    web::DBComboBox taskpriority;
    web::DBEdit taskcomplete;
    web::DBMemo tasknote;
    web::Label lbltaskrefno{this, "lbltaskrefno"};

    web::DatePicker taskEntryDate{this, "taskEntryDate"};
    web::DatePicker taskActionDate{this, "taskActionDate"};
    web::DatePicker taskstartdate{this, "taskstartdate"};
    web::TimePicker taskstart{this, "taskstart"};
    web::TimePicker taskend{this, "taskend"};
    web::Edit reminderdays{this, "reminderdays"};
    web::ComboBox tasknotetype{this, "tasknotetype"};

    web::Label lblContactType{this, "lblContactType"};
    web::Label lblcontact{this, "lblcontact"};
    web::Label lblcmpheader{this, "lblcmpheader"};

    web::Button btnsave{this, "btnsave", "Save (close)", [this] { btnsaveClick(); }};
    web::Button btnsaveemail{this, "btnsaveemail", "Save/email", [this] { btnsaveemailClick(); }};
    web::Button btnCancel{this, "btnCancel", "Cancel/Close", [this] { btnCancelClick(); }};
    web::Button btntasks{this, "btntasks", "Task lists", [this] { btntasksClick(); }};
    web::Button btnproducts{this, "btnproducts", "Products", [this] { btnproductsClick(); }};
    web::Button btndocuments{this, "btndocuments", "Documents", [this] { btndocumentsClick(); }};
    web::Button btntimestamp{this, "btntimestamp", "Add user time stamp", [this] { btntimestampClick(); }};
    HomeButton btnhome{this};
    ExitButton btnexit{this};
    LogoutButton btnlogout{this};

    web::ClickGrid DocumentList{this, "DocumentList", [this](const std::string& id) { DocumentListColumns0Click(id); }};
    web::FileDownload dlDocument{this, "dlDocument"};

    void IWAppFormCreate();
    void IWAppFormRender() override;
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;

    void RefreshContact();
    void OpenContactList();
    void taskmainChange();
    void TASKSUBChange();
    void ApplyCodeFollowUp(int code);
    void ShowDates();
    void taskEntryDateAsyncEnter();
    void btnsaveClick();
    void btnsaveemailClick();
    void btnCancelClick();
    void btntasksClick();
    void btnproductsClick();
    void btndocumentsClick();
    void btntimestampClick();
    void DocumentListColumns0Click(const std::string& id);
    void CancelAndClose();
    void CopyTaskToOpportunity();
    web::Html RenderSalesOppRef();
};
