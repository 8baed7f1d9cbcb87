// A sales opportunity made from the products of a task or a campaign: header, lines and link with
// exact amounts in the home and a foreign currency, the cases that create nothing, and failures
// part-way that leave nothing behind.
#include "activitypages/opportunity_from_products.h"
#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "platform/web/pages/page.h"
#include "task_products_fixture.h"

#include <vector>

namespace task_products_test {
namespace {

constexpr const char* kCampaign = "C0000000-0000-4000-8000-000000000001";
constexpr const char* kBrightStarRow = "C3000000-0000-4000-8000-000000000002";   // BRI001, assigned to user 2
constexpr const char* kObrienRow = "C3000000-0000-4000-8000-000000000003";       // OBR001
constexpr const char* kNorthernRow = "C3000000-0000-4000-8000-000000000004";     // prospect NOR001

struct TaskProduct {
    const char* code;
    double qty, price;
};

// A new task of the account with these products, made current and left in edit mode with a
// pending subject, as the task edit page leaves it.
std::string newTask(int type, const std::string& account, const std::string& subject,
                    const std::vector<TaskProduct>& products) {
    auto& s = UserSession();
    s.ContactType = type;
    s.CustomerNo = s.Prospect = s.Supplier = account;
    s.ContactCode = "";
    s.CallForm = {};
    const std::string key = NewGuidString();
    s.AssignNoteID(key);
    for (const TaskProduct& p : products) {
        s.tblTaskProduct.append();
        s.tblTaskProduct["PRDCODE"] = p.code;
        s.tblTaskProduct["PRDDETAILS"] = std::string("Details of ") + p.code;
        s.tblTaskProduct["PRDQTY"] = p.qty;
        s.tblTaskProduct["PRDPRICE"] = p.price;
        s.tblTaskProduct.post();
    }
    s.tblTasks.edit();
    s.tblTasks["SUBJECT"] = subject;
    return key;
}

TEST_F(TaskProductsTest, ATasksProductsBecomeAnOpportunityWithExactAmounts) {
    auto& s = UserSession();
    const std::string subject = std::string(48, 'S') + "\xC3\xA9\xC3\xA9" + std::string(10, 'T');   // 60 characters
    const std::vector<TaskProduct> products = {{"TONER-12A", 2.5, 1150.1}, {"PAPER-A4", 3, 45.35}, {"ZZ-NOT-STOCKED", 1, 10}};
    struct LineWant {
        const char* product;
        int type;
        double funitprice, cost, vat, fvat;
        bool taxCode;
    };
    const struct {
        const char* customer;
        int currency;
        double rate;
        std::vector<LineWant> lines;   // in item code order
        double currsale, currcost;
    } cases[] = {
        {"BRI001", 0, 1,
         {{"PAPER-A4", 4, 45.35, 30.25, 20.41, 20.41, true},       // 15 % of 136.05
          {"TONER-12A", 4, 1150.1, 800.1, 431.29, 431.29, true},   // 15 % of 2875.25
          {"ZZ-NOT-STOCKED", 7, 10, 0, 0, 0, false}},
         3021.3, 2091},
        // currency 4 at rate 2: foreign prices are twice the home prices, tax on each
        {"CAP001", 4, 2,
         {{"PAPER-A4", 4, 90.7, 30.25, 20.41, 40.82, true},        // 15 % of 272.1
          {"TONER-12A", 4, 2300.2, 800.1, 431.29, 862.58, true},   // 15 % of 5750.5
          {"ZZ-NOT-STOCKED", 7, 20, 0, 0, 0, false}},
         6042.6, 4182},
    };
    // The classic task page's source and the desktop task page's (its own product query, here one
    // of the same rows; the accounting values through the connection routines) agree.
    for (const auto& c : cases)
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(std::string(c.customer) + (desktop ? " desktop" : " classic"));
        const std::string task = newTask(1, c.customer, subject, products);
        if (desktop) s.tblTaskProduct.refresh();   // the order the page's query holds: by item code here
        const CreatedOpportunity opp =
            desktop ? CreateOpportunityFromDesktopTask(s.tblTaskProduct) : CreateOpportunityFromTaskProducts();
        ASSERT_TRUE(opp.created());
        EXPECT_EQ(opp.key.size(), 32u);
        EXPECT_FALSE(s.TransWriteSep.active());

        data::Query h{s.qorcrm, "SELECT * FROM OPPHEADER WHERE ID = :ID", s.TransDefault};
        h.param("ID", opp.key).open();
        ASSERT_FALSE(h.eof());
        EXPECT_EQ(h["REFERENCE"].asString(), opp.reference);
        EXPECT_EQ(h["STATUS"].asInteger(), 1);
        EXPECT_EQ(h["OPTYPE"].asInteger(), 1);
        EXPECT_EQ(h["ACCOUNT"].asString(), c.customer);
        EXPECT_EQ(h["TITLE"].asString(), std::string(48, 'S') + "\xC3\xA9\xC3\xA9");
        EXPECT_EQ(h["USERID"].asInteger(), 1);
        EXPECT_EQ(h["CURRCODE"].asInteger(), c.currency);
        EXPECT_EQ(h["EXCHRATE"].asDouble(), c.rate);
        EXPECT_EQ(h["CLOSED"].asDate().days() - h["CREATED"].asDate().days(), 30);
        EXPECT_EQ(h["SALES"].asDouble(), 3021.3);
        EXPECT_EQ(h["COSTS"].asDouble(), 2091);
        EXPECT_EQ(h["CURRSALE"].asDouble(), c.currsale);
        EXPECT_EQ(h["CURRCOST"].asDouble(), c.currcost);
        h.close();

        data::Query l{s.qorcrm, "SELECT * FROM OPPLINES WHERE PROJECTID = :ID ORDER BY LINENO", s.TransDefault};
        l.param("ID", opp.key).open();
        int lineNo = 0;
        for (const LineWant& w : c.lines) {
            SCOPED_TRACE(w.product);
            ASSERT_FALSE(l.eof());
            EXPECT_EQ(l["LINENO"].asInteger(), ++lineNo);
            EXPECT_EQ(l["ID"].asString().size(), desktop ? 36u : 32u);
            EXPECT_EQ(l["PRODUCT"].asString(), w.product);
            EXPECT_EQ(l["DESCRIPTION"].asString(), std::string("Details of ") + w.product);
            EXPECT_EQ(l["LINETYPE"].asInteger(), w.type);
            EXPECT_EQ(l["FUNITPRICE"].asDouble(), w.funitprice);
            ASSERT_FALSE(l["COSTPRICE"].isNull());   // 0, not empty, for an item without a cost
            EXPECT_EQ(l["COSTPRICE"].asDouble(), w.cost);
            EXPECT_EQ(l["VAT"].isNull(), !w.taxCode);
            EXPECT_EQ(l["VATAMOUNT"].asDouble(), w.vat);
            EXPECT_EQ(l["FVATAMOUNT"].asDouble(), w.fvat);
            EXPECT_EQ(l["DISCOUNT"].asDouble(), 0);
            EXPECT_EQ(l["LINEREF"].asString(), "");
            l.next();
        }
        EXPECT_TRUE(l.eof());
        l.close();

        // The task is linked, and its pending edit was stored with the link.
        EXPECT_EQ(storedText("TASKS", "OPPID", "NOTEID", task), opp.key);
        EXPECT_EQ(storedText("TASKS", "SUBJECT", "NOTEID", task), subject);
        EXPECT_EQ(s.tblTasks["OPPID"].asString(), opp.key);
    }
    // The default sales code: the customer's own address's salesman when the task has none.
    EXPECT_EQ(storedText("OPPHEADER", "SALESCODE", "ID", s.tblTasks["OPPID"].asString()), GetDeliverySalesCode("CAP001", ""));
}

TEST_F(TaskProductsTest, NothingIsCreatedForSuppliersLinkedTasksOrTasksWithoutProducts) {
    auto& s = UserSession();
    const int before = rows("OPPHEADER");

    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "desktop" : "classic");
        const auto create = [&] {
            return desktop ? CreateOpportunityFromDesktopTask(s.tblTaskProduct) : CreateOpportunityFromTaskProducts();
        };
        newTask(3, "ACM001", "Supplier task", {{"PAPER-A4", 1, 10}});
        EXPECT_FALSE(create().created());

        newTask(1, "BRI001", "No products", {});
        EXPECT_FALSE(create().created());

        newTask(1, "BRI001", "Linked already", {{"PAPER-A4", 1, 10}});
        s.tblTasks["OPPID"] = "D2000000-0000-4000-8000-000000000002";
        EXPECT_FALSE(create().created());

        // A campaign task has no account to make an opportunity for: refused with a reason.
        newTask(99, "", "Campaign task", {{"PAPER-A4", 1, 10}});
        EXPECT_THROW(create(), web::UserError);
    }
    EXPECT_EQ(rows("OPPHEADER"), before);
}

TEST_F(TaskProductsTest, ACampaignProspectRowGetsAnOpportunityFromTheCampaignsProducts) {
    auto& s = UserSession();
    const CreatedOpportunity opp = CreateOpportunityFromCampaignProducts(kBrightStarRow, kCampaign);
    ASSERT_TRUE(opp.created());
    EXPECT_EQ(opp.key.size(), 36u);
    EXPECT_EQ(storedText("CMPPROSPECTS", "OPPHEADER", "ID", kBrightStarRow), opp.key);

    data::Query h{s.qorcrm, "SELECT * FROM OPPHEADER WHERE ID = :ID", s.TransDefault};
    h.param("ID", opp.key).open();
    ASSERT_FALSE(h.eof());
    EXPECT_EQ(h["OPTYPE"].asInteger(), 1);
    EXPECT_EQ(h["ACCOUNT"].asString(), "BRI001");
    EXPECT_EQ(h["CONTACTCODE"].asString(), " ");
    EXPECT_EQ(h["CMPID"].asString(), kCampaign);
    EXPECT_EQ(h["TITLE"].asString(), GetCampaignTitle(kCampaign));
    EXPECT_EQ(h["USERID"].asInteger(), 2);
    EXPECT_EQ(h["SALESCODE"].asString(), "S02");   // the option defSalesCode is "True" in the demo
    EXPECT_EQ(h["SALES"].asDouble(), 2550);        // 50 x 45 + 5 x 60
    EXPECT_EQ(h["COSTS"].asDouble(), 1550);        // 50 x 30.25 + 5 x 7.5
    h.close();

    data::Query l{s.qorcrm, "SELECT * FROM OPPLINES WHERE PROJECTID = :ID ORDER BY LINENO", s.TransDefault};
    l.param("ID", opp.key).open();
    const struct { const char* product; const char* lineref; double vat; } lines[] = {
        {"PAPER-A4", "PROMO-A4", 337.5}, {"PEN-BLUE", "PROMO-PEN", 45}};
    for (const auto& w : lines) {
        ASSERT_FALSE(l.eof());
        EXPECT_EQ(l["PRODUCT"].asString(), w.product);
        EXPECT_EQ(l["LINEREF"].asString(), w.lineref);
        EXPECT_EQ(l["ID"].asString().size(), 36u);
        EXPECT_EQ(l["VATAMOUNT"].asDouble(), w.vat);
        EXPECT_EQ(l["LINETYPE"].asInteger(), 4);
        l.next();
    }
    EXPECT_TRUE(l.eof());
    l.close();

    // A prospect's opportunity is in the home currency; an unknown row gets nothing.
    const CreatedOpportunity prospect = CreateOpportunityFromCampaignProducts(kNorthernRow, kCampaign);
    ASSERT_TRUE(prospect.created());
    EXPECT_EQ(storedText("OPPHEADER", "OPTYPE", "ID", prospect.key), "2");
    EXPECT_EQ(storedText("OPPHEADER", "CURRCODE", "ID", prospect.key), "0");
    EXPECT_EQ(stored("OPPHEADER", "EXCHRATE", "ID", prospect.key)->asDouble(), 1);
    EXPECT_FALSE(CreateOpportunityFromCampaignProducts("no such row", kCampaign).created());
}

// A customer's own tax code (OverRideTax) is for that customer's opportunities: a campaign row of a
// prospect coded like the customer gets the items' own tax codes.
TEST_F(TaskProductsTest, ACustomersTaxOverrideIsNotGivenToAProspectWithItsCode) {
    auto& s = UserSession();
    accountingExecute("UPDATE CustomerMaster SET OverRideTax = 1, TaxCode = 7 WHERE CustomerCode = 'CAP001'");
    struct Undo {
        ~Undo() { accountingExecute("UPDATE CustomerMaster SET OverRideTax = 0 WHERE CustomerCode = 'CAP001'"); }
    } undo;
    crmExecute("INSERT INTO PROSPECTS (CODE, NAME) VALUES ('CAP001', 'A prospect coded like a customer');");
    const std::string customerRow = NewGuidString(), prospectRow = NewGuidString();
    for (const auto& [row, type] : {std::pair{customerRow, 1}, std::pair{prospectRow, 2}})
        crmExecute("INSERT INTO CMPPROSPECTS (ID, CMPID, ACTTYPE, ACTCODE, ACTNAME, ACTSTATUS, USERID) VALUES ('" + row +
                   "', '" + kCampaign + "', " + std::to_string(type) + ", 'CAP001', 'Cap', 2, 1);");
    const auto taxCodes = [&](const std::string& row) {
        const CreatedOpportunity opp = CreateOpportunityFromCampaignProducts(row, kCampaign);
        EXPECT_TRUE(opp.created()) << row;
        std::vector<std::pair<std::string, int>> out;
        data::Query l{s.qorcrm, "SELECT PRODUCT, VAT FROM OPPLINES WHERE PROJECTID = :ID ORDER BY LINENO", s.TransDefault};
        for (l.param("ID", opp.key).open(); !l.eof(); l.next()) out.emplace_back(l["PRODUCT"].asString(), l["VAT"].asInteger());
        return out;
    };
    const auto customer = taxCodes(customerRow), prospect = taxCodes(prospectRow);
    ASSERT_EQ(customer.size(), 2u);
    ASSERT_EQ(prospect.size(), 2u);
    for (size_t i = 0; i < customer.size(); ++i) {
        SCOPED_TRACE(customer[i].first);
        EXPECT_EQ(customer[i].second, 7);
        const int own = std::stoi(GetInventoryField(prospect[i].first, "SalesTaxType"));
        ASSERT_NE(own, 7);
        EXPECT_EQ(prospect[i].second, own);
    }
}

TEST_F(TaskProductsTest, AFailurePartWayLeavesNoOpportunityNoLinesAndNoLink) {
    auto& s = UserSession();
    crmExecute("CREATE EXCEPTION E_REFUSED 'refused by the test';\n"
               "GRANT USAGE ON EXCEPTION E_REFUSED TO PUBLIC;\n"
               "SET TERM ^ ;\n"
               "CREATE TRIGGER REFUSE_LINE FOR OPPLINES BEFORE INSERT AS BEGIN "
               "IF (NEW.PRODUCT = 'ZZ-REFUSED') THEN EXCEPTION E_REFUSED; END^\n"
               "CREATE TRIGGER REFUSE_LINK FOR CMPPROSPECTS BEFORE UPDATE AS BEGIN "
               "IF (OLD.ID = '" + std::string(kObrienRow) + "') THEN EXCEPTION E_REFUSED; END^\n"
               "SET TERM ; ^");
    const int headers = rows("OPPHEADER"), lines = rows("OPPLINES");

    // The second line fails, after the header and the first line were written.
    const std::string task = newTask(1, "BRI001", "Refused half-way", {{"PAPER-A4", 1, 10}, {"ZZ-REFUSED", 1, 5}});
    try {
        CreateOpportunityFromTaskProducts();
        ADD_FAILURE() << "created";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("refused by the test"), std::string::npos) << e.what();
    }
    EXPECT_EQ(storedText("TASKS", "OPPID", "NOTEID", task), "");
    EXPECT_EQ(s.tblTasks["OPPID"].asString(), "");
    // The link fails after the header and all lines were written.
    EXPECT_THROW(CreateOpportunityFromCampaignProducts(kObrienRow, kCampaign), std::exception);
    EXPECT_EQ(storedText("CMPPROSPECTS", "OPPHEADER", "ID", kObrienRow), "");

    EXPECT_EQ(rows("OPPHEADER"), headers);
    EXPECT_EQ(rows("OPPLINES"), lines);
    EXPECT_FALSE(s.TransWriteSep.active());
    crmExecute("DROP TRIGGER REFUSE_LINE;\nDROP TRIGGER REFUSE_LINK;\nDROP EXCEPTION E_REFUSED;");

    // Nothing was left half-linked: the same task creates its opportunity now.
    s.tblTaskProduct.locate("PRDCODE", "ZZ-REFUSED");
    s.tblTaskProduct.deleteRecord();
    EXPECT_TRUE(CreateOpportunityFromTaskProducts().created());
}

}  // namespace
}  // namespace task_products_test
