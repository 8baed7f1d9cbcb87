#pragma once
// The classic opportunity entry page: the session's current opportunity (header, notes, lines and
// open tasks). Its controls are bound to the session's header and notes queries, so what the user
// types stays with the opportunity while the line and document pages are visited; only Save (and
// Print Details) stores the header. Its task list follows the task access rule
// (src/library/task_access.h).
#include "corepages/classic_page.h"
#include "library/data_adapters.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_controls.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/controls/files.h"
#include "platform/web/controls/html_editor.h"
#include "platform/numbers/decimal.h"

#include <string>

// The current opportunity's own account: the ACCOUNT and OPTYPE of the session's header (also of
// a new opportunity not yet stored, whatever customer an earlier page left in the session). The
// code is empty when no opportunity is open or the account access rule hides the account.
struct OpportunityAccount {
    std::string code;
    int type = 0;
};
OpportunityAccount CurrentOpportunityAccount();
// Its name, as the headings of the opportunity pages show it; empty as above.
std::string CurrentOpportunityAccountName();

class Tcrmsalesoppent : public ClassicPage {
public:
    explicit Tcrmsalesoppent(web::PageContext& ctx);
    ~Tcrmsalesoppent() override;

    // Save's steps: the status and dates into the header, then the header, notes and pending
    // line stored, then the Slack notice. False, with the reason shown to the user, when a step
    // fails: the header then keeps the user's input (still in edit mode) and no notice goes out.
    bool SaveOpportunity();

    web::Html getSalesOppList();
    web::Html RenderOppTasks();
    double totalValue() const { return FTotalValue.toDouble(); }

private:
    // Field sources: the header, the notes, and the look-up lists of the combos.
    DataSourceFields header_, notes_, users_, salesCodes_, categories_, taskMain_, taskSub_, forms_, fees_,
        feeDue_, budgets_, sources_, campaigns_;

    web::DBEdit edtTitle, edtReference, edttheirref, edtwinpercent, edtsales, edtcosts, edtbriefdetails,
        edtexternalref, edtlastinvoice, edtsaleswon, edtcostwon, edtcurrwon, edtcurrcostwon, edtCustBudget;
    web::LookupCombo edtuser, edtsalescode, edtoppcategory, taskmain, TASKSUB, edtoppform, edtlicfee,
        edtlicfeedue, edtbudget, edtleadsource, edtcampaign;
    web::DBMemo edtjobdetails, edtreason;
    web::ComboBox edtstatus{this, "edtstatus"};
    web::DatePicker edtcreated{this, "edtcreated"}, edtclosed{this, "edtclosed"}, edtnextaction{this, "edtnextaction"},
        edtcomplete{this, "edtcomplete"};
    web::HtmlEditor edtformatted{this, "edtformatted"};
    web::Label ContactInfo{this, "ContactInfo"};
    web::ClickGrid tasklist{this, "tasklist", [this](const std::string& key) { tasklistColumns0Click(key); }};

    web::Button btnsave{this, "btnsave", "Save", [this] { btnsaveAsyncClick(); }, web::Button::Mode::Async};
    web::Button btnprint{this, "btnprint", "Print Details", [this] { btnprintAsyncClick(); }, web::Button::Mode::Async};
    web::FileDownload download{this, "download"};
    web::Button btnTask{this, "btnTask", "New Task", [this] { btnTaskClick(); }};
    web::Button btnaddproduct{this, "btnaddproduct", "Add Lines", [this] { goToLinePage("Tcrmsalesoppadditem"); }};
    web::Button btndelline{this, "btndelline", "Delete Lines", [this] { goToLinePage("Tcrmsalesoppdel"); }};
    web::Button btnremarks{this, "btnremarks", "Remark lines", [this] { goToLinePage("Tcrmsalesoppremark"); }};
    web::Button btnglcode{this, "btnglcode", "Add GL lines", [this] { goToLinePage("Tcrmsalesoppgl"); }};
    web::Button btnedtline{this, "btnedtline", "Edit lines", [this] { goToLinePage("Tcrmsalesoppall"); }};
    web::Button btnDocuments{this, "btnDocuments", "Documents", [this] { goToLinePage("Tcrmsalesoppdocument"); }};
    web::Button btnreturn{this, "btnreturn", "Return", [this] { btnreturnClick(); }};
    StandardButtons buttons{this};

    numbers::Decimal FTotalValue;  // the lines' values, summed exactly

    void IWAppFormCreate();
    void IWAppFormRender() override;
    void taskmainChange();
    void btnsaveAsyncClick();
    void btnprintAsyncClick();
    void btnTaskClick();
    void btnreturnClick();
    void tasklistColumns0Click(const std::string& noteId);
    void goToLinePage(const char* pageName);
    // False, with the message beside the title, when the opportunity has no title.
    bool HasTitle();
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
};
