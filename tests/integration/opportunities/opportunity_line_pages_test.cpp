// The opportunity line pages on a demo customer opportunity: an item line at the customer's
// price, remark lines, a ledger line, all lines edited at once, and a delete, each stored at once
// with the header's total following.
#include "activitypages/crm_sales_opp_add_item.h"
#include "activitypages/crm_sales_opp_all.h"
#include "activitypages/crm_sales_opp_del.h"
#include "activitypages/crm_sales_opp_gl.h"
#include "activitypages/crm_sales_opp_remark.h"
#include "platform/data/query.h"
#include "platform/web/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000002";        // Bright Star: chairs and desks, 32640.00
constexpr const char* kPaperOpp = "D2000000-0000-4000-8000-000000000005";   // Aberdeen: 60 reams at 45.00, 2700.00

class OpportunityLinePages : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("opportunity_line_pages"); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("opportunity-lines-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
        UserSession().AssignSalesID(kOpp);
    }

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
    static void edit(web::Page& page, const std::string& key, const std::string& column, const std::string& value) {
        page.findControl("itemgrid")->handleEvent("edit", nlohmann::json{{"key", key}, {"column", column}, {"value", value}}.dump());
    }
    static std::string cell(const web::FetchRow& row, const std::string& column) {
        const std::string* t = row.find(column);
        return t ? *t : "<none>";
    }
    std::string stored(const std::string& sql, const char* id = kOpp) {
        data::Query q{UserSession().qorcrm, sql};
        if (sql.find(":ID") != std::string::npos) q.param("ID", id);
        return q.open().field(size_t{0}).asString();
    }
    static std::string lastAction(web::Page& page) {
        const auto& l = page.pendingActions().list();
        return l.empty() ? std::string() : l.back().dump();
    }
};

TEST_F(OpportunityLinePages, AnItemLineAtTheCustomersPriceIsStoredAndTheTotalFollows) {
    UserSession().AssignSalesID(kPaperOpp);   // an opportunity of its own: the other test counts lines
    auto& page = open<Tcrmsalesoppadditem>();
    dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText("toner-12a");   // upper-cased by the search
    page.findControl("btnsearchproduct")->handleEvent("click", "");
    const auto rows = fetch(page);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, "TONER-12A");
    EXPECT_EQ(cell(rows[0], "qty"), "1");
    const double price = std::stod(cell(rows[0], "price"));
    ASSERT_GT(price, 0);
    EXPECT_THROW(edit(page, "TONER-12A", "qty", "two"), web::UserError);   // not a number: refused at once
    edit(page, "TONER-12A", "qty", "2");
    EXPECT_TRUE(page.AddItemLine("TONER-12A"));
    EXPECT_NE(lastAction(page).find("Product has been added"), std::string::npos);
    EXPECT_EQ(stored("SELECT QTY FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp), "2");
    EXPECT_EQ(stored("SELECT LINENO FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp), "2");
    EXPECT_NEAR(std::stod(stored("SELECT FUNITPRICE FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp)), price, 1e-9);
    const double value = std::stod(stored("SELECT UNITPRICE * QTY - DISCOUNTAMOUNT FROM OPPLINES WHERE PROJECTID = :ID AND PRODUCT = 'TONER-12A'", kPaperOpp));
    EXPECT_NEAR(std::stod(stored("SELECT SALES FROM OPPHEADER WHERE ID = :ID", kPaperOpp)), 2700.0 + value, 0.005);
}

TEST_F(OpportunityLinePages, RemarksLedgerLinesEditsAndADeleteEachStoredAtOnce) {
    {
        auto& page = open<Tcrmsalesoppremark>();
        dynamic_cast<web::Memo&>(*page.findControl("edtremarks")).setText(std::string(40, 'a') + std::string(40, 'b') + "c");
        EXPECT_TRUE(page.AddRemarks());
        EXPECT_EQ(stored("SELECT COUNT(*) FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 7"), "3");
        EXPECT_EQ(stored("SELECT DESCRIPTION FROM OPPLINES WHERE PROJECTID = :ID AND LINENO = 5"), "c");
        EXPECT_EQ(dynamic_cast<web::Memo&>(*page.findControl("edtremarks")).text(), "");
    }
    {
        auto& page = open<Tcrmsalesoppgl>();
        dynamic_cast<web::Edit&>(*page.findControl("edtproductsearch")).setText("Delivery");
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        const auto rows = fetch(page);
        ASSERT_EQ(rows.size(), 1u);
        edit(page, rows[0].key, "desc", "Delivery to <HQ>");
        edit(page, rows[0].key, "price", "150");
        EXPECT_TRUE(page.AddGLLine(rows[0].key));
        EXPECT_EQ(stored("SELECT DESCRIPTION FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 6"), "Delivery to <HQ>");
        EXPECT_EQ(std::stod(stored("SELECT FUNITPRICE * QTY FROM OPPLINES WHERE PROJECTID = :ID AND LINETYPE = 6")), 150.0);
    }
    {
        // Quantity of the desks 3 -> 4; a price that is not a number is refused at the cell.
        auto& page = open<Tcrmsalesoppall>();
        const auto rows = fetch(page);
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(cell(rows[1], "product"), "DESK-1600");
        EXPECT_THROW(edit(page, rows[1].key, "price", "cheap"), web::UserError);
        edit(page, rows[1].key, "qty", "4");
        EXPECT_TRUE(page.ApplyChanges());
        EXPECT_EQ(cell(fetch(page)[1], "total"), "19200.00");
    }
    const double before = std::stod(stored("SELECT SALES FROM OPPHEADER WHERE ID = :ID"));
    EXPECT_NEAR(before, 18240.0 + 19200.0 + 150.0, 0.005);
    {
        // Deleting the chairs: the others move up one, and the total follows.
        auto& page = open<Tcrmsalesoppdel>();
        const auto rows = fetch(page);
        ASSERT_EQ(cell(rows[0], "Item"), "CHAIR-EXEC");
        page.findControl("itemgrid")->handleEvent("click:del", rows[0].key);
        EXPECT_EQ(fetch(page).size(), 5u);
        EXPECT_EQ(stored("SELECT LIST(LINENO, ',') FROM (SELECT LINENO FROM OPPLINES WHERE PROJECTID = :ID ORDER BY LINENO)"),
                  "1,2,3,4,5");
        EXPECT_NEAR(std::stod(stored("SELECT SALES FROM OPPHEADER WHERE ID = :ID")), before - 18240.0, 0.005);
    }
}

}  // namespace
