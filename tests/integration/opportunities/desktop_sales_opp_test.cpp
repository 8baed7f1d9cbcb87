// The desktop sales opportunity page against the demo databases: every field and the notes stored
// by Save, a refused Save that keeps the input, the opportunity of an account the user may not
// see, the status rule, and cost lines: added, priced, deleted only among the opportunity's own.
#include "activitypages/desktop_sales_opp_page.h"
#include "library/account_access.h"
#include "library/display_formats.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/pages/actions.h"
#include "platform/web/pages/confirm.h"
#include "settings/server_controller.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;
using testenv::sysdbaExecute;

namespace {

constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000002";    // admin's, BRI001, in progress
constexpr const char* kOtherCost = "0C000000000040008000000000000002";  // a cost line of opportunity 4

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};
struct HomeStandIn : web::Page {
    explicit HomeStandIn(web::PageContext& ctx) : Page(ctx) {}
};
struct CallerPage : web::Page {
    explicit CallerPage(web::PageContext& ctx) : Page(ctx) {}
};

class DesktopSalesOpp : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("desktop_sales_opp"); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("desktop-salesopp-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        app->pages().add("Tqorhome", web::pageClass<HomeStandIn>());
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        sysdbaExecute(crmDb, "UPDATE OPPNOTES SET JOBDETAILS = 'first' || ASCII_CHAR(13) || 'second' "
                             "WHERE ID = '" + std::string(kOpp) + "';");
        ServerController().ContentPath = std::string(CRM_SOURCE_DIR) + "/wwwroot/";
        login("admin");
    }

    TqorSalesOpp& open(const std::string& key, web::PageClass callForm = {}) {
        UserSession().AssignSalesID(key);
        UserSession().CallForm = callForm;
        session->moveToPage(web::pageClass<TqorSalesOpp>());
        auto* page = dynamic_cast<TqorSalesOpp*>(session->activePage());
        EXPECT_NE(page, nullptr);
        page->onRender();
        page->pendingActions().clear();
        return *page;
    }
    void choose(const std::string& combo, const std::string& text) {
        auto& c = control<web::ComboBox>(combo);
        for (size_t i = 0; i < c.items().size(); ++i)
            if (c.items()[i].text == text) {
                c.readValue(std::to_string(i));
                c.handleEvent("change", "");
                return;
            }
        ADD_FAILURE() << text << " is not in " << combo;
    }
    std::string stored(const std::string& column, const std::string& table = "OPPHEADER", const std::string& key = kOpp) {
        data::Query q{UserSession().qorcrm, "SELECT " + column + " FROM " + table + " WHERE ID = :ID"};
        q.param("ID", key).open();
        return q.eof() ? "<no row>" : q.field(0).asString();
    }
    static std::string actions(web::Page& page) {
        std::string out;
        for (const auto& a : page.pendingActions().list()) out += a.dump() + "\n";
        return out;
    }
    void select(const std::string& grid, const std::string& key) {
        auto& g = control<web::DataGrid>(grid);
        web::FetchAnswer a;
        g.fetch(web::FetchRequest{}, a);
        g.remember(a);
        g.readValue(key);
    }
    // Adds a cost line to the open opportunity and opens it in the cost dialog: its key.
    std::string newCostInDialog() {
        press("btnNewCost");
        const std::string key = control<web::DataGrid>("gridCosts").rows().back().key;
        select("gridCosts", key);
        press("btnEditCosts");
        return key;
    }
    // Answers yes to the last question the page asked.
    void yes(web::Page& page) {
        std::string id;
        for (const auto& a : page.pendingActions().list())
            if (a.value("op", "") == "confirm") id = a.value("id", "");
        ASSERT_FALSE(id.empty()) << actions(page);
        control(web::Confirmations::kName).handleEvent("answer", id + ":yes");
    }
};

TEST_F(DesktopSalesOpp, SaveStoresEveryFieldAndTheNotesAndStaysOpen) {
    auto& page = open(kOpp, web::pageClass<CallerPage>());
    EXPECT_EQ(UserSession().CustomerNo, "BRI001");
    EXPECT_EQ(control<web::Label>("lblContact").text(), "Contact: Bright Star Trading/BRI001");
    EXPECT_EQ(control<web::Memo>("edtJobDetails").text(), "first\rsecond");
    type("edtTitle", "Desks & chairs <HQ>");
    type("edtReference", "000000002");
    type("edtROE", "1.25");
    type("edtOrderRef", "PO 77");
    type("edtWinPercent", "55");
    control("edtWinPercent").handleEvent("change", "");
    EXPECT_EQ(control<web::Slider>("edtWinPercentSlide").value(), 55);
    type("edtCreatedDate", dateText(2026, 3, 1));
    type("edtClosedDate", dateText(2026, 4, 30));
    type("edtActionDate", dateText(2026, 3, 15));
    type("edtBriefDetails", "brief");
    type("edtExtRef", "EXT-9");
    type("edtCustBudget", "1234.5");
    type("edtSales", "1000");
    type("edtJobDetails", "line one\nline two");
    type("edtRTFDetails", "<p>Plan <strong>now</strong></p><ul><li>desks</li></ul>");
    choose("edtStatus", "Won");
    type("edtInvoiceNo", "INV00071");
    type("edtSalesWon", "900");
    type("edtReason", "won on price");
    press("btnSave");
    EXPECT_NE(actions(page).find("The sales opportunity has been saved."), std::string::npos) << actions(page);
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_TRUE(UserSession().tblOppHeader.editing());

    EXPECT_EQ(stored("TITLE"), "Desks & chairs <HQ>");
    EXPECT_EQ(stored("EXCHRATE"), "1.25");
    EXPECT_EQ(stored("THEIRREF"), "PO 77");
    EXPECT_EQ(stored("WINPERCENT"), "55");
    EXPECT_EQ(stored("CREATED"), "2026-03-01");
    EXPECT_EQ(stored("CLOSED"), "2026-04-30");
    EXPECT_EQ(stored("NEXTACTION"), "2026-03-15");
    EXPECT_EQ(stored("BRIEFDETAILS"), "brief");
    EXPECT_EQ(stored("EXTERNALREF"), "EXT-9");
    EXPECT_EQ(stored("CUSTBUDGET"), "1234.5");
    EXPECT_EQ(stored("SALES"), "1000");
    EXPECT_EQ(stored("STATUS"), "2");
    EXPECT_EQ(stored("LASTINVOICE"), "INV00071");
    EXPECT_EQ(stored("SALESWON"), "900");
    EXPECT_EQ(stored("JOBDETAILS", "OPPNOTES"), "line one\rline two");   // a CR stays a CR
    EXPECT_EQ(stored("REASON", "OPPNOTES"), "won on price");
    const std::string rtf = stored("RTFDETAIL", "OPPNOTES");
    EXPECT_NE(rtf.find("\\b"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("desks"), std::string::npos) << rtf;

    // Close returns to the calling page and stores nothing more.
    type("edtTitle", "not stored");
    press("btnClose");
    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr);
    EXPECT_EQ(stored("TITLE"), "Desks & chairs <HQ>");

    // Opened again, the page shows what it stored, the dates in the server's short date.
    open(kOpp);
    EXPECT_EQ(control<web::Edit>("edtTitle").text(), "Desks & chairs <HQ>");
    EXPECT_EQ(control<web::Edit>("edtOrderRef").text(), "PO 77");
    EXPECT_EQ(control<web::Edit>("edtCreatedDate").text(), FormatShortDate(data::Date{2026, 3, 1}));
    EXPECT_EQ(control<web::Edit>("edtClosedDate").text(), FormatShortDate(data::Date{2026, 4, 30}));
    EXPECT_EQ(control<web::Edit>("edtActionDate").text(), FormatShortDate(data::Date{2026, 3, 15}));
    EXPECT_EQ(control<web::Edit>("edtExtRef").text(), "EXT-9");
    control("edtStatus").renderControl();   // a bound combo shows its field when drawn
    EXPECT_EQ(control<web::ComboBox>("edtStatus").selectedText(), "Won");
    EXPECT_EQ(control<web::Edit>("edtInvoiceNo").text(), "INV00071");
    EXPECT_EQ(control<web::Memo>("edtJobDetails").text(), "line one\rline two");
    EXPECT_EQ(control<web::Memo>("edtReason").text(), "won on price");
}

// Notes another user stored while the page showed others are kept by a Save that leaves the
// page's notes as shown; with and without a notes row when the page opened.
TEST_F(DesktopSalesOpp, SaveKeepsNotesAnotherUserStoredWhileThePageShowedThem) {
    const std::string fresh = "E3000000-0000-4000-8000-000000000021";
    sysdbaExecute(crmDb, "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, TITLE, CURRCODE, "
                         "EXCHRATE, OPPFORM) VALUES ('" + fresh + "', 'NOTES', 1, 1, 'BRI001', ' ', 'Notes', 0, 1, 1);");
    for (const std::string& key : {std::string(kOpp), fresh}) {
        SCOPED_TRACE(key);
        auto& page = open(key);
        sysdbaExecute(crmDb, "UPDATE OR INSERT INTO OPPNOTES (ID, JOBDETAILS, RTFDETAIL) VALUES ('" + key +
                                 "', 'Stored meanwhile', '{\\rtf1 Stored meanwhile}') MATCHING (ID);");
        type("edtJobDetails", control<web::Memo>("edtJobDetails").text());   // as the browser sends it back
        type("edtTitle", "Saved with the notes as shown");
        press("btnSave");
        EXPECT_NE(actions(page).find("The sales opportunity has been saved."), std::string::npos) << actions(page);
        EXPECT_EQ(stored("TITLE", "OPPHEADER", key), "Saved with the notes as shown");
        EXPECT_EQ(stored("JOBDETAILS", "OPPNOTES", key), "Stored meanwhile");
        EXPECT_EQ(stored("RTFDETAIL", "OPPNOTES", key), "{\\rtf1 Stored meanwhile}");

        // Changed on the page, the plain notes are written; the formatted ones stay as stored.
        type("edtJobDetails", "Typed here");
        press("btnSave");
        EXPECT_EQ(stored("JOBDETAILS", "OPPNOTES", key), "Typed here");
        EXPECT_EQ(stored("RTFDETAIL", "OPPNOTES", key), "{\\rtf1 Stored meanwhile}");
    }
}

TEST_F(DesktopSalesOpp, StatusRuleEnablesTheFieldsOfTheStatus) {
    open(kOpp);
    const struct { const char* status; bool complete, won, reason; } cases[] = {
        {"Won", true, true, true},          {"In Progress", false, false, false}, {"Not Successful", true, false, true},
        {"Abandonded", true, false, true},  {"Suspended", false, false, true},    {"Duplicate", false, false, true},
    };
    for (const auto& c : cases) {
        choose("edtStatus", c.status);
        EXPECT_EQ(control("edtComplete").enabled(), c.complete) << c.status;
        for (const char* won : {"edtInvoiceNo", "edtSalesWon", "edtCurrWon", "edtCostWon", "edtCurrCostWon"})
            EXPECT_EQ(control(won).enabled(), c.won) << c.status << " " << won;
        EXPECT_EQ(control("edtReason").enabled(), c.reason) << c.status;
    }
}

TEST_F(DesktopSalesOpp, ARefusedSaveSaysSoAndKeepsTheInput) {
    sysdbaExecute(crmDb, "ALTER TABLE OPPHEADER ADD CONSTRAINT TEST_REFUSED CHECK (TITLE <> 'refused');");
    auto& page = open(kOpp);
    type("edtTitle", "refused");
    press("btnSave");
    EXPECT_NE(actions(page).find("could not be saved"), std::string::npos) << actions(page);
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_EQ(control<web::Edit>("edtTitle").text(), "refused");
    EXPECT_NE(stored("TITLE"), "refused");
    UserSession().tblOppHeader.cancel();
    sysdbaExecute(crmDb, "ALTER TABLE OPPHEADER DROP CONSTRAINT TEST_REFUSED;");
}

// Every amount of the page refuses, at its field, what its DOUBLE PRECISION column would not keep
// as typed (more than 15 digits with the field's decimals) and more decimals than the field takes;
// nothing is stored while one is refused, and the largest amount each takes is stored exactly.
TEST_F(DesktopSalesOpp, AmountsTheColumnCannotKeepAreRefusedAtTheirFields) {
    const struct {
        const char* control;
        const char* column;
        int decimals;
    } header[] = {{"edtROE", "EXCHRATE", 4},    {"edtSales", "SALES", 4},      {"edtCurrSales", "CURRSALE", 4},
                  {"edtCosts", "COSTS", 4},     {"edtCurrCost", "CURRCOST", 4}, {"edtCustBudget", "CUSTBUDGET", 4},
                  {"edtSalesWon", "SALESWON", 4}, {"edtCurrWon", "CURRWON", 4}, {"edtCostWon", "COSTWON", 4},
                  {"edtCurrCostWon", "CURRCOSTWON", 4}};
    const char* tooLarge[] = {"100000000000000000000", "100000000000000000000000000000", "1000000000000000.01",
                              "100000000000"};
    auto& page = open(kOpp);
    choose("edtStatus", "Won");
    std::map<std::string, std::string> before;
    for (const auto& f : header) before[f.column] = stored(f.column);
    for (const char* typed : tooLarge) {
        for (const auto& f : header) type(f.control, typed);
        for (const auto& f : header) {
            SCOPED_TRACE(std::string(f.control) + " " + typed);
            const auto& edit = control<web::Edit>(f.control);
            EXPECT_TRUE(edit.inputRefused());
            EXPECT_NE(edit.shownError().find("to 99999999999.9999 with at most 4 decimals."), std::string::npos)
                << edit.shownError();
        }
        page.pendingActions().clear();
        press("btnSave");
        EXPECT_EQ(actions(page).find("has been saved"), std::string::npos) << actions(page);
        for (const auto& f : header) EXPECT_EQ(stored(f.column), before[f.column]) << f.column << " " << typed;
    }
    type("edtSales", "0.00005");
    EXPECT_TRUE(control<web::Edit>("edtSales").inputRefused());
    for (const auto& f : header) type(f.control, "99999999999.9999");
    page.pendingActions().clear();
    press("btnSave");
    EXPECT_NE(actions(page).find("has been saved"), std::string::npos) << actions(page);
    for (const auto& f : header) EXPECT_EQ(stored(f.column), "99999999999.9999") << f.column;
    for (const auto& f : header) type(f.control, "0.0001");
    press("btnSave");
    for (const auto& f : header) EXPECT_EQ(stored(f.column), "0.0001") << f.column;

    // The cost line dialog: amounts of cents, the exchange rate with 4 decimals.
    const std::string key = newCostInDialog();
    const struct {
        const char* control;
        const char* column;
        const char* largest;
    } costs[] = {{"edtOriginalCost", "ORGCOST", "9999999999999.99"}, {"edtRevCost", "REVCOST", "9999999999999.99"},
                 {"edtExchRate", "EXCHRATE", "99999999999.9999"},    {"edtSellPrice", "SELLPRICE", "9999999999999.99"},
                 {"edtAnnualFee", "ANNUALFEE", "9999999999999.99"},  {"edtQuoteClient", "QTECLIENTPROJECT", "9999999999999.99"},
                 {"edtQteLic", "QTECLIENTLIC", "9999999999999.99"},  {"edtInvToClient", "AMTINVOICED", "9999999999999.99"},
                 {"edtAmtPaid", "AMTPAID", "9999999999999.99"},      {"edtQteExternal", "QTEEXTERNAL", "9999999999999.99"},
                 {"edtExtInvoiced", "EXTINVOICED", "9999999999999.99"}, {"edtAmtPaidExt", "AMTPAIDEXT", "9999999999999.99"}};
    std::map<std::string, std::string> stood;
    for (const auto& f : costs) stood[f.column] = stored(f.column, "OPPCOST", key);
    for (const char* typed : {"100000000000000000000", "1000000000000000.01", "10000000000000", "0.00001"}) {
        for (const auto& f : costs) {
            type(f.control, typed);
            EXPECT_TRUE(control<web::Edit>(f.control).inputRefused()) << f.control << " " << typed;
        }
    }
    type("edtOriginalCost", "0.005");
    EXPECT_NE(control<web::Edit>("edtOriginalCost").shownError().find("with at most 2 decimals."), std::string::npos)
        << control<web::Edit>("edtOriginalCost").shownError();
    page.pendingActions().clear();
    press("btnSaveCost");
    for (const auto& f : costs) EXPECT_EQ(stored(f.column, "OPPCOST", key), stood[f.column]) << f.column;
    for (const auto& f : costs) type(f.control, f.largest);
    press("btnSaveCost");
    for (const auto& f : costs) EXPECT_EQ(stored(f.column, "OPPCOST", key), f.largest) << f.column;
    press("btnOppCostClose");
    select("gridCosts", key);
    press("btnDelCosts");
    yes(page);
    EXPECT_EQ(stored("ID", "OPPCOST", key), "<no row>");
}

// "Markup %" takes a number its DOUBLE PRECISION column keeps as typed and nothing else: NaN,
// infinities and numbers of more than 15 digits are refused at the field (the selling price counts
// them 0) and never saved. A selling price worked out beyond what its field takes is not written.
TEST_F(DesktopSalesOpp, AMarkUpOrSellingPriceNoColumnCanHoldIsNeverStored) {
    auto& page = open(kOpp);
    const std::string key = newCostInDialog();
    auto& markUp = control<web::Edit>("edtMarkUp");
    auto& sellPrice = control<web::Edit>("edtSellPrice");
    const auto leaveMarkUp = [&](const std::string& typed) {
        type("edtMarkUp", typed);
        control("edtMarkUp").handleEvent("exit", "");
    };
    type("edtOriginalCost", "10");
    type("edtExchRate", "1");
    leaveMarkUp("20");
    EXPECT_EQ(sellPrice.text(), "12");
    press("btnSaveCost");
    ASSERT_EQ(stored("MARKUP", "OPPCOST", key), "20");

    const struct {
        const char* typed;
        const char* price;   // the selling price shown after leaving the field; null: unchanged
    } refused[] = {{"nan", "10"}, {"NaN", "10"}, {"inf", "10"}, {"-Infinity", "10"}, {"1e20", nullptr},
                   {"1e308", nullptr}, {"100000000000000000000", nullptr}, {"1234567890.1234567", "123456799.01"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        type("edtSellPrice", "12");
        leaveMarkUp(c.typed);
        EXPECT_TRUE(markUp.inputRefused());
        EXPECT_NE(markUp.shownError().find("with at most 15 digits"), std::string::npos) << markUp.shownError();
        EXPECT_EQ(sellPrice.text(), c.price ? c.price : "12");
        EXPECT_EQ(sellPrice.error().empty(), c.price != nullptr) << sellPrice.error();
        page.pendingActions().clear();
        press("btnSaveCost");
        EXPECT_EQ(actions(page).find("has been saved"), std::string::npos) << actions(page);
        EXPECT_EQ(stored("MARKUP", "OPPCOST", key), "20");
        EXPECT_EQ(stored("SELLPRICE", "OPPCOST", key), "12");
    }

    // A mark-up the column keeps, with a price beyond its field: the price is not written.
    type("edtSellPrice", "12");
    type("edtOriginalCost", "1000000000000");
    leaveMarkUp("1000");
    EXPECT_FALSE(markUp.inputRefused());
    EXPECT_EQ(sellPrice.text(), "12");
    EXPECT_NE(sellPrice.error().find("larger than 9,999,999,999,999.99"), std::string::npos) << sellPrice.error();
    press("btnSaveCost");
    EXPECT_EQ(stored("MARKUP", "OPPCOST", key), "1000");
    EXPECT_EQ(stored("SELLPRICE", "OPPCOST", key), "12");
    leaveMarkUp("-99.5");
    EXPECT_EQ(sellPrice.text(), "5000000000");
    EXPECT_TRUE(sellPrice.error().empty());
    press("btnOppCostClose");
    EXPECT_EQ(stored("SELLPRICE", "OPPCOST", key), "5000000000");
    select("gridCosts", key);
    press("btnDelCosts");
    yes(page);
}

TEST_F(DesktopSalesOpp, AnOpportunityOfAnAccountTheUserMayNotSeeIsNotShown) {
    // service1 may not see the customer HIG001.
    sysdbaExecute(crmDb, "UPDATE OPPHEADER SET ACCOUNT = 'HIG001' WHERE ID = 'D2000000-0000-4000-8000-000000000006';");
    login("service1");
    open("D2000000-0000-4000-8000-000000000006", web::pageClass<CallerPage>());
    EXPECT_NE(dynamic_cast<CallerPage*>(session->activePage()), nullptr);
    open(kOpp, web::pageClass<CallerPage>());
    EXPECT_NE(dynamic_cast<TqorSalesOpp*>(session->activePage()), nullptr);
}

// A campaign's opportunity coded like a customer the user may not see lists no contact, also
// when the opportunity opened before was a customer's (whose contact statement it must not keep).
TEST_F(DesktopSalesOpp, ACampaignOpportunityListsNoContactOfTheCustomerOfItsCode) {
    const std::string key = "D2000000-0000-4000-8000-0000000000C9";
    sysdbaExecute(crmDb, "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, TITLE, CURRCODE, "
                         "EXCHRATE) VALUES ('" + key + "', 'CMP-C9', 1, 99, 'FRE001', 'H1', 'Campaign opportunity', 0, 1);"
                         "INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('FRE001', 'H1', 'Hidden Freeman Contact');");
    login("sales1");
    ASSERT_FALSE(CustomerAccess::ForSession().Shows("FRE001"));
    const auto contacts = [&] {
        std::string listed;
        for (const auto& item : control<web::LookupCombo>("edtcontactcode").items()) listed += item.text + "|";
        return listed;
    };
    open(kOpp);   // BRI001's
    EXPECT_TRUE(UserSession().tblActContact.active());
    open(key);
    ASSERT_NE(dynamic_cast<TqorSalesOpp*>(session->activePage()), nullptr);
    auto& listed = UserSession().tblActContact;
    EXPECT_TRUE(!listed.active() || listed.isEmpty());
    EXPECT_EQ(contacts().find("Hidden Freeman Contact"), std::string::npos) << contacts();
    press("btncontact");
    EXPECT_TRUE(!listed.active() || listed.isEmpty());
}

TEST_F(DesktopSalesOpp, CostLinesAreAddedPricedAndDeletedOnlyAmongTheOpportunitysOwn) {
    auto& page = open(kOpp);
    auto countCosts = [&](const std::string& opp) {
        data::Query q{UserSession().qorcrm, "SELECT COUNT(*) FROM OPPCOST WHERE OPPID = :ID"};
        return q.param("ID", opp).open().field(0).asInteger();
    };
    const int before = countCosts(kOpp);
    press("btnNewCost");
    EXPECT_EQ(countCosts(kOpp), before + 1);
    auto& grid = control<web::DataGrid>("gridCosts");
    ASSERT_EQ(grid.rows().size(), size_t(before + 1));
    const std::string key = grid.rows().back().key;

    // Edit without a row: the alert; then the new row in the dialog.
    press("btnEditCosts");
    EXPECT_NE(actions(page).find("Please, select a row to edit"), std::string::npos);
    select("gridCosts", key);
    press("btnEditCosts");
    EXPECT_TRUE(control<web::Dialog>("dlgSalesCost").isOpen());
    EXPECT_EQ(control<web::Label>("lblCapturedby").text(), "Captured by: Alex Admin");
    type("edtOriginalCost", "100");
    type("edtExchRate", "1.5");
    type("edtMarkUp", "20");
    control("edtMarkUp").handleEvent("exit", "");
    EXPECT_EQ(control<web::Edit>("edtSellPrice").text(), "180");
    type("edtSupplierAct", "ACM001");
    control("edtSupplierAct").handleEvent("change", "");
    EXPECT_FALSE(control<web::Label>("lblSupplierName").text().empty());
    press("btnOppCostClose");
    EXPECT_FALSE(control<web::Dialog>("dlgSalesCost").isOpen());
    EXPECT_EQ(stored("ORGCOST", "OPPCOST", key), "100");
    EXPECT_EQ(stored("EXCHRATE", "OPPCOST", key), "1.5");
    EXPECT_EQ(stored("MARKUP", "OPPCOST", key), "20");
    EXPECT_EQ(stored("SELLPRICE", "OPPCOST", key), "180");
    EXPECT_EQ(stored("SUPPLIER", "OPPCOST", key), "ACM001");
    EXPECT_NE(control<web::Label>("lblCostTotals").text().find("Total selling price: 180.00"), std::string::npos)
        << control<web::Label>("lblCostTotals").text();

    // A key the grid never sent (another opportunity's line) is not taken as the selection.
    page.pendingActions().clear();
    control<web::DataGrid>("gridCosts").readValue(kOtherCost);
    press("btnDelCosts");
    EXPECT_NE(actions(page).find("Please, select row!"), std::string::npos) << actions(page);
    EXPECT_EQ(stored("ID", "OPPCOST", kOtherCost), kOtherCost);

    // The new line deleted after the user's yes.
    page.pendingActions().clear();
    select("gridCosts", key);
    press("btnDelCosts");
    yes(page);
    EXPECT_EQ(countCosts(kOpp), before);
    EXPECT_EQ(stored("ID", "OPPCOST", kOtherCost), kOtherCost);
}

// The selling price worked out from the mark-up is stored as the grid shows it, at the cent, halves
// away from zero; amounts far below a cent come to nothing instead of to a price too large.
TEST_F(DesktopSalesOpp, TheMarkedUpSellingPriceIsStoredAsTheGridShowsIt) {
    auto& page = open(kOpp);
    const std::string key = newCostInDialog();
    auto& sellPrice = control<web::Edit>("edtSellPrice");
    const auto leaveMarkUp = [&](const char* cost, const char* rate, const char* markUp) {
        type("edtOriginalCost", cost);
        type("edtExchRate", rate);
        type("edtMarkUp", markUp);
        control("edtMarkUp").handleEvent("exit", "");
    };
    leaveMarkUp("10", "1.2345", "12.345");   // 13.86899025
    EXPECT_EQ(sellPrice.text(), "13.87");
    press("btnOppCostClose");
    EXPECT_EQ(stored("SELLPRICE", "OPPCOST", key), "13.87");
    for (const auto& row : control<web::DataGrid>("gridCosts").rows())
        if (row.key == key) {
            EXPECT_EQ(*row.find("SELLPRICE"), "13.87");
        }

    select("gridCosts", key);
    press("btnEditCosts");
    leaveMarkUp("1e-320", "1e-320", "1e-320");
    EXPECT_TRUE(control<web::Edit>("edtOriginalCost").inputRefused());   // the fields say what they take
    EXPECT_EQ(sellPrice.text(), "0");
    EXPECT_EQ(sellPrice.error(), "");
    leaveMarkUp("100", "1", "0.0000000000000000000000001");   // below a cent beside whole amounts
    EXPECT_EQ(sellPrice.text(), "100");
    EXPECT_EQ(sellPrice.error(), "");
    press("btnOppCostCancel");
    page.pendingActions().clear();
    select("gridCosts", key);
    press("btnDelCosts");
    yes(page);
}

// The client invoice finder of a cost line lists the invoices of the opportunity's account alone,
// posted (3) and not (103), and "Use selected" fills the line's invoice number.
TEST_F(DesktopSalesOpp, TheClientInvoiceFinderListsTheAccountsInvoicesAndFillsTheCostLine) {
    accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate, Total) VALUES "
                      "(103, 'OPPINV01', 'BRI001', '2026-03-01', 10), (4, 'OPPCN01', 'BRI001', '2026-03-02', 5), "
                      "(3, 'OPPINV02', 'ABE001', '2026-03-03', 7)");
    auto& page = open(kOpp);
    const std::string key = newCostInDialog();
    ASSERT_TRUE(control<web::Dialog>("dlgSalesCost").isOpen());

    auto& finder = control<web::Dialog>("qorcrmFinderdlgqorFinder");
    auto& grid = control<web::DataGrid>("qorcrmFindergridFinder");
    press("btnFindAccount");
    EXPECT_TRUE(finder.isOpen());
    web::FetchRequest all;
    all.limit = 100000;
    web::FetchAnswer found;
    grid.fetch(all, found);
    grid.remember(found);
    std::set<std::string> listed, expected;
    for (const auto& r : found.rows) listed.insert(r.key);
    {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, "SELECT DocumentNumber FROM HistoryHeader WHERE CustomerCode = 'BRI001' AND DocumentType IN (3, 103)"};
        for (q.open(); !q.eof(); q.next()) expected.insert(q.field(0).asString());
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(listed.count("OPPINV01"));
    EXPECT_FALSE(listed.count("OPPCN01"));   // a credit note
    EXPECT_FALSE(listed.count("OPPINV02"));  // another account's invoice

    // "Use selected" without a row says so; with one it fills the line, and the line stores it.
    page.pendingActions().clear();
    press("qorcrmFinderbtnSelect");
    EXPECT_NE(actions(page).find("Please, select row to use"), std::string::npos) << actions(page);
    EXPECT_EQ(control<web::Edit>("edtInvNoClient").text(), "");
    press("btnFindAccount");
    found = {};
    grid.fetch(all, found);   // the finder's grid is new: it takes keys it sent since
    grid.remember(found);
    grid.readValue("OPPINV01");
    press("qorcrmFinderbtnSelect");
    EXPECT_FALSE(finder.isOpen());
    EXPECT_EQ(control<web::Edit>("edtInvNoClient").text(), "OPPINV01");
    press("btnOppCostClose");
    EXPECT_EQ(stored("INVOICENOCLIENT", "OPPCOST", key), "OPPINV01");
}

// "View Document" prints the last invoice of the opportunity into the PDF viewer; a blank number does
// nothing, and an invoice of another account is not printed.
TEST_F(DesktopSalesOpp, ViewDocumentShowsTheLastInvoiceInTheViewer) {
    std::string invoice;
    {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, "SELECT MIN(DocumentNumber) FROM HistoryHeader WHERE CustomerCode = 'BRI001' AND DocumentType = 3"};
        invoice = q.open().field(0).asString();
    }
    ASSERT_FALSE(invoice.empty()) << "the demo has an invoice of BRI001";
    auto& page = open(kOpp);
    const auto pdfs = [&] {
        std::set<fs::path> out;
        for (const auto& e : fs::directory_iterator(session->cacheDir()))
            if (e.path().extension() == ".pdf") out.insert(e.path());
        return out;
    };
    choose("edtStatus", "Won");
    type("edtInvoiceNo", "   ");
    press("btnDocument");
    EXPECT_FALSE(page.pdfFrame().dlgpdf.isOpen());
    EXPECT_TRUE(pdfs().empty());

    type("edtInvoiceNo", "OPPINV03");  // ABE001's
    accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate, Total) "
                      "VALUES (3, 'OPPINV03', 'ABE001', '2026-03-03', 7)");
    press("btnDocument");
    EXPECT_FALSE(page.pdfFrame().dlgpdf.isOpen());
    EXPECT_TRUE(pdfs().empty());
    EXPECT_NE(actions(page).find("not one of the account"), std::string::npos) << actions(page);

    type("edtInvoiceNo", " " + invoice + " ");
    press("btnDocument");
    EXPECT_TRUE(page.pdfFrame().dlgpdf.isOpen());
    const auto printed = pdfs();
    ASSERT_EQ(printed.size(), 1u);
    std::ifstream in(*printed.begin(), std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

}  // namespace
