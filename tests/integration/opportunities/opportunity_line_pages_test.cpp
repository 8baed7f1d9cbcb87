// The opportunity line pages on a demo customer opportunity: an item line at the customer's
// price, remark lines, a ledger line, all lines edited at once, and a delete, each stored at once
// with the header's total following.
#include "activitypages/crm_sales_opp_add_item.h"
#include "activitypages/crm_sales_opp_all.h"
#include "activitypages/crm_sales_opp_del.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "activitypages/crm_sales_opp_gl.h"
#include "activitypages/crm_sales_opp_remark.h"
#include "library/accounting_lookups.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/half_cents.h"
#include "support/testenv.h"

#include <Poco/String.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// A page with nothing of its own. SetUp registers it as the application's login page so that a
// session can be created; the tests then sign in through login("admin") rather than through this
// page.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

// This opportunity is changed step by step by the remarks, ledger, edit and delete test. Its start
// of 32640.00 is the chairs at 18240.00 plus 3 desks, so one desk is 14400 / 3 = 4800.00.
constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000002";        // Bright Star: chairs and desks, 32640.00
// There is one line here, so the next line added gets LINENO 2. That is what the first test
// asserts.
constexpr const char* kPaperOpp = "D2000000-0000-4000-8000-000000000005";   // Aberdeen: 60 reams at 45.00, 2700.00

// The databases are built once for the suite, so rows stored by one test stay for the tests after
// it. Tests that count lines or read a single line therefore use an opportunity of their own, not
// kOpp.
class OpportunityLinePages : public testenv::CrmSessionTest {
protected:
    // CreateDatabases runs once per suite, not once per test. That is why changes to kOpp carry
    // over and why the tests guard their counts with separate opportunities.
    static void SetUpTestSuite() { CreateDatabases("opportunity_line_pages"); }

    // Every test starts on a new application and session, signed in as admin with kOpp current. A
    // test that wants another opportunity calls AssignSalesID again before it opens a page.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        // The process id in the cache root keeps uploads of parallel test runs apart.
        st.cacheRoot = std::filesystem::temp_directory_path() / ("opportunity-lines-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
        UserSession().AssignSalesID(kOpp);
    }

    // Moves the session to page class P and casts the active page. The cast is of a reference, so
    // a page of another type throws std::bad_cast instead of yielding null.
    template <class P>
    P& open() {
        session->moveToPage(web::pageClass<P>());
        return dynamic_cast<P&>(*session->activePage());
    }
    // The grid's rows as the browser fetches them (the grid then knows their keys).
    static std::vector<web::FetchRow> fetch(web::Page& page) {
        auto& grid = dynamic_cast<web::DataGrid&>(*page.findControl("itemgrid"));
        web::FetchRequest r;
        r.limit = 1000;
        web::FetchAnswer a;
        grid.fetch(r, a);
        grid.remember(a);
        return a.rows;
    }
    // Sends the grid the JSON event a browser sends for a typed cell. A value the cell refuses
    // comes out of handleEvent as web::UserError, which the tests expect or catch.
    static void edit(web::Page& page, const std::string& key, const std::string& column, const std::string& value) {
        page.findControl("itemgrid")->handleEvent("edit", nlohmann::json{{"key", key}, {"column", column}, {"value", value}}.dump());
    }
    static std::string cell(const web::FetchRow& row, const std::string& column) {
        const std::string* t = row.find(column);
        return t ? *t : "<none>";
    }
    // Binds :ID only when the SQL names it, so queries without a parameter work too. Returns the
    // first column of the first row as text.
    std::string stored(const std::string& sql, const char* id = kOpp) {
        data::Query q{UserSession().qorcrm, sql};
        if (sql.find(":ID") != std::string::npos) q.param("ID", id);
        return q.open().field(size_t{0}).asString();
    }
    // Runs as SYSDBA on the CRM database, outside the session's own connection, so setup rows do
    // not depend on the signed-in user.
    static void crmExecute(const std::string& sql) { testenv::sysdbaExecute(crmDb, sql); }
    // The last action queued for the browser, as JSON text, or an empty string when none is
    // queued. The pages' messages are looked up in it.
    static std::string lastAction(web::Page& page) {
        const auto& l = page.pendingActions().list();
        return l.empty() ? std::string() : l.back().dump();
    }
    // Reads through the session's accounting connection. Only the first column of the first row is
    // returned.
    std::string pastel(const std::string& sql) {
        data::Query q{UserSession().conPastel, sql};
        return q.open().field(size_t{0}).asString();
    }
    // Sets a column of accounting rows for the test; the rows get their values back at its end.
    void setAccounting(const std::string& table, const std::string& column, const std::string& value,
                       const std::string& where) {
        undoAccounting_.push_back("UPDATE " + table + " SET " + column + " = " +
                                  pastel("SELECT " + column + " FROM " + table + " WHERE " + where) + " WHERE " + where);
        accountingExecute("UPDATE " + table + " SET " + column + " = " + value + " WHERE " + where);
    }
    // Undoing in reverse order matters when a column is set twice. For example, SellDecimals goes
    // from its first value to 2 and then to 0. Undoing 0 back to 2 and then 2 back to the first
    // value leaves the first value.
    void TearDown() override {
        for (auto u = undoAccounting_.rbegin(); u != undoAccounting_.rend(); ++u) accountingExecute(*u);
        CrmSessionTest::TearDown();
    }
    // Answers "<hidden>" for an invisible label, so an empty shown text and a hidden label are
    // told apart.
    std::string label(web::Page& page, const char* name) {
        auto& l = dynamic_cast<web::Label&>(*page.findControl(name));
        return l.visible() ? l.text() : "<hidden>";
    }

private:
    // gtest makes a new fixture for each test, so this list starts empty in every test.
    std::vector<std::string> undoAccounting_;
};

TEST_F(OpportunityLinePages, AnItemLineAtTheCustomersPriceIsStoredAndTheTotalFollows) {
    UserSession().AssignSalesID(kPaperOpp);   // an opportunity of its own: the other test counts lines
    auto& page = open<Tcrmsalesoppadditem>();
    dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("toner-12a");   // upper-cased by the search
    page.findControl("btnsearchproduct")->handleEvent("click", "");
    // The fetch has to follow the search, because only fetched rows have keys the later edit
    // events can name.
    const auto rows = fetch(page);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, "TONER-12A");
    // The search offers a quantity of 1 until one is typed.
    EXPECT_EQ(cell(rows[0], "qty"), "1");
    // The offered price is kept so that the stored foreign unit price can be compared with it.
    const double price = std::stod(cell(rows[0], "price"));
    ASSERT_GT(price, 0);
    EXPECT_THROW(edit(page, "TONER-12A", "qty", "two"), web::UserError);   // not a number: refused at once
    for (const char* column : {"qty", "price", "discount"})   // nor one its column would not keep as typed
        EXPECT_THROW(edit(page, "TONER-12A", column, "100000000000000000000"), web::UserError) << column;
    // A refused cell shows its earlier value again; the add takes that only when it is typed again.
    EXPECT_FALSE(page.AddItemLine("TONER-12A"));
    // Price and discount are typed again with their offered values, which ends their refusal. The
    // quantity becomes 2.
    edit(page, "TONER-12A", "price", cell(rows[0], "price"));
    edit(page, "TONER-12A", "discount", cell(rows[0], "discount"));
    edit(page, "TONER-12A", "qty", "2");
    EXPECT_TRUE(page.AddItemLine("TONER-12A"));
    EXPECT_NE(lastAction(page).find("Product has been added"), std::string::npos);
    EXPECT_EQ(stored("SELECT QTY FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp), "2");
    // This is LINENO 2, right after the opportunity's one paper line.
    EXPECT_EQ(stored("SELECT LINENO FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp), "2");
    EXPECT_NEAR(std::stod(stored("SELECT FUNITPRICE FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp)), price, 1e-9);
    // The line's value is computed by the database from its stored columns, so the header check
    // does not repeat the page's own arithmetic.
    const double value = std::stod(stored("SELECT UNITPRICE * QTY - DISCOUNTAMOUNT FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp));
    // The header's SALES must equal the 2700.00 of the reams plus this line, within half a cent.
    EXPECT_NEAR(std::stod(stored("SELECT SALES FROM OPPHEADER WHERE ID = :ID", kPaperOpp)), 2700.0 + value, 0.005);
}

// The four blocks build on one another on kOpp, and later counts depend on them. The remarks add
// three lines, the ledger line one more, and the edit page then sees 2 + 3 + 1 = 6 rows.
TEST_F(OpportunityLinePages, RemarksLedgerLinesEditsAndADeleteEachStoredAtOnce) {
    {
        auto& page = open<Tcrmsalesoppremark>();
        // 81 characters are stored as three remark lines. After the two product lines these take
        // LINENO 3 to 5, and the last holds only the "c".
        dynamic_cast<web::Memo&>(*page.findControl("edtremarks")).setText(std::string(40, 'a') + std::string(40, 'b') + "c");
        EXPECT_TRUE(page.AddRemarks());
        EXPECT_EQ(stored("SELECT COUNT(*) FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 7"), "3");
        EXPECT_EQ(stored("SELECT DESCRIPTION FROM OPPLINES WHERE PROJECTID = :ID AND LINENO = 5"), "c");
        // A stored remark clears the memo, ready for the next one.
        EXPECT_EQ(dynamic_cast<web::Memo&>(*page.findControl("edtremarks")).text(), "");
    }
    {
        auto& page = open<Tcrmsalesoppgl>();
        dynamic_cast<web::Edit&>(*page.findControl("edtproductsearch")).setText("Delivery");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        const auto rows = fetch(page);
        ASSERT_EQ(rows.size(), 1u);
        // The angle brackets are stored as typed. The check below reads them back unescaped.
        edit(page, rows[0].key, "desc", "Delivery to <HQ>");
        edit(page, rows[0].key, "price", "150");
        EXPECT_TRUE(page.AddGLLine(rows[0].key));
        EXPECT_EQ(stored("SELECT DESCRIPTION FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 6"), "Delivery to <HQ>");
        // Whatever quantity the ledger line gets, its value is the 150 typed as the price.
        EXPECT_EQ(std::stod(stored("SELECT FUNITPRICE * QTY FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 6")), 150.0);
    }
    {
        // Quantity of the desks 3 -> 4; a price that is not a number is refused at the cell.
        auto& page = open<Tcrmsalesoppall>();
        const auto rows = fetch(page);
        // The six rows are the chairs, the desks, three remark lines and the ledger line.
        ASSERT_EQ(rows.size(), 6u);
        // rows[1] is the desks, so a quantity of 4 gives 4 x 4800.00.
        EXPECT_EQ(cell(rows[1], "product"), "DESK-1600");
        EXPECT_THROW(edit(page, rows[1].key, "price", "cheap"), web::UserError);
        // Numbers the DOUBLE PRECISION columns would not keep as typed, or with more decimals than
        // the grid takes: refused at the cell.
        for (const char* column : {"qty", "price", "disc"})
            for (const char* typed : {"100000000000000000000", "1000000000000000.01", "0.00001"})
                EXPECT_THROW(edit(page, rows[1].key, column, typed), web::UserError) << column << " " << typed;
        edit(page, rows[1].key, "qty", "4");
        EXPECT_TRUE(page.ApplyChanges());
        // The grid is fetched again after ApplyChanges, so the total shown is the stored one: 4 x
        // 4800.00 = 19200.00.
        EXPECT_EQ(cell(fetch(page)[1], "total"), "19200.00");
    }
    const double before = std::stod(stored("SELECT SALES FROM OPPHEADER WHERE ID = :ID"));
    EXPECT_NEAR(before, 18240.0 + 19200.0 + 150.0, 0.005);
    {
        // Deleting the chairs: the others move up one, and the total follows.
        auto& page = open<Tcrmsalesoppdel>();
        const auto rows = fetch(page);
        // On the delete page the product column is named "Item", not "product" as on the edit
        // page.
        ASSERT_EQ(cell(rows[0], "Item"), "CHAIR-EXEC");
        // The delete asks first: "no" keeps the line.
        page.findControl("itemgrid")->handleEvent("click:del", rows[0].key);
        // Answering no to the confirmation must leave all six rows in place.
        ASSERT_TRUE(answerConfirm(page, false));
        EXPECT_EQ(fetch(page).size(), 6u);
        page.findControl("itemgrid")->handleEvent("click:del", rows[0].key);
        ASSERT_TRUE(answerConfirm(page));
        EXPECT_EQ(fetch(page).size(), 5u);
        // LIST joins the line numbers in order. After the delete, the remaining five lines are
        // numbered 1 to 5 with no gap.
        EXPECT_EQ(stored("SELECT LIST(LINENO, ',') FROM (SELECT LINENO FROM OPPLINES WHERE PROJECTID = :ID ORDER BY LINENO)"),
                  "1,2,3,4,5");
        // Only the chairs leave the total: 37590 - 18240 = 19350.00.
        EXPECT_NEAR(std::stod(stored("SELECT SALES FROM OPPHEADER WHERE ID = :ID")), before - 18240.0, 0.005);
    }
}

// The trigger makes the database refuse every insert and delete of a line. The test then checks
// that the pages report this in their own words.
TEST_F(OpportunityLinePages, ARefusedChangeIsReportedWithoutTheDatabasesText) {
    UserSession().AssignSalesID(kPaperOpp);
    // SET TERM changes the statement terminator, so the semicolon inside the trigger body does not
    // end CREATE TRIGGER early.
    testenv::sysdbaExecute(crmDb, "CREATE EXCEPTION E_LINES_LOCKED 'lines locked by trigger LOCK_LINES';\n"
                         "SET TERM ^ ;\n"
                         "CREATE TRIGGER LOCK_LINES FOR OPPLINES BEFORE INSERT OR DELETE AS BEGIN "
                         "EXCEPTION E_LINES_LOCKED; END^\n"
                         "SET TERM ; ^");
    // The destructor drops the trigger even when an ASSERT ends the test early, so the later tests
    // in the suite can still store lines. The trigger is dropped before the exception it raises.
    struct Undo {
        ~Undo() { testenv::sysdbaExecute(crmDb, "DROP TRIGGER LOCK_LINES;\nDROP EXCEPTION E_LINES_LOCKED;"); }
    } undo;
    // The message must start with the page's own wording and must not carry the trigger name found
    // in the database's error text.
    const auto plain = [](const std::string& action, const std::string& start) {
        EXPECT_NE(action.find(start + ": the database did not accept the change"), std::string::npos) << action;
        EXPECT_EQ(action.find("LOCK_LINES"), std::string::npos) << action;
    };
    {
        auto& page = open<Tcrmsalesoppadditem>();
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("PEN-BLUE");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        ASSERT_EQ(fetch(page).size(), 1u);
        // The search and fetch succeed, so only the database's refusal makes the add fail.
        EXPECT_FALSE(page.AddItemLine("PEN-BLUE"));
        plain(lastAction(page), "The product was not added");
    }
    {
        auto& page = open<Tcrmsalesoppdel>();
        const auto rows = fetch(page);
        ASSERT_FALSE(rows.empty());
        page.findControl("itemgrid")->handleEvent("click:del", rows[0].key);
        // The confirmation is answered yes, so the delete reaches the database, and the trigger
        // refuses it there.
        ASSERT_TRUE(answerConfirm(page));
        plain(lastAction(page), "The line was not deleted");
        // The refused delete leaves the number of lines unchanged.
        EXPECT_EQ(fetch(page).size(), rows.size());
    }
}

TEST_F(OpportunityLinePages, AnItemIsPricedByTheAccountAndConvertedToTheOpportunitysCurrency) {
    // CAP001 trades in currency 4 at rate 2 (entry method 0: home amounts are multiplied); PEN-BLUE
    // sells at 40 in every list and store, also in store 001 (the demo's), the line's store of a user
    // whose own store is blank; no own prices or category discounts.
    std::string rates = "UPDATE CurrencyFile SET RateThis01 = 2", sells = "UPDATE MultiStoreTrn SET SellExcl01 = 40";
    // Builds RateThis02 to RateThis13, padded to two digits: n = 2 gives RateThis02 and n = 10
    // gives RateThis10. Every period then has rate 2.
    for (int n = 2; n <= 13; ++n) rates += ", RateThis" + std::string(n < 10 ? "0" : "") + std::to_string(n) + " = 2";
    // Sets the selling prices SellExcl02 to SellExcl10 to 40, so every list gives the same price.
    for (int n = 2; n <= 10; ++n) sells += ", SellExcl" + std::string(n < 10 ? "0" : "") + std::to_string(n) + " = 40";
    accountingExecute(rates + " WHERE CurrCode = 4");
    accountingExecute(sells + " WHERE ItemCode = 'PEN-BLUE'");
    accountingExecute("UPDATE CustomerMaster SET CurrencyCode = 4, Discount = 0, PriceRegime = 1 WHERE CustomerCode = 'CAP001'");
    // Deletes the item's own discounts and the category discounts (codes starting with '~'), so no
    // discount changes the prices checked below.
    accountingExecute("DELETE FROM CustomerDiscount WHERE ItemCode = 'PEN-BLUE' OR CustomerCode LIKE '~%'");

    auto& s = UserSession();
    // The conditional picks the member to assign: CustomerNo for type 1 and Prospect for type 2. A
    // new key becomes the session's current opportunity.
    const auto newOpportunity = [&](int type, const char* account) {
        s.ContactType = type;
        (type == 1 ? s.CustomerNo : s.Prospect) = account;
        s.ContactCode = "";
        const std::string key = NewGuidString();
        s.AssignSalesID(key);
        return key;
    };
    // Adds PEN-BLUE with the typed price; the stored foreign unit price, or why nothing was stored.
    const auto add = [&](const std::string& price) {
        auto& page = open<Tcrmsalesoppadditem>();
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("PEN-BLUE");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        EXPECT_EQ(fetch(page).size(), 1u);
        edit(page, "PEN-BLUE", "price", price);
        if (!page.AddItemLine("PEN-BLUE")) return lastAction(page);
        // s.SalesID is the key that newOpportunity has just assigned.
        return stored("SELECT FUNITPRICE FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'PEN-BLUE'", s.SalesID.c_str());
    };
    // Worked through: 40 x rate 2 = 80, and a typed 15 x 2 = 30. For a prospect the prices stay
    // unconverted: 40, and the typed 12.5.
    const struct { int type; const char* account; const char* price; const char* stored; } cases[] = {
        {1, "CAP001", "0", "80"},    // the customer's price, converted
        {1, "CAP001", "15", "30"},   // the typed price, converted
        {2, "NOR001", "0", "40"},    // a prospect: the default list's price, in the home currency
        {2, "NOR001", "12.5", "12.5"},
    };
    for (const auto& c : cases) {
        newOpportunity(c.type, c.account);
        const std::string result = add(c.price);
        // Both sides go through stod and to_string, so "80" and "80.000000" compare equal. A
        // message in place of a number throws and fails the case.
        EXPECT_EQ(result.empty() ? result : std::to_string(std::stod(result)), std::to_string(std::stod(c.stored)))
            << c.account << " " << c.price << ": " << result;
    }

    // The currency cannot be read: nothing is added, and the page says why.
    const std::string refused = newOpportunity(1, "CAP001");
    // With the currency table renamed, the line's price cannot be converted.
    accountingExecute("ALTER TABLE CurrencyFile RENAME TO CurrencyFileAway");
    // The destructor renames the table back even when an expectation fails, before the suite's
    // next test runs.
    struct Undo {
        ~Undo() { accountingExecute("ALTER TABLE CurrencyFileAway RENAME TO CurrencyFile"); }
    } undo;
    const std::string message = add("0");
    EXPECT_NE(message.find("The product was not added: The price could not be converted to the opportunity"), std::string::npos)
        << message;
    // The refused add stores no line on the new opportunity.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM OPPLINES WHERE PROJECTID = :ID", refused.c_str()), "0");
}

// The add page's quantity and price take the decimals the accounting system shows (QtyDecimals,
// SellDecimals), no more and no fewer, so a typed price is stored as typed; a price that the
// opportunity's currency rounds to 0 adds no line.
TEST_F(OpportunityLinePages, AnItemTakesTheAccountingDecimalsAndAPriceComingTo0AddsNoLine) {
    auto& s = UserSession();
    const auto pastel = [&](const std::string& sql) {
        data::Query q{s.conPastel, sql};
        return q.open().field(size_t{0}).asString();
    };
    // What this test changes goes back as it was.
    std::string undoRates = "UPDATE CurrencyFile SET ", rates = "UPDATE CurrencyFile SET ";
    // The loop records every period's current rate for the undo and sets each one to 0.001. The
    // first column gets no leading comma.
    for (int n = 1; n <= 13; ++n) {
        const std::string column = "RateThis" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        undoRates += (n > 1 ? ", " : "") + column + " = " + pastel("SELECT " + column + " FROM CurrencyFile WHERE CurrCode = 4");
        rates += (n > 1 ? ", " : "") + column + " = 0.001";
    }
    // The three statements restore the rates, the two decimals settings and CAP001's currency.
    const std::string undo[] = {
        undoRates + " WHERE CurrCode = 4",
        "UPDATE InventoryParameters SET QtyDecimals = " + pastel("SELECT QtyDecimals FROM InventoryParameters") +
            ", SellDecimals = " + pastel("SELECT SellDecimals FROM InventoryParameters"),
        "UPDATE CustomerMaster SET CurrencyCode = " + pastel("SELECT CurrencyCode FROM CustomerMaster WHERE CustomerCode = 'CAP001'") +
            " WHERE CustomerCode = 'CAP001'"};
    // The array is declared before restore, so it is destroyed after it, and the reference is
    // still valid while the destructor runs.
    struct Undo {
        const std::string (&sql)[3];
        ~Undo() {
            for (const auto& u : sql) accountingExecute(u);
        }
    } restore{undo};
    // Every period of currency 4 is set to 0.001, so home amounts times 0.001 give CAP001's
    // prices.
    accountingExecute(rates + " WHERE CurrCode = 4");
    accountingExecute("UPDATE CustomerMaster SET CurrencyCode = 4 WHERE CustomerCode = 'CAP001'");
    // Gives "refused: " plus the cell's message when a cell throws, the page's message when the
    // add fails, and otherwise the stored "QTY at FUNITPRICE".
    const auto add = [&](int type, const char* account, const char* qty, const char* price) {
        s.ContactType = type;
        (type == 1 ? s.CustomerNo : s.Prospect) = account;
        s.ContactCode = "";
        s.AssignSalesID(NewGuidString());
        auto& page = open<Tcrmsalesoppadditem>();
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("PEN-BLUE");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        EXPECT_EQ(fetch(page).size(), 1u);
        try {
            edit(page, "PEN-BLUE", "qty", qty);
            edit(page, "PEN-BLUE", "price", price);
        } catch (const web::UserError& e) {
            return std::string("refused: ") + e.what();
        }
        if (!page.AddItemLine("PEN-BLUE")) return lastAction(page);
        const auto line = [&](const char* column) {
            return stored("SELECT " + std::string(column) + " FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'PEN-BLUE'",
                          s.SalesID.c_str());
        };
        return line("QTY") + " at " + line("FUNITPRICE");
    };
    // The limits keep 15 digits in all. At 2 decimals the price goes up to 13 nines plus 2
    // decimals. At 3 quantity decimals the quantity goes up to 12 nines plus 3 decimals.
    const struct {
        int qtyDecimals, sellDecimals;
        int type;
        const char *qty, *price, *result;
    } cases[] = {
        {0, 2, 2, "2", "1.23", "2 at 1.23"},
        {0, 2, 2, "2", "1.2345", "refused: Price: Enter a number from -9999999999999.99 to 9999999999999.99 with at most 2 decimals."},
        {0, 2, 2, "2", "0.0049", "refused: Price: Enter a number from -9999999999999.99 to 9999999999999.99 with at most 2 decimals."},
        {0, 2, 2, "1.5", "1", "refused: Qty: Enter a number from -999999999999999 to 999999999999999 without decimals."},
        {3, 5, 2, "1.5", "1.23456", "1.5 at 1.23456"},
        {3, 5, 2, "1.5", "0.00001", "1.5 at 0.00001"},
        {3, 5, 2, "1.2345", "1", "refused: Qty: Enter a number from -999999999999.999 to 999999999999.999 with at most 3 decimals."},
        // CAP001 trades at 0.001 to the home currency: 1.00 is 0.001 there, 0 at 2 decimals.
        {0, 2, 1, "1", "1", "The price 1 comes to 0 at the 2 decimals of the opportunity"},
        {0, 2, 1, "1", "500", "1 at 0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qty) + " at " + c.price);
        // The decimals are set before add opens the page, because the cells take their decimals
        // from this setting.
        accountingExecute("UPDATE InventoryParameters SET QtyDecimals = " + std::to_string(c.qtyDecimals) +
                          ", SellDecimals = " + std::to_string(c.sellDecimals));
        const std::string result = add(c.type, c.type == 1 ? "CAP001" : "NOR001", c.qty, c.price);
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
        // Whenever nothing was stored, the new opportunity must have no line at all.
        if (result.find(" at ") == std::string::npos) {
            EXPECT_EQ(stored("SELECT COUNT(*) FROM OPPLINES WHERE PROJECTID = :ID", s.SalesID.c_str()), "0");
        }
    }
}

// A customer's own tax code (OverRideTax) is for that customer's opportunities: the item and ledger
// lines of a prospect coded like the customer get the item's and the account's own tax codes.
TEST_F(OpportunityLinePages, ACustomersTaxOverrideIsNotGivenToAProspectWithItsCode) {
    // HIG001 gets its own tax code 7. Only OverRideTax is set back at the end of the test.
    accountingExecute("UPDATE CustomerMaster SET OverRideTax = 1, TaxCode = 7 WHERE CustomerCode = 'HIG001'");
    struct Undo {
        ~Undo() { accountingExecute("UPDATE CustomerMaster SET OverRideTax = 0 WHERE CustomerCode = 'HIG001'"); }
    } undo;
    // A prospect with the same code as the customer, so that only the opportunity's contact type
    // tells them apart.
    crmExecute("INSERT INTO PROSPECTS (CODE, NAME) VALUES ('HIG001', 'A prospect coded like a customer');");
    auto& s = UserSession();
    const struct {
        int type;
        bool overridden;
    } cases[] = {{1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        s.ContactType = c.type;
        (c.type == 1 ? s.CustomerNo : s.Prospect) = "HIG001";
        s.ContactCode = "";
        const std::string key = NewGuidString();
        s.AssignSalesID(key);
        {
            auto& page = open<Tcrmsalesoppadditem>();
            dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("PEN-BLUE");
            page.findControl("btnsearchproduct")->handleEvent("click", "");
            ASSERT_EQ(fetch(page).size(), 1u);
            edit(page, "PEN-BLUE", "price", "10");
            ASSERT_TRUE(page.AddItemLine("PEN-BLUE")) << lastAction(page);
        }
        {
            auto& page = open<Tcrmsalesoppgl>();
            dynamic_cast<web::Edit&>(*page.findControl("edtproductsearch")).setText("Delivery");
            page.findControl("btnsearchproduct")->handleEvent("click", "");
            const auto rows = fetch(page);
            ASSERT_EQ(rows.size(), 1u);
            edit(page, rows[0].key, "price", "150");
            ASSERT_TRUE(page.AddGLLine(rows[0].key)) << lastAction(page);
        }
        // LINETYPE 4 is the item line and 6 the ledger line, as in the other tests here.
        const std::string item = stored("SELECT VAT FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 4", key.c_str());
        const std::string ledger = stored("SELECT VAT FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 6", key.c_str());
        if (c.overridden) {
            EXPECT_EQ(item, "7");
            EXPECT_EQ(ledger, "7");
        } else {
            // The prospect's item line takes the item's own sales tax type from the inventory.
            EXPECT_EQ(item, GetInventoryField("PEN-BLUE", "SalesTaxType"));
            EXPECT_NE(item, "7");
            EXPECT_NE(ledger, "7");
            // The ledger line still carries a tax code, just not the customer's.
            EXPECT_NE(ledger, "");
        }
    }
}

// A cell shows what the page adds: a quantity above 0 and a price the cell took. A refused edit
// shows the earlier value again, so an add that would take it is refused as well. A discount left
// at 0 gives an item line the customer's discount, and a ledger line carries it too: both pages
// say so. A ledger line's price takes the selling decimals and is never 0.
TEST_F(OpportunityLinePages, AnAddTakesOnlyWhatItsCellsTookAndSaysWhichDiscountTheLineGets) {
    // The discount is held in hundredths of a percent, so 500 is the 5.00 % the labels name.
    setAccounting("CustomerMaster", "Discount", "500", "CustomerCode = 'BRI001'");
    // DiscountType 1 lets PEN-BLUE take discounts. Type 2 makes it take none, as the message test
    // shows.
    setAccounting("Inventory", "DiscountType", "1", "ItemCode = 'PEN-BLUE'");
    setAccounting("InventoryParameters", "SellDecimals", "2", "1 = 1");
    const std::string opp = newCustomerOpportunity("BRI001");
    const auto line = [&](const char* column, int type) {
        return stored("SELECT " + std::string(column) + " FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = " +
                          std::to_string(type),
                      opp.c_str());
    };
    const auto lineCount = [&] { return stored("SELECT COUNT(*) FROM OPPLINES WHERE PROJECTID = :ID", opp.c_str()); };
    {
        auto& page = open<Tcrmsalesoppadditem>();
        EXPECT_EQ(label(page, "lblDiscount"), "A discount of 0 gives the line the customer's discount of 5.00 %.");
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("PEN-BLUE");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        ASSERT_EQ(fetch(page).size(), 1u);
        // "-0" is refused like 0, so a minus sign does not pass as a quantity above 0.
        const struct {
            const char* column;
            const char* typed;
            const char* reason;
        } refused[] = {{"qty", "0", "Qty: Enter a number above 0."},
                       {"qty", "-0", "Qty: Enter a number above 0."},
                       {"qty", "-2", "Qty: Enter a number above 0."},
                       {"price", "1.2345", "Price: Enter a number from"}};
        for (const auto& r : refused) {
            SCOPED_TRACE(std::string(r.column) + " " + r.typed);
            EXPECT_THROW(edit(page, "PEN-BLUE", r.column, r.typed), web::UserError);
            EXPECT_FALSE(page.AddItemLine("PEN-BLUE"));
            EXPECT_NE(lastAction(page).find(std::string("The product was not added: ") + r.reason), std::string::npos)
                << lastAction(page);
            EXPECT_EQ(lineCount(), "0");
            // After each case the cell holds a taken 3. The price is then typed again as 12.50.
            edit(page, "PEN-BLUE", r.column, "3");   // taken: the refusal ends
        }
        edit(page, "PEN-BLUE", "price", "12.50");
        edit(page, "PEN-BLUE", "discount", "0");
        ASSERT_TRUE(page.AddItemLine("PEN-BLUE")) << lastAction(page);
        EXPECT_EQ(line("QTY", 4), "3");
        // The column is a DOUBLE PRECISION, so 12.50 reads back as 12.5.
        EXPECT_EQ(line("FUNITPRICE", 4), "12.5");
        // The discount of 0 typed above became the customer's 5 %.
        EXPECT_EQ(line("DISCOUNT", 4), "5");
    }
    {
        // At 0 selling decimals a ledger price must be a whole number. The 0.5 below is refused
        // for that reason.
        setAccounting("InventoryParameters", "SellDecimals", "0", "1 = 1");
        auto& page = open<Tcrmsalesoppgl>();
        EXPECT_EQ(label(page, "lblDiscount"), "GL lines take the customer's discount of 5.00 %.");
        dynamic_cast<web::Edit&>(*page.findControl("edtproductsearch")).setText("Delivery");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        const auto rows = fetch(page);
        ASSERT_EQ(rows.size(), 1u);
        const std::string account = rows[0].key;
        // The search offers the ledger account at a price of 0.
        EXPECT_EQ(cell(rows[0], "price"), "0");
        EXPECT_FALSE(page.AddGLLine(account));   // as offered: a line of no amount
        EXPECT_NE(lastAction(page).find("The GL line was not added: Price: Enter the amount of the line."), std::string::npos)
            << lastAction(page);
        // At 0 decimals each of these is refused at the cell, and the add that follows says why.
        for (const char* typed : {"1.2345", "0.0049", "0.5"}) {
            SCOPED_TRACE(typed);
            EXPECT_THROW(edit(page, account, "price", typed), web::UserError);
            EXPECT_FALSE(page.AddGLLine(account));
            EXPECT_NE(lastAction(page).find("The GL line was not added: Price: Enter a number from -999999999999999 to "
                                            "999999999999999 without decimals."),
                      std::string::npos)
                << lastAction(page);
        }
        // Only the item line exists. None of the refused ledger adds stored anything.
        EXPECT_EQ(lineCount(), "1");
        edit(page, account, "price", "150");
        ASSERT_TRUE(page.AddGLLine(account)) << lastAction(page);
        EXPECT_EQ(line("FUNITPRICE", 6), "150");
        // The opportunity is in the home currency, so the foreign and home unit prices are equal.
        EXPECT_EQ(line("UNITPRICE", 6), "150");
        EXPECT_EQ(line("DISCOUNT", 6), "5");
    }
    // 3 x 12.50 and 150, each less 5 %.
    EXPECT_EQ(stored("SELECT SALES FROM OPPHEADER WHERE ID = :ID", opp.c_str()), "178.125");
}

// The edit page shows and takes quantities and prices with the decimals the accounting system
// shows (QtyDecimals, SellDecimals), and stores every field of a row changed at once as typed.
TEST_F(OpportunityLinePages, EditLinesTakeTheAccountingDecimalsAndStoreEveryFieldAsTyped) {
    // An opportunity of its own, holding one ledger line of 2 at 10.
    constexpr const char* kEditOpp = "D2000000-0000-4000-8000-0000000000ED";
    crmExecute("INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CURRCODE, EXCHRATE, TITLE) VALUES ('" +
               std::string(kEditOpp) + "', '000000ED', 1, 1, 'BRI001', 0, 1, 'Edited lines');");
    crmExecute("INSERT INTO OPPLINES (ID, PROJECTID, LINENO, LINETYPE, PRODUCT, DESCRIPTION, QTY, FUNITPRICE, UNITPRICE, "
               "DISCOUNT, FDISCOUNTAMOUNT, DISCOUNTAMOUNT, VAT) VALUES ('D3000000-0000-4000-8000-0000000000E1', '" +
               std::string(kEditOpp) + "', 1, 6, '1000', 'Delivery', 2, 10, 10, 0, 0, 0, 0);");
    UserSession().AssignSalesID(kEditOpp);
    const auto line = [&](const char* column) {
        return stored("SELECT " + std::string(column) + " FROM OPPLINES WHERE PROJECTID = :ID", kEditOpp);
    };
    // The cases run in order on the same line. The second case therefore shows what the first
    // stored: 3 at 12.34, read as 3.000 and 12.34000.
    const struct {
        const char* qtyDecimals;
        const char* sellDecimals;
        const char *qtyShown, *priceShown;      // the stored line as the grid shows it
        const char *qty, *price, *discount;     // typed, all taken
        const char *qtyRefused, *priceRefused;  // one decimal too many
    } cases[] = {
        {"0", "2", "2", "10.00", "3", "12.34", "2.5", "3.5", "12.345"},
        {"3", "5", "3.000", "12.34000", "1.125", "0.00001", "12.75", "1.1255", "0.000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qtyDecimals) + " / " + c.sellDecimals);
        // Each case stacks its own undo. Reverse order in TearDown then brings both settings back
        // to their first values.
        setAccounting("InventoryParameters", "QtyDecimals", c.qtyDecimals, "1 = 1");
        setAccounting("InventoryParameters", "SellDecimals", c.sellDecimals, "1 = 1");
        auto& page = open<Tcrmsalesoppall>();
        const auto rows = fetch(page);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(cell(rows[0], "qty"), c.qtyShown);
        EXPECT_EQ(cell(rows[0], "price"), c.priceShown);
        EXPECT_THROW(edit(page, rows[0].key, "qty", c.qtyRefused), web::UserError);
        EXPECT_THROW(edit(page, rows[0].key, "price", c.priceRefused), web::UserError);
        // The description changes with each case, so every case proves its own store. The escaping
        // characters check that the text is kept as typed.
        const std::string details = std::string("Delivery <") + c.sellDecimals + "> & handling";
        // A line order of 1 keeps the single line at LINENO 1, which the check reads back.
        edit(page, rows[0].key, "lineorder", "1");
        edit(page, rows[0].key, "desc", details);
        edit(page, rows[0].key, "qty", c.qty);
        edit(page, rows[0].key, "price", c.price);
        edit(page, rows[0].key, "disc", c.discount);
        ASSERT_TRUE(page.ApplyChanges()) << lastAction(page);
        EXPECT_EQ(line("LINENO"), "1");
        EXPECT_EQ(line("DESCRIPTION"), details);
        EXPECT_EQ(line("QTY"), c.qty);
        EXPECT_EQ(line("FUNITPRICE"), c.price);
        EXPECT_EQ(line("DISCOUNT"), c.discount);
    }
}

// A line's quantity and discount follow one rule wherever lines are added or edited: the same
// values are refused at the cell for the same reason on the add page and on the edit page, and
// nothing refused is stored (the cell shows its earlier value again; an add that would read it
// says why it did not).
TEST_F(OpportunityLinePages, LineQuantitiesAndDiscountsFollowOneRuleOnEveryLinePage) {
    // With no customer discount, a typed discount of 0 stays 0 on both pages.
    setAccounting("CustomerMaster", "Discount", "0", "CustomerCode = 'BRI001'");
    setAccounting("Inventory", "DiscountType", "1", "ItemCode = 'PEN-BLUE'");
    // Two quantity decimals, so a quantity of 0.01 is taken.
    setAccounting("InventoryParameters", "QtyDecimals", "2", "1 = 1");
    const std::string opp = newCustomerOpportunity("BRI001");
    // Shadows the member so that every query below is bound to this test's opportunity.
    const auto stored = [&](const std::string& sql) { return this->stored(sql, opp.c_str()); };
    const auto lines = [&] { return stored("SELECT COUNT(*) FROM OPPLINES WHERE PROJECTID = :ID"); };
    // The value of the column `field` of the last line added, or of the first line.
    const auto lastAdded = [&](const char* field) {
        // FIRST 1 with descending LINENO gives the highest line number, which is the line each
        // accepted add has just stored.
        return stored(std::string("SELECT FIRST 1 ") + field + " FROM OPPLINES WHERE PROJECTID = :ID ORDER BY LINENO DESC");
    };
    const auto first = [&](const char* field) {
        return stored(std::string("SELECT ") + field + " FROM OPPLINES WHERE PROJECTID = :ID AND LINENO = 1");
    };
    // An empty string when the cell took the value, otherwise the message it was refused with.
    const auto refusal = [](web::Page& page, const std::string& key, const char* column, const char* typed) {
        try {
            edit(page, key, column, typed);
            return std::string();
        } catch (const web::UserError& e) {
            return std::string(e.what());
        }
    };
    // Opens the add page and searches for PEN-BLUE, then types a price of 10 the cell takes, so
    // only the case's cell can stop the add.
    const auto openAdd = [&]() -> Tcrmsalesoppadditem& {
        auto& page = open<Tcrmsalesoppadditem>();
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("PEN-BLUE");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        EXPECT_EQ(fetch(page).size(), 1u);
        edit(page, "PEN-BLUE", "price", "10");
        return page;
    };
    // The edit page's cases all change this first line.
    ASSERT_TRUE(openAdd().AddItemLine("PEN-BLUE"));   // the line the edit page changes

    constexpr const char* kAboveZero = "Enter a number above 0.";
    constexpr const char* kPercent = "Enter a number from 0 to 100 with at most 2 decimals.";
    // "1e2" equals 100 yet is refused, because numbers must be written out. A typed 100 is taken.
    const struct {
        bool quantity;       // else the discount
        const char* typed;
        const char* reason;  // nullptr: taken and stored as typed
    } cases[] = {
        {true, "0", kAboveZero},      {true, "-0", kAboveZero},     {true, "-1", kAboveZero},
        {true, "0.01", nullptr},      {true, "2.5", nullptr},
        {false, "101", kPercent},     {false, "100.01", kPercent},  {false, "-5", kPercent},
        {false, "-0.01", kPercent},   {false, "1e2", "written out like 1234.50."},
        {false, "100", nullptr},      {false, "0", nullptr},        {false, "12.25", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity ? "quantity " : "discount ") + c.typed);
        const char* field = c.quantity ? "QTY" : "DISCOUNT";
        {
            auto& page = openAdd();
            const char* column = c.quantity ? "qty" : "discount";
            const std::string title = c.quantity ? "Qty: " : "Discount: ";
            const std::string count = lines();
            const std::string why = refusal(page, "PEN-BLUE", column, c.typed);
            if (c.reason) {
                // rfind at position 0 tests that the message starts with the column title followed
                // by "Enter a number".
                EXPECT_EQ(why.rfind(title + "Enter a number", 0), 0u) << why;
                EXPECT_NE(why.find(c.reason), std::string::npos) << why;
                EXPECT_FALSE(page.AddItemLine("PEN-BLUE"));
                // The add repeats the cell's own refusal text after its opening words.
                EXPECT_NE(lastAction(page).find("The product was not added: " + why), std::string::npos) << lastAction(page);
                // A refused add leaves the count of lines as it was.
                EXPECT_EQ(lines(), count);
            } else {
                EXPECT_EQ(why, "");
                ASSERT_TRUE(page.AddItemLine("PEN-BLUE")) << lastAction(page);
                EXPECT_EQ(std::stod(lastAdded(field)), std::stod(c.typed));
            }
        }
        {
            auto& page = open<Tcrmsalesoppall>();
            const auto rows = fetch(page);
            ASSERT_FALSE(rows.empty());
            const char* column = c.quantity ? "qty" : "disc";
            const std::string title = c.quantity ? "Qty: " : "Disc %: ";
            const std::string before = first(field);
            const std::string why = refusal(page, rows[0].key, column, c.typed);
            if (c.reason) {
                EXPECT_EQ(why.rfind(title + "Enter a number", 0), 0u) << why;
                EXPECT_NE(why.find(c.reason), std::string::npos) << why;
                // ApplyChanges still succeeds with a refused cell and simply keeps the stored
                // value.
                EXPECT_TRUE(page.ApplyChanges()) << lastAction(page);
                EXPECT_EQ(first(field), before);
            } else {
                EXPECT_EQ(why, "");
                ASSERT_TRUE(page.ApplyChanges()) << lastAction(page);
                // Each accepted value replaces the first line's value on the edit page.
                EXPECT_EQ(std::stod(first(field)), std::stod(c.typed));
            }
        }
    }
}

// The add page's message names the discount a line took when it is not the one typed: the
// customer's discount for a discount left at 0, the customer's discount for the item's category
// when the customer's price is asked for, none for an item that takes no discount.
TEST_F(OpportunityLinePages, TheAddedMessageSaysWhichDiscountTheLineTook) {
    // The category is trimmed so it can be joined to '~' as an item code in the discount row
    // below.
    const std::string category = Poco::trim(pastel("SELECT Category FROM Inventory WHERE ItemCode = 'PEN-BLUE'"));
    setAccounting("CustomerMaster", "Category", "77", "CustomerCode = 'BRI001'");
    // The row gives customer category 77 a discount of 5 on PEN-BLUE's category. The third case
    // stores that 5.
    accountingExecute("INSERT INTO CustomerDiscount (CustomerCode, ItemCode, ExpDate, Qty01, Qty02, Qty03, Price01, "
                      "Price02, Price03) VALUES ('~77', '~" + category + "', NULL, 1, 0, 0, 5, 0, 0)");
    // It holds its own copy of the category, so the delete still names the right row when the test
    // ends.
    struct Undo {
        std::string category;
        ~Undo() { accountingExecute("DELETE FROM CustomerDiscount WHERE CustomerCode = '~77' AND ItemCode = '~" + category + "'"); }
    } undo{category};
    // Worked through: a general discount of 250 is 2.50 %, stored as 2.5 for a typed discount of
    // 0. A price of 0 asks for the customer's price and takes the category's 5. Type 2 stores 0
    // even though 7 is typed.
    const struct {
        const char* generalDiscount;   // hundredths of a percent
        const char* discountType;
        const char *price, *discount;  // typed
        const char* stored;
        const char* message;
    } cases[] = {
        {"0", "1", "10", "7", "7", "Product has been added\""},
        {"250", "1", "10", "0", "2.5", "Product has been added with the customer's discount of 2.50 %."},
        {"0", "1", "0", "0", "5", "Product has been added with the customer's discount of 5.00 % for this item."},
        {"0", "2", "10", "7", "0", "Product has been added. This item takes no discount, so the line has none."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.generalDiscount) + " / " + c.discountType + " / " + c.price + " / " + c.discount);
        // Each case stacks undo statements that TearDown runs in reverse, so the first values come
        // back.
        setAccounting("CustomerMaster", "Discount", c.generalDiscount, "CustomerCode = 'BRI001'");
        setAccounting("Inventory", "DiscountType", c.discountType, "ItemCode = 'PEN-BLUE'");
        // A new opportunity for each case, so the DISCOUNT query reads only this case's one line.
        const std::string opp = newCustomerOpportunity("BRI001");
        auto& page = open<Tcrmsalesoppadditem>();
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("PEN-BLUE");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        ASSERT_EQ(fetch(page).size(), 1u);
        edit(page, "PEN-BLUE", "price", c.price);
        edit(page, "PEN-BLUE", "discount", c.discount);
        ASSERT_TRUE(page.AddItemLine("PEN-BLUE")) << lastAction(page);
        EXPECT_EQ(stored("SELECT DISCOUNT FROM OPPLINES WHERE PROJECTID = :ID", opp.c_str()), c.stored);
        EXPECT_NE(lastAction(page).find(c.message), std::string::npos) << lastAction(page);
    }
}

}  // namespace

// Amounts that binary doubles cannot hold (3 x 0.075 is 0.225, held as 0.22499999...) show rounded
// half away from zero on every page that shows a line's value or the lines' total, the totals
// added exactly: 0.225 + 0.435 + 3.015 + 5.35 = 9.025.
TEST_F(OpportunityLinePages, HalfCentsShowTheSameOnEveryLinePage) {
    // An opportunity of its own for the half-cent lines, so the totals checked below include no
    // other line.
    constexpr const char* kHalfOpp = "D2000000-0000-4000-8000-0000000000HC";
    crmExecute("INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CURRCODE, EXCHRATE, TITLE) VALUES ('" +
               std::string(kHalfOpp) + "', '000000HC', 1, 1, 'BRI001', 0, 1, 'Half cents');");
    // The lines come from the support header. Each has the quantity and price stored and the text
    // a page must show for it.
    const auto& lines = kHalfCentLines;
    int n = 0;
    for (const auto& l : lines) {
        ++n;
        // Each line gets LINENO n and a key ending in H and n, so the four keys differ.
        crmExecute("INSERT INTO OPPLINES (ID, PROJECTID, LINENO, LINETYPE, PRODUCT, DESCRIPTION, QTY, FUNITPRICE, "
                   "UNITPRICE, FDISCOUNTAMOUNT, DISCOUNTAMOUNT) VALUES ('D3000000-0000-4000-8000-0000000000H" +
                   std::to_string(n) + "', '" + kHalfOpp + "', " + std::to_string(n) + ", 4, 'PEN-BLUE', 'Pens', " +
                   l.qty + ", " + l.price + ", " + l.price + ", 0, 0);");
    }
    UserSession().AssignSalesID(kHalfOpp);
    {
        auto& page = open<Tcrmsalesoppent>();
        const std::string table = page.unknownTag("OPPLINESLIST").str();
        for (const auto& l : lines)
            EXPECT_NE(table.find(std::string(">") + l.shown + "</td>"), std::string::npos) << l.price << table;
        // The exact sum 9.025 is rounded half away from zero, giving 9.03.
        EXPECT_EQ(page.unknownTag("OPPLINETOTAL").str(), "9.03");
    }
    {
        auto& page = open<Tcrmsalesoppall>();
        const auto rows = fetch(page);
        ASSERT_EQ(rows.size(), 4u);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(cell(rows[i], "total"), lines[i].shown) << lines[i].price;
        auto& grid = dynamic_cast<web::DataGrid&>(*page.findControl("itemgrid"));
        web::FetchAnswer a;
        // A default request is enough here, because only the grid's totals are checked.
        grid.fetch(web::FetchRequest{}, a);
        ASSERT_EQ(a.totals.size(), 1u);
        // The edit grid's one total must show the same 9.03 as the entry page.
        EXPECT_EQ(a.totals[0].second.value_or("<none>"), "9.03");
    }
    {
        auto& page = open<Tcrmsalesoppdel>();
        const auto rows = fetch(page);
        ASSERT_EQ(rows.size(), 4u);
        // The delete page shows each line's value rounded the same way.
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(cell(rows[i], "total"), lines[i].shown) << lines[i].price;
    }
}
