// Statements the system sends to the accounting database, as it sends them, on generated books.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace acctest {
namespace {

// The fixture holds one connection for the whole suite. Tests that only read share it, while the
// tests that update or insert open a database of their own, so the shared books look the same to
// every test whatever order they run in.
class AccountingStatements : public ::testing::Test {
protected:
    // SetUpTestSuite runs once before the first test of the suite. release() gives up the owning
    // pointer that connect returns, so the raw static pointer becomes the only owner until
    // TearDownTestSuite deletes it.
    static void SetUpTestSuite() { db = connect(sharedDatabase()).release(); }
    static void TearDownTestSuite() {
        delete db;
        // Resetting to null leaves no dangling pointer if the suite is set up again in the same
        // process.
        db = nullptr;
    }
    static Connection* db;

    // one() returns the first column of the first row as text. It returns "" both when there is no
    // row and when that value is NULL, so callers that test the result with empty() cannot tell
    // these two cases apart.
    static std::string one(const std::string& sql, const Params& params = {}) {
        const Result r = db->query(sql, params);
        if (r.rows.empty()) return {};
        // value_or turns a NULL into "" here, which is the same rule Result::text uses.
        return r.rows[0][0].value_or("");
    }
};
Connection* AccountingStatements::db = nullptr;

// The document print statement: header, lines, the account's columns chosen by document type,
// user fields and tax details.
std::string documentPrintStatement() {
    // The header A and its lines B are joined inner, so the statement yields one row per line. The
    // customer C and the supplier D are both left joined on the same A.CustomerCode, and the CASE
    // columns below decide which of the two supplies each account column.
    std::string sql =
        "SELECT A.DOCUMENTTYPE, A.DOCUMENTNUMBER, A.CUSTOMERCODE, A.DOCUMENTDATE, A.invPrintStatus, A.ORDERNUMBER, "
        "A.SALESMANCODE, A.USERID, A.EXCLINCL, A.MESSAGE01, A.MESSAGE02, A.MESSAGE03, A.DELADDRESS01, "
        "A.DELADDRESS02, A.DELADDRESS03, A.DELADDRESS04, A.DELADDRESS05, A.TERMS, A.EXTRACOSTS, A.PPERIOD, "
        "A.COSTCODE, A.CLOSINGDATE, A.TELEPHONE, A.FAX, A.CONTACT, A.EXCHANGERATE, A.DISCOUNTPERCENT, A.TOTAL, "
        "A.FCURRTOTAL, A.TOTALTAX, A.FCURRTOTALTAX, A.FREIGHT01, A.SHIP, A.CURRENCYCODE, "
        "B.ITEMCODE, B.SEARCHTYPE, B.UNITUSED, B.TAXTYPE, B.DISCOUNTTYPE, B.DISCOUNTPERCENTAGE, B.DESCRIPTION, "
        "B.QTY, B.FCURRUNITPRICE, B.FCURRTAXAMOUNT, B.LINKNUM, B.INCLUSIVEPRICE, B.FCURRINCLPRICE, B.MULTISTORE, ";
    // chosen yields one select item that ends in ", ". Types 1 to 5 and 100 to 105 take the
    // customer column, and types 6 to 10 and 106 to 110 take the supplier column. There is no
    // ELSE, so any other type gives NULL. For example, chosen("C.TaxCode", "D.TaxCode", "TaxCode")
    // gives "CASE WHEN ... THEN C.TaxCode WHEN ... THEN D.TaxCode END AS TaxCode, ".
    const auto chosen = [](const std::string& customer, const std::string& supplier, const std::string& name) {
        return "CASE WHEN (A.DOCUMENTTYPE >= 1 AND A.DOCUMENTTYPE <= 5) OR (A.DOCUMENTTYPE >= 100 AND "
               "A.DOCUMENTTYPE <= 105) THEN " + customer +
               " WHEN (A.DOCUMENTTYPE >= 6 AND A.DOCUMENTTYPE <= 10) OR (A.DOCUMENTTYPE >= 106 AND "
               "A.DOCUMENTTYPE <= 110) THEN " + supplier + " END AS " + name + ", ";
    };
    sql += chosen("C.CustomerDesc", "D.SupplDesc", "ACTNAME");
    // i runs only from 1 to 5, so the fixed "0" prefix always gives two digits, from PostAddress01
    // to PostAddress05. Each value serves as both table columns and as the alias.
    for (int i = 1; i <= 5; ++i) {
        const std::string col = "PostAddress0" + std::to_string(i);
        sql += chosen("C." + col, "D." + col, col);
    }
    for (const char* col : {"TaxCode", "ExemptRef", "OverRideTax"})
        sql += chosen(std::string("C.") + col, std::string("D.") + col, col);
    // Ascii returns the code of the flag's first character. The print tests compare it with 48 or
    // 49, the ASCII codes of '0' and '1'.
    sql += chosen("Ascii(C.IncExc)", "Ascii(D.IncExc)", "IncExc");
    sql += chosen("C.PaymentTerms", "D.PaymentTerms", "PaymentTerms");
    // The last part has no trailing comma because every chosen item ends in ", " and these plain
    // columns close the select list. The four :NAME markers are bound by Connection::query. ORDER
    // BY LINKNUM keeps each document's lines in their order, and the invoice test relies on that
    // order.
    sql +=
        "F.USERDEF01, F.USERDEF02, F.USERDEF03, F.USERDEFDATE01, F.USERDEFDATE02, F.USERDEFDATE03, "
        "E.DESCRIPTION AS HTaxDescription, E.ADDRESS01 AS HTaxAddress01, E.ADDRESS02 AS HTaxAddress02, "
        "E.ADDRESS03 AS HTaxAddress03, E.ADDRESS04 AS HTaxAddress04, E.ADDRESS05 AS HTaxAddress05, "
        "E.EXEMPTREF AS HTaxExemptref "
        "FROM HISTORYHEADER A "
        "INNER JOIN HISTORYLINES B ON B.DOCUMENTTYPE = A.DOCUMENTTYPE AND "
        "B.DOCUMENTNUMBER = A.DOCUMENTNUMBER "
        "LEFT OUTER JOIN CUSTOMERMASTER C ON C.CustomerCode = A.CustomerCode "
        "LEFT OUTER JOIN SUPPLIERMASTER D ON D.SupplCode = A.CustomerCode "
        "LEFT OUTER JOIN HISTORYTAX E ON E.DOCUMENTTYPE = A.DOCUMENTTYPE AND E.DOCUMENTNUMBER = A.DOCUMENTNUMBER "
        "LEFT OUTER JOIN HISTORYUSERDESC F ON F.DOCUMENTNUMBER = A.DOCUMENTNUMBER AND F.DOCUMENTTYPE = A.DOCUMENTTYPE "
        "WHERE A.DOCUMENTNUMBER >= :DOCSTART AND A.DOCUMENTNUMBER <= :DOCEND AND "
        " A.DOCUMENTTYPE in (:DOCUMENTTYPE01, :DOCUMENTTYPE02 ) "
        "ORDER BY A.DOCUMENTNUMBER, B.LINKNUM";
    return sql;
}

// The test picks the lowest-numbered invoice (type 3) that has at least two lines. The column n
// holds its line count, which the print statement must reproduce.
TEST_F(AccountingStatements, DocumentPrintOfAnInvoice) {
    const Result doc = db->query(
        "SELECT DocumentNumber, CustomerCode, count(*) AS n FROM HistoryLines WHERE DocumentType = 3 "
        "GROUP BY DocumentNumber, CustomerCode HAVING count(*) >= 2 ORDER BY DocumentNumber LIMIT 1");
    ASSERT_EQ(doc.rows.size(), 1u);
    const std::string number = doc.text(0, "DocumentNumber");
    // The customer code goes into the literal as text. This is the description that ACTNAME must
    // show for a document type in the customer range.
    const std::string name = one("SELECT CustomerDesc FROM CustomerMaster WHERE CustomerCode = '" +
                                 doc.text(0, "CustomerCode") + "'");

    // The number as typed may carry a trailing blank.
    const Result r = db->query(documentPrintStatement(),
                               {{"DOCSTART", number + " "}, {"DOCEND", number}, {"DOCUMENTTYPE01", std::int64_t{3}},
                                {"DOCUMENTTYPE02", std::int64_t{103}}});
    // The row count can equal n only if the left joins to HISTORYTAX and HISTORYUSERDESC add no
    // extra rows, that is, at most one row each per document. countColumns matches names without
    // regard to case, so a CASE alias that repeated a header or line column, such as Terms against
    // A.TERMS, would count 2 and fail the check below.
    ASSERT_EQ(std::to_string(r.rows.size()), doc.text(0, "n"));
    // The after-scroll event reads these by name: each must be there once.
    for (const char* col : {"TaxType", "Terms", "DocumentDate", "PaymentTerms", "CurrencyCode", "ItemCode"})
        EXPECT_EQ(r.countColumns(col), 1u) << col;
    // The sum of quantity times the inclusive price over all lines must be positive, which shows
    // that the line values came through as numbers.
    double lines = 0;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        EXPECT_EQ(r.text(i, "ACTNAME"), name);
        // For this invoice the tax detail's description from E must equal the customer's
        // description.
        EXPECT_EQ(r.text(i, "HTaxDescription"), name);
        // LINKNUM must run 1, 2, 3 and so on without gaps. This check holds only because the
        // statement sorts by B.LINKNUM within a document.
        EXPECT_EQ(r.text(i, "LINKNUM"), std::to_string(i + 1));
        EXPECT_TRUE(r.text(i, "IncExc") == "48" || r.text(i, "IncExc") == "49");
        // text gives "" for NULL, so this check also fails when the customer join found no row.
        EXPECT_FALSE(r.text(i, "PostAddress01").empty());
        lines += r.number(i, "QTY") * r.number(i, "INCLUSIVEPRICE");
    }
    EXPECT_GT(lines, 0);
    // Header values repeat on every line row, so reading only the first row is enough.
    EXPECT_GE(r.number(0, "TOTAL") + r.number(0, "TOTALTAX"), 0.0);
}

// Sorting by DocumentType in descending order puts any type 107 document before the type 7 ones,
// so a 107 document is tried first whenever one exists.
TEST_F(AccountingStatements, DocumentPrintOfASupplierDocumentUsesTheSupplier) {
    const Result doc = db->query(
        "SELECT DocumentType, DocumentNumber, CustomerCode FROM HistoryHeader WHERE DocumentType IN (7, 107) "
        "ORDER BY DocumentType DESC, DocumentNumber LIMIT 1");
    ASSERT_EQ(doc.rows.size(), 1u);
    // Supplier documents keep the supplier's code in CustomerCode, which is the same column the
    // print statement joins to D.SupplCode.
    const std::string name = one("SELECT SupplDesc FROM SupplierMaster WHERE SupplCode = '" +
                                 doc.text(0, "CustomerCode") + "'");
    // Types 7 and 107 fall in the supplier ranges of chosen, so ACTNAME must come from D.SupplDesc
    // and not from the customer table.
    const Result r = db->query(documentPrintStatement(),
                               {{"DOCSTART", doc.text(0, "DocumentNumber")}, {"DOCEND", doc.text(0, "DocumentNumber")},
                                {"DOCUMENTTYPE01", std::int64_t{7}}, {"DOCUMENTTYPE02", std::int64_t{107}}});
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.text(0, "ACTNAME"), name);
    // isNull tells a NULL apart from "". A NULL here means that the left join found no HISTORYTAX
    // row for this document.
    EXPECT_TRUE(r.isNull(0, "HTaxDescription"));

    // A number of another type prints nothing.
    const Result none = db->query(documentPrintStatement(),
                                  {{"DOCSTART", doc.text(0, "DocumentNumber")}, {"DOCEND", doc.text(0, "DocumentNumber")},
                                   {"DOCUMENTTYPE01", std::int64_t{3}}, {"DOCUMENTTYPE02", std::int64_t{103}}});
    // The same number filtered to types 3 and 103 must yield no rows. The check therefore needs no
    // invoice to share this supplier document's number.
    EXPECT_TRUE(none.rows.empty());
}

// '%s' is replaced by raw text and not bound as a parameter. Any quote inside the pattern must be
// doubled, and the pattern lands between the quotes already in the statement.
TEST_F(AccountingStatements, CustomerListFindsEachCustomerOnceByItsOwnAddress) {
    const std::string list =
        "SELECT a.CustomerCode, a.CustomerDesc, B.Contact, B.Telephone, B.Cell, B.Email FROM CUSTOMERMASTER a "
        "Inner Join DeliveryAddresses B on A.CustomerCOde = B.CustomerCode and B.CustDelivCode = '' "
        "where CustomerDesc like '%s' order by A.CustomerDesc";
    const auto search = [&](const std::string& literal) {
        std::string sql = list;
        // find returns the first "%s", and the statement contains only one. For example,
        // "%O''Brien%" gives like '%O''Brien%', which SQL reads as a single apostrophe.
        sql.replace(sql.find("%s"), 2, literal);
        return db->query(sql);
    };
    const Result bakery = search("%O''Brien%");
    ASSERT_EQ(bakery.rows.size(), 1u);
    EXPECT_EQ(bakery.text(0, "CustomerCode"), "OBR001");
    EXPECT_EQ(bakery.text(0, "CustomerDesc"), "O'Brien's Bakery");
    EXPECT_FALSE(bakery.text(0, "Contact").empty());
    // The check needs at least an '@' in the e-mail field. It does not check the whole address.
    EXPECT_NE(bakery.text(0, "Email").find('@'), std::string::npos);

    // "%%" matches every non-NULL description. The count can equal the number of CustomerMaster
    // rows only if each customer has exactly one delivery row with a blank CustDelivCode.
    const Result all = search("%%");
    EXPECT_EQ(std::to_string(all.rows.size()), one("SELECT count(*) FROM CustomerMaster"));
    // Putting the codes in a set finds duplicates: any customer listed twice would make the set
    // smaller than the row count.
    std::set<std::string> codes;
    for (std::size_t i = 0; i < all.rows.size(); ++i) codes.insert(all.text(i, "CustomerCode"));
    EXPECT_EQ(codes.size(), all.rows.size());
    // This pattern carries '&' and '<' to check that such characters pass through the literal and
    // the driver unchanged.
    EXPECT_EQ(search("%ohnson & Sons <Pty%").rows.size(), 1u);
}

TEST_F(AccountingStatements, InventoryListShowsTheMainStoreStock) {
    // The loops give "OpeningQty + QtyBuyThis01 + ... + QtyBuyThis13 + QtyAdjustThis01 + ... +
    // QtyAdjustThis13 - QtySellThis01 - ... - QtySellThis13". The ternary pads 1 to 9 with "0", so
    // every name has two digits.
    std::string onHand = "OpeningQty";
    for (const char* family : {"QtyBuyThis", "QtyAdjustThis"})
        for (int i = 1; i <= 13; ++i) onHand += std::string(" + ") + family + (i < 10 ? "0" : "") + std::to_string(i);
    for (int i = 1; i <= 13; ++i) onHand += std::string(" - QtySellThis") + (i < 10 ? "0" : "") + std::to_string(i);
    onHand += " + qtyBuyLast + QtyAdjustLast - QtySellLast";
    // The main store's row may hold a blank, NULL or three-blank StoreCode, and all three are
    // accepted. The count check below requires exactly one such MultiStoreTrn row per inventory
    // item, because the join to MultiStoreTrn is an inner join.
    const std::string sql =
        "SELECT A.ItemCode, A.Description, B.ICDesc, C.StoreCode, " + onHand +
        " as StockOnHand from inventory A Inner Join MultiStoreTrn C on A.ItemCode = C.ItemCode "
        "Left Outer Join InventoryCategory B on A.Category = B.ICCode where A.Description like '%%' and "
        "(StoreCode = '' or StoreCode is Null or StoreCode = '   ') Order by a.Description";
    const Result r = db->query(sql);
    EXPECT_EQ(std::to_string(r.rows.size()), one("SELECT count(*) FROM Inventory"));
    bool paper = false;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        EXPECT_GE(r.number(i, "StockOnHand"), 0.0) << r.text(i, "ItemCode");
        // ICDesc comes from a left join, so an empty value means that the item's category found no
        // InventoryCategory row.
        EXPECT_FALSE(r.text(i, "ICDesc").empty()) << r.text(i, "ItemCode");
        // The flag keeps the result for the last matching row, and PAPER-A4 is expected to appear
        // once.
        if (r.text(i, "ItemCode") == "PAPER-A4") paper = r.number(i, "StockOnHand") > 0;
    }
    EXPECT_TRUE(paper);
}

TEST_F(AccountingStatements, CustomerInformationPage) {
    // The inner join with the blank-code delivery row gives one row, which joins the postal
    // address and the own delivery address of JOH001.
    const Result labels = db->query(
        "SELECT A.CustomerCode, A.CustomerDesc, A.PostAddress01, A.PostAddress02, A.PostAddress03, A.PostAddress04, "
        "A.PostAddress05, B.Contact, B.Telephone, B.Cell, B.Fax, B.DelAddress01, B.DelAddress02, B.DelAddress03, "
        "B.DelAddress04, B.DelAddress05, B.Email From CustomerMaster A inner join DeliveryAddresses B on "
        "A.CustomerCOde = B.CustomerCode Where A.CustomerCode = 'JOH001' and B.CustDelivCode = ''");
    ASSERT_EQ(labels.rows.size(), 1u);
    EXPECT_EQ(labels.text(0, "CustomerDesc"), "Johnson & Sons <Pty> Ltd");
    EXPECT_FALSE(labels.text(0, "DelAddress01").empty());

    // '%s' is replaced by the customer code as raw text. The IF gives 'Home' for currency code 0.
    // For any other code it gives the CurrencyFile description, or NULL when no currency row
    // matches.
    const std::string info =
        "SELECT A.Category,A.ExemptRef, A.LastCrDate, A.LastCrAmount, A.Blocked, A.CurrencyCode, A.CreditLimit, "
        "A.UserDefined01, A.UserDefined02, A.UserDefined03, A.UserDefined04, A.UserDefined05, B.CCDesc, "
        "IF( A.CurrencyCode=0, 'Home', C.CurrDesc ) as CurrencyName from CustomerMaster A Left Outer Join "
        "CustomerCategories B on A.Category=B.CCCode Left Outer Join CurrencyFile C on C.CurrCode=A.CurrencyCode "
        "Where A.CustomerCode = '%s'";
    const auto infoOf = [&](const std::string& code) {
        std::string sql = info;
        sql.replace(sql.find("%s"), 2, code);
        return db->query(sql);
    };
    const Result home = infoOf("OBR001");
    ASSERT_EQ(home.rows.size(), 1u);
    EXPECT_EQ(home.text(0, "CurrencyName"), "Home");
    EXPECT_FALSE(home.text(0, "CCDesc").empty());
    // The result is empty when no customer has a non-zero currency code, and the assertion stops
    // the test in that case.
    const std::string foreign = one("SELECT CustomerCode FROM CustomerMaster WHERE CurrencyCode <> 0 LIMIT 1");
    ASSERT_FALSE(foreign.empty());
    const Result other = infoOf(foreign);
    // The expected name comes from a direct join, independent of the IF in the info statement.
    EXPECT_EQ(other.text(0, "CurrencyName"),
              one("SELECT C.CurrDesc FROM CustomerMaster A JOIN CurrencyFile C ON C.CurrCode = A.CurrencyCode "
                  "WHERE A.CustomerCode = '" + foreign + "'"));

    // Sales per period with their totals, and the balance at the end of each period as running sums.
    const auto nn = [](int i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
    // For each family the loop adds its 13 columns and then their sum. The result is "SELECT
    // SalesThis01, ..., SalesThis13, SalesThis01 + ... + SalesThis13 as TotalThisSales,
    // SalesLast01, ...". The first alias ends in a comma because more items follow. The last ends
    // in a blank because "FROM" is appended directly after it.
    std::string sales = "SELECT ", lastYear;
    for (const char* family : {"SalesThis", "SalesLast"}) {
        std::string sum;
        for (int i = 1; i <= 13; ++i) {
            sales += std::string(family) + nn(i) + ", ";
            sum += (i > 1 ? " + " : "") + std::string(family) + nn(i);
        }
        sales += sum + (std::string(family) == "SalesThis" ? " as TotalThisSales, " : " as TotalLastSales ");
        // lastYear keeps the SalesLast sum without an alias, so that it can serve as a WHERE
        // condition below.
        if (std::string(family) == "SalesLast") lastYear = sum;
    }
    // A customer who bought last year (which one depends on the day the books were made).
    const std::string buyer = one("SELECT CustomerCode FROM CustomerMaster WHERE " + lastYear + " > 0 ORDER BY CustomerCode LIMIT 1");
    ASSERT_FALSE(buyer.empty());
    // The customer's code is put in the literal. The 13 columns plus the total come back as one
    // row.
    const Result periods = db->query(sales + "FROM CUSTOMERMASTER WHERE CustomerCode = '" + buyer + "'");
    ASSERT_EQ(periods.rows.size(), 1u);
    double year = 0;
    for (int i = 1; i <= 13; ++i) year += periods.number(0, "SalesLast" + nn(i));
    // The total is summed again in C++ and compared within half a cent, so the SQL sum must agree
    // with the column values.
    EXPECT_NEAR(periods.number(0, "TotalLastSales"), year, 0.005);
    EXPECT_GT(year, 0.0);
    // BalanceLastNN is the running sum from BalanceLast01 to BalanceLastNN. BalanceThisNN adds all
    // 13 BalanceLast columns and then BalanceThis01 up to NN. For example, BalanceLast02 is
    // "BalanceLast01 + BalanceLast02", and BalanceThis13 is the sum of all 26 columns.
    std::string balances = "SELECT CustomerCode", last, all;
    for (int i = 1; i <= 13; ++i) {
        last += (i > 1 ? " + " : "") + std::string("BalanceLast") + nn(i);
        balances += ", " + last + " AS BalanceLast" + nn(i);
    }
    all = last;
    for (int i = 1; i <= 13; ++i) {
        all += " + BalanceThis" + nn(i);
        balances += ", " + all + " AS BalanceThis" + nn(i);
    }
    // Aged adds the five ageing buckets. The final running balance must match it within 0.05.
    const Result running = db->query(balances + ", Ageing01 + Ageing02 + Ageing03 + Ageing04 + Ageing05 AS Aged "
                                     "FROM CustomerMaster WHERE CustomerCode = 'ABE001'");
    ASSERT_EQ(running.rows.size(), 1u);
    EXPECT_NEAR(running.number(0, "BalanceThis13"), running.number(0, "Aged"), 0.05);   // the balance owed now

    // The query finds a customer with a type 102 line whose QtyLeft is not zero. An empty result
    // means that no such line exists, and the assertion catches it.
    const std::string customer =
        one("SELECT A.CustomerCode FROM HistoryHeader A JOIN HistoryLines B ON B.DocumentNumber = A.DocumentNumber "
            "AND B.DocumentType = A.DocumentType WHERE A.DocumentType = 102 AND B.QtyLeft <> 0 LIMIT 1");
    ASSERT_FALSE(customer.empty());
    const Result orders = db->query(
        "SELECT A.DocumentNumber, A.DocumentDate, A.OrderNumber, B.ItemCode, B.Description, B.Qty, B.QtyLeft, "
        "B.DiscountAmount, B.FCDiscountAmount, B.MultiStore FROM HistoryHeader A Inner Join HistoryLines B on "
        "B.DocumentNumber = A.DocumentNumber and B.DocumentType = A.DocumentType Where A.DocumentType = 102 and "
        "A.CustomerCode = '" + customer + "' and B.QtyLeft <> 0 Order by A.DocumentNumber, B.LinkNum");
    ASSERT_FALSE(orders.rows.empty());
    for (std::size_t i = 0; i < orders.rows.size(); ++i) {
        EXPECT_NE(orders.number(i, "QtyLeft"), 0.0);
        // Every listed line must still have a quantity left, and that quantity may not exceed the
        // line's Qty.
        EXPECT_LE(orders.number(i, "QtyLeft"), orders.number(i, "Qty"));
    }

    // Grouping by type and item gives one row per pair. The loop checks nothing when the group is
    // empty, because no assertion is made on its size.
    const Result products = db->query(
        "SELECT DocumentType, ItemCode, Sum( Qty ) as Qty, Sum( DiscountAmount ) as DiscountAmount From HistoryLines "
        "Where SearchType = 4 and CustomerCode = '" + customer +
        "' and DocumentType In (3,4) Group by Documenttype, ItemCode");
    for (std::size_t i = 0; i < products.rows.size(); ++i) {
        EXPECT_TRUE(products.text(i, "DocumentType") == "3" || products.text(i, "DocumentType") == "4");
        EXPECT_GT(products.number(i, "Qty"), 0.0);
    }
}

TEST_F(AccountingStatements, PricesTaxAndStoresOfAUser) {
    // A blank store from the user's settings reaches the main store.
    const Result prices = db->query(
        "SELECT SellExcl01, SellExcl02, SellExcl03, SellExcl04, SellExcl05, SellExcl06, SellExcl07, SellExcl08, "
        "SellExcl09, SellExcl10 from MultiStoreTrn where StoreCode='' and ItemCode='PAPER-A4' ");
    ASSERT_EQ(prices.rows.size(), 1u);
    EXPECT_GT(prices.number(0, "SellExcl01"), prices.number(0, "SellExcl07"));   // staff pay less than retail
    // Store 002 must have its own row for the item. Its cost column must stay below its tenth
    // selling price.
    const Result cost = db->query(
        "SELECT SellExcl10, CostThis05 from MultiStoreTrn where StoreCode='002' and ItemCode='PAPER-A4' ");
    ASSERT_EQ(cost.rows.size(), 1u);
    EXPECT_LT(cost.number(0, "CostThis05"), cost.number(0, "SellExcl10"));

    const Result agreement = db->query(
        "Select * from CustomerDiscount where CustomerCode='ABE001' and ItemCode='PAPER-A4' ");
    ASSERT_EQ(agreement.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(agreement.number(0, "Qty01"), 1.0);
    EXPECT_GE(agreement.text(0, "ExpDate").size(), 19u);   // date and time
    // This matches agreement rows whose customer code starts with '~'. Only the first row found is
    // checked.
    const Result category = db->query(
        "Select Qty01, Qty02, Qty03, Price01, Price02, Price03 from CustomerDiscount where CustomerCode LIKE '~%' ");
    ASSERT_FALSE(category.rows.empty());
    EXPECT_GT(category.number(0, "Price01"), 0.0);

    // These values are compared as the text the driver returns, so a change in the column's type
    // or scale would change the expected string.
    EXPECT_EQ(one("SELECT TaxPercent01 from TaxParameters"), "1500");
    EXPECT_EQ(one("SELECT TaxPercent12 from TaxParameters"), "0");
    EXPECT_EQ(one("select DefaultPriceRegime from CustSuppParameters"), "1");

    // User 3 belongs to group 202, whose store is blank.
    const Result user = db->query("SELECT TypeOfuser, DefaultStoreCode from AccountUser where ID = :ID",
                                  {{"ID", std::int64_t{3}}});
    ASSERT_EQ(user.rows.size(), 1u);
    // The statement spells TypeOfuser, and the lookup spells TypeOfUser. The lookup succeeds
    // because column() ignores case.
    EXPECT_EQ(user.text(0, "TypeOfUser"), "3");
    const Result group = db->query("SELECT * FROM USERGROUPS WHERE GROUPID = :GROUPID", {{"GROUPID", std::int64_t{202}}});
    ASSERT_EQ(group.rows.size(), 1u);
    // text gives "" for a NULL as well, so this check passes for a blank store and for a NULL
    // store alike.
    EXPECT_EQ(group.text(0, "DefaultStore"), "");

    // The markers are written :StoreCode and :ItemCode, while the keys are in upper case, as
    // Params requires. The empty string is bound as the main store's code.
    const Result special = db->query(
        "SELECT SpecialPriceExcl FROM MultiStoreTrn where StoreCode = :StoreCode and ItemCode = :ItemCode",
        {{"STORECODE", std::string()}, {"ITEMCODE", std::string("TONER-12A")}});
    EXPECT_EQ(special.rows.size(), 1u);
}

TEST_F(AccountingStatements, CurrenciesAndPeriods) {
    const Result symbol = db->query(
        "Select CurrCode, Substring( FieldFormat,3, 3) as FieldFormat from currencyFile where CurrCode = :CurrCode",
        {{"CURRCODE", std::int64_t{1}}});
    // FieldFormat is the alias of the substring of three characters starting at position 3.
    EXPECT_EQ(symbol.text(0, "FieldFormat"), "$  ");
    EXPECT_EQ(one("select substring( HomeCurrencyFormat,3, 3) as FieldFormat from LedgerParameters"), "R  ");
    EXPECT_EQ(one("SELECT ascii( EntryMethod ) as EntryMethod from CurrencyFile where CurrCode = :CurrCode",
                  {{"CURRCODE", std::int64_t{4}}}),
              "0");
    EXPECT_EQ(one("SELECT CurrDesc FROM CURRENCYFILE WHERE currcode = '2'"), "Euro");   // a quoted number
    // std::stod throws when the text is empty, so a missing rate ends the test with an exception
    // rather than a failed comparison.
    EXPECT_GT(std::stod(one("SELECT RateThis07 From CurrencyFile where CurrCode = :CurrCode",
                            {{"CURRCODE", std::int64_t{1}}})),
              1.0);

    // The statement selects NumberPeriodsThis followed by PerStartThis01 to PerStartThis13 and
    // PerEndThis01 to PerEndThis13, with names padded to two digits as in the other loops.
    std::string periods = "select NumberPeriodsThis";
    for (const char* family : {"PerStartThis", "PerEndThis"})
        for (int i = 1; i <= 13; ++i) periods += std::string(", ") + family + (i < 10 ? "0" : "") + std::to_string(i);
    periods += " from LedgerParameters";
    const Result p = db->query(periods);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.text(0, "NumberPeriodsThis"), "12");
    // The year is the first four characters of the first period's start. The checks that follow
    // require 12 monthly periods that start on the first day of that year and end on its last day.
    const std::string year = p.text(0, "PerStartThis01").substr(0, 4);
    EXPECT_EQ(p.text(0, "PerStartThis01"), year + "-01-01");
    EXPECT_EQ(p.text(0, "PerEndThis02").substr(0, 8), year + "-02-");
    EXPECT_EQ(p.text(0, "PerEndThis12"), year + "-12-31");
    // The double-quoted table name checks that a quoted identifier reaches the same table.
    EXPECT_EQ(one("SELECT CoName from \"LedgerParameters\""), "Meridian Office & Industrial Supplies");
}

TEST_F(AccountingStatements, AgeingTermsAndTheAgeingUpdate) {
    const Result settlement = db->query("SELECT TermPercent03, TermDays03, TermInvPer03 from CustSuppParameters");
    EXPECT_EQ(settlement.text(0, "TermPercent03"), "250000");   // 2.5 %
    EXPECT_EQ(settlement.text(0, "TermDays03"), "10");
    EXPECT_EQ(settlement.text(0, "TermInvPer03"), "P");
    // The table name is spelled CustSuppparameters here. The statement must still find the
    // parameters table despite the spelling.
    const Result payment = db->query("Select PTermDays04, TermInvPer04 FROM CustSuppparameters");
    EXPECT_EQ(payment.text(0, "PTermDays04"), "30");
    EXPECT_EQ(payment.text(0, "TermInvPer04"), "I");
    EXPECT_EQ(one("Select PTermDays60 from CustSuppParameters"), "60");

    // The update runs on a separate database so that the shared books stay unchanged for the other
    // tests.
    const std::string file = testenv::createAccountingDatabase("accounting_ageing", 10, 1);
    // own owns the connection, which closes when the test ends.
    auto own = connect(file);
    const std::string update =
        "UPDATE CustomerMaster Set Ageing01 = :Age120, Ageing02 = :Age90, Ageing03 = :Age60, Ageing04 = :Age30, "
        "Ageing05 = :Current where CustomerCode = :CustomerCode ";
    // The values are bound as doubles. Each one is exact in binary, so EXPECT_DOUBLE_EQ can
    // compare them after the round trip.
    Params params{{"AGE120", 120.5}, {"AGE90", 90.25}, {"AGE60", 60.0}, {"AGE30", 30.0}, {"CURRENT", 1000.75},
                  {"CUSTOMERCODE", std::string("DUR001")}};
    // affected is the SQLRowCount of the update. Exactly one customer row must carry this code.
    EXPECT_EQ(own->query(update, params).affected, 1);
    const Result back = own->query(
        "SELECT Ageing01, Ageing02, Ageing03, Ageing04, Ageing05 FROM CustomerMaster WHERE CustomerCode = 'DUR001'");
    EXPECT_DOUBLE_EQ(back.number(0, "Ageing01"), 120.5);
    EXPECT_DOUBLE_EQ(back.number(0, "Ageing02"), 90.25);
    EXPECT_DOUBLE_EQ(back.number(0, "Ageing05"), 1000.75);
    // The map is reused with the code changed. A code that matches no row must report 0 affected
    // rows rather than an error.
    params["CUSTOMERCODE"] = std::string("NOSUCH");
    EXPECT_EQ(own->query(update, params).affected, 0);
}

TEST_F(AccountingStatements, CustomerSheetSalesAndReports) {
    // Type 4 lines are negated, so credit notes reduce the quantity and the amounts. AvgUnitPrice
    // averages DiscountAmount divided by Qty per line, and "A.Qty <> 0" keeps that division away
    // from zero. avgROE averages the ratio of the foreign amount to the home amount, and it counts
    // 1 for lines whose DiscountAmount is zero.
    const std::string sales =
        "SELECT A.ItemCode, B.Description, Sum( IF( A.DocumentType=4, -A.Qty, A.Qty ) ) as Quantity, "
        "Round( Sum( IF( A.DocumentType=4, -A.FCDiscountAmount, A.FCDiscountAmount )), 2 )  as DiscountValue, "
        "Round( AVG( IF( A.DocumentType=4, -(A.DiscountAmount / A.Qty), (A.DiscountAmount/A.Qty) )), 4 ) as "
        "AvgUnitPrice, AVG( IF( A.DiscountAmount<>0, A.FCDiscountAmount / A.DiscountAmount, 1 )) AS avgROE from "
        "HistoryLines A Left Outer Join Inventory B On B.ItemCode = A.ItemCode where DDate >= :DateStart and DDate "
        "<= :DateEnd and (A.DocumentType = 3 or A.DocumentType = 4 or A.DocumentType =5)  And A.SearchType = 4 and "
        "A.Qty <> 0 And A.CustomerCode = :CustomerCode GROUP BY A.ITEMCODE, B.Description \nORDER BY QUANTITY DESC";
    // The date range is wide enough to include every line date. This is why the independent total
    // below can leave the dates out.
    const Params params{{"DATESTART", std::string("1980-01-01")}, {"DATEEND", std::string("2999-12-31")},
                        {"CUSTOMERCODE", std::string("ABE001")}};
    const Result r = db->query(sales, params);
    ASSERT_FALSE(r.rows.empty());
    double total = 0;
    int fractional = 0;   // averages of divided amounts keep their decimals
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        total += r.number(i, "Quantity");
        const double avg = r.number(i, "AvgUnitPrice");
        // The bool adds 1 for each average that has a fractional part.
        fractional += avg != std::floor(avg);
        EXPECT_NEAR(r.number(i, "avgROE"), 1.0, 1e-9);                           // a home-currency customer
        // ORDER BY QUANTITY DESC is checked by requiring each quantity to be no larger than the
        // one before it.
        if (i > 0) {
            EXPECT_LE(r.number(i, "Quantity"), r.number(i - 1, "Quantity"));
        }
    }
    EXPECT_GT(fractional, 0);
    // The statement recomputes the same quantity with CASE instead of IF, without the date filter
    // and without the Inventory join. The two can match only if each item has at most one
    // Inventory row and every line lies in the date range.
    EXPECT_DOUBLE_EQ(total, std::stod(one(
        "SELECT sum(CASE WHEN DocumentType = 4 THEN -Qty ELSE Qty END) FROM HistoryLines WHERE CustomerCode = "
        "'ABE001' AND DocumentType IN (3, 4, 5) AND SearchType = 4 AND Qty <> 0")));

    // A.*, B.* and C.* bring duplicate names into the result. CustomerCode comes from both
    // CustomerMaster and DeliveryAddresses, which is why countColumns must return 2. The start and
    // end codes are the same, so only ABE001 qualifies.
    const Result customer = db->query(
        "Select A.*, B.*, C.*,  CASE A.CurrencyCode   WHEN 0 THEN 'Home Currency' ELSE  D.CurrDesc end as "
        "CurrencyName From CustomerMaster A left outer join DeliveryAddresses B on B.CustomerCode = A.CustomerCode "
        "left outer join CustomerCategories C on C.CCCode = A.Category left outer Join CurrencyFile D on D.CurrCode "
        "= A.CurrencyCode WHERE A.CustomerCode >= :AccountStart and A.CustomerCode <= :AccountEnd and "
        "B.CustDelivCode = '' ORDER BY A.CustomerCode ",
        {{"ACCOUNTSTART", std::string("ABE001")}, {"ACCOUNTEND", std::string("ABE001")}});
    ASSERT_EQ(customer.rows.size(), 1u);
    EXPECT_EQ(customer.countColumns("CustomerCode"), 2u);   // from both tables
    EXPECT_EQ(customer.text(0, "CurrencyName"), "Home Currency");

    // "B.Blocked <> 1" in the WHERE clause drops any document whose customer row is missing,
    // because a NULL comparison is not true. The left join to B therefore acts as an inner join
    // here.
    const Result regularity = db->query(
        "SELECT A.DocumentType, A.DocumentNumber, A.CustomerCode, A.DocumentDate, A.Total, A.SalesmanCode, "
        "B.CustomerDesc, B.Category, B.Blocked, C.CCDesc, D.Description FROM HistoryHeader A Left Outer Join "
        "CustomerMaster B on B.CustomerCode = A.CustomerCode Left Outer Join CustomerCategories C on C.CCCode = "
        "B.Category Left Outer Join SalesmanMaster D on D.Code = A.SalesmanCode WHERE \n"
        "A.CustomerCode >= '' and A.CustomerCode <= 'ZZZZZZ' and A.DocumentType >=3 AND A.DocumentType <= 4 and "
        "B.Blocked <> 1 \nORDER BY B.Category, A.CustomerCode , A.DocumentDate");
    ASSERT_FALSE(regularity.rows.empty());
    for (std::size_t i = 0; i < regularity.rows.size(); ++i) {
        EXPECT_NE(regularity.text(i, "Blocked"), "1");
        EXPECT_FALSE(regularity.text(i, "Description").empty());   // every document has its salesman
    }

    // The CASE alias DocumentType replaces the number with a label. Types 2 and 102 must give both
    // labels, so the set must hold exactly "Posted" and "Not posted".
    const Result finder = db->query(
        "SELECT DocumentNumber, CASE WHEN DocumentType  > 100 then 'Not posted' else 'Posted' end as DocumentType, "
        "DocumentDate, CustomerCode, OrderNumber, ClosingDate, FCurrTotal + FCurrTotalTax as DocumentTotal FROM "
        "HISTORYHEADER WHERE DocumentType in (2,102) ORDER BY DocumentNumber");
    std::set<std::string> states;
    for (std::size_t i = 0; i < finder.rows.size(); ++i) states.insert(finder.text(i, "DocumentType"));
    EXPECT_EQ(states, (std::set<std::string>{"Posted", "Not posted"}));
}

// Joined statements name some columns without a table: each such name must live in one table only.
TEST_F(AccountingStatements, UnqualifiedNamesOfTheJoinsResolve) {
    // The test chooses the customer with the most type 3 documents, so that the sorts below have
    // rows to order.
    const std::string customer =
        one("SELECT CustomerCode FROM HistoryHeader WHERE DocumentType = 3 GROUP BY CustomerCode "
            "ORDER BY count(*) DESC LIMIT 1");
    const Params range{{"CUSTOMERCODE", customer}, {"DATESTART", std::string("1980-01-01")},
                       {"DATEEND", std::string("2999-12-31")}};
    // Qty, DiscountAmount and FCDiscountAmount appear unqualified inside the IFs. Their aliases
    // repeat the column names, so a name found in two joined tables would make the statement
    // ambiguous. The statement ends with a blank so that "order by" can be appended directly.
    const std::string productSales =
        "SELECT A.DocumentNumber, A.DocumentType, A.DDate, A.ItemCode, A.Description, A.UnitUsed, "
        "IF( A.DocumentType IN (4, 104), -Qty, Qty ) AS Qty, A.UnitPrice, A.FCurrUnitPrice, "
        "IF( A.DocumentType IN (4, 104), -DiscountAmount, DiscountAmount ) AS DiscountAmount, "
        "IF( A.DocumentType IN (4, 104), -FCDiscountAmount, FCDiscountAmount ) AS FCDiscountAmount, "
        "B.OrderNumber, D.InvGroup, C.Category, E.ICDesc, F.Description as IGrpDescription "
        "FROM HISTORYLINES A INNER JOIN HISTORYHEADER B ON B.DocumentNumber = A.DocumentNumber AND "
        "B.DocumentType = A.DocumentType LEFT OUTER JOIN INVENTORY C ON C.ItemCode = A.ItemCode "
        "LEFT OUTER JOIN MultiStoreTrn D ON D.ItemCode = A.ItemCode AND A.MultiStore = D.StoreCode "
        "LEFT OUTER JOIN InventoryCategory E ON C.Category = E.ICCODE "
        "LEFT OUTER JOIN InventoryGroups F ON D.InvGroup = F.InvGroup "
        "WHERE A.DocumentType in (3,103,4,104,5,105) and A.CustomerCode = :CustomerCode and A.DDAte >= :DateStart "
        "and A.DDate <= :DateEnd and a.Searchtype <> 7 ";
    // rows takes the count of the first sort. Every later sort must return the same count, and the
    // count must not be zero.
    std::size_t rows = 0;
    for (const char* sort : {"a.DocumentNumber", "DDate", "A.ItemCode", "A.Description", "UnitUsed", "Qty",
                             "UnitPrice", "DiscountAmount", "FCurrUnitPrice", "FCDiscountAmount", "ICDesc",
                             "IGrpDescription", "OrderNumber", "A.DocumentType"}) {
        // Some sort keys, such as DDate, ICDesc, IGrpDescription and OrderNumber, are unqualified.
        // Each must resolve to a select alias or to a single table's column.
        const Result r = db->query(productSales + "order by " + sort + " desc", range);
        if (rows == 0) rows = r.rows.size();
        EXPECT_EQ(r.rows.size(), rows) << sort;
        ASSERT_GT(rows, 0u);
        // Descending sorts can put NULLs first or last depending on the database. Because of this,
        // the first row's ICDesc is non-empty only if every line's item has a category.
        EXPECT_FALSE(r.text(0, "ICDesc").empty()) << sort;   // every line's item has a category
    }

    const std::string documents =
        "SELECT A.DocumentNumber, A.DocumentDate, A.OrderNumber, A.SalesmanCode, A.CostCode, A.ExchangeRate, "
        "A.Total, A.TotalTax, A.FCurrTotal, A.FCurrTotalTax, B.Description as SalesmanName, C.JCDesc as JobName "
        "FROM HistoryHeader A LEFT OUTER JOIN Salesmanmaster B ON A.Salesmancode = B.Code "
        "LEFT OUTER JOIN CostCodes C ON A.CostCode = C.JobCode WHERE A.CustomerCOde = :CustomerCode and "
        "A.DocumentType in (:DocumentPosted,:DocumentNotPosted) and A.DocumentDate >= :DateStart and "
        "A.DocumentDate <= :DateEnd ";
    // docs copies the customer and the dates from range and adds the two type markers used by this
    // statement.
    Params docs = range;
    docs["DOCUMENTPOSTED"] = std::int64_t{3};
    docs["DOCUMENTNOTPOSTED"] = std::int64_t{103};
    for (const char* sort : {"DocumentNumber", "DocumentDate", "OrderNumber", "SalesmanName", "JobName",
                             "ExchangeRate", "Total", "TotalTax", "FCurrTotal", "FCurrTotalTax"})
        EXPECT_FALSE(db->query(documents + "order by " + sort + " asc", docs).rows.empty()) << sort;

    // Stock per store and the store details of an item.
    std::string onHand = "OpeningQty";
    for (const char* family : {"QtyBuyThis", "QtyAdjustThis"})
        for (int i = 1; i <= 13; ++i) onHand += std::string(" + ") + family + (i < 10 ? "0" : "") + std::to_string(i);
    for (int i = 1; i <= 13; ++i) onHand += std::string(" - QtySellThis") + (i < 10 ? "0" : "") + std::to_string(i);
    onHand += " + QtyBuyLast + QtyAdjustLast - QtySellLast";
    // ItemCode and Description are unqualified in this join of MultiStoreTrn and MultiStore. The
    // statement works only if each name is found in one of the two tables.
    const Result stock = db->query("SELECT ItemCode, Description, " + onHand +
                                   " AS StockOnHand FROM MultiStoreTrn INNER JOIN MultiStore ON MultiStore.StoreCode "
                                   "= MultiStoreTrn.StoreCode WHERE itemcode = 'PAPER-A4'");
    EXPECT_EQ(stock.rows.size(), 4u);   // the main store, 001, 002 and 003
    // InvGroup and Description appear in both joined tables, so they are qualified. OpeningStk
    // leaves out this year's movements and adds only last year's totals and the opening quantity.
    const Result stores = db->query(
        "SELECT StoreCode, MultiStoreTrn.InvGroup, LastInvDate, LastPurchDate, LastPurchAmt, ReOrderLevel, "
        "MaximumLevel, SellExcl01, SellIncl01, CostThis13, AmtSellThis01, InventoryGroups.Description, "
        "QtyBuyLast + QtyAdjustLast - QtySellLast + OpeningQty AS OpeningStk, " + onHand +
        " AS StockOnHand FROM MultiStoreTrn LEFT OUTER JOIN InventoryGroups ON InventoryGroups.InvGroup = "
        "MultiStoreTrn.InvGroup WHERE ItemCode = 'PAPER-A4'");
    ASSERT_EQ(stores.rows.size(), 4u);
    EXPECT_FALSE(stores.text(0, "Description").empty());

    // CustDelivCode is unqualified, and the code is bound as a single blank. One row must come
    // back.
    const Result sheet = db->query(
        "select A.*, B.* from CustomerMaster A Left Outer Join DeliveryAddresses B on B.CustomerCode = "
        "A.CustomerCode where A.CustomerCode = :CustomerCode and CustDelivCode = :DelCode",
        {{"CUSTOMERCODE", std::string("GRE001")}, {"DELCODE", std::string(" ")}});
    EXPECT_EQ(sheet.rows.size(), 1u);

    // The customer's code is placed in the literal. The item range from 'A' to a run of 'Z's must
    // still find the customer's type 3 and 4 lines.
    const Result range2 = db->query(
        "SELECT DocumentType, DocumentNumber, ItemCode, DDate as DocumentDate, Qty , DiscountAmount From "
        "HistoryLines Where SearchType = 4 and CustomerCode = '" + customer +
        "' and DocumentType In (3,4) and ItemCode >= 'A' and ItemCode <= 'ZZZZZZZZZZZZZZZ' Order by ItemCode, DDate");
    EXPECT_FALSE(range2.rows.empty());
}

TEST_F(AccountingStatements, SupplierInformationPage) {
    const Result labels = db->query(
        "SELECT SupplCode, SupplDesc, PostAddress01, PostAddress02, PostAddress03, PostAddress04, PostAddress05, "
        "DelAddress01, DelAddress02, DelAddress03, DelAddress04, DelAddress05, Contact, Telephone, Fax, CellPhone, "
        "Email from Suppliermaster Where SupplCode = 'BOL001'");
    ASSERT_EQ(labels.rows.size(), 1u);
    EXPECT_EQ(labels.text(0, "SupplDesc"), "Bolt & Nut Wholesalers");
    const Result info = db->query(
        "SELECT A.Category,A.ExemptRef, A.LastCrDate, A.LastCrAmount, A.Blocked, A.CurrencyCode, A.CreditLimit, "
        "A.UserDefined01, A.UserDefined02, A.UserDefined03, A.UserDefined04, A.UserDefined05, B.SCDesc, "
        "IF( A.CurrencyCode=0, 'Home', C.CurrDesc ) as CurrencyName from SupplierMaster A Left Outer Join "
        "SupplierCategories B on A.Category=B.SCCode Left Outer Join CurrencyFile C on C.CurrCode=A.CurrencyCode "
        "Where A.SupplCode = 'BOL001'");
    ASSERT_EQ(info.rows.size(), 1u);
    EXPECT_FALSE(info.text(0, "SCDesc").empty());
    // The expected name depends on the currency code that was read: 'Home' for code 0, and
    // otherwise the description of the supplier's foreign currency.
    EXPECT_EQ(info.text(0, "CurrencyName"), info.text(0, "CurrencyCode") == "0" ? "Home" : "US Dollar");
    // Supplier lines keep the account in CustomerCode too. A type 8 line with SearchType 4 gives a
    // supplier whose type 8 and 9 products can be grouped.
    const std::string supplier =
        one("SELECT CustomerCode FROM HistoryLines WHERE DocumentType = 8 AND SearchType = 4 LIMIT 1");
    const Result products = db->query(
        "SELECT DocumentType, ItemCode, Sum( Qty ) as Qty, Sum( DiscountAmount ) as DiscountAmount From "
        "HistoryLines Where SearchType = 4 and CustomerCode = '" + supplier +
        "' and DocumentType In (8,9) Group by Documenttype, ItemCode");
    EXPECT_FALSE(products.rows.empty());
    const Result list = db->query(
        "SELECT SupplCode, SupplDesc, Contact, Telephone, CellPhone, Email FROM SUPPLIERMASTER Where SupplDesc "
        "like '%Paper%' Order by SupplCode");
    ASSERT_FALSE(list.rows.empty());
    // The list is sorted by SupplCode, so the lowest matching code comes first.
    EXPECT_EQ(list.text(0, "SupplCode"), "CEN001");
}

// The quick creation writes a customer and its own address; the pages then find it.
TEST_F(AccountingStatements, QuickCreationOfACustomer) {
    // The inserts run on a separate database, so the new customer never appears in the shared
    // books.
    const std::string file = testenv::createAccountingDatabase("accounting_quick", 10, 2);
    auto own = connect(file);
    const Result defaults = own->query(
        "SELECT DefaultTerms01, DefaultPayTerms01, DefaultDiscount, DefaultOpenItem01, DfltMonthorDay01, "
        "DefaultIncExc01, DefaultCreditLimit, DefaultIntAfter, DefaultPriceRegime, DefaultAgedMess01, "
        "DfltStatPrntE01, DfltDocPrntEm01, Freight01, Ship01 from CustSuppParameters");
    ASSERT_EQ(defaults.rows.size(), 1u);
    // integer parses a default's text with stoll. An empty or NULL default throws here, before
    // anything is inserted.
    const auto integer = [&](const char* col) { return std::int64_t{std::stoll(defaults.text(0, col))}; };

    // columns and values grow in step, and each column must have exactly one value in the same
    // position. The six families add 78 columns, each with the value 0.
    std::string columns = "Category, CustomerCode, CustomerDesc";
    std::string values = "0, :CustomerCode, :CustomerDesc";
    for (const char* family : {"BalanceThis", "BalanceLast", "SalesThis", "SalesLast", "CurrBalanceThis",
                               "CurrBalanceLast"})
        for (int i = 1; i <= 13; ++i) {
            columns += std::string(", ") + family + (i < 10 ? "0" : "") + std::to_string(i);
            values += ", 0";
        }
    // Each pair adds an address marker and a zero ageing bucket, in the same order as their
    // columns.
    for (int i = 1; i <= 5; ++i) {
        columns += ", PostAddress0" + std::to_string(i) + ", Ageing0" + std::to_string(i);
        values += ", :PostAddress0" + std::to_string(i) + ", 0";
    }
    // The 48 trailing columns match the 48 trailing values one for one. Literal '' and 0 fill the
    // columns that the quick creation leaves empty, and :NAME markers carry the rest.
    columns +=
        ", TaxCode, ExemptRef, SettlementTerms, PaymentTerms, Discount, LastCrDate, LastCrAmount, Blocked, OpenItem, "
        "OverrideTax, MonthOrDay, IncExc, CountryCode, CurrencyCode, CreditLimit, InterestAfter, PriceRegime, "
        "UseAgedMessages, UserDefined01, UserDefined02, Userdefined03, UserDefined04, UserDefined05, "
        "StatPrintorEmail, DocPrintOrEmail, InterestPer, Freight01, Ship, \"Password\", LinkWeb, LoyaltyProg, "
        "LCardNumber, UpdatedOn, CashAccount, AcceptMail, CreateDate, SoleProprietor, CustName, CustSurname, CustID, "
        "BankName, BankType, BankBranch, BankAccNumber, GUID, BankAccRelation, ThirdPartyID, PassportNumber";
    // Markers such as :UpdateOn and :LastCRDate need not match their column names. Only the Params
    // keys UPDATEON and LASTCRDATE have to match the markers.
    values +=
        ", 0, '', :SettlementTerms, :PaymentTerms, :Discount, :LastCRDate, 0, 0, :OpenItem, 0, :MonthOrDay, :IncExc, "
        "'', 0, :CreditLimit, :InterestAfter, :PriceRegime, :UseAgedMessages, '', '', '', '', '', :StatPrintOrEmail, "
        ":DocPrintOrEmail, :InterestPer, :Freight01, :Ship, '', :LinkWeb, '', '', :UpdateOn, :CashAccount, "
        ":AcceptMail, :CreateDate, :SoleProprietor, '', '', '', '', 0, '', '', :GUID, 1, '', ''";
    // std::string(1, '\0') is a one-character string that holds a NUL byte, so that LinkWeb and
    // SoleProprietor receive that character rather than an empty value. Freight01 and Ship are
    // bound as the defaults' text, and the other defaults are bound as integers.
    const Params customer{
        {"CUSTOMERCODE", std::string("NEW001")}, {"CUSTOMERDESC", std::string("New Horizons Trading")},
        {"POSTADDRESS01", std::string("1 Long Street")}, {"POSTADDRESS02", std::string("Gardens")},
        {"POSTADDRESS03", std::string("Cape Town")}, {"POSTADDRESS04", std::string("")},
        {"POSTADDRESS05", std::string("8001")}, {"SETTLEMENTTERMS", integer("DefaultTerms01")},
        {"PAYMENTTERMS", integer("DefaultPayTerms01")}, {"DISCOUNT", integer("DefaultDiscount")},
        {"LASTCRDATE", std::string("1980-01-01")}, {"OPENITEM", integer("DefaultOpenItem01")},
        {"MONTHORDAY", integer("DfltMonthorDay01")}, {"INCEXC", integer("DefaultIncExc01")},
        {"CREDITLIMIT", integer("DefaultCreditLimit")}, {"INTERESTAFTER", std::int64_t{-1}},
        {"PRICEREGIME", integer("DefaultPriceRegime")}, {"USEAGEDMESSAGES", integer("DefaultAgedMess01")},
        {"STATPRINTOREMAIL", integer("DfltStatPrntE01")}, {"DOCPRINTOREMAIL", integer("DfltDocPrntEm01")},
        {"INTERESTPER", std::string(13, 'N')}, {"FREIGHT01", defaults.text(0, "Freight01")},
        {"SHIP", defaults.text(0, "Ship01")}, {"LINKWEB", std::string(1, '\0')},
        {"UPDATEON", std::string("2026-06-15 00:00:00")}, {"CASHACCOUNT", std::int64_t{0}},
        {"ACCEPTMAIL", std::int64_t{1}}, {"CREATEDATE", std::string("2026-06-15")},
        {"SOLEPROPRIETOR", std::string(1, '\0')}, {"GUID", std::string("0123456789ABCDEF0123456789ABCDEF")}};
    // affected must be 1 for the single inserted row.
    EXPECT_EQ(own->query("INSERT INTO CustomerMaster (" + columns + ") VALUES (" + values + ")", customer).affected, 1);
    // The delivery row gets a blank CustDelivCode, which is the code that the customer list and
    // the information pages join on.
    EXPECT_EQ(own->query("INSERT INTO Deliveryaddresses (CustomerCode, CustDelivCode, SalesmanCode, Contact, "
                         "Telephone, Cell, Fax, delAddress01, delAddress02, DelAddress03, DelAddress04, DelAddress05, "
                         "Email, ContactDocs, EmailDocs, ContactStatement, EmailStatement) VALUES (:CustomerCode, "
                         ":CustDelivCode, :SalesmanCode, :Contact, :Telephone, :Cell, :Fax, :delAddress01, "
                         ":delAddress02, :DelAddress03, :DelAddress04, :DelAddress05, :Email, :ContactDocs, "
                         ":EmailDocs, :ContactStatement, :EmailStatement)",
                         {{"CUSTOMERCODE", std::string("NEW001")}, {"CUSTDELIVCODE", std::string()},
                          {"SALESMANCODE", std::string("S02")}, {"CONTACT", std::string("Thandi Nkosi")},
                          {"TELEPHONE", std::string("021 555 0101")}, {"CELL", std::string()},
                          {"FAX", std::string()}, {"DELADDRESS01", std::string()}, {"DELADDRESS02", std::string()},
                          {"DELADDRESS03", std::string()}, {"DELADDRESS04", std::string()},
                          {"DELADDRESS05", std::string()}, {"EMAIL", std::string("thandi@newhorizons.co.za")},
                          {"CONTACTDOCS", std::string("Thandi Nkosi")}, {"EMAILDOCS", std::string("thandi@newhorizons.co.za")},
                          {"CONTACTSTATEMENT", std::string("Thandi Nkosi")},
                          {"EMAILSTATEMENT", std::string("thandi@newhorizons.co.za")}})
                  .affected,
              1);

    // This is the customer list statement from the earlier test, with the pattern written in. It
    // must now find the new customer through its own address row.
    const Result found = own->query(
        "SELECT a.CustomerCode, a.CustomerDesc, B.Contact, B.Telephone, B.Cell, B.Email FROM CUSTOMERMASTER a "
        "Inner Join DeliveryAddresses B on A.CustomerCOde = B.CustomerCode and B.CustDelivCode = '' "
        "where CustomerDesc like '%Horizons%' order by A.CustomerDesc");
    ASSERT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(found.text(0, "Contact"), "Thandi Nkosi");
    const Result flags = own->query(
        "SELECT Ascii(IncExc) AS IncExc, Ascii(LinkWeb) AS LinkWeb, \"Password\", CreditLimit, LastCrDate "
        "FROM CustomerMaster WHERE CustomerCode = 'NEW001'");
    EXPECT_EQ(flags.text(0, "IncExc"), "48");   // the digit of DefaultIncExc01, as for the generated accounts
    // The NUL byte stored in LinkWeb comes back from Ascii as code 0.
    EXPECT_EQ(flags.text(0, "LinkWeb"), "0");
    // CreditLimit was bound from DefaultCreditLimit, so this check ties the expected value to the
    // default in these books.
    EXPECT_DOUBLE_EQ(flags.number(0, "CreditLimit"), 10000.0);
    // The text bound for LastCrDate must come back from the database as the same text.
    EXPECT_EQ(flags.text(0, "LastCrDate"), "1980-01-01");
}

}  // namespace
}  // namespace acctest
