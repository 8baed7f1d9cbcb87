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
// desktop_task_documents.cpp (documents and campaign tabs), desktop_task_products.cpp (products
// tab and the opportunity made from them), desktop_task_serials.cpp (serial numbers tab),
// desktop_task_email.cpp (e-mail dialog) and task_activity_report.cpp (the print).
//
// The products tab keeps the task's TASKPRODUCTS rows in the page's own query: every change (a
// product added through the dialog, a cell or the edit form, a delete after the user's yes, new
// prices) is stored at once, and only on rows of this task. The serial numbers tab links
// serial numbers of the register to the task, each at most once.
#include "activitypages/contact_dialog.h"
#include "activitypages/product_grid.h"
#include "corepages/desktop_page.h"
#include "library/data_adapters.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_controls.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/controls/files.h"
#include "platform/web/controls/html_editor.h"
#include "platform/web/controls/number_controls.h"

#include <functional>
#include <string>
#include <vector>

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
    // Closes the dialog without sending; a mail kept from a failed send is given up, so the next
    // Save / Email fills the dialog from the task again.
    void CancelTaskEmailClick();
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

    // --- products tab (desktop_task_products.cpp) ---
    // Fills the product grid from the page's product query.
    void LoadTaskProducts();
    // "New": opens the product dialog on the inventory.
    void btnPrdNewClick();
    // "Add product" of the dialog: the item chosen there becomes a product of the task (quantity 1,
    // its inventory description, now as entry date), stored at once.
    void AddProductClick();
    // Writes grid values (by grid column) into the task's product and stores it; refuses (UserError)
    // a value, or a row that is not this task's.
    void WriteProduct(const std::string& key, const web::GridValues& values);
    // Deletes the task's product after the user's yes.
    void DeleteProduct(const std::string& key);
    // "Refresh prices": every product priced anew for the task's account.
    void btnprdRefreshClick();
    // "Create Sales Opportunity" from the task's products.
    void btnprdCreateOppClick();
    // The footer: the sum of quantity times unit price over the task's stored products.
    std::string ProductsTotalText();

    // --- serial numbers tab (desktop_task_serials.cpp) ---
    void LoadTaskSerials();
    // "Add Serial Nr.": the finder on the serial numbers of the account's tasks, else on all.
    void btnaddserialNoClick();
    // A radio button of the finder: its list anew.
    void rblinkedAsyncClick();
    // "Add" of the finder: links the chosen serial number to the task (once).
    void LinkSerialClick();
    // The item codes of the task's products, trimmed (the finder's "Linked Products").
    std::vector<std::string> BuildProductCodeList();
    void WriteSerial(const std::string& key, const web::GridValues& values);
    void RemoveSerial(const std::string& key);

private:
    TIWUserSession& us;
    bool FFormCreating = true;
    bool FRefused = false;  // the task may not be opened here
    // The dialog holds a mail whose send failed: shown again as typed until it is sent or cancelled.
    bool FMailUnsent = false;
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
    // Products tab
    web::TabPage tabproducts{&taskinfo, "tabproducts", "Products on Activity"};
    web::Region regproducts{&tabproducts, "regproducts"};
    web::Button btnPrdNew{&regproducts, "btnPrdNew", "New", [this] { btnPrdNewClick(); }, async};
    web::Button btnprdSave{&regproducts, "btnprdSave", "Save", [this] { btnprdSaveClick(); }, async};
    web::Button btnprdedit{&regproducts, "btnprdedit", "Edit", [this] { btnprdeditClick(); }, async};
    web::Button btnprdDelete{&regproducts, "btnprdDelete", "Delete", [this] { btnprdDeleteClick(); }, async};
    web::Button btnprdRefresh{&regproducts, "btnprdRefresh", "Refresh prices", [this] { btnprdRefreshClick(); }, async};
    web::Button btnprdCreateOpp{&regproducts, "btnprdCreateOpp", "Create Sales Opportunity",
                                [this] { btnprdCreateOppClick(); }, async};
    web::Button btnSearch{&regproducts, "btnSearch", "Search", [this] { gridProducts.openSearch(); }, async};
    web::DataGrid gridProducts;
    ProductGrid products;
    // Serial numbers tab
    web::TabPage tabserialno{&taskinfo, "tabserialno", "Assign Serial Numbers"};
    web::Region regserialno{&tabserialno, "regserialno"};
    web::Button btnaddserialNo{&regserialno, "btnaddserialNo", "Add Serial Nr.", [this] { btnaddserialNoClick(); }, async};
    web::Button btnEdtSerial{&regserialno, "btnEdtSerial", "Edit Serial Nr", [this] { btnEdtSerialClick(); }, async};
    web::Button btnRemoveSerial{&regserialno, "btnRemoveSerial", "Remove Serial Nr", [this] { btnRemoveSerialClick(); },
                                async};
    web::DataGrid gridtaskSerialno;
    web::TabPage tabCampaign{&taskinfo, "tabCampaign", "Campaign Details"};
    web::DataGrid gridCampaign;

    // Product dialog
    web::Dialog dlgProduct{this, "dlgProduct", "Select Product Code to add"};
    web::DataGrid prdFinder;
    web::Button btnAddProduct{&dlgProduct, "btnAddProduct", "Add product", [this] { AddProductClick(); }, async};
    web::Button btnCancelProduct{&dlgProduct, "btnCancelProduct", "Cancel", [this] { dlgProduct.close(); }, async};

    // Serial number finder
    web::Dialog dlgPrdSerial{this, "dlgPrdSerial", "Select Serial Number to add"};
    web::Region regSerialFilter{&dlgPrdSerial, "regSerialFilter"};
    web::RadioButton rblinked{&regSerialFilter, "rblinked", "Linked Products", "serialfilter"};
    web::RadioButton rblinkaccount{&regSerialFilter, "rblinkaccount", "Linked to Account", "serialfilter"};
    web::RadioButton rball{&regSerialFilter, "rball", "All Serial No(s)", "serialfilter"};
    web::DataGrid gridserial;
    web::Button btnSerialAdd{&dlgPrdSerial, "btnSerialAdd", "Add", [this] { LinkSerialClick(); }, async};
    web::Button btnSerialCancel{&dlgPrdSerial, "btnSerialCancel", "Cancel", [this] { dlgPrdSerial.close(); }, async};

    // The page's own queries: the task's products and serial numbers.
    data::Query qryProducts, qryTaskSerial;
    // The serial finder's list (linked products, linked to the account, all) and the product codes
    // it was chosen with.
    int FSerialFinder = 2;   // all serial numbers
    std::vector<std::string> FSerialCodes;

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
    web::Button btncancelemail{&dlgTaskEmail, "btncancelemail", "Cancel", [this] { CancelTaskEmailClick(); }, async};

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

    // A change of a tab's row: a refusal (web::UserError) passes as it is, any other failure is
    // logged and refused with `failed` and a plain reason.
    void TabChange(const std::string& failed, const std::function<void()>& work);
    // The tabs' Edit and Delete buttons: the grid's edit form or delete question for the selected
    // row, or the alert "Please, select row!" without one.
    void OnSelectedRow(web::DataGrid& grid, bool edit);
    void SetUpProductsTab();
    void OpenTaskProducts();
    void btnprdSaveClick();
    void btnprdeditClick();
    void btnprdDeleteClick();
    void FillProductFinder(const web::FetchRequest& r, web::FetchAnswer& a);
    void SetUpSerialsTab();
    void OpenTaskSerials();
    void OpenSerialFinder(int which);
    // The finder's rows, a window per request, from the statement OpenSerialFinder chose.
    void gridserialFetch(const web::FetchRequest& r, web::FetchAnswer& a);
    void BindSerialFinder(data::Query& q) const;
    bool AccountHasSerials();
    void btnEdtSerialClick();
    void btnRemoveSerialClick();
};
