// The accounting engine's functions and text comparison rules on the SQLite stand-in.
#include "fixture.h"

#include <gtest/gtest.h>

namespace acctest {
namespace {

class AccountingFunctions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = connect(sharedDatabase()).release(); }
    static void TearDownTestSuite() {
        delete db;
        db = nullptr;
    }
    static Connection* db;
};
Connection* AccountingFunctions::db = nullptr;

TEST_F(AccountingFunctions, IfChoosesByTheConditionAndKeepsTheValueType) {
    struct Case {
        const char* expression;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"IF( 1=1, 'Home', 'Foreign' )", "Home"},
        {"IF( 1=0, 'Home', 'Foreign' )", "Foreign"},
        {"IF( NULL, 'a', 'b' )", "b"},            // unknown counts as false
        {"IF( 2, 'a', 'b' )", "a"},               // any non-zero number is true
        {"IF( 0.0, 'a', 'b' )", "b"},
        {"IF( '1', 'a', 'b' )", "a"},             // a text is taken by its numeric value
        {"IF( 'x', 'a', 'b' )", "b"},
        {"IF( 1, NULL, 'b' )", std::nullopt},
        {"IF( 1, 10, 3 ) / 4", "2"},              // integers stay integers
        {"IF( 1, 10.0, 3 ) / 4", "2.5"},
    };
    for (const auto& c : cases) {
        const Result r = db->query(std::string("SELECT ") + c.expression + " AS V");
        ASSERT_EQ(r.rows.size(), 1u) << c.expression;
        EXPECT_EQ(r.rows[0][0], c.expected) << c.expression;
    }
}

TEST_F(AccountingFunctions, IfInsideAggregatesAsTheReportsUseIt) {
    // Credit notes (type 4) count negative, as the customer sheet sums them.
    const Result r = db->query(
        "SELECT Sum( IF( A.DocumentType=4, -A.Qty, A.Qty ) ) as Quantity, "
        "Sum( CASE WHEN A.DocumentType=4 THEN -A.Qty ELSE A.Qty END ) as Expected, "
        "Sum( IF( A.DocumentType=4, 1, 0 ) ) as Credits "
        "FROM HistoryLines A WHERE A.DocumentType IN (3, 4) AND A.SearchType = 4");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(r.number(0, "Quantity"), r.number(0, "Expected"));
    EXPECT_GT(r.number(0, "Credits"), 0);
}

TEST_F(AccountingFunctions, AsciiGivesTheCodeOfTheFirstCharacter) {
    const Result r = db->query(
        "SELECT ASCII('A') AS a, Ascii('abc') AS b, ascii('') AS c, ASCII(NULL) AS d, "
        "ASCII(char(0)) AS e, ASCII(' ') AS f, ASCII(7) AS g");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.text(0, "a"), "65");
    EXPECT_EQ(r.text(0, "b"), "97");
    EXPECT_EQ(r.text(0, "c"), "0");
    EXPECT_TRUE(r.isNull(0, "d"));
    EXPECT_EQ(r.text(0, "e"), "0");
    EXPECT_EQ(r.text(0, "f"), "32");
    EXPECT_EQ(r.text(0, "g"), "55");
}

TEST_F(AccountingFunctions, AsciiReadsTheOneCharacterCodesOfTheBooks) {
    // Currency 4 is entered with method 0 (stored as the character of code 0), the others with 1.
    for (const auto& [currency, method] : {std::pair{1, "1"}, {4, "0"}}) {
        const Result r = db->query("SELECT Ascii(EntryMethod) as EntryMethod from CurrencyFile where CurrCode = " +
                                   std::to_string(currency));
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.text(0, "EntryMethod"), method) << currency;
    }
    const Result flags = db->query(
        "SELECT ASCII(LinkWeb) AS LinkWeb, ASCII(SoleProprietor) AS Sole, ASCII(IncExc) AS IncExc "
        "FROM CustomerMaster WHERE CustomerCode = 'ABE001'");
    ASSERT_EQ(flags.rows.size(), 1u);
    EXPECT_EQ(flags.text(0, "LinkWeb"), "0");
    EXPECT_EQ(flags.text(0, "Sole"), "0");
    EXPECT_TRUE(flags.text(0, "IncExc") == "48" || flags.text(0, "IncExc") == "49");
}

TEST_F(AccountingFunctions, BlankCodesCompareEqualWhateverTheirWidth) {
    // The main store is stored as three blanks; the statements ask for '', ' ' or '   '.
    const Result stores = db->query(
        "SELECT (SELECT count(*) FROM MultiStoreTrn WHERE StoreCode = '') AS empty, "
        "(SELECT count(*) FROM MultiStoreTrn WHERE StoreCode = ' ') AS one, "
        "(SELECT count(*) FROM MultiStoreTrn WHERE StoreCode = '   ') AS three, "
        "(SELECT count(*) FROM Inventory) AS items");
    EXPECT_GT(stores.number(0, "empty"), 0);
    EXPECT_EQ(stores.text(0, "empty"), stores.text(0, "one"));
    EXPECT_EQ(stores.text(0, "empty"), stores.text(0, "three"));
    EXPECT_EQ(stores.text(0, "empty"), stores.text(0, "items"));   // every item has a main-store row

    // A bound blank parameter behaves the same as a literal.
    const Result bound = db->query(
        "SELECT count(*) AS n FROM DeliveryAddresses WHERE CustDelivCode = :DelCode",
        {{"DELCODE", std::string()}});
    const Result customers = db->query("SELECT count(*) AS n FROM CustomerMaster");
    EXPECT_EQ(bound.text(0, "n"), customers.text(0, "n"));   // one own address per customer

    // Codes read back padded, or typed with trailing blanks, still match.
    const Result padded = db->query("SELECT CustomerCode FROM CustomerMaster WHERE CustomerCode = :CustomerCode",
                                    {{"CUSTOMERCODE", std::string("OBR001   ")}});
    ASSERT_EQ(padded.rows.size(), 1u);
    EXPECT_EQ(padded.text(0, "CustomerCode"), "OBR001");

    // Ranges and grouping treat them the same way.
    const Result range = db->query(
        "SELECT count(*) AS n FROM CustomerMaster A WHERE A.CustomerCode >= '' and A.CustomerCode <= 'ZZZZZZ'");
    EXPECT_EQ(range.text(0, "n"), customers.text(0, "n"));
    const Result grouped = db->query(
        "SELECT count(*) AS n FROM (SELECT StoreCode FROM MultiStoreTrn GROUP BY StoreCode)");
    EXPECT_EQ(grouped.text(0, "n"), "4");
}

TEST_F(AccountingFunctions, AnEmptyCodeAndABlankCodeAreTheSameKey) {
    const std::string file = testenv::createAccountingDatabase("accounting_keys", 10, 1);
    auto own = connect(file);
    // The quick creation writes the account's own address with an empty code ...
    Result insert = own->query(
        "INSERT INTO Deliveryaddresses (CustomerCode, CustDelivCode, SalesmanCode, Contact) "
        "VALUES (:CustomerCode, :CustDelivCode, :SalesmanCode, :Contact)",
        {{"CUSTOMERCODE", std::string("NEW001")}, {"CUSTDELIVCODE", std::string()},
         {"SALESMANCODE", std::string("S01")}, {"CONTACT", std::string("Nandi Zulu")}});
    EXPECT_EQ(insert.affected, 1);
    // ... which the lists find with the padded literal,
    const Result found = own->query("SELECT Contact FROM DeliveryAddresses WHERE CustomerCode = 'NEW001' AND "
                                    "CustDelivCode = '   '");
    ASSERT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(found.text(0, "Contact"), "Nandi Zulu");
    // and a second own address in another width is a duplicate key, as in the engine.
    EXPECT_THROW(own->query("INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode) VALUES ('NEW001', ' ')"),
                 std::runtime_error);
}

}  // namespace
}  // namespace acctest
