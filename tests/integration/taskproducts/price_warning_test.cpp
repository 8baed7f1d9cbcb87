// The add pages warn when the user's store lists no price for an item they propose, and the demo
// gives its users prices in their own stores: sales1 works in store 002, which lists the demo's
// fixed items (DESK-1600 among them) but not every generated one.
#include "activitypages/inventory_search.h"
#include "activitypages/task_product_add_page.h"
#include "library/pastel_query.h"
#include "library/prices_tax.h"
#include "platform/web/controls/data_grid.h"
#include "task_products_fixture.h"

#include <nlohmann/json.hpp>

namespace task_products_test {
namespace {

// BRI001: a customer of S02 with a price list of its own (3); a customer without one (0) is
// proposed no price anywhere.
constexpr const char* kBrightTask = "D1000000-0000-4000-8000-000000000002";

class PriceWarning : public TaskProductsTest {
protected:
    // Searches the add page by item code; the warnings the search showed.
    static std::string searchWarnings(web::Page& page, const std::string& code) {
        page.pendingActions().clear();
        dynamic_cast<web::Edit&>(*page.findControl("edtitemcode")).setText(code);
        page.findControl("btnsearchproduct")->handleEvent("click", "");
        std::string out;
        for (const auto& a : page.pendingActions().list())
            if (a.dump().find("No price was found") != std::string::npos) out += a.dump();
        return out;
    }
};

TEST_F(PriceWarning, TheAddPageWarnsOfItemsWithoutAPriceInTheUsersStore) {
    logout();
    login("sales1");
    ASSERT_EQ(GetUserStore(), "002");
    PastelQuery missing{"SELECT A.ItemCode FROM MultiStoreTrn A WHERE A.StoreCode = '' AND NOT EXISTS (SELECT 1 FROM "
                        "MultiStoreTrn B WHERE B.ItemCode = A.ItemCode AND B.StoreCode = '002') ORDER BY 1 LIMIT 1"};
    ASSERT_FALSE(missing.open().eof()) << "the demo has items that store 002 does not list";
    const std::string item = missing.q.field(0).asString();

    UserSession().AssignNoteID(kBrightTask);
    session->moveToPage(web::pageClass<Tcrmtaskproductadd>());
    auto& page = *session->activePage();
    const std::string warned = searchWarnings(page, item);
    EXPECT_NE(warned.find("No price was found in store 002 for " + item + "."), std::string::npos) << warned;

    // The demo's fixed items have prices in every store of its users.
    for (const char* fixed : {"DESK-1600", "CHAIR-EXEC", "SRV-HOUR"}) EXPECT_EQ(searchWarnings(page, fixed), "") << fixed;
}

TEST_F(PriceWarning, TheWarningNamesTheMainStoreAndEveryItemWithoutAPrice) {
    // The suite gives admin store 002; for this case admin works in the main store.
    accountingExecute("UPDATE AccountUser SET DefaultStoreCode = '' WHERE ID = 1");
    struct Restore {
        ~Restore() { accountingExecute("UPDATE AccountUser SET DefaultStoreCode = '002' WHERE ID = 1"); }
    } restore;
    data::Timestamp today;
    today.date = data::Date::today();
    ItemPriceProposal proposal(2, "", today);   // a prospect: the default price list of admin's (main) store
    double discount = 0;
    EXPECT_GT(proposal("PAPER-A4", discount).value_or(0), 0);
    EXPECT_EQ(proposal.MissingPriceWarning(), "");
    EXPECT_EQ(proposal("NO-SUCH-1", discount).value_or(-1), 0);
    EXPECT_EQ(proposal("NO-SUCH-2", discount).value_or(-1), 0);
    EXPECT_EQ(proposal.MissingPriceWarning(), "No price was found in the main store for NO-SUCH-1, NO-SUCH-2.");
    ItemPriceProposal supplier(3, "ACM001", today);   // no proposal for suppliers: nothing to warn of
    EXPECT_FALSE(supplier("NO-SUCH-1", discount).has_value());
    EXPECT_EQ(supplier.MissingPriceWarning(), "");
}

}  // namespace
}  // namespace task_products_test
