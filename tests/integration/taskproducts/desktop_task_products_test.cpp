// The desktop task page's products and serial numbers tabs on demo tasks: products added through
// the dialog, edited in the grid and its form, totals, deletes after a yes, new prices for the
// account; serial numbers found, linked once, edited and unlinked; and the opportunity made from
// the products with its label.
#include "activitypages/desktop_task_page.h"
#include "activitypages/task_product_del_page.h"
#include "activitypages/task_product_page.h"
#include "library/accounting_lookups.h"
#include "library/accounting_routines.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/prices_tax.h"
#include "library/record_keys.h"
#include "platform/web/controls/data_grid.h"
#include "support/half_cents.h"
#include "task_products_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace task_products_test {
namespace {

using nlohmann::json;

constexpr const char* kAberdeenTask = "D1000000-0000-4000-8000-000000000001";   // ABE001: PAPER-A4, TONER-12A
constexpr const char* kChairTask = "D1000000-0000-4000-8000-000000000002";      // BRI001, no products
constexpr const char* kLinkedTask = "D1000000-0000-4000-8000-000000000005";     // CAP001, linked, HDMI cables
constexpr const char* kSupplierTask = "D1000000-0000-4000-8000-000000000007";   // supplier ACM001
constexpr const char* kProspectTask = "D1000000-0000-4000-8000-000000000009";   // prospect SCR001, no products
constexpr const char* kLoanUnit = "5E410000-0000-4000-8000-000000000002";       // LT15-0002, linked on task 0011 (BRI001)
constexpr const char* kDemoUnit = "5E410000-0000-4000-8000-000000000001";       // LT15-0001
constexpr const char* kCampaignTask = "CA400000-0000-4000-8000-000000000001";  // campaign, account type 99
constexpr const char* kWrittenOff = "5E410000-0000-4000-8000-000000000003";     // LT15-0003, blocked

class DesktopTaskTabs : public TaskProductsTest {
protected:
    TqorTaskMaint* page = nullptr;

    TqorTaskMaint& open(const std::string& task) {
        UserSession().AssignNoteID(task);
        session->moveToPage(web::pageClass<TqorTaskMaint>());
        page = dynamic_cast<TqorTaskMaint*>(session->activePage());
        EXPECT_NE(page, nullptr);
        page->onRender();
        page->pendingActions().clear();
        return *page;
    }
    web::DataGrid& grid(const std::string& name) { return dynamic_cast<web::DataGrid&>(*page->findControl(name)); }
    // The rows the browser is sent (the grid then knows their keys), with its footer.
    web::FetchAnswer fetch(const std::string& name, std::vector<std::pair<std::string, std::string>> filter = {}) {
        web::FetchRequest r;
        r.limit = 1000;
        r.filter = std::move(filter);
        web::FetchAnswer a;
        grid(name).fetch(r, a);
        grid(name).remember(a);
        return a;
    }
    void select(const std::string& name, const std::string& key) { grid(name).readValue(key); }
    static std::string cell(const web::FetchRow& row, const std::string& column) {
        const std::string* t = row.find(column);
        return t ? *t : "<none>";
    }
    static std::string footer(const web::FetchAnswer& a) {
        return a.totals.empty() || !a.totals[0].second ? "<none>" : *a.totals[0].second;
    }
    std::string actions() {
        std::string out;
        for (const auto& a : page->pendingActions().list()) out += a.dump() + "\n";
        return out;
    }
    void press(const std::string& name) { page->findControl(name)->handleEvent("click", ""); }
    // Adds an item through the product dialog, as the user picks it there.
    std::string addProduct(const std::string& code) {
        press("btnPrdNew");
        fetch("prdFinder", {{"ITEMCODE", code}});
        select("prdFinder", code);
        page->AddProductClick();
        fetch("gridProducts");   // the browser shows the new row
        return productOf(UserSession().NoteID, code, "PRDID");
    }
    void editCell(const std::string& key, const std::string& column, const std::string& value) {
        grid("gridProducts").handleEvent("edit", json{{"key", key}, {"column", column}, {"value", value}}.dump());
    }
    std::string productOf(const std::string& task, const std::string& code, const std::string& column) {
        data::Query q{UserSession().qorcrm, "SELECT " + column + " FROM TASKPRODUCTS WHERE NOTEID = :N AND PRDCODE = :C"};
        q.param("N", task).param("C", code).open();
        return q.eof() ? "<no row>" : q.field(size_t{0}).asString();
    }
    int serialLinks(const std::string& task, const std::string& serial) {
        data::Query q{UserSession().qorcrm, "SELECT COUNT(*) FROM TASKSERIAL WHERE NOTEID = :N AND SERIALID = :S"};
        q.param("N", task).param("S", serial).open();
        return q.field(size_t{0}).asInteger();
    }
};

// Quantities and prices typed into the grid; each row's extended price and the footer are exact
// sums shown with halves away from zero, as on the classic pages.
TEST_F(DesktopTaskTabs, ProductRowsAndTheirTotals) {
    open(kProspectTask);
    EXPECT_TRUE(fetch("gridProducts").rows.empty());
    EXPECT_EQ(footer(fetch("gridProducts")), FormatThousands(0, 2));
    const struct {
        const char* code;
        const char* qty;
        const char* price;
        double extended;
    } cases[] = {
        {"PAPER-A4", "1", "1.125", 1.13},      // the half cent goes up
        {"PEN-BLUE", "3", "45.35", 136.05},    // 136.04999... in binary
        {"TONER-12A", "2.5", "1150.1", 2875.25},
        {"CHAIR-EXEC", "0.333", "3", 1.00},    // 0.999
        {"DESK-1600", "-1", "2.005", -2.01},   // away from zero
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.code);
        const std::string key = addProduct(r.code);
        ASSERT_NE(key, "<no row>");
        EXPECT_EQ(productOf(kProspectTask, r.code, "PRDQTY"), "1");   // a new product: quantity 1
        EXPECT_EQ(productOf(kProspectTask, r.code, "PRDDETAILS"), GetItemDescription(r.code));
        EXPECT_NE(productOf(kProspectTask, r.code, "ENTRYDATE"), "");
        EXPECT_EQ(key.size(), 32u);
        editCell(key, "PRDQTY", r.qty);
        editCell(key, "PRDPRICE", r.price);
        EXPECT_EQ(productOf(kProspectTask, r.code, "PRDQTY"), r.qty);
        EXPECT_EQ(productOf(kProspectTask, r.code, "PRDPRICE"), r.price);
    }
    const auto a = fetch("gridProducts");
    ASSERT_EQ(a.rows.size(), 5u);
    for (const auto& r : cases)
        for (const auto& row : a.rows)
            if (cell(row, "PRDCODE") == r.code) {
                EXPECT_EQ(cell(row, "TOTALPRICE"), FormatThousands(r.extended, 2)) << r.code;
                EXPECT_EQ(cell(row, "PRDQTY"), FormatFixed(std::stod(r.qty), 4)) << r.code;
            }
    // 1.125 + 136.05 + 2875.25 + 0.999 - 2.005 = 3011.419
    EXPECT_EQ(footer(a), FormatThousands(3011.42, 2));
}

// The classic product page, its delete page and the desktop tab show one value and one total for
// amounts binary doubles cannot hold (3 x 0.075 is 0.225, held as 0.22499999...), each alone, then
// all of them together: 1.125 + 0.225 + 0.435 + 3.015 + 5.35 = 10.15.
TEST_F(DesktopTaskTabs, AHalfCentShowsTheSameOnEveryPage) {
    std::vector<HalfCentLine> cases{{"1", "1.125", "1.13"}};
    cases.insert(cases.end(), std::begin(kHalfCentLines), std::end(kHalfCentLines));
    const auto insert = [this](int i, const char* qty, const char* price) {
        crmExecute("INSERT INTO TASKPRODUCTS (PRDID, NOTEID, PRDCODE, PRDQTY, PRDPRICE) VALUES ('HALF-CENT-" +
                   std::to_string(i) + "', '" + std::string(kChairTask) + "', 'PEN-BLUE', " + qty + ", " + price + ");");
    };
    // The cells of the classic pages (rows by entry) and the product page's footer.
    const auto classic = [this](web::PageClass cls, std::vector<std::string>& cells) {
        session->moveToPage(cls);
        page = nullptr;
        auto& g = dynamic_cast<web::DataGrid&>(*session->activePage()->findControl("itemgrid"));
        web::FetchAnswer a;
        g.fetch(web::FetchRequest{}, a);
        cells.clear();
        for (const auto& r : a.rows) cells.push_back(cell(r, "total"));
        return a.totals.empty() || !a.totals[0].second ? std::string("<none>") : *a.totals[0].second;
    };
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.qty) + " x " + c.price);
        insert(static_cast<int>(i), c.qty, c.price);
        open(kChairTask);
        const auto desktop = fetch("gridProducts");
        ASSERT_EQ(desktop.rows.size(), 1u);
        EXPECT_EQ(cell(desktop.rows[0], "TOTALPRICE"), c.shown);
        EXPECT_EQ(footer(desktop), c.shown);
        EXPECT_EQ(classic(web::pageClass<Tcrmtaskproduct>(), cells), c.shown);
        EXPECT_EQ(cells, std::vector<std::string>{c.shown});
        classic(web::pageClass<Tcrmtaskproductdel>(), cells);
        EXPECT_EQ(cells, std::vector<std::string>{c.shown});
        crmExecute("DELETE FROM TASKPRODUCTS WHERE PRDID LIKE 'HALF-CENT-%';");
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) insert(static_cast<int>(i), cases[i].qty, cases[i].price);
    open(kChairTask);
    EXPECT_EQ(footer(fetch("gridProducts")), "10.15");
    EXPECT_EQ(classic(web::pageClass<Tcrmtaskproduct>(), cells), "10.15");
    crmExecute("DELETE FROM TASKPRODUCTS WHERE PRDID LIKE 'HALF-CENT-%';");
}

TEST_F(DesktopTaskTabs, EditsAreCheckedStoredOnlyOnThisTasksRowsAndDeletesAsk) {
    open(kAberdeenTask);
    const std::string paper = productOf(kAberdeenTask, "PAPER-A4", "PRDID");
    const std::string toner = productOf(kAberdeenTask, "TONER-12A", "PRDID");
    fetch("gridProducts");

    // A cell: the code in upper case; refused values name the column and change nothing.
    editCell(paper, "PRDCODE", "paper-a4");
    EXPECT_EQ(productOf(kAberdeenTask, "PAPER-A4", "PRDID"), paper);
    EXPECT_THROW(editCell(paper, "PRDQTY", "many"), web::UserError);
    EXPECT_THROW(editCell(paper, "PRDDETAILS", std::string(61, 'x')), web::UserError);
    // Numbers the DOUBLE PRECISION column would not keep as typed (15 digits with the grid's 4
    // decimals), or with more decimals than the grid shows, are refused as well.
    for (const char* column : {"PRDQTY", "PRDPRICE"})
        for (const char* typed : {"100000000000000000000", "1000000000000000.01", "100000000000", "0.00001"})
            EXPECT_THROW(editCell(paper, column, typed), web::UserError) << column << " " << typed;
    try {
        editCell(paper, "PRDPRICE", "0.00001");
    } catch (const web::UserError& e) {
        EXPECT_STREQ(e.what(), "Unit Price: Enter a number from -99999999999.9999 to 99999999999.9999 with at most 4 decimals.");
    }
    EXPECT_EQ(productOf(kAberdeenTask, "PAPER-A4", "PRDQTY"), "40");
    editCell(paper, "PRDPRICE", "99999999999.9999");
    EXPECT_EQ(productOf(kAberdeenTask, "PAPER-A4", "PRDPRICE"), "99999999999.9999");
    editCell(paper, "PRDPRICE", "45");

    // The edit form: errors by field keep the form open; good values are stored together.
    press("btnprdedit");
    EXPECT_NE(actions().find("Please, select row!"), std::string::npos);
    page->pendingActions().clear();
    fetch("gridProducts");
    select("gridProducts", toner);
    press("btnprdedit");
    EXPECT_NE(actions().find("\"gridOpenForm\""), std::string::npos) << actions();
    page->pendingActions().clear();
    grid("gridProducts").handleEvent("form", json{{"key", toner}, {"values", {{"PRDQTY", "x"}, {"PRDUOM", "BOX"}}}}.dump());
    EXPECT_NE(actions().find("\"PRDQTY\":\"Quantity: \\\"x\\\" is not a number.\""), std::string::npos) << actions();
    page->pendingActions().clear();
    grid("gridProducts").handleEvent("form", json{{"key", toner}, {"values", {{"PRDPRICE", "1e30"}, {"PRDUOM", "BOX"}}}}.dump());
    EXPECT_NE(actions().find("\"PRDPRICE\":\"Unit Price: Enter a number from"), std::string::npos) << actions();
    EXPECT_EQ(productOf(kAberdeenTask, "TONER-12A", "PRDUOM"), "EACH");
    grid("gridProducts").handleEvent(
        "form", json{{"key", toner}, {"values", {{"PRDQTY", "3"}, {"PRDUOM", "BOX"}, {"PRDDETAILS", "Toner <12A>"}}}}.dump());
    EXPECT_EQ(productOf(kAberdeenTask, "TONER-12A", "PRDQTY"), "3");
    EXPECT_EQ(productOf(kAberdeenTask, "TONER-12A", "PRDUOM"), "BOX");
    EXPECT_EQ(productOf(kAberdeenTask, "TONER-12A", "PRDDETAILS"), "Toner <12A>");

    // Another task's product is not one of this task's rows.
    const std::string cable = productOf(kLinkedTask, "CABLE-HDMI", "PRDID");
    EXPECT_THROW(page->WriteProduct(cable, {{"PRDQTY", "1"}}), web::UserError);
    EXPECT_THROW(page->DeleteProduct(cable), web::UserError);
    EXPECT_EQ(productOf(kLinkedTask, "CABLE-HDMI", "PRDQTY"), "12.5");

    // Delete asks first: no keeps the product, yes deletes it.
    page->pendingActions().clear();
    press("btnprdDelete");
    EXPECT_NE(actions().find("Please, select row!"), std::string::npos);
    fetch("gridProducts");
    select("gridProducts", toner);
    press("btnprdDelete");
    ASSERT_TRUE(answerConfirm(*page, false));
    EXPECT_EQ(productOf(kAberdeenTask, "TONER-12A", "PRDID"), toner);
    select("gridProducts", toner);
    press("btnprdDelete");
    ASSERT_TRUE(answerConfirm(*page));
    EXPECT_EQ(productOf(kAberdeenTask, "TONER-12A", "PRDID"), "<no row>");
    EXPECT_EQ(fetch("gridProducts").rows.size(), 1u);
}

// New prices for the account in the user's store: a customer's selling price, a prospect's price
// of the default list; a supplier's task takes the supplier's price; a campaign's task (account
// type 99) keeps the prices it has.
TEST_F(DesktopTaskTabs, RefreshPricesPricesEveryProductForTheAccount) {
    auto& s = UserSession();
    data::Timestamp today;
    today.date = data::Date::today();
    const struct {
        const char* task;
        const char* account;
        int type;
    } cases[] = {{kChairTask, "BRI001", 1}, {kProspectTask, "SCR001", 2}, {kSupplierTask, "ACM001", 3}, {kCampaignTask, "", 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        open(c.task);
        addProduct("PAPER-A4");
        const std::string key = productOf(c.task, "PAPER-A4", "PRDID");
        editCell(key, "PRDPRICE", "0.01");
        editCell(key, "PRDQTY", "60");
        press("btnprdRefresh");
        std::string store;
        PastelUserStore(s.conPastel, s.CRMUser, store);
        EXPECT_EQ(s.ContactType, c.type);
        const double want = c.type == 1   ? PastelSellingPrice(s.conPastel, "PAPER-A4", store, c.account, today)
                            : c.type == 2 ? PastelRegimePrice(s.conPastel, "PAPER-A4", store, GetDefaultPriceRegime(), today)
                            : c.type == 3 ? GetSupplierPrice("PAPER-A4", store, 13, 60, false)
                                          : 0.01;
        if (c.type != 99) {
            EXPECT_GT(want, 0.01);
        }
        EXPECT_EQ(std::stod(productOf(c.task, "PAPER-A4", "PRDPRICE")), want);
        EXPECT_EQ(productOf(c.task, "PAPER-A4", "PRDQTY"), "60");
    }
}

// A task of an account with no serial number on its tasks opens the finder on all of them.
TEST_F(DesktopTaskTabs, TheSerialFinderFallsBackToAllSerialNumbers) {
    open(kProspectTask);
    auto& all = dynamic_cast<web::RadioButton&>(*page->findControl("rball"));
    auto& account = dynamic_cast<web::RadioButton&>(*page->findControl("rblinkaccount"));
    account.readValue("1");   // as a first look at another task may have left it
    all.readValue("0");
    press("btnaddserialNo");
    EXPECT_TRUE(all.checked());
    EXPECT_FALSE(account.checked());
    const auto found = fetch("gridserial");
    std::vector<std::string> keys;
    for (const auto& r : found.rows) keys.push_back(r.key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{kDemoUnit, kLoanUnit}));   // all but the blocked one
}

TEST_F(DesktopTaskTabs, SerialNumbersAreFoundLinkedOnceEditedAndUnlinked) {
    // A task of an account whose tasks hold a serial number: the finder opens on those.
    open(kChairTask);
    press("btnaddserialNo");
    EXPECT_TRUE(dynamic_cast<web::RadioButton&>(*page->findControl("rblinkaccount")).checked());
    auto found = fetch("gridserial");
    ASSERT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(found.rows[0].key, kLoanUnit);
    EXPECT_EQ(cell(found.rows[0], "UNITLOCATION"), "Customer Loan");

    // "All": every serial number but the blocked one; "Linked Products": those of the task's items.
    auto& all = dynamic_cast<web::RadioButton&>(*page->findControl("rball"));
    all.readValue("1");
    page->findControl("rblinkaccount")->readValue("0");
    all.handleEvent("change", "");
    found = fetch("gridserial");
    EXPECT_EQ(found.rows.size(), 2u);
    for (const auto& r : found.rows) EXPECT_NE(r.key, kWrittenOff);
    auto& linked = dynamic_cast<web::RadioButton&>(*page->findControl("rblinked"));
    linked.readValue("1");
    all.readValue("0");
    linked.handleEvent("change", "");
    EXPECT_TRUE(fetch("gridserial").rows.empty()) << "the task has no products yet";
    addProduct("LAPTOP-15");
    linked.handleEvent("change", "");
    EXPECT_EQ(fetch("gridserial").rows.size(), 2u);

    // Linked from the finder, once.
    select("gridserial", kDemoUnit);
    page->LinkSerialClick();
    EXPECT_EQ(serialLinks(kChairTask, kDemoUnit), 1);
    auto links = fetch("gridtaskSerialno").rows;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(cell(links[0], "SERIALNO"), "LT15-0001");
    EXPECT_EQ(cell(links[0], "ITEMCODE"), "LAPTOP-15");
    EXPECT_EQ(cell(links[0], "ITEMSTATUS"), "");   // no status yet: an empty cell
    press("btnaddserialNo");
    fetch("gridserial");
    select("gridserial", kDemoUnit);
    page->pendingActions().clear();
    page->LinkSerialClick();
    EXPECT_NE(actions().find("already linked"), std::string::npos) << actions();
    EXPECT_EQ(serialLinks(kChairTask, kDemoUnit), 1);

    // Dates and status through the form (the status is an item of the list: 2 "Loan").
    const std::string link = links[0].key;
    fetch("gridtaskSerialno");
    select("gridtaskSerialno", link);
    press("btnEdtSerial");
    grid("gridtaskSerialno").handleEvent("form", json{{"key", link}, {"values", {{"DATEISSUED", dateText(2026, 2, 3)},
                                                                                   {"DATESOLD", ""}, {"ITEMSTATUS", 1}}}}.dump());
    const data::Date issued = stored("TASKSERIAL", "DATEISSUED", "ID", link)->asDate();
    EXPECT_EQ(issued.year * 10000 + issued.month * 100 + issued.day, 20260203);
    EXPECT_TRUE(stored("TASKSERIAL", "DATESOLD", "ID", link)->isNull());
    EXPECT_EQ(storedText("TASKSERIAL", "ITEMSTATUS", "ID", link), "2");
    EXPECT_EQ(cell(fetch("gridtaskSerialno").rows[0], "ITEMSTATUS"), "Loan");
    EXPECT_THROW(page->WriteSerial(link, {{"DATEIN", dateText(2026, 2, 31)}}), web::UserError);
    // The message names the format the field reads: the server's short date.
    std::string message;
    const std::string typed = dateText(2026, 2, 30);
    try {
        page->WriteSerial(link, {{"DATEIN", typed}});
    } catch (const web::UserError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("\"" + typed + "\" is not a date (" + web::dateFormat().pattern() + ")"), std::string::npos) << message;
    EXPECT_EQ(storedText("TASKSERIAL", "ITEMSTATUS", "ID", "7A5E0000000040008000000000000001"), "2");

    // Removing asks first; the register's row stays.
    fetch("gridtaskSerialno");
    select("gridtaskSerialno", link);
    press("btnRemoveSerial");
    ASSERT_TRUE(answerConfirm(*page));
    EXPECT_EQ(serialLinks(kChairTask, kDemoUnit), 0);
    EXPECT_EQ(storedText("ICSERIALNO", "SERIALNO", "ID", kDemoUnit), "LT15-0001");
}

// A large register: a click reads nothing, and each request of the finder reads one window of
// rows in serial-number order (not the register), through which every row is reached once.
TEST_F(DesktopTaskTabs, TheSerialFinderReadsTheRegisterAWindowAtATime) {
    constexpr int kUnits = 20000;
    crmExecute("SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(kUnits) +
               ") DO BEGIN INSERT INTO ICSERIALNO (ID, SERIALNO, ITEMCODE, DETAILS, UNITLOCATION, BLOCKED) VALUES ("
               "'BULK' || LPAD(CAST(:I AS VARCHAR(10)), 28, '0'), 'BULK-' || LPAD(CAST(:I AS VARCHAR(10)), 6, '0'), 'PAPER-A4', 'Bulk unit ' || :I, MOD(:I, 5), 0); "
               "I = I + 1; END END^\nSET TERM ; ^\n");
    struct Cleanup {
        ~Cleanup() {
            try {
                crmExecute("DELETE FROM ICSERIALNO WHERE ID STARTING WITH 'BULK';");
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    } cleanup;

    open(kProspectTask);   // an account whose tasks hold no serial number: the finder opens on all
    EXPECT_TRUE(fetch("gridserial").rows.empty()) << "nothing before the finder is opened";
    press("btnaddserialNo");
    EXPECT_TRUE(dynamic_cast<web::RadioButton&>(*page->findControl("rball")).checked());
    EXPECT_TRUE(grid("gridserial").rows().empty()) << "the click holds no rows on the server";

    // Windows as the browser scrolls, in order, none twice.
    std::set<std::string> seen;
    std::string last;
    for (std::size_t offset = 0;; offset += 1000) {
        web::FetchRequest r;
        r.offset = offset;
        r.limit = 1000;
        r.wantTotal = false;
        web::FetchAnswer a;
        grid("gridserial").fetch(r, a);
        ASSERT_LE(a.rows.size(), 1000u);
        for (const auto& row : a.rows) {
            EXPECT_TRUE(seen.insert(row.key).second) << row.key << " twice";
            EXPECT_GE(cell(row, "SERIALNO"), last);
            last = cell(row, "SERIALNO");
        }
        if (a.rows.size() < 1000) break;
    }
    EXPECT_EQ(seen.size(), std::size_t(kUnits) + 2);   // and the two demo units that are not blocked

    // A filter and a sort by the server, a window past the end, a count when asked for.
    web::FetchRequest r;
    r.limit = 5;
    r.filter = {{"SERIALNO", "k-001234"}};
    web::FetchAnswer one;
    grid("gridserial").fetch(r, one);
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.total, 1u);
    EXPECT_EQ(cell(one.rows[0], "DETAILS"), "Bulk unit 1234");
    r = {};
    r.limit = 3;
    r.sort = {{"SERIALNO", true}};
    web::FetchAnswer top;
    grid("gridserial").fetch(r, top);
    ASSERT_EQ(top.rows.size(), 3u);
    EXPECT_EQ(cell(top.rows[0], "SERIALNO"), "LT15-0002");
    EXPECT_EQ(top.total, std::size_t(kUnits) + 2);
    r = {};
    r.offset = kUnits + 10;
    web::FetchAnswer past;
    grid("gridserial").fetch(r, past);
    EXPECT_TRUE(past.rows.empty());
}

TEST_F(DesktopTaskTabs, AnOpportunityIsMadeFromTheTabsProductsOnce) {
    auto& s = UserSession();
    // A new task of BRI001 with one product.
    s.CustomerNo = "BRI001";
    s.ContactType = 1;
    s.ContactCode = "";
    s.CallForm = {};
    const std::string task = NewGuidString();
    s.AssignNoteID(task);
    open(task);
    addProduct("PAPER-A4");
    press("btnprdCreateOpp");
    const std::string opp = storedText("TASKS", "OPPID", "NOTEID", task);
    ASSERT_FALSE(opp.empty());
    const std::string reference = LookupOppReference(opp);
    EXPECT_EQ(dynamic_cast<web::Label&>(*page->findControl("lblSalesOpp")).text(), "Linked to Sales Opportunity: " + reference);
    EXPECT_EQ(storedText("OPPHEADER", "ACCOUNT", "ID", opp), "BRI001");
    EXPECT_EQ(storedText("OPPLINES", "PRODUCT", "PROJECTID", opp), "PAPER-A4");
    EXPECT_EQ(s.tblTasks["OPPID"].asString(), opp);

    // Again: the task is linked already, and says to which opportunity.
    const int headers = rows("OPPHEADER");
    page->pendingActions().clear();
    press("btnprdCreateOpp");
    EXPECT_NE(actions().find("Task is already linked to a sales opportunity " + reference), std::string::npos) << actions();
    EXPECT_EQ(rows("OPPHEADER"), headers);

    // A supplier's task makes none.
    open(kSupplierTask);
    addProduct("PAPER-A4");
    press("btnprdCreateOpp");
    EXPECT_EQ(rows("OPPHEADER"), headers);
    EXPECT_EQ(storedText("TASKS", "OPPID", "NOTEID", kSupplierTask), "");
}

}  // namespace
}  // namespace task_products_test
