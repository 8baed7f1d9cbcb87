// Accounting look-ups of the session and the accounting routines on a given connection, against a
// generated accounting database: found, missing and failing values.
#include "library/accounting_lookups.h"
#include "library/accounting_routines.h"
#include "library/crm_lookups.h"
#include "library/sql_text.h"
#include "lookups_fixture.h"
#include "platform/data/error.h"

using namespace lookups_test;

namespace {

class AccountingLookups : public LookupsTest {
protected:
    static void SetUpTestSuite() {
        // service1's accounting login names a database that cannot be opened.
        CreateDatabases("lookups_accounting",
                        "UPDATE OR INSERT INTO SYSPARAM (ID, REPORTDSN, PVSWUSER, PVSWPWD, PVSWSERVER, PASTELCOMPANY, "
                        "REPORTPATH) VALUES (3, 'DRIVER=SQLite3;Database=/nonexistent/folder/none.db', '', '', '', '', '') "
                        "MATCHING (ID);");
        for (const char* sql : {
                 "UPDATE LedgerParameters SET CoName = 'O''Neil <Holdings> & Co'",
                 "UPDATE InventoryParameters SET RegimeDesc09 = 'Nine', RegimeDesc10 = ' Ten  '",
                 "INSERT OR REPLACE INTO UserGroups (GroupID, DefaultStore) VALUES (204, '002')",
                 "INSERT OR REPLACE INTO UserGroups (GroupID, DefaultStore) VALUES (250, '003')",
                 "INSERT OR REPLACE INTO AccountUser (ID, Description, TypeOfUser, DefaultStoreCode) "
                 "VALUES (901, 'Counter clerk', 2, '002')",
                 "INSERT INTO unposted (ItemCode, StoreCode, BatchQty) VALUES ('PEN-BLUE', '009', 12.5)",
                 "UPDATE Inventory SET Description = '  Blue pen  ' WHERE ItemCode = 'PEN-BLUE'",
                 "UPDATE CustomerMaster SET Category = 17 WHERE CustomerCode = 'OBR001'",
             })
            accountingExecute(sql);
    }
};

TEST_F(AccountingLookups, QuotedSQLStrDoublesQuotesOnly) {
    EXPECT_EQ(QuotedSQLStr("O'Brien's"), "O''Brien''s");
    EXPECT_EQ(QuotedSQLStr("plain"), "plain");
    EXPECT_EQ(QuotedSQLStr(""), "");
}

TEST_F(AccountingLookups, SessionLookUpsFindTheirValues) {
    login("admin");
    EXPECT_EQ(GetPastelCompanyName(), "O'Neil <Holdings> & Co");
    EXPECT_EQ(GetCustomerUserTitle(1), "Industry");
    EXPECT_EQ(GetSupplierUserTitle(3), "BEE level");
    EXPECT_EQ(GetInventoryUserTitle(4), "Length (mm)");
    EXPECT_EQ(GetPriceRegimeDesc(9), "Nine");
    EXPECT_EQ(GetPriceRegimeDesc(10), " Ten  ");   // untrimmed
    EXPECT_TRUE(GetUseGrn());
    EXPECT_EQ(GetItemDescription("  PEN-BLUE "), "Blue pen");
    EXPECT_TRUE(ItemExists("PEN-BLUE"));
    EXPECT_DOUBLE_EQ(GetUnpostedQty("PEN-BLUE", "009"), 12.5);
    EXPECT_EQ(GetPastelUserName(901), "Counter clerk");
    EXPECT_EQ(GetPastelUserType(901), 2);
    EXPECT_EQ(GetPastelUserStore(901), "002");
    EXPECT_EQ(GetUserGroupStore(5), "002");     // group 204
    EXPECT_EQ(GetUserGroupStore(250), "003");
    EXPECT_TRUE(CustomerExists("OBR001"));
    EXPECT_EQ(GetCustomerCategory("OBR001"), "17");
    EXPECT_EQ(GetInventoryField("PEN-BLUE", "Description"), "  Blue pen  ");
    EXPECT_EQ(GetStoreField("PEN-BLUE", "", "ItemCode"), "PEN-BLUE");   // the main store's blank code

    // A customer's delivery salesman, and the same code through IsCustomerOfSalesman.
    const std::string rep = GetDeliverySalesCode("ABE001", "");
    ASSERT_FALSE(rep.empty());
    EXPECT_TRUE(IsCustomerOfSalesman(rep, "ABE001"));
}

TEST_F(AccountingLookups, MissingRowsGiveBlankZeroOrFalse) {
    login("admin");
    EXPECT_EQ(GetItemDescription("NO-SUCH-ITEM"), "");
    EXPECT_FALSE(ItemExists("NO-SUCH-ITEM"));
    EXPECT_DOUBLE_EQ(GetUnpostedQty("PEN-BLUE", "008"), 0);
    EXPECT_EQ(GetPastelUserType(9999), 0);
    EXPECT_EQ(GetPastelUserName(9999), "");
    EXPECT_EQ(GetCustomerCategoryDesc(9999), "");
    EXPECT_FALSE(CustomerExists("NOBODY"));
    EXPECT_EQ(GetDeliverySalesCode("ABE001", "999"), "");
    EXPECT_EQ(GetInventoryField("NO-SUCH-ITEM", "Description"), "");
}

TEST_F(AccountingLookups, ValuesAreBoundNotPasted) {
    login("admin");
    EXPECT_FALSE(CustomerExists("x' OR '1'='1"));
    EXPECT_FALSE(IsCustomerOfSalesman("x' OR '1'='1", "ABE001"));
    EXPECT_EQ(GetItemDescription("' OR ''='"), "");
    EXPECT_EQ(GetAccountName("OBR001", kAccountCustomer), "O'Brien's Bakery");
}

TEST_F(AccountingLookups, BadColumnNamesAndNumbersFailAsTheirRoutinesFail) {
    login("admin");
    for (int n : {0, 10, -1}) EXPECT_THROW(GetCustomerUserTitle(n), data::Error) << n;
    for (int n : {0, 11}) EXPECT_THROW(GetPriceRegimeDesc(n), data::Error) << n;
    EXPECT_EQ(GetInventoryField("PEN-BLUE", "NoSuchColumn"), "");
    EXPECT_EQ(GetInventoryField("PEN-BLUE", "Description from Inventory --"), "");
    EXPECT_EQ(GetStoreField("PEN-BLUE", "", "1; DROP TABLE Inventory"), "");
    EXPECT_TRUE(ItemExists("PEN-BLUE"));
}

TEST_F(AccountingLookups, ALookUpWithoutDatabaseIsReportedExceptWhereTheRoutineSaysOtherwise) {
    // A lone quote never reaches the database, not even an unreachable one.
    EXPECT_EQ(GetItemDescription(" ' "), "");

    login("service1");   // accounting database cannot be opened
    EXPECT_THROW(GetPastelCompanyName(), data::Error);
    EXPECT_THROW(ItemExists("PEN-BLUE"), data::Error);
    EXPECT_TRUE(CustomerExists("ANY001"));   // counts as taken
    EXPECT_EQ(GetInventoryField("PEN-BLUE", "Description"), "");
    EXPECT_EQ(GetStoreField("PEN-BLUE", "", "ItemCode"), "");
}

TEST_F(AccountingLookups, SalesRepListComesFromTheConfiguredFolderNotTheCurrentOne) {
    const auto dir = std::filesystem::temp_directory_path() / "lookups-salesrep";
    const auto exeDir = dir / "install";
    std::filesystem::create_directories(exeDir);
    std::ofstream(dir / "CRMUsersalesrep.dat") << "nobody=X\r\nADMIN=S01\r\nadmin=S99\r\nsales1=S02\r\n";
    std::ofstream(exeDir / "CRMUsersalesrep.dat") << "admin=INSTALL\n";
    login("admin");

    SetSalesRepListFolder(dir.string());
    EXPECT_EQ(GetUserSalesRep(), "S01");   // first line, name compared without regard to case

    SetSalesRepListFolder("");
    const std::string saved = ServerController().WebExeFolder;
    ServerController().WebExeFolder = exeDir.string() + "/";
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);   // the current folder's list is not read
    EXPECT_EQ(GetUserSalesRep(), "INSTALL");
    std::filesystem::current_path(cwd);

    std::filesystem::remove(exeDir / "CRMUsersalesrep.dat");
    EXPECT_EQ(GetUserSalesRep(), "");
    ServerController().WebExeFolder = saved;
}

TEST_F(AccountingLookups, ConnectionRoutinesTurnFailuresIntoTheirFixedResults) {
    data::OdbcConnection con;
    con.settings.dataSource = accountingString;

    EXPECT_TRUE(PastelCustomerExists(con, "OBR001"));
    EXPECT_FALSE(PastelCustomerExists(con, "NOBODY"));
    EXPECT_TRUE(PastelItemExists(con, "PEN-BLUE"));
    EXPECT_TRUE(PastelItemInStore(con, "PEN-BLUE", ""));
    EXPECT_FALSE(PastelItemInStore(con, "PEN-BLUE", "x' OR '1'='1"));

    data::Value v = std::string("kept");
    PastelStoreField(con, "ItemCode", "PEN-BLUE", "", v);
    EXPECT_EQ(v.asString(), "PEN-BLUE");
    PastelStoreField(con, "ItemCode", "NO-SUCH-ITEM", "", v);
    EXPECT_TRUE(v.isNull());
    PastelStoreField(con, "NoSuchColumn", "PEN-BLUE", "", v);
    EXPECT_EQ(v, data::Value(0));

    v = std::string("kept");
    PastelCustomerField(con, "NoSuchColumn", "OBR001", v);
    EXPECT_EQ(v.asString(), "kept");
    PastelCustomerField(con, "CustomerDesc", "OBR001", v);
    EXPECT_EQ(v.asString(), "O'Brien's Bakery");
    v = std::string("kept");
    PastelItemField(con, "Description) --", "PEN-BLUE", v);
    EXPECT_EQ(v.asString(), "kept");
    PastelSupplierField(con, "NoSuchColumn", "ACM001", v);
    EXPECT_EQ(v, data::Value(std::string()));
    PastelSupplierField(con, "SupplDesc", "ACM001", v);
    EXPECT_EQ(v.asString(), "Acme Industrial Supplies");

    std::string text = "kept";
    PastelSalesmanField(con, "Code", "S02", text);
    EXPECT_EQ(text, "S02");
    PastelSalesmanField(con, "NoSuchColumn", "S02", text);
    EXPECT_EQ(text, "");
    text = "kept";
    PastelCustomerUserField(con, "OBR001", 12, text);
    EXPECT_EQ(text, "");
    PastelCompanyName(con, text);
    EXPECT_EQ(text, "O'Neil <Holdings> & Co");
    PastelPriceName(con, 10, text);
    EXPECT_EQ(text, "Ten");
    PastelPriceName(con, 0, text);
    EXPECT_EQ(text, "");
    PastelDocumentTitles(con, text);
    EXPECT_EQ(text, "\"Quotation\",\"Sales Order\",\"Tax Invoice\",\"Credit Note\"");

    // Without rows the default titles; an unreachable database leaves the text alone.
    accountingExecute("DELETE FROM InventoryParameters");
    PastelDocumentTitles(con, text);
    EXPECT_EQ(text, "\"Quotation\",\"Sales Orders\",\"Invoices\",\"Credit Notes\"");
    data::OdbcConnection broken;
    broken.settings.dataSource = "DRIVER=SQLite3;Database=/nonexistent/folder/none.db";
    text = "kept";
    PastelDocumentTitles(broken, text);
    EXPECT_EQ(text, "kept");
    PastelCompanyName(broken, text);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(PastelCustomerExists(broken, "OBR001"));
}

}  // namespace
