// The task product pages on demo tasks: the products listed and edited, items added at the
// account's price or as typed, products deleted, and the opportunity made from them.
#include "activitypages/task_product_add_page.h"
#include "activitypages/task_product_del_page.h"
#include "activitypages/task_product_page.h"
#include "library/prices_tax.h"
#include "library/record_keys.h"
#include "platform/web/controls/data_grid.h"
#include "corepages/classic_page.h"
#include "platform/web/pages/session.h"
#include "task_products_fixture.h"

#include <nlohmann/json.hpp>

namespace task_products_test {
namespace {

constexpr const char* kAberdeenTask = "D1000000-0000-4000-8000-000000000001";   // PAPER-A4 40 x 55.5, TONER-12A 2 x 1150
constexpr const char* kLinkedTask = "D1000000-0000-4000-8000-000000000005";     // CAP001, linked, HDMI cables
constexpr const char* kProspectTask = "D1000000-0000-4000-8000-000000000009";   // prospect SCR001, no products

class TaskProductPages : public TaskProductsTest {
protected:
    template <class P>
    P& open(const std::string& task) {
        if (!task.empty()) UserSession().AssignNoteID(task);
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
    static std::string lastAction(web::Page& page) {
        const auto& l = page.pendingActions().list();
        return l.empty() ? std::string() : l.back().dump();
    }
    std::string product(const std::string& column, const std::string& task, const std::string& code) {
        data::Query q{UserSession().qorcrm, "SELECT " + column + " FROM TASKPRODUCTS WHERE NOTEID = :N AND PRDCODE = :C"};
        q.param("N", task).param("C", code).open();
        return q.eof() ? "<no row>" : q.field(size_t{0}).asString();
    }
    // Searches the add page by item code and sets the row's quantity and price.
    static void search(Tcrmtaskproductadd& page, const std::string& code) {
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText(code);
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        fetch(page);
    }
};

TEST_F(TaskProductPages, TheProductsAreListedEditedAndTheCreationButtonFollowsTheTask) {
    auto& page = open<Tcrmtaskproduct>(kAberdeenTask);
    auto rows = fetch(page);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(cell(rows[0], "product"), "PAPER-A4");
    EXPECT_EQ(cell(rows[0], "qty"), "40.00");
    EXPECT_EQ(cell(rows[0], "total"), "2220.00");
    EXPECT_TRUE(page.findControl("btncreatesale")->visible());
    EXPECT_TRUE(page.findControl("btncreatesale")->enabled());
    EXPECT_FALSE(page.findControl("lblmessage")->visible());

    // Only the edited cells are written; a value that is not a number or too long is refused at once.
    EXPECT_THROW(edit(page, rows[0].key, "qty", "many"), web::UserError);
    EXPECT_THROW(edit(page, rows[0].key, "desc", std::string(41, 'x')), web::UserError);
    edit(page, rows[0].key, "qty", "42.5");
    edit(page, rows[1].key, "desc", "Toner <12A> & drum");
    EXPECT_TRUE(page.ApplyChanges());
    EXPECT_EQ(product("PRDQTY", kAberdeenTask, "PAPER-A4"), "42.5");
    EXPECT_EQ(product("PRDPRICE", kAberdeenTask, "PAPER-A4"), "55.5");
    EXPECT_EQ(product("PRDDETAILS", kAberdeenTask, "TONER-12A"), "Toner <12A> & drum");
    EXPECT_EQ(cell(fetch(page)[0], "total"), "2358.75");

    // A task linked to an opportunity, and a task without products, offer no creation.
    for (const char* task : {kLinkedTask, kProspectTask}) {
        auto& other = open<Tcrmtaskproduct>(task);
        EXPECT_FALSE(other.findControl("btncreatesale")->visible()) << task;
        EXPECT_FALSE(other.findControl("btncreatesale")->enabled()) << task;
        auto& label = dynamic_cast<web::Label&>(*other.findControl("lblmessage"));
        EXPECT_TRUE(label.visible()) << task;
        EXPECT_EQ(label.text(), "A sales opportunity already linked or you have no products assigned");
    }
}

TEST_F(TaskProductPages, ItemsAreAddedAtTheAccountsPriceOrAsTyped) {
    auto& s = UserSession();
    // A customer task: price 0 takes the customer's price, a typed price stays.
    {
        auto& page = open<Tcrmtaskproductadd>(kAberdeenTask);
        search(page, "chair");
        EXPECT_THROW(edit(page, "CHAIR-EXEC", "qty", "two"), web::UserError);
        edit(page, "CHAIR-EXEC", "qty", "2");
        edit(page, "CHAIR-EXEC", "price", "0");
        EXPECT_TRUE(page.AddProduct("CHAIR-EXEC"));
        EXPECT_NE(lastAction(page).find("Product has been added"), std::string::npos);
        double discount = 0;
        bool found = false;
        data::Timestamp entry;
        entry.date = s.tblTasks["ENTRYDATE"].asDate();
        const double price = GetCustomerItemPrice("CHAIR-EXEC", GetUserStore(), "ABE001", entry, 2, discount, found);
        ASSERT_GT(price, 0);
        EXPECT_EQ(std::stod(product("PRDPRICE", kAberdeenTask, "CHAIR-EXEC")), price);
        EXPECT_EQ(product("PRDQTY", kAberdeenTask, "CHAIR-EXEC"), "2");

        search(page, "desk");
        edit(page, "DESK-1600", "price", "999.99");
        EXPECT_TRUE(page.AddProduct("DESK-1600"));
        EXPECT_EQ(product("PRDPRICE", kAberdeenTask, "DESK-1600"), "999.99");
        EXPECT_EQ(product("PRDQTY", kAberdeenTask, "DESK-1600"), "1");
    }
    // A prospect task: price 0 takes the default price list's price.
    {
        auto& page = open<Tcrmtaskproductadd>(kProspectTask);
        search(page, "pen-blue");
        edit(page, "PEN-BLUE", "price", "0");
        EXPECT_TRUE(page.AddProduct("PEN-BLUE"));
        EXPECT_EQ(std::stod(product("PRDPRICE", kProspectTask, "PEN-BLUE")),
                  GetRegimePrice("PEN-BLUE", "", GetDefaultPriceRegime()));
        // A failed add leaves no half product pending and says why.
        // (the database refuses HDMI cables for this task: task_products_fixture.h)
        search(page, "cable-hdmi");
        EXPECT_FALSE(page.AddProduct("CABLE-HDMI"));
        EXPECT_NE(s.tblTaskProduct.state(), data::State::Insert);
        EXPECT_EQ(product("PRDCODE", kProspectTask, "CABLE-HDMI"), "<no row>");
        EXPECT_NE(lastAction(page).find("The product was not added"), std::string::npos);
    }
}

// Both task product pages show and take quantities and prices with the decimals the accounting
// system shows (QtyDecimals, SellDecimals): the product page stores every field of a row changed
// at once as typed, the add page a typed quantity and price as typed; one decimal more is refused.
TEST_F(TaskProductPages, BothPagesTakeTheAccountingDecimals) {
    struct Undo {
        ~Undo() { accountingExecute("UPDATE InventoryParameters SET SellDecimals = 2, QtyDecimals = 2"); }
    } undo;
    const struct {
        int qtyDecimals, sellDecimals;
        const char *qtyShown, *priceShown;      // the linked task's cable as the product page shows it
        const char *qty, *price;                // typed, taken
        const char *qtyRefused, *priceRefused;  // one decimal too many
    } cases[] = {
        {0, 2, "13", "89.90", "4", "19.99", "4.5", "19.999"},
        {3, 5, "4.000", "19.99000", "2.125", "9.87654", "2.1255", "9.876543"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.qtyDecimals) + " / " + std::to_string(c.sellDecimals));
        accountingExecute("UPDATE InventoryParameters SET QtyDecimals = " + std::to_string(c.qtyDecimals) +
                          ", SellDecimals = " + std::to_string(c.sellDecimals));
        {
            auto& page = open<Tcrmtaskproduct>(kLinkedTask);
            const auto rows = fetch(page);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(cell(rows[0], "qty"), c.qtyShown);
            EXPECT_EQ(cell(rows[0], "price"), c.priceShown);
            EXPECT_THROW(edit(page, rows[0].key, "qty", c.qtyRefused), web::UserError);
            EXPECT_THROW(edit(page, rows[0].key, "price", c.priceRefused), web::UserError);
            const std::string details = "Cable <" + std::to_string(c.sellDecimals) + "> & plug";
            edit(page, rows[0].key, "desc", details);
            edit(page, rows[0].key, "uom", "BOX");
            edit(page, rows[0].key, "qty", c.qty);
            edit(page, rows[0].key, "price", c.price);
            ASSERT_TRUE(page.ApplyChanges());
            EXPECT_EQ(product("PRDDETAILS", kLinkedTask, "CABLE-HDMI"), details);
            EXPECT_EQ(product("PRDUOM", kLinkedTask, "CABLE-HDMI"), "BOX");
            EXPECT_EQ(product("PRDQTY", kLinkedTask, "CABLE-HDMI"), c.qty);
            EXPECT_EQ(product("PRDPRICE", kLinkedTask, "CABLE-HDMI"), c.price);
        }
        {
            auto& page = open<Tcrmtaskproductadd>(kProspectTask);
            const std::string item = c.qtyDecimals == 0 ? "TONER-12A" : "PAPER-A4";
            search(page, item);
            EXPECT_THROW(edit(page, item, "qty", c.qtyRefused), web::UserError);
            EXPECT_THROW(edit(page, item, "price", c.priceRefused), web::UserError);
            edit(page, item, "qty", c.qty);
            edit(page, item, "price", c.price);
            ASSERT_TRUE(page.AddProduct(item)) << lastAction(page);
            EXPECT_EQ(product("PRDQTY", kProspectTask, item), c.qty);
            EXPECT_EQ(product("PRDPRICE", kProspectTask, item), c.price);
        }
    }
}

TEST_F(TaskProductPages, TheLocatedListFollowsTheItemCodeAloneWithAQuantityForm) {
    auto& page = open<Tcrmtaskproductadd>(kAberdeenTask);
    auto& description = dynamic_cast<web::Edit&>(*page.findControl("edtproductsearch"));
    description.setText("Paper");
    page.findControl("btnsearchproduct")->handleEvent("click", "");
    EXPECT_FALSE(fetch(page).empty());                   // the grid follows the description
    EXPECT_EQ(page.RenderProductList().str(), "");       // the list does not

    description.setText("");
    search(page, "PAPER-A4");
    const std::string list = page.RenderProductList().str();
    for (const char* part : {"Located Inventory <span class=\"ui-li-count\">1</span>", "Item code: PAPER-A4<br/>",
                             "<form>\r\n<fieldset class=\"ui-grid-a\">\r\n<label for=\"EDTQTY\">Quantity:</label>",
                             "<Input value=\"1\" type=\"number\" name=\"EDTQTY\" id=\"EDTQty\" min=\"0\" step=\"0.01\">",
                             "id=\"BTNADD\" name=\"PAPER-A4\" data-theme=\"a\" product=\"PAPER-A4\"", "</fieldset>\r\n</form>"})
        EXPECT_NE(list.find(part), std::string::npos) << part << "\n" << list;
    EXPECT_EQ(list.find("SubmitClickConfirm"), std::string::npos);   // items are added through the grid
}

TEST_F(TaskProductPages, ADeleteRemovesOnlyTheChosenProductOfThisTask) {
    auto& page = open<Tcrmtaskproductdel>(kAberdeenTask);
    const auto rows = fetch(page);
    ASSERT_GE(rows.size(), 2u);
    const std::string toner = product("PRDID", kAberdeenTask, "TONER-12A");
    page.findControl("itemgrid")->handleEvent("click:del", toner);
    ASSERT_TRUE(answerConfirm(page, false));   // "no" deletes nothing
    EXPECT_EQ(product("PRDID", kAberdeenTask, "TONER-12A"), toner);
    page.findControl("itemgrid")->handleEvent("click:del", toner);
    ASSERT_TRUE(answerConfirm(page));
    EXPECT_EQ(fetch(page).size(), rows.size() - 1);
    EXPECT_EQ(product("PRDID", kAberdeenTask, "TONER-12A"), "<no row>");
    // Another task's product is no key of this grid: nothing happens to it.
    const std::string other = product("PRDID", kLinkedTask, "CABLE-HDMI");
    page.findControl("itemgrid")->handleEvent("click:del", other);
    answerConfirm(page);   // were anything asked, a yes still deletes nothing
    EXPECT_EQ(product("PRDID", kLinkedTask, "CABLE-HDMI"), other);
}

TEST_F(TaskProductPages, CreateSalesOppMakesTheOpportunityAndShowsItsNumber) {
    auto& s = UserSession();
    s.CustomerNo = "ABE001";
    s.ContactType = 1;
    s.ContactCode = "";
    s.AssignNoteID(NewGuidString());
    {
        auto& add = open<Tcrmtaskproductadd>("");
        search(add, "paper-a4");
        edit(add, "PAPER-A4", "price", "50");
        ASSERT_TRUE(add.AddProduct("PAPER-A4"));
    }
    auto& page = open<Tcrmtaskproduct>("");
    ASSERT_TRUE(page.findControl("btncreatesale")->visible());
    page.btncreatesaleClick();
    const std::string opp = s.tblTasks["OPPID"].asString();
    ASSERT_FALSE(opp.empty());
    data::Query q{s.qorcrm, "SELECT REFERENCE, SALES FROM OPPHEADER WHERE ID = :ID"};
    q.param("ID", opp).open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q["SALES"].asDouble(), 50);
    auto& label = dynamic_cast<web::Label&>(*page.findControl("lblmessage"));
    EXPECT_EQ(label.text(), "Sales opportunity has been created - " + q["REFERENCE"].asString());
    EXPECT_FALSE(page.findControl("btncreatesale")->visible());
}


// Apply changes while the CRM database cannot be reached: the page says the outage alone and keeps
// the edits, and the next Apply once the database is back stores them.
TEST_F(TaskProductPages, ApplyDuringAnOutageKeepsTheEditsForTheNextApply) {
    auto& page = open<Tcrmtaskproduct>(kAberdeenTask);
    const auto rows = fetch(page);
    ASSERT_FALSE(rows.empty());
    edit(page, rows.back().key, "qty", "7");
    const auto settings = cutOffDatabase();
    EXPECT_FALSE(page.ApplyChanges());
    restoreDatabase(settings);
    EXPECT_NE(lastAction(page).find(kNothingSavedText), std::string::npos) << lastAction(page);

    EXPECT_TRUE(page.ApplyChanges());
    EXPECT_EQ(product("PRDQTY", kAberdeenTask, cell(rows.back(), "product")), "7");
}

}  // namespace
}  // namespace task_products_test
