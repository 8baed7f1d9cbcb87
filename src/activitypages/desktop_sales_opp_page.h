#pragma once
// The desktop sales opportunity page: edits the session's current opportunity (tblOppHeader with
// its notes and cost lines, opened by the page that wrote SalesID and CallForm). The header,
// details and status fields are bound to the opportunity; the plain-text details and the
// formatted notes are copied into the notes row by Save. Tabs show the attachments (OPPLINK) and
// the cost lines (OPPCOST) with their dialog, the finder of a supplier or a client invoice, and
// the totals of the lines.
//
// Save stores the header, a pending cost line and the notes and says whether that worked; a
// failure keeps the input on the page. Close returns to CallForm (the desktop home page when none)
// and stores nothing. An opportunity whose account the user may not see (the account access rule
// of the opportunity list) is not shown: the page sends the user back.
//
// The page's parts live in several files: desktop_sales_opp_page.cpp (fields, status, save),
// desktop_sales_opp_documents.cpp (attachments, last invoice) and desktop_sales_opp_costs.cpp
// (the cost lines).
#include "accountpages/finder_frame.h"
#include "activitypages/contact_dialog.h"
#include "corepages/desktop_page.h"
#include "library/data_adapters.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/data_controls.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/controls/files.h"
#include "platform/web/controls/html_editor.h"
#include "platform/web/controls/menus.h"
#include "platform/web/controls/number_controls.h"

#include <string>

class TIWUserSession;

class TqorSalesOpp : public DesktopPage {
public:
    explicit TqorSalesOpp(web::PageContext& ctx);

    // Save: the header, a pending cost line and the notes; true when all were stored. A failure is
    // shown and leaves the input in place (the records stay in edit mode).
    bool SaveOpportunity();
    // The status rule: which status fields are enabled for the chosen status.
    void ApplyStatusRule();
    // The attachments grid: the opportunity's OPPLINK rows.
    void LoadOppDocuments();
    void ClearOppDocumentGrid();
    // The cost grid and its totals from the session's cost lines.
    void LoadOppCosts();

private:
    TIWUserSession& us;
    bool FRefused = false;  // the opportunity may not be shown to this user
    std::string FBreak;     // the line break of the stored plain-text details
    // The notes as the page shows them: Save writes a note only when the user changed it here.
    std::string FShownDetails, FShownRtf;
    DataSourceFields header, notes, costs, users, contacts, mainCodes, subCodes;

    static constexpr auto async = web::Button::Mode::Async;

    web::Label lblfooter{this, "lblfooter"};
    web::LockIndicator IWCGJQLockIndicator1{this, "IWCGJQLockIndicator1", "Please wait loading data..."};

    // Header region
    web::Region regInfo{this, "regInfo"};
    web::Label lblContact{&regInfo, "lblContact"};
    web::DBEdit edtTitle, edtReference;
    web::DBComboBox edtCurrCode;
    web::DBEdit edtROE;
    web::LookupCombo edtactionby;
    web::DBComboBox edtDocLayout;

    // Tabs
    web::Tabs tabOpps{this, "tabOpps"};
    web::TabPage tabDetails{&tabOpps, "tabDetails", "Details"};
    web::DBDatePicker edtCreatedDate, edtClosedDate;
    web::DBEdit edtOrderRef;
    web::DBComboBox edtSalesCode;
    web::DBSpinEdit edtWinPercent;
    web::Slider edtWinPercentSlide{&tabDetails, "edtWinPercentSlide"};
    web::LookupCombo edtcontactcode;
    web::Button btncontact{&tabDetails, "btncontact", "Contact", [this] { btncontactClick(); }, async};
    web::LookupCombo edtMainTask, edtsubtask;
    web::DBDatePicker edtActionDate;
    web::DBComboBox edtOppCategory;
    web::DBEdit edtSales, edtCurrSales, edtCosts, edtCurrCost, edtBriefDetails;
    web::DBComboBox edtLicFee, edtLicFeeDue;
    web::DBEdit edtExtRef, edtCustBudget;
    web::DBComboBox edtLeadSource, edtCustBudgetLevel, edtCampaign;
    web::Memo edtJobDetails{&tabDetails, "edtJobDetails"};

    web::TabPage tabFormatted{&tabOpps, "tabFormatted", "Formatted details"};
    web::HtmlEditor edtRTFDetails{&tabFormatted, "edtRTFDetails"};

    web::TabPage tabAttachments{&tabOpps, "tabAttachments", "Attachments"};
    web::Region regattachments{&tabAttachments, "regattachments"};
    web::Button btnDocRefresh{&regattachments, "btnDocRefresh", "Refresh", [this] { btnDocRefreshClick(); }, async};
    web::Button btngetDocument{&regattachments, "btngetDocument", "Get Document", [this] { btngetDocumentClick(); }, async};
    web::FileUpload docUpload;
    web::DataGrid gridDocuments;
    web::FileDownload oppDownload{&tabAttachments, "oppDownload"};

    web::TabPage tabStatus{&tabOpps, "tabStatus", "Status"};
    web::Region regstatustop{&tabStatus, "regstatustop"};
    web::DBComboBox edtStatus;
    web::DBDatePicker edtComplete;
    web::DBEdit edtInvoiceNo;
    web::Button btnDocument{&regstatustop, "btnDocument", "View Document", [this] { btnDocumentClick(); }, async};
    web::DBEdit edtSalesWon, edtCurrWon, edtCostWon, edtCurrCostWon;
    web::Region regstatusinfo{&tabStatus, "regstatusinfo"};
    web::DBMemo edtReason;

    web::TabPage tabCostings{&tabOpps, "tabCostings", "Costings"};
    web::Region regcosttop{&tabCostings, "regcosttop"};
    web::Button btnNewCost{&regcosttop, "btnNewCost", "New Cost", [this] { btnNewCostClick(); }, async};
    web::Button btnEditCosts{&regcosttop, "btnEditCosts", "Edit Cost", [this] { btnEditCostsClick(); }, async};
    web::Button btnDelCosts{&regcosttop, "btnDelCosts", "Delete Cost", [this] { btnDelCostsClick(); }, async};
    web::Button btnRefresh{&regcosttop, "btnRefresh", "Refresh", [this] { btnRefreshClick(); }, async};
    web::Region regcostclient{&tabCostings, "regcostclient"};
    web::DataGrid gridCosts;
    web::Label lblCostTotals{&regcostclient, "lblCostTotals"};

    // The four tabs without content.
    web::TabPage tabProducts{&tabOpps, "tabProducts", "Products / Charge Lines"};
    web::TabPage tabLinkedTasks{&tabOpps, "tabLinkedTasks", "Linked Tasks"};
    web::TabPage tabMiniActivities{&tabOpps, "tabMiniActivities", "Mini Activities"};
    web::TabPage tabInvoices{&tabOpps, "tabInvoices", "Invoice Documents"};

    // Bottom region
    web::Region regBottom{this, "regBottom"};
    web::Button btnSave{&regBottom, "btnSave", "Save", [this] { btnSaveClick(); }, async};
    web::Button btnClose{&regBottom, "btnClose", "Close", [this] { btnCloseClick(); }, async};

    // Contact dialog
    ContactDetailsDialog dlgContact{this, contacts};

    // Cost dialog
    web::Dialog dlgSalesCost{this, "dlgSalesCost", "Sales Opportunity - Costs"};
    web::Label lblSalesRef{&dlgSalesCost, "lblSalesRef"};
    web::Label lblCostCreated{&dlgSalesCost, "lblCostCreated"};
    web::Label lblCostCreatedTime{&dlgSalesCost, "lblCostCreatedTime"};
    web::Label lblCapturedby{&dlgSalesCost, "lblCapturedby"};
    web::DBEdit edtOriginalCost, edtRevCost, edtExchRate, edtMarkUp, edtSellPrice, edtAnnualFee, edtQuoteClient,
        edtQteLic, edtInvToClient, edtAmtPaid, edtQteExternal, edtExtInvoiced, edtAmtPaidExt, edtSupplierRef,
        edtSupplierInv, edtourorderNo, edtInvNoClient, edtSupplierAct, edtDescription;
    web::ToolButton btnFindAccount{&dlgSalesCost, "btnFindAccount", "Find", [this] { btnFindAccountClick(); },
                                   "ui-icon-search"};
    web::ToolButton btnSupplierAct{&dlgSalesCost, "btnSupplierAct", "Find", [this] { btnSupplierActClick(); },
                                   "ui-icon-search"};
    web::Label lblSupplierName{&dlgSalesCost, "lblSupplierName"};
    web::Button btnSaveCost{&dlgSalesCost, "btnSaveCost", "Save", [this] { btnSaveCostClick(); }, async};
    web::Button btnOppCostCancel{&dlgSalesCost, "btnOppCostCancel", "Cancel", [this] { btnOppCostCancelClick(); }, async};
    web::Button btnOppCostClose{&dlgSalesCost, "btnOppCostClose", "Close", [this] { btnOppCostCloseClick(); }, async};

    TqorcrmFind qorcrmFinder{this};

    void IWAppFormCreate();
    void IWAppFormRender() override;
    void FillLists();
    void OpenContacts();
    void Leave();

    void btnSaveClick();
    void btnCloseClick();
    void btncontactClick();
    void edtWinPercentChange();
    void edtWinPercentSlideChange();

    // Attachments and the last invoice (desktop_sales_opp_documents.cpp).
    void SetUpAttachments();
    void btnDocRefreshClick();
    void btngetDocumentClick();
    void docUploadComplete(const web::UploadedFile& file);
    void btnDocumentClick();
    // The customer whose accounting documents this opportunity may show: its account when that is
    // a customer (OPTYPE 1) the user may see; otherwise empty, and the page says that only an
    // opportunity of a customer has invoices (a prospect's code may equal a customer's).
    std::string InvoiceAccount();

    // Cost lines (desktop_sales_opp_costs.cpp).
    void SetUpCosts();
    web::Html CostDialogContent();
    bool LocateCost(const std::string& key);
    void dlgSalesCostRender();
    void btnNewCostClick();
    void btnEditCostsClick();
    void btnDelCostsClick();
    void btnRefreshClick();
    void ReopenCosts();
    void edtMarkUpBlur();
    void edtSupplierActChange();
    // Posts a pending cost line; false (with the reason shown) when it was refused.
    bool PostCost();
    void btnSaveCostClick();
    void btnOppCostCancelClick();
    void btnOppCostCloseClick();
    void btnSupplierActClick();
    void btnFindAccountClick();
    void qorcrmFinderUseSelected();
};
