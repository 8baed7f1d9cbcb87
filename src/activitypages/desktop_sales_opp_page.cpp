/*
 * Runs the desktop page that edits the session's current sales opportunity. The constructor binds
 * each field to the header, notes or cost data source and lays out the regions and tabs. It then
 * calls IWAppFormCreate once, which checks access, fills the drop-downs, opens contacts and notes
 * and takes snapshots of the shown notes. Each render either sends a refused user back or reloads
 * the look-ups and reapplies the status rule. Save posts the header first, then a pending cost
 * line, then only the notes the user changed, and it stops at the first failure.
 */
#include "activitypages/desktop_sales_opp_page.h"

#include "corepages/classic_page.h"
#include "corepages/page_navigation.h"
#include "library/crm_lookups.h"
#include "library/opportunity_access.h"
#include "library/task_rules.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

namespace sql {
// These list statements return the value in column 0 and the caption in column 1, which is the
// order fillList reads them in.
constexpr const char* currencies = "SELECT CURRCODE, CURRDESC FROM CurrencyFile order by CurrCode";
constexpr const char* salesmen = "SELECT Code, Description from SalesmanMaster where Blocked = 0 order by Code";
constexpr const char* layouts = "SELECT ID, QTITLE FROM OPPFORM WHERE BLOCKED = 0 ORDER BY ORDERNO";
constexpr const char* categories = "SELECT ID, DESCRIPTION FROM OPPCATEGORY WHERE BLOCKED = 0 ORDER BY SEQNO";
constexpr const char* fees = "SELECT ID, TITLE FROM OPPFEE WHERE BLOCKED = 0 ORDER BY TITLE";
constexpr const char* feesDue = "SELECT ID, TITLE FROM OPPFEEDUE WHERE BLOCKED = 0 ORDER BY TITLE";
constexpr const char* budgets = "SELECT ID, TITLE FROM OPPBUDGET WHERE BLOCKED = 0 ORDER BY TITLE";
constexpr const char* sources = "SELECT ID, TITLE FROM OPPSOURCE WHERE BLOCKED = 0 ORDER BY TITLE";
constexpr const char* campaigns = "SELECT ID, TITLE FROM CMPHEADER WHERE STARTED = 1 ORDER BY TITLE";
}  // namespace sql

// Each status is stored as its one-based position, so "In Progress" is "1", "Won" is "2" and "Not
// Successful" is "3"; ApplyStatusRule compares against these numbers.
constexpr const char* kStatuses[] = {"In Progress", "Won", "Not Successful", "Abandonded", "Suspended", "Duplicate"};
// The header's amounts and exchange rate are numbers with 4 decimals.
constexpr int kAmountDecimals = 4;

// Every warning in this file goes to this named Poco logger.
Poco::Logger& log() { return Poco::Logger::get("TqorSalesOpp"); }

// Fills a drop-down from a list statement (value, caption); `first` is the entry before the rows.
void fillList(web::ComboBox& list, data::Query& q, const char* statement, std::optional<web::ComboBox::Item> first,
              bool skipBlankCaptions = false) {
    // The items are built in a local vector and set in one call at the end, so a query that throws
    // midway leaves the list's earlier items in place.
    std::vector<web::ComboBox::Item> items;
    if (first) items.push_back(*first);
    // The same Query is reused for several statements in turn, so it is closed before its SQL is
    // replaced.
    q.close();
    q.setSql(statement);
    for (q.open(); !q.eof(); q.next()) {
        const std::string caption = Poco::trim(q.field(1).asString());
        // Only the currency list skips blank captions, so an unnamed currency row never shows as
        // an empty entry.
        if (skipBlankCaptions && caption.empty()) continue;
        items.push_back({caption, Poco::trim(q.field(0).asString())});
    }
    q.close();
    list.setItems(std::move(items));
}

// Rows of labelled fields: each row a label cell and one or more control cells.
struct FieldRow {
    const char* label;
    std::vector<web::Control*> controls;
};

// Builds one HTML table in which each row holds a th label and one td for each control, rendered
// in the order given.
web::Html fieldTable(const std::vector<FieldRow>& rows, const char* css = "qor-form") {
    web::Html out = web::raw(std::string("<table class=\"") + css + "\">");
    for (const auto& row : rows) {
        out += web::raw("<tr><th>") + web::Html(row.label) + web::raw("</th>");
        for (web::Control* c : row.controls) out += web::raw("<td>") + c->render() + web::raw("</td>");
        out += web::raw("</tr>");
    }
    return out + web::raw("</table>");
}

}  // namespace

// Each control is created with its parent region, tab or dialog, and with the data source and
// column it edits. The upload allows 64 * 1024 * 1024 = 67,108,864 bytes.
TqorSalesOpp::TqorSalesOpp(web::PageContext& ctx)
    : DesktopPage(ctx, "qorsalesopp.html", "qorPDFdlg"),
      us(UserSession()),
      header(us.dsOppHeader),
      notes(us.dsOppNotes),
      costs(us.dsOppCosts),
      users(us.dsUsers),
      contacts(us.dsActContact),
      mainCodes(us.dsTaskMain),
      subCodes(us.dsTaskSub),
      edtTitle(&regInfo, "edtTitle", header, "TITLE"),
      edtReference(&regInfo, "edtReference", header, "REFERENCE"),
      edtCurrCode(&regInfo, "edtCurrCode", header, "CURRCODE"),
      edtROE(&regInfo, "edtROE", header, "EXCHRATE"),
      edtactionby(&regInfo, "edtactionby", users, "USERID", "FULLNAME"),
      edtDocLayout(&regInfo, "edtDocLayout", header, "OPPFORM"),
      edtCreatedDate(&tabDetails, "edtCreatedDate", header, "CREATED"),
      edtClosedDate(&tabDetails, "edtClosedDate", header, "CLOSED"),
      edtOrderRef(&tabDetails, "edtOrderRef", header, "THEIRREF"),
      edtSalesCode(&tabDetails, "edtSalesCode", header, "SALESCODE"),
      edtWinPercent(&tabDetails, "edtWinPercent", header, "WINPERCENT"),
      edtcontactcode(&tabDetails, "edtcontactcode", contacts, "CONTACTCODE", "CONTACT"),
      edtMainTask(&tabDetails, "edtMainTask", mainCodes, "SUBID", "DETAILS"),
      edtsubtask(&tabDetails, "edtsubtask", subCodes, "SUBID", "DETAILS"),
      edtActionDate(&tabDetails, "edtActionDate", header, "NEXTACTION"),
      edtOppCategory(&tabDetails, "edtOppCategory", header, "OPPCATEGORY"),
      edtSales(&tabDetails, "edtSales", header, "SALES"),
      edtCurrSales(&tabDetails, "edtCurrSales", header, "CURRSALE"),
      edtCosts(&tabDetails, "edtCosts", header, "COSTS"),
      edtCurrCost(&tabDetails, "edtCurrCost", header, "CURRCOST"),
      edtBriefDetails(&tabDetails, "edtBriefDetails", header, "BRIEFDETAILS"),
      edtLicFee(&tabDetails, "edtLicFee", header, "LICFEE"),
      edtLicFeeDue(&tabDetails, "edtLicFeeDue", header, "LICFEEDUE"),
      edtExtRef(&tabDetails, "edtExtRef", header, "EXTERNALREF"),
      edtCustBudget(&tabDetails, "edtCustBudget", header, "CUSTBUDGET"),
      edtLeadSource(&tabDetails, "edtLeadSource", header, "SOURCEID"),
      edtCustBudgetLevel(&tabDetails, "edtCustBudgetLevel", header, "BUDGETID"),
      edtCampaign(&tabDetails, "edtCampaign", header, "CMPID"),
      docUpload(&regattachments, "docUpload", 64 * 1024 * 1024),
      gridDocuments(&tabAttachments, "gridDocuments",
                    {{.field = "ID", .title = "ID", .hidden = true},
                     {.field = "INCLUDEEML", .title = "Attach to Email", .width = 85, .kind = web::GridColumn::Kind::Check},
                     {.field = "ATTACHDATE", .title = "Date Attached", .width = 85},
                     {.field = "SUBJECT", .title = "Subject / Details"},
                     {.field = "FILENAME", .title = "Filename", .width = 450},
                     {.field = "SOURCE", .title = "Source"},
                     {.field = "FILESOURCE", .title = "File Source", .hidden = true},
                     {.field = "FILEID", .title = "File ID", .hidden = true}}),
      edtStatus(&regstatustop, "edtStatus", header, "STATUS"),
      edtComplete(&regstatustop, "edtComplete", header, "COMPLETE"),
      edtInvoiceNo(&regstatustop, "edtInvoiceNo", header, "LASTINVOICE"),
      edtSalesWon(&regstatustop, "edtSalesWon", header, "SALESWON"),
      edtCurrWon(&regstatustop, "edtCurrWon", header, "CURRWON"),
      edtCostWon(&regstatustop, "edtCostWon", header, "COSTWON"),
      edtCurrCostWon(&regstatustop, "edtCurrCostWon", header, "CURRCOSTWON"),
      edtReason(&regstatusinfo, "edtReason", notes, "REASON"),
      gridCosts(&regcostclient, "gridCosts", {}),
      edtOriginalCost(&dlgSalesCost, "edtOriginalCost", costs, "ORGCOST"),
      edtRevCost(&dlgSalesCost, "edtRevCost", costs, "REVCOST"),
      edtExchRate(&dlgSalesCost, "edtExchRate", costs, "EXCHRATE"),
      edtMarkUp(&dlgSalesCost, "edtMarkUp", costs, "MARKUP"),
      edtSellPrice(&dlgSalesCost, "edtSellPrice", costs, "SELLPRICE"),
      edtAnnualFee(&dlgSalesCost, "edtAnnualFee", costs, "ANNUALFEE"),
      edtQuoteClient(&dlgSalesCost, "edtQuoteClient", costs, "QTECLIENTPROJECT"),
      edtQteLic(&dlgSalesCost, "edtQteLic", costs, "QTECLIENTLIC"),
      edtInvToClient(&dlgSalesCost, "edtInvToClient", costs, "AMTINVOICED"),
      edtAmtPaid(&dlgSalesCost, "edtAmtPaid", costs, "AMTPAID"),
      edtQteExternal(&dlgSalesCost, "edtQteExternal", costs, "QTEEXTERNAL"),
      edtExtInvoiced(&dlgSalesCost, "edtExtInvoiced", costs, "EXTINVOICED"),
      edtAmtPaidExt(&dlgSalesCost, "edtAmtPaidExt", costs, "AMTPAIDEXT"),
      edtSupplierRef(&dlgSalesCost, "edtSupplierRef", costs, "EXTERNALREF"),
      edtSupplierInv(&dlgSalesCost, "edtSupplierInv", costs, "EXTERNALINV"),
      edtourorderNo(&dlgSalesCost, "edtourorderNo", costs, "OURORDERNO"),
      edtInvNoClient(&dlgSalesCost, "edtInvNoClient", costs, "INVOICENOCLIENT"),
      edtSupplierAct(&dlgSalesCost, "edtSupplierAct", costs, "SUPPLIER"),
      edtDescription(&dlgSalesCost, "edtDescription", costs, "DESCRIPTION") {
    // lockUntilLoaded and lockOnSubmit block input while the page loads and while a submit is
    // running.
    setTitle("QorZorvik CRM - Sales Opportunity");
    useFooter(lblfooter);
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = true;

    // The look-up drop-downs store the key of the row they show.
    edtactionby.bind(header, "USERID");
    // These look-up combos list rows from their own source, but bind stores the chosen key in the
    // header column named here.
    edtcontactcode.bind(header, "CONTACTCODE");
    edtMainTask.bind(header, "MAINACTIVITY");
    edtsubtask.bind(header, "SUBACTIVITY");
    // An entry for no choice, so that a row without one is not given the first of the list.
    for (web::LookupCombo* c : {&edtactionby, &edtcontactcode, &edtMainTask, &edtsubtask}) c->setNoSelectionText(" ");
    // The status list gets the same blank entry, so a header with no status selects nothing
    // instead of "In Progress".
    edtStatus.setNoSelectionText(" ");
    // Six matches the number of entries in kStatuses. The value i + 1 makes "Won" the value "2".
    for (int i = 0; i < 6; ++i) edtStatus.add(kStatuses[i], std::to_string(i + 1));
    edtStatus.onChange([this] { ApplyStatusRule(); });

    // Numbers: 4 decimals, no negatives (the budget may be negative); the win percentage 0 to 100.
    // A text that is no such number, or one the column cannot keep as typed, is refused beside its
    // field (nothing stored until mended).
    for (web::DBEdit* e : {&edtROE, &edtSales, &edtCurrSales, &edtCosts, &edtCurrCost, &edtCustBudget, &edtSalesWon,
                           &edtCurrWon, &edtCostWon, &edtCurrCostWon}) {
        // Every field here gets a minimum of 0, except the customer budget, whose std::nullopt
        // leaves it without a minimum.
        e->setNumberInput(
            {.min = e == &edtCustBudget ? std::nullopt : std::optional<double>(0), .max = {}, .decimals = kAmountDecimals});
        e->setCssClass("qor-number");
    }
    edtTitle.setMaxLength(100);
    edtWinPercent.setRange(0, 100);
    edtWinPercent.setDecimals(0);
    edtWinPercent.onChange([this] { edtWinPercentChange(); });
    edtWinPercentSlide.setRange(0, 100);
    edtWinPercentSlide.onChange([this] { edtWinPercentSlideChange(); });
    edtJobDetails.setRows(8);
    edtReason.setRows(6);
    edtRTFDetails.setHeight(380);
    edtRTFDetails.setListButtons(true);
    // All these buttons share one lock indicator, which shows its wait text while their actions
    // run.
    for (web::Button* b : std::initializer_list<web::Button*>{&btnSave, &btnClose, &btnDocRefresh, &btngetDocument,
                                                               &btnNewCost, &btnEditCosts, &btnDelCosts, &btnRefresh,
                                                               &btnFindAccount, &btnSupplierAct})
        b->setLockIndicator(&IWCGJQLockIndicator1);
    btnDocument.setHint("View Document");

    // The content is a lambda, so it renders the controls' current state each time the region is
    // drawn, not at construction.
    regInfo.setContent([this] {
        return web::raw("<div class=\"qor-opp-contact\">") + lblContact.render() + web::raw("</div>") +
               fieldTable({{"Opportunity title:", {&edtTitle}},
                           {"Reference:", {&edtReference}},
                           {"Currency:", {&edtCurrCode}},
                           {"Exchange Rate: ", {&edtROE}},
                           {"Action by: ", {&edtactionby}},
                           {"Document layout: ", {&edtDocLayout}}},
                          "qor-form qor-opp-info");
    });
    tabDetails.setContent([this] {
        return web::raw("<div class=\"qor-opp-cols\"><div>") +
               fieldTable({{"Start Date", {&edtCreatedDate}},
                           {"Expected Close Date", {&edtClosedDate}},
                           {"Client Reference", {&edtOrderRef}},
                           {"Sales Code", {&edtSalesCode}},
                           {"% Achievement", {&edtWinPercent, &edtWinPercentSlide}},
                           {"Link to contact code", {&edtcontactcode, &btncontact}},
                           {"Currency Activity", {&edtMainTask, &edtsubtask}},
                           {"Next Action Date", {&edtActionDate}},
                           {"Opportunity Category", {&edtOppCategory}},
                           {"Brief Details", {&edtBriefDetails}},
                           {"License fee", {&edtLicFee}},
                           {"License Fee Due", {&edtLicFeeDue}},
                           {"External Ref", {&edtExtRef}}}) +
               web::raw("</div><div><table class=\"qor-form\"><tr><th></th><th>Home Currency</th><th>Currency</th></tr>"
                        "<tr><th>Potential Sales Value</th><td>") +
               edtSales.render() + web::raw("</td><td>") + edtCurrSales.render() +
               web::raw("</td></tr><tr><th>Estimated Costs</th><td>") + edtCosts.render() + web::raw("</td><td>") +
               edtCurrCost.render() + web::raw("</td></tr></table><h4>Budget / Source</h4>") +
               fieldTable({{"Customer budget (monetary)", {&edtCustBudget}},
                           {"Lead from", {&edtLeadSource}},
                           {"Customer budget level", {&edtCustBudgetLevel}},
                           {"Link to campaign", {&edtCampaign}}}) +
               web::raw("</div></div><div class=\"qor-opp-memo\"><label>Full Details (plain text)</label>") +
               edtJobDetails.render() + web::raw("</div>");
    });
    regstatustop.setContent([this] {
        return web::raw("<table class=\"qor-form\"><tr><th>Status:</th><td>") + edtStatus.render() +
               web::raw("</td></tr><tr><th>Completion Date:</th><td>") + edtComplete.render() +
               web::raw("</td></tr><tr><th>Last Invoice No:</th><td>") + edtInvoiceNo.render() + btnDocument.render() +
               web::raw("</td></tr><tr><th></th><th>Home Currency</th><th>Currency</th></tr>"
                        "<tr><th>Actual Sales Value:</th><td>") +
               edtSalesWon.render() + web::raw("</td><td>") + edtCurrWon.render() +
               web::raw("</td></tr><tr><th>Actual Costs: </th><td>") + edtCostWon.render() + web::raw("</td><td>") +
               edtCurrCostWon.render() + web::raw("</td></tr></table>");
    });
    regstatusinfo.setContent([this] {
        return web::raw("<label>Reasons / Information: </label>") + edtReason.render();
    });

    // The attachments and costs are set up before IWAppFormCreate, because that method fills their
    // grids through LoadOppDocuments and LoadOppCosts.
    SetUpAttachments();
    SetUpCosts();
    IWAppFormCreate();
}

void TqorSalesOpp::IWAppFormCreate() {
    auto& h = us.tblOppHeader;
    // No current opportunity, or one of an account this user may not see: the render sends the
    // user back. Decided on the opportunity as opened, whoever wrote its key.
    FRefused = !h.active() || (h.isEmpty() && !h.editing());
    if (!FRefused) {
        OpportunityAccess access;
        // This check runs only after the first test passed, so it never reads OPTYPE or ACCOUNT
        // from a closed or empty table.
        FRefused = !access.shows(h["OPTYPE"].asInteger(), h["ACCOUNT"].asString());
    }
    if (FRefused) return;

    if (!us.tblUsers.active()) us.tblUsers.open();
    // The slider takes whole numbers, so a stored 37.8 becomes 37.
    edtWinPercentSlide.setValue(static_cast<int>(std::trunc(h["WINPERCENT"].asDouble())));
    // The account and its type are written into the session before the cost, list and contact
    // loading that follows.
    us.CustomerNo = h["ACCOUNT"].asString();
    us.ContactType = h["OPTYPE"].asInteger();
    ReopenCosts();
    FillLists();
    OpenContacts();

    auto& n = us.tblOppNotes;
    if (!n.active()) n.open();
    // The header and notes are left in edit mode, so the bound controls write into the records and
    // SaveOpportunity can post them.
    if (!h.editing()) h.edit();
    if (!n.editing()) n.edit();
    edtRTFDetails.setRtf(n["RTFDETAIL"].asString());
    const std::string details = n["JOBDETAILS"].asString();
    // The memo gives back the line breaks the stored text has: a CR stays a CR.
    FBreak = details.find("\r\n") != std::string::npos ? "\r\n" : details.find('\n') != std::string::npos ? "\n" : "\r";
    edtJobDetails.setLineBreak(FBreak);
    edtJobDetails.setText(details);
    edtReason.setLineBreak(FBreak);
    // The snapshots are taken after the controls are filled, so they hold the text as the controls
    // return it and Save can compare like with like.
    FShownDetails = edtJobDetails.text();
    FShownRtf = edtRTFDetails.rtf();

    LoadOppDocuments();
    LoadOppCosts();
    // The page always opens on the first tab, Details.
    tabOpps.setActive(0);
}

void TqorSalesOpp::FillLists() {
    // The accounting lists: the opportunity can be edited without them.
    try {
        // The currency and salesman lists come from the accounting connection, and a failure there
        // is only logged and shown as a fallback.
        data::Query q{us.conPastel, sql::currencies};
        SetPastelConnection(q);
        // The currency list starts with "Home Currency" stored as "0", and the salesman list
        // starts with a blank entry.
        fillList(edtCurrCode, q, sql::currencies, web::ComboBox::Item{"Home Currency", "0"}, true);
        fillList(edtSalesCode, q, sql::salesmen, web::ComboBox::Item{"", ""});
    } catch (const std::exception& e) {
        log().warning("Currencies or sales codes not read: %s", std::string(e.what()));
        // If the currency read itself threw, its list was never set and gets only the home entry.
        // If the salesman read threw, the currencies are already in place and are kept.
        if (edtCurrCode.items().empty()) edtCurrCode.add("Home Currency", "0");
    }
    // The CRM lists are outside the try, so a failure here propagates to the caller.
    OpenCRMConnection();
    data::Query q{us.qorcrm, sql::layouts};
    // The layout list's blank entry has the value "-1", while the other CRM lists use an empty
    // value for no choice.
    fillList(edtDocLayout, q, sql::layouts, web::ComboBox::Item{"", "-1"});
    fillList(edtOppCategory, q, sql::categories, web::ComboBox::Item{"", ""});
    fillList(edtLicFee, q, sql::fees, web::ComboBox::Item{"", ""});
    fillList(edtLicFeeDue, q, sql::feesDue, web::ComboBox::Item{"", ""});
    fillList(edtCustBudgetLevel, q, sql::budgets, web::ComboBox::Item{"", ""});
    fillList(edtLeadSource, q, sql::sources, web::ComboBox::Item{"", ""});
    fillList(edtCampaign, q, sql::campaigns, web::ComboBox::Item{"", ""});
}

void TqorSalesOpp::OpenContacts() {
    auto& c = us.tblActContact;
    auto& h = us.tblOppHeader;
    // The contacts of the opportunity's account are opened, and the cursor is moved to the
    // header's contact so the contact combo and dialog start on it.
    OpenAccountContacts(c, h["OPTYPE"].asInteger(), h["ACCOUNT"].asString());
    c.locate("CONTACTCODE", h["CONTACTCODE"].value());
}

void TqorSalesOpp::IWAppFormRender() {
    auto& h = us.tblOppHeader;
    // A closed header table also sends the user away, but only a refused opportunity shows the
    // error message.
    if (FRefused || !h.active()) {
        Leave();
        if (FRefused) notify("This sales opportunity is not available to you.", web::MessageKind::Error);
        return;
    }
    lblContact.setText("Contact: " + GetAccountName(h["ACCOUNT"].asString(), h["OPTYPE"].asInteger()) + "/" +
                       h["ACCOUNT"].asString());
    // The look-ups are reloaded on each render, so their rows follow the current sources.
    for (web::LookupCombo* c : {&edtactionby, &edtcontactcode, &edtMainTask, &edtsubtask}) c->reload();
    // A blank contact code selects no contact.
    if (Poco::trim(h["CONTACTCODE"].asString()).empty()) edtcontactcode.setSelectedIndex(-1);
    ApplyStatusRule();
}

void TqorSalesOpp::ApplyStatusRule() {
    // The drop-down is bound: the status chosen is the header's.
    const std::string value = Poco::trim(header.fieldText("STATUS"));
    // A blank status gives 0, and so does text that atoi cannot read. With s = 0 every won and
    // completion field is disabled and the reason stays enabled.
    const int s = value.empty() ? 0 : std::atoi(value.c_str());
    // A completion date applies to "Won" (2), "Not Successful" (3) and "Abandonded" (4). For
    // example, s = 3 enables the date but keeps the invoice and won amounts disabled.
    edtComplete.setEnabled(s == 2 || s == 3 || s == 4);
    for (web::Control* c : std::initializer_list<web::Control*>{&edtInvoiceNo, &btnDocument, &edtSalesWon, &edtCurrWon,
                                                                &edtCostWon, &edtCurrCostWon})
        c->setEnabled(s == 2);
    // The reason is disabled only for "In Progress" (1).
    edtReason.setEnabled(s != 1);
}

void TqorSalesOpp::edtWinPercentChange() {
    // An empty or unreadable value leaves the slider as it was. Otherwise the value is truncated,
    // so 62.9 moves the slider to 62.
    if (const auto v = edtWinPercent.value()) edtWinPercentSlide.setValue(static_cast<int>(std::trunc(*v)));
}

// The slider's whole number is written back as text, which keeps the two controls in step in both
// directions.
void TqorSalesOpp::edtWinPercentSlideChange() { edtWinPercent.setText(std::to_string(edtWinPercentSlide.value())); }

void TqorSalesOpp::btncontactClick() {
    auto& c = us.tblActContact;
    // The click does nothing when the contact table is not open.
    if (!c.active()) return;
    // The cursor is moved to the contact chosen in the combo before the dialog opens, so the
    // dialog shows that contact.
    c.locate("CONTACTCODE", data::Value(edtcontactcode.selectedValue()));
    dlgContact.open();
    dlgContact.refresh();
}

bool TqorSalesOpp::SaveOpportunity() {
    auto& h = us.tblOppHeader;
    auto& n = us.tblOppNotes;
    try {
        // The header is posted only if it is being edited, and it is always put back into edit
        // mode so later changes still reach the record.
        if (h.editing()) h.post();
        h.edit();
    } catch (const std::exception& e) {
        log().warning("Opportunity %s not saved: %s", us.SalesID, std::string(e.what()));
        notify(SaveFailureText(e, "The sales opportunity could not be saved. Please check your input and try again."),
               web::MessageKind::Error);
        return false;
    }
    // A refused cost line stops the save before the notes are written; PostCost shows the reason
    // itself.
    if (!PostCost()) return false;
    try {
        // A note left as shown is not written: another user may have saved it since.
        if (!n.editing()) n.edit();
        const std::string details = edtJobDetails.text(), rtf = edtRTFDetails.rtf();
        // Only a field the user changed is assigned, so an unchanged note keeps whatever is stored
        // now.
        if (details != FShownDetails) n["JOBDETAILS"] = details;
        if (rtf != FShownRtf) n["RTFDETAIL"] = rtf;
        n.post();
        // The snapshots move to the saved text, so a second save without further edits writes
        // neither field.
        FShownDetails = details;
        FShownRtf = rtf;
        n.edit();
    } catch (const std::exception& e) {
        log().warning("Notes of opportunity %s not saved: %s", us.SalesID, std::string(e.what()));
        notify(SaveFailureText(e, "The notes of the sales opportunity could not be saved. Please try again."),
               web::MessageKind::Error);
        return false;
    }
    // The cost grid and its totals are reloaded after a successful save.
    LoadOppCosts();
    notify("The sales opportunity has been saved.", web::MessageKind::Success);
    return true;
}

// The click ignores the result; a failure is already shown by SaveOpportunity.
void TqorSalesOpp::btnSaveClick() { SaveOpportunity(); }

void TqorSalesOpp::btnCloseClick() { Leave(); }

void TqorSalesOpp::Leave() {
    // An empty CallForm sends the user to the registered home page. Otherwise the session moves
    // back to the page that opened this one.
    if (us.CallForm.empty())
        GoToRegisteredPage(*this, "Tqorhome");
    else
        us.MoveToPage(us.CallForm);
}
