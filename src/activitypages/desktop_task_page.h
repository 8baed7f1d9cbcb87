#pragma once
// The desktop task page: maintains the session's current task (tblTasks, opened by the page that
// wrote NoteID and CallForm). Every field but the notes is bound to the task record; the notes
// memo is copied in by StoreTaskEdits. Tabs below the fields show the task's notes, documents,
// products, serial numbers and campaign activity; dialogs show the contact's details and send the
// task by e-mail; "Print Activity" prints the task as a PDF.
//
// Save / Close posts the task and returns to CallForm (the desktop home page when none): a failed
// post says so and keeps the page; the Slack notice goes out only for a stored task. The
// reference number of a new task code is taken when the task is stored.
//
// The page's parts live in several files: desktop_task_page.cpp (fields, codes, time stamp, save),
// desktop_task_documents.cpp (documents tab), desktop_task_email.cpp (e-mail dialog) and
// task_activity_report.cpp (the print).
#include "activitypages/contact_dialog.h"
#include "corepages/desktop_page.h"
#include "library/data_adapters.h"
#include "platform/web/choice.h"
#include "platform/web/containers.h"
#include "platform/web/data_controls.h"
#include "platform/web/data_grid.h"
#include "platform/web/date_time.h"
#include "platform/web/files.h"
#include "platform/web/html_editor.h"
#include "platform/web/number_controls.h"

#include <string>

class TIWUserSession;

// The campaign activity of a task (ID = its CMPID) and the activities of its campaign (HeaderID =
// its CMPHEADER), with the codes as their texts: the campaign tab and the activity report.
inline constexpr const char* TaskCampaignActivitySql =
    "SELECT A.SUBJECT, A.DELFILENAME, "
    "CASE A.DELMETHOD WHEN 1 THEN 'Face to Face' WHEN 2 THEN 'Phone Calls' WHEN 3 THEN 'Email' "
    "WHEN 4 THEN 'Mail Letter' WHEN 5 THEN 'SMS' ELSE 'Unknown' END AS DELMETHOD, "
    "A.NOTES, A.SEQNO, A.LOADPROSPECTS, "
    "CASE B.CMPTYPE WHEN 1 THEN 'Advertisement' WHEN 2 THEN 'Direct Marketing' WHEN 3 THEN 'Event' "
    "WHEN 4 THEN 'Co-branding' WHEN 5 THEN 'Web / Online Marketing' WHEN 6 THEN 'Other' ELSE 'Unknown' END AS CMPTYPE, "
    "CASE B.REASON WHEN 1 THEN 'Proposed' WHEN 2 THEN 'Pending' WHEN 3 THEN 'Opened' WHEN 4 THEN 'Canceled' "
    "WHEN 5 THEN 'Closed' ELSE 'UNKNOWN' END AS REASON, "
    "CASE B.STATUS WHEN 1 THEN 'Ready to Launch' WHEN 2 THEN 'Launched' WHEN 3 THEN 'Completed' "
    "WHEN 4 THEN 'Canceled' WHEN 5 THEN 'Closed' ELSE 'Unknown' END AS STATUS, "
    "B.TITLE, C.TITLE AS STAGETITLE "
    "FROM CMPACTIVITY A LEFT OUTER JOIN CMPHEADER B ON B.ID = A.CMPID "
    "LEFT OUTER JOIN CMPSTAGE C ON C.ID = A.STAGEID "
    "WHERE A.ID = :ID OR B.ID = :HeaderID";

// A time field shown as "hh:mm" (the field's text carries seconds).
class TaskTimeEdit : public web::Bound<web::TimePicker> {
public:
    using Bound::Bound;
    std::string text() const override;
};

class TqorTaskMaint : public DesktopPage {
public:
    explicit TqorTaskMaint(web::PageContext& ctx);

    // Copies the page's own edits (the notes) into the task, in edit mode, with the note type's
    // default and the reminder time.
    void StoreTaskEdits();
    // Fills and opens the e-mail dialog from the task, its code's e-mail rule and the user.
    void ShowTaskEmail();
    // Sends the dialog's message; the result shows as a notice and the dialog closes.
    void SendTaskEmailClick();
    // Fills the documents grid with the task's documents, by entry date.
    void LoadTaskDocuments();
    // Fills the campaign grid with the task's campaign activity.
    void LoadTaskCampaign();
    // Stores an uploaded file as a document of the task and shows it in the grid.
    void docUploadComplete(const web::UploadedFile& file);
    // Offers the selected document.
    void btngetdocumentClick();
    // Prints the task activity report and offers the PDF.
    void btnPrintActivityClick();

private:
    TIWUserSession& us;
    bool FFormCreating = true;
    bool FRefused = false;  // the task may not be opened here
    DataSourceFields task, users, mainCodes, subCodes, branches, salesCodes, contacts;

    static constexpr auto async = web::Button::Mode::Async;

    web::Label lblfooter{this, "lblfooter"};
    web::LockIndicator IWCGJQLockIndicator1{this, "IWCGJQLockIndicator1", "Please wait loading data..."};

    // Top bar
    web::Button btnsave{this, "btnsave", "Save / Close", [this] { btnsaveClick(); }, async};
    web::Button btncancel{this, "btncancel", "Cancel", [this] { btncancelClick(); }, async};
    web::Button btnsaveemail{this, "btnsaveemail", "Save / Email", [this] { btnsaveemailClick(); }, async};
    web::Button btnaddtimestamp{this, "btnaddtimestamp", "Add User timestamp", [this] { btnaddtimestampClick(); }, async};
    web::Button btnPrintActivity{this, "btnPrintActivity", "Print Activity", [this] { btnPrintActivityClick(); }, async};
    web::Label lblSalesOpp{this, "lblSalesOpp"};
    web::Label lbltype{this, "lbltype"};

    // Task fields
    web::DBEdit edtAccount;
    web::Label lblname{this, "lblname"};
    web::LookupCombo edtcontactcode;
    web::Button btncontact{this, "btncontact", "Contact", [this] { btncontactClick(); }, async};
    web::LookupCombo edtsalescode, edtMainTask, edtsubtask;
    web::DBDatePicker edtEntryDate;
    web::DBCheckBox cbopenclosed;
    web::DBEdit edtsubject;
    web::LookupCombo edtactionby;
    web::DBComboBox edtNoteType;
    web::LookupCombo edtbranch;
    web::DBDatePicker edtStartDate, edtactiondate;
    TaskTimeEdit edtStartTime, edtTimeEnd;
    web::DBComboBox edtpriority;
    web::DBSpinEdit edtcompletion;
    web::DBComboBox edtstatus;
    web::DBCheckBox cbwhiteboard, cbprivatenote, cbremind;
    web::DBSpinEdit edtreminddays;

    // Tabs
    web::Tabs taskinfo{this, "taskinfo"};
    web::TabPage tabNotes{&taskinfo, "tabNotes", "Notes"};
    web::Memo edtNotes{&tabNotes, "edtNotes"};
    web::TabPage tabDocuments{&taskinfo, "tabDocuments", "Documents"};
    web::Region regdocument{&tabDocuments, "regdocument"};
    web::Button btngetdocument{&regdocument, "btngetdocument", "Get Document", [this] { btngetdocumentClick(); }, async};
    web::FileUpload docUpload{&regdocument, "docUpload"};
    web::DataGrid griddocuments;
    web::FileDownload taskDownload{&tabDocuments, "taskDownload"};
    // The products and serial number tabs: their grids and buttons go here.
    web::TabPage tabproducts{&taskinfo, "tabproducts", "Products on Activity"};
    web::TabPage tabserialno{&taskinfo, "tabserialno", "Assign Serial Numbers"};
    web::TabPage tabCampaign{&taskinfo, "tabCampaign", "Campaign Details"};
    web::DataGrid gridCampaign;

    // Contact dialog
    ContactDetailsDialog dlgContact{this, contacts};

    // E-mail dialog
    web::Dialog dlgTaskEmail{this, "dlgTaskEmail", "Send Task Email"};
    web::Edit edtFrom{&dlgTaskEmail, "edtFrom"};
    web::Edit edtfromAddr{&dlgTaskEmail, "edtfromAddr"};
    web::Edit edtTo{&dlgTaskEmail, "edtTo"};
    web::Edit edtCC{&dlgTaskEmail, "edtCC"};
    web::Edit edtBCC{&dlgTaskEmail, "edtBCC"};
    web::Edit edtEmlSubject{&dlgTaskEmail, "edtEmlSubject"};
    web::HtmlEditor edtEmlBody{&dlgTaskEmail, "edtEmlBody"};
    web::Button btnsendemail{&dlgTaskEmail, "btnsendemail", "Send Email", [this] { SendTaskEmailClick(); }, async};
    web::Button btncancelemail{&dlgTaskEmail, "btncancelemail", "Cancel", [this] { dlgTaskEmail.close(); }, async};

    void IWAppFormCreate();
    void IWAppFormRender() override;

    void OpenContactList();
    void ShowAccountName();
    void edtMainTaskChange();
    void edtsubtaskChange();
    void ApplyCode(int code);
    void btnaddtimestampClick();
    // StoreTaskEdits and the post; true when the task is stored.
    bool SaveTask();
    void btnsaveClick();
    void btnsaveemailClick();
    void btncancelClick();
    void btncontactClick();
    void Leave();
};
