/*
 * Drives the customer desktop page. The constructor wires the customer list, the three grids and
 * the accounting tabs to their fill and click handlers. Each render re-reads the access rule and
 * reloads everything through LoadCustomer, which puts the session's CustomerNo into customer_ only
 * when the access rule shows it. Every fill, save and total routine returns empty or refuses while
 * customer_ is empty. The customer list and the opportunities grid are filled on demand from fetch
 * requests, while contacts and tasks are filled whole on load; tasks and opportunities hand their
 * id to the session and open another registered page that returns here via CallForm.
 */
#include "accountpages/desktop_customer_page.h"

#include "accountpages/desktop_customer_sql.h"
#include "corepages/page_navigation.h"
#include "library/account_access.h"
#include "library/display_formats.h"
#include "library/pastel_query.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/web/markup/escape.h"
#include "settings/server_controller.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <filesystem>

namespace {

using Kind = web::GridColumn::Kind;

// Yields "1" only for a non-null value equal to 1, so null, 0 or any other number such as 2 shows
// as an unticked check column.
std::string tick(data::Field f) { return !f.isNull() && f.asInteger() == 1 ? "1" : "0"; }

// The contacts grid's editable columns with their stored lengths.
struct ContactColumn {
    // Used both as the grid field name and as the parameter name in the contact update statement.
    const char* field;
    // Put in front of a length error, e.g. "Email: at most 255 characters."
    const char* title;
    // Maximum length counted by characters(), so it is a count of characters rather than bytes.
    std::size_t length;
};
// The names must match the parameters of updateContact, which the save loop binds one by one;
// CONTACTCODE is absent because it is the row key and is never edited.
constexpr ContactColumn kContactColumns[] = {{"CONTACT", "Contact", 60},     {"KNOWNAS", "Known as", 60},
                                             {"SALESMAN", "Salescode", 10},  {"TELEPHONE", "Phone nr.", 30},
                                             {"FAX", "Fax.", 30},            {"CELLPHONE", "Cell Nr.", 30},
                                             {"EMAIL", "Email", 255},        {"JOBTITLE", "Job Title", 60}};

// Counts UTF-8 code points by skipping continuation bytes (those of the form 10xxxxxx): "é" is two
// bytes but counts as 1, so an email of 255 such letters still passes the 255 limit.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// The code is trimmed, then used only when it is non-empty, does not start with a dot, contains no
// "..", and has only letters, digits, '-', '_', '.' and space; any other code, or a missing file,
// gives the placeholder image.
std::string CustomerLogoUrl(const std::string& customerCode) {
    const std::string code = Poco::trim(customerCode);
    const bool plain = !code.empty() && code.front() != '.' && code.find("..") == std::string::npos &&
                       code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_. ") ==
                           std::string::npos;
    if (plain) {
        std::error_code ec;
        // The file is looked up under the server's content path, e.g. code "AB01" checks
        // <ContentPath>/companyimg/AB01.png; with the error_code overload, a failed check counts
        // as absent instead of throwing.
        const auto file = std::filesystem::path(ServerController().ContentPath) / "companyimg" / (code + ".png");
        if (std::filesystem::is_regular_file(file, ec)) {
            std::string encoded;
            // Encodes the code for the address with no extra reserved characters, so "A B" becomes
            // "A%20B" while letters and digits stay as they are.
            Poco::URI::encode(code, "", encoded);
            return "/companyimg/" + encoded + ".png";
        }
    }
    return "/companyimg/nocustomer.png";
}

// Members are built in declaration order, so the tab pages passed as grid parents already exist,
// and accounting, declared last, receives a page whose controls are all constructed.
TqorCustomer::TqorCustomer(web::PageContext& ctx)
    : DesktopPage(ctx, "qorcustomers.html", "frmqorpdf1"),
      gridcontacts(&tabcontacts, "gridcontacts",
                   {{.field = "CONTACTCODE", .title = "Code", .width = 50, .sortable = false},
                    {.field = "CONTACT", .title = "Contact", .sortable = false, .editable = true},
                    {.field = "KNOWNAS", .title = "Known as", .editable = true},
                    {.field = "SALESMAN", .title = "Salescode", .width = 75, .sortable = false, .editable = true},
                    {.field = "TELEPHONE", .title = "Phone nr. ", .editable = true},
                    {.field = "FAX", .title = "Fax.", .editable = true},
                    {.field = "CELLPHONE", .title = "Cell Nr.", .editable = true},
                    {.field = "EMAIL", .title = "Email", .kind = Kind::Email, .editable = true},
                    {.field = "JOBTITLE", .title = "Job Title", .editable = true}}),
      gridtasks(&tabtasks, "gridtasks",
                {{.field = "NOTEID", .title = "ID", .sortable = false, .hidden = true},
                 {.field = "SALESOPPNO", .title = "Sales Opp Nr.", .width = 100, .sortable = false},
                 {.field = "CRMID", .title = "Followup by", .width = 80, .sortable = false},
                 {.field = "FULLNAME", .title = "User Name", .width = 80, .sortable = false},
                 {.field = "PRIVATE", .title = "Private", .width = 50, .kind = Kind::Check, .sortable = false},
                 {.field = "OPENCLOSED", .title = "Open", .width = 50, .kind = Kind::Check, .sortable = false},
                 {.field = "ENTRYDATE", .title = "Entry Date", .width = 80, .sortable = false},
                 {.field = "ACTIONDATE", .title = "Action Date", .width = 80, .sortable = false},
                 {.field = "SUBJECT", .title = "Subject", .width = 80, .sortable = false},
                 {.field = "NOTES", .title = "Notes", .width = 200, .sortable = false},
                 {.field = "CONTACTCODE", .title = "Code", .width = 80, .sortable = false},
                 {.field = "CONTACT", .title = "Contact", .width = 80, .sortable = false},
                 {.field = "EMAIL", .title = "Email", .width = 95, .kind = Kind::Email, .sortable = false},
                 {.field = "TELEPHONE", .title = "Telephone", .width = 80, .sortable = false},
                 {.field = "TASKREFNO", .title = "Ref Nr.", .width = 80, .sortable = false},
                 {.field = "BRANCHTITLE", .title = "Branch", .width = 80, .sortable = false}}),
      gridsalesopp(&tabsalesopps, "gridsalesopp",
                   {{.field = "ID", .title = "ID", .sortable = false, .hidden = true},
                    {.field = "STATUS", .title = "Status", .width = 95, .kind = Kind::Link},
                    {.field = "COMPLETE", .title = "Completed", .width = 75, .kind = Kind::Number},
                    {.field = "CREATED", .title = "Created", .width = 75},
                    {.field = "TITLE", .title = "Brief Details"},
                    {.field = "REFERENCE", .title = "Reference", .width = 75},
                    {.field = "SALES", .title = "Sales", .width = 75, .kind = Kind::Number, .total = true},
                    {.field = "SALESWON", .title = "Won Revenue", .width = 90, .kind = Kind::Number, .total = true},
                    {.field = "COSTS", .title = "Costs", .width = 80, .kind = Kind::Number},
                    {.field = "WINPERCENT", .title = "% Probability", .kind = Kind::Number}}),
      accounting(*this) {
    setTitle("QorZorvik CRM - Customers");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    useFooter(lblfooter);

    qorcustlist.setItemHeight(36);
    qorcustlist.setPlaceholder("Filter customers...");
    // The list fetches its items from fillCustomerList on demand, with the typed filter text in
    // the request; a click hands the item's code to qorcustlistClick.
    qorcustlist.setSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { fillCustomerList(r, a); });
    qorcustlist.onItemClick([this](const std::string& code) { qorcustlistClick(code); });

    gridcontacts.setStateCookie("qorcrm_contacts");
    gridcontacts.setNavigator({.view = true, .edit = true});
    gridcontacts.setFormTitle("Contact");
    gridcontacts.setHeight(420);
    // Saving the grid's edit form goes through saveContact; a non-empty error map returned from it
    // carries per-field length errors.
    gridcontacts.onRowForm([this](const std::string& key, const web::GridValues& values) { return saveContact(key, values); });

    gridtasks.setStateCookie("qorcrmgrid_tasks");
    gridtasks.setNavigator({.view = true});
    gridtasks.setFormTitle("Task");
    gridtasks.setHeight(400);
    cbviewopen.setChecked(true);
    // Toggling the box refills the tasks with or without the OPENCLOSED=1 condition.
    cbviewopen.onChange([this] { LoadCustomerTasks(); });
    btnTaskView.onClick([this] { btnTaskViewJQEventsClick(); });

    gridsalesopp.setStateCookie("qorcrm_customersalesopp");
    gridsalesopp.setNavigator({.view = true});
    gridsalesopp.setFormTitle("Sales Opportunity");
    // The chosen page size and position reach fillOpportunities as the request's offset and limit,
    // which readOpportunities applies.
    gridsalesopp.setPaging(web::DataGrid::Paging::Pages, {10, 25, 50, 75, 100, 200, 500});
    gridsalesopp.setInitialSort("REFERENCE");
    gridsalesopp.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { fillOpportunities(r, a); });
    // The totals row gets two values, for SALES and SALESWON, the two columns marked with total.
    gridsalesopp.onTotals([this] { return opportunityTotals(); });
    // A click on a STATUS cell passes that row's ID key.
    gridsalesopp.onColumnClick("STATUS", [this](const std::string& id) { gridsalesoppStatusClick(id); });

    for (web::TabPage* tab : {&tabcontacts, &tabtasks, &tabsalesopps, &tabOpenOrder, &tabdocuments, &tabproductsales,
                              &tabInfo, &tabBalances})
        tab->setCssClass("qor-customer-tab");

    // Create: nothing to return to; the document types; "Contact Details" first.
    UserSession().CallForm = {};
    accounting.FillDocumentTypes();
    pnldetails.setActive(0);
}

// listAccess_ is reset before the list reloads, so that fillCustomerList reads the access rule
// afresh on each render; LoadCustomer then re-checks the chosen customer.
void TqorCustomer::IWAppFormRender() {
    accounting.SetCurrentMonth();
    listAccess_.reset();
    qorcustlist.reload();
    LoadCustomer();
}

// customer_ is cleared first and set only when the trimmed CustomerNo is non-empty and the access
// rule shows it. A hidden or blank customer therefore gives an empty header, the placeholder logo
// and empty grids.
void TqorCustomer::LoadCustomer() {
    auto& s = UserSession();
    const std::string code = Poco::trim(s.CustomerNo);
    customer_.clear();
    if (!code.empty() && CustomerAccess::ForSession().Shows(code)) customer_ = code;

    // the header
    std::string name, address[5], logoCode;
    if (!customer_.empty()) {
        try {
            PastelQuery q{customer_sql::header};
            q.q.param("CustomerCode", customer_);
            // Only the first row is read; with no row or on a failure, name, address and logoCode
            // stay empty, and the empty logoCode also selects the placeholder logo.
            if (!q.open().eof()) {
                name = q.q["CustomerDesc"].asString();
                // Reads PostAddress01 to PostAddress05 into address[0] to address[4].
                for (int i = 0; i < 5; ++i) address[i] = q.q["PostAddress0" + std::to_string(i + 1)].asString();
                logoCode = q.q["CustomerCode"].asString();
            }
        } catch (const std::exception& e) {
            Poco::Logger::get("TqorCustomer").warning("The customer header could not be read: %s", std::string(e.what()));
        }
    }
    vwcustomername.setText(name);
    web::Label* lines[] = {&vwpostaladdress01, &vwpostaladdress02, &vwpostaladdress03, &vwpostaladdress04,
                           &vwpostaladdress05};
    for (int i = 0; i < 5; ++i) lines[i]->setText(address[i]);
    imgcompany.setUrl(CustomerLogoUrl(logoCode));

    // The grids are refilled after the header, the tabs go back to Contact Details, and the
    // accounting tabs load last from the same customer_.
    fillContacts();
    pnldetails.setActive(0);
    gridsalesopp.reload();
    LoadCustomerTasks();
    accounting.LoadCustomer();
}

void TqorCustomer::qorcustlistClick(const std::string& code) {
    // The code goes into the session unchecked; LoadCustomer applies the access rule, so a code
    // the user may not see shows as no customer.
    UserSession().CustomerNo = Poco::trim(code);
    LoadCustomer();
}

// --- the customer list ---

void TqorCustomer::fillCustomerList(const web::FetchRequest& r, web::FetchAnswer& a) {
    // The rule is read once per render of the page (the chosen customer is checked on every click).
    if (!listAccess_) listAccess_ = AccessCondition::Customers(CustomerAccess::ForSession());
    const AccessCondition& access = *listAccess_;
    GridStatement st = customer_sql::list;
    // The access rule's SQL on CustomerCode starts the where clause, and the typed text is ANDed
    // onto it.
    st.where = access.sql("CustomerCode");
    const std::string text = Poco::trim(r.filterText("TEXT"));
    // The text matches either the code or the description without regard to case, with backslash
    // as the LIKE escape character.
    if (!text.empty())
        st.where += " AND (UPPER(CustomerCode) LIKE UPPER(:TEXT) ESCAPE '\\' OR UPPER(CustomerDesc) LIKE UPPER(:TEXT) ESCAPE '\\')";
    // Filter and sort are cleared from the copy, so only the request's window reaches rowsSql and
    // bind; the text filter is handled by hand above.
    web::FetchRequest window = r;
    window.filter.clear();
    window.sort.clear();
    PastelQuery q{st.rowsSql(window)};
    // Parameters are bound in three groups: the access rule's own, the TEXT pattern built by
    // LikeContains, and the window's.
    access.bind(q.q);
    if (!text.empty()) q.q.param("TEXT", LikeContains(text));
    st.bind(q.q, window);
    for (q.open(); !q.q.eof(); q.q.next()) {
        const std::string code = Poco::trim(q.q["CustomerCode"].asString());
        // Each piece of text is passed through web::Html before being joined into raw markup: code
        // and description in bold on the first line, the first address line below.
        const web::Html caption = web::raw("<b>" + web::Html(code).str() + " - " +
                                           web::Html(Poco::trim(q.q["CustomerDesc"].asString())).str() + "</b><br>" +
                                           web::Html(Poco::trim(q.q["PostAddress01"].asString())).str());
        web::PanelList::item(a, code, caption, code, CustomerLogoUrl(code));
    }
}

// --- contacts ---

void TqorCustomer::fillContacts() {
    // Rows are cleared first, so a missing customer or a failed read leaves the grid empty instead
    // of showing the previous customer's contacts.
    gridcontacts.clearRows();
    if (customer_.empty()) return;
    try {
        // The CRM connection is opened before each query on the session's qorcrm.
        OpenCRMConnection();
        data::Query q{UserSession().qorcrm, customer_sql::contacts};
        q.param("CustomerCode", customer_);
        for (q.open(); !q.eof(); q.next()) {
            // Rows are keyed by CONTACTCODE, and saveContact later accepts only keys present in
            // these rows.
            auto& row = gridcontacts.addRow(q["CONTACTCODE"].asString());
            row.cell("CONTACTCODE", q["CONTACTCODE"].asString());
            for (const auto& c : kContactColumns) row.cell(c.field, q[c.field].asString());
        }
    } catch (const std::exception& e) {
        gridcontacts.clearRows();
        Poco::Logger::get("TqorCustomer").warning("The contacts could not be read: %s", std::string(e.what()));
    }
}

// Only contacts of the customer shown (the grid sent their keys for it); values bound; lengths
// checked against the columns.
web::GridErrors TqorCustomer::saveContact(const std::string& contactCode, const web::GridValues& values) {
    // Refuses with a UserError while no customer is shown.
    if (customer_.empty()) throw web::UserError("No customer is shown.");
    web::GridErrors errors;
    // All length errors are gathered before any database work, e.g. an EMAIL of 256 characters
    // yields "Email: at most 255 characters."; a field absent from values is not checked.
    for (const auto& c : kContactColumns) {
        auto it = values.find(c.field);
        if (it != values.end() && characters(it->second) > c.length)
            errors[c.field] = std::string(c.title) + ": at most " + std::to_string(c.length) + " characters.";
    }
    if (!errors.empty()) return errors;
    // The key must belong to a row currently in the grid, which was filled for customer_ only; the
    // update's CODE = customer_ condition limits it as well.
    const web::FetchRow* shown = nullptr;
    for (const auto& row : gridcontacts.rows())
        if (row.key == contactCode) shown = &row;
    if (!shown) throw web::UserError("This contact is not shown any more.");
    auto& s = UserSession();
    try {
        OpenCRMConnection();
        // The update runs on the separate write transaction TransWriteSep and is committed only
        // after it has reached exactly one row.
        data::TransactionScope scope{s.TransWriteSep};
        data::Query q{s.qorcrm, customer_sql::updateContact, s.TransWriteSep};
        q.param("CODE", customer_).param("CONTACTCODE", contactCode);
        for (const auto& c : kContactColumns) {
            auto it = values.find(c.field);
            const std::string* old = shown->find(c.field);
            // A field the form did not send keeps the grid's shown value, or an empty string when
            // the row lacks it, so every parameter of the statement is bound.
            q.param(c.field, it != values.end() ? it->second : (old ? *old : std::string()));
        }
        // An update count other than 1 throws before the commit, so the commit is skipped.
        if (q.execute() != 1) throw web::UserError("This contact no longer exists.");
        scope.commit();
    } catch (const web::UserError&) {
        throw;
    } catch (const std::exception& e) {
        Poco::Logger::get("TqorCustomer").error("A contact could not be stored: %s", std::string(e.what()));
        throw web::UserError("The contact could not be stored.");
    }
    // An empty map reports no field errors.
    return {};
}

// --- tasks ---

void TqorCustomer::LoadCustomerTasks() { fillTasks(); }

// Loads the whole task list at once; CONTACTTYPE 1 and USERID feed the statement's condition and
// its PRIVATESHOW column.
void TqorCustomer::fillTasks() {
    gridtasks.clearRows();
    if (customer_.empty()) return;
    auto& s = UserSession();
    try {
        OpenCRMConnection();
        // The checkbox chooses whether only open tasks are selected.
        data::Query q{s.qorcrm, customer_sql::tasks(cbviewopen.checked())};
        q.param("ACCOUNT", customer_).param("CONTACTTYPE", 1).param("USERID", s.CRMUser);
        for (q.open(); !q.eof(); q.next()) {
            if (q["PRIVATESHOW"].asString() == "Lock") continue;  // another user's private task
            gridtasks.addRow(q["NOTEID"].asString())
                .cell("NOTEID", q["NOTEID"].asString())
                .cell("SALESOPPNO", q["SALESOPPNO"].asString())
                .cell("CRMID", q["CRMID"].asString())
                .cell("FULLNAME", q["FULLNAME"].asString())
                .cell("PRIVATE", tick(q["PRIVATE"]))
                .cell("OPENCLOSED", tick(q["OPENCLOSED"]))
                .cell("ENTRYDATE", FormatShortDate(q["ENTRYDATE"].value()))
                .cell("ACTIONDATE", FormatShortDate(q["ACTIONDATE"].value()))
                .cell("SUBJECT", q["SUBJECT"].asString())
                .cell("NOTES", q["NOTES"].asString())
                .cell("CONTACTCODE", q["CONTACTCODE"].asString())
                .cell("CONTACT", q["CONTACT"].asString())
                .cell("EMAIL", q["EMAIL"].asString())
                .cell("TELEPHONE", q["TELEPHONE"].asString())
                .cell("TASKREFNO", q["TASKREFNO"].asString())
                .cell("BRANCHTITLE", q["BRANCHTITLE"].asString());
        }
    } catch (const std::exception& e) {
        gridtasks.clearRows();
        Poco::Logger::get("TqorCustomer").warning("The tasks could not be read: %s", std::string(e.what()));
    }
}

// Does nothing without a selection; otherwise stores contact type 1, the note id and this page as
// CallForm in the session, then opens the task page.
void TqorCustomer::btnTaskViewJQEventsClick() {
    const std::string key = Poco::trim(gridtasks.selectedKey());
    if (key.empty()) return;
    auto& s = UserSession();
    s.ContactType = 1;
    s.AssignNoteID(gridtasks.selectedKey());
    s.CallForm = pageClass();
    GoToRegisteredPage(*this, "TqorTaskMaint");
}

// --- opportunities ---

void TqorCustomer::fillOpportunities(const web::FetchRequest& r, web::FetchAnswer& a) {
    // The total is zeroed before the customer check, so an empty customer answers with no rows and
    // a total of 0.
    a.total = 0;
    if (customer_.empty()) return;
    const auto& st = customer_sql::opportunities;
    const std::string sql = st.rowsSql(r);  // a column that is not the grid's is refused here
    try {
        OpenCRMConnection();
        data::Query q{UserSession().qorcrm, sql};
        // OPTYPE 1 and ACCOUNT fill the statement's fixed where; st.bind then binds whatever the
        // request's filters added.
        q.param("OPTYPE", 1).param("ACCOUNT", customer_);
        st.bind(q, r);
        a.total = readOpportunities(q, r, a);
    } catch (const std::exception& e) {
        // Rows already added are discarded, so a failure answers with no rows.
        a.rows.clear();
        a.total = 0;
        Poco::Logger::get("TqorCustomer").warning("The opportunities could not be read: %s", std::string(e.what()));
    }
}

// The rows of the request's window; returns the number of rows.
std::size_t TqorCustomer::readOpportunities(data::Query& q, const web::FetchRequest& r, web::FetchAnswer& a) {
    // The statement has no window, so every matching row comes back; rows outside [offset,
    // offset+limit) are skipped but still counted. With 35 rows, offset 10 and limit 10, rows 10
    // to 19 are added and 35 is returned as the total.
    std::size_t row = 0;
    for (q.open(); !q.eof(); q.next(), ++row) {
        if (row < r.offset || row >= r.offset + r.limit) continue;
        a.add(q["ID"].asString())
            .cell("ID", q["ID"].asString())
            .cell("STATUS", q["STATUS"].asString())
            .cell("COMPLETE", q["COMPLETE"].asString())
            .cell("CREATED", FormatShortDate(q["CREATED"].value()))
            .cell("TITLE", q["TITLE"].asString())
            .cell("REFERENCE", q["REFERENCE"].asString())
            .cell("SALES", FormatThousands(q["SALES"].asDouble(), 2))
            .cell("SALESWON", FormatThousands(q["SALESWON"].asDouble(), 2))
            .cell("COSTS", FormatThousands(q["COSTS"].asDouble(), 2))
            .cell("WINPERCENT", FormatFixed(q["WINPERCENT"].asDouble(), 2));
    }
    return row;
}

// Returns an empty vector when no customer is shown or the query fails; otherwise two entries in
// the order of the grid's total columns, SALES then SALESWON.
std::vector<std::optional<std::string>> TqorCustomer::opportunityTotals() {
    if (customer_.empty()) return {};
    try {
        OpenCRMConnection();
        data::Query q{UserSession().qorcrm, customer_sql::opportunityTotals};
        q.param("OPTYPE", 1).param("ACCOUNT", customer_).open();
        auto sum = [&](const char* field) -> std::optional<std::string> {
            // SUM over no rows gives NULL, so a customer without opportunities gets empty totals
            // rather than 0.00.
            if (q.eof() || q[field].isNull()) return std::nullopt;
            return FormatThousands(q[field].asDouble(), 2);
        };
        return {sum("SALES"), sum("SALESWON")};
    } catch (const std::exception& e) {
        Poco::Logger::get("TqorCustomer").warning("The opportunity totals could not be read: %s", std::string(e.what()));
        return {};
    }
}

// An empty id opens nothing; otherwise the id and this page as CallForm go to the session before
// the opportunity page opens.
void TqorCustomer::gridsalesoppStatusClick(const std::string& id) {
    if (Poco::trim(id).empty()) return;
    auto& s = UserSession();
    s.AssignSalesID(id);
    s.CallForm = pageClass();
    GoToRegisteredPage(*this, "TqorSalesOpp");
}
