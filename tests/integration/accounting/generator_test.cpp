// The demo-data generator: deterministic for a seed, the fixed demo accounts always there, and
// books that add up.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

namespace acctest {
namespace {

std::string createWith(const std::string& name, int customers, int seed) {
    const std::string file = testenv::stateDir() + "/accounting/" + name + ".db";
    testenv::run(testenv::shellQuote(testenv::sourceDir() + "/db/accounting/create.sh") + " --customers " +
                 std::to_string(customers) + " --seed " + std::to_string(seed) + " --today 2026-06-15 " +
                 testenv::shellQuote(file));
    return file;
}

std::size_t checksum(Connection& db) {
    const char* tables[] = {
        "SELECT * FROM CustomerMaster ORDER BY CustomerCode",
        "SELECT * FROM DeliveryAddresses ORDER BY CustomerCode, CustDelivCode",
        "SELECT * FROM HistoryHeader ORDER BY DocumentType, DocumentNumber",
        "SELECT * FROM HistoryLines ORDER BY DocumentType, DocumentNumber, LinkNum",
        "SELECT * FROM MultiStoreTrn ORDER BY ItemCode, StoreCode",
        "SELECT * FROM CurrencyFile ORDER BY CurrCode",
    };
    std::size_t h = 0;
    for (const char* sql : tables) {
        const Result r = db.query(sql);
        for (const auto& row : r.rows)
            for (const auto& v : row) h = h * 1000003u ^ std::hash<std::string>{}(v.value_or("\x01NULL"));
        h = h * 31u + r.rows.size();
    }
    return h;
}

TEST(AccountingGenerator, TheSameSeedGivesTheSameBooks) {
    auto a = connect(createWith("generator_a", 120, 7));
    auto b = connect(createWith("generator_b", 120, 7));
    auto c = connect(createWith("generator_c", 120, 8));
    const std::size_t first = checksum(*a);
    EXPECT_EQ(first, checksum(*b));
    EXPECT_NE(first, checksum(*c));
}

TEST(AccountingGenerator, TheSmallestCompanyHoldsTheFixedDemoAccounts) {
    auto db = connect(createWith("generator_small", 10, 3));
    const Result customers = db->query("SELECT CustomerCode, CustomerDesc FROM CustomerMaster ORDER BY CustomerCode");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ABE001", "Aberdeen Office Supplies"}, {"BRI001", "Bright Star Trading"},
        {"CAP001", "Cape Coastal Hardware"},    {"DUR001", "Durban Marine Services"},
        {"EAS001", "East Rand Engineering"},    {"FRE001", "Freedom Farms"},
        {"GRE001", "Greenfield Motors"},        {"HIG001", "Highveld Logistics"},
        {"JOH001", "Johnson & Sons <Pty> Ltd"}, {"OBR001", "O'Brien's Bakery"}};
    ASSERT_EQ(customers.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(customers.text(i, "CustomerCode"), expected[i].first);
        EXPECT_EQ(customers.text(i, "CustomerDesc"), expected[i].second);
    }
    const auto codes = [&](const std::string& sql) {
        std::string out;
        for (const auto& row : db->query(sql).rows) out += "[" + row[0].value_or("") + "]";
        return out;
    };
    EXPECT_EQ(codes("SELECT SupplCode FROM SupplierMaster WHERE SupplCode IN ('ACM001','BOL001','CEN001') ORDER BY 1"),
              "[ACM001][BOL001][CEN001]");
    EXPECT_EQ(codes("SELECT ItemCode FROM Inventory WHERE ItemCode IN ('PAPER-A4','PEN-BLUE','TONER-12A','CHAIR-EXEC',"
                    "'DESK-1600','CABLE-HDMI','LAPTOP-15','SRV-HOUR','DELIVERY') ORDER BY 1"),
              "[CABLE-HDMI][CHAIR-EXEC][DELIVERY][DESK-1600][LAPTOP-15][PAPER-A4][PEN-BLUE][SRV-HOUR][TONER-12A]");
    EXPECT_EQ(codes("SELECT Code FROM SalesmanMaster WHERE Code IN ('S01','S02','S03') ORDER BY 1"), "[S01][S02][S03]");
    EXPECT_EQ(codes("SELECT StoreCode FROM MultiStore ORDER BY 1"), "[   ][001][002][003]");
    // every document type, posted and not yet posted
    EXPECT_EQ(db->query("SELECT DISTINCT DocumentType FROM HistoryHeader").rows.size(), 44u);
}

// The contacts the CRM demo's customer tasks name (db/crm/demo-data.sql) are delivery addresses of
// their customers, with a name and a telephone (the call list prints them), in the demo's company
// (500 customers, seed 1) and in a small one.
TEST(AccountingGenerator, TheCrmDemosContactsAreDeliveryAddresses) {
    const struct {
        const char* name;
        int customers, seed;
    } companies[] = {{"generator_demo", 500, 1}, {"generator_contacts", 10, 3}};
    for (const auto& c : companies) {
        auto db = connect(createWith(c.name, c.customers, c.seed));
        for (const auto& [customer, code] : std::vector<std::pair<std::string, std::string>>{
                 {"ABE001", "001"}, {"BRI001", "001"}, {"BRI001", "002"}, {"CAP001", "001"}, {"JOH001", "001"},
                 {"OBR001", "001"}}) {
            const Result r = db->query("SELECT Contact, Telephone FROM DeliveryAddresses WHERE CustomerCode = '" +
                                       customer + "' AND CustDelivCode = '" + code + "'");
            ASSERT_EQ(r.rows.size(), 1u) << c.name << " " << customer << " " << code;
            EXPECT_FALSE(r.text(0, "Contact").empty()) << c.name << " " << customer << " " << code;
            EXPECT_FALSE(r.text(0, "Telephone").empty()) << c.name << " " << customer << " " << code;
        }
    }
}

TEST(AccountingGenerator, TheBooksAddUp) {
    auto db = connect(sharedDatabase());
    // document totals are the sums of their lines
    const Result totals = db->query(
        "SELECT count(*) AS n FROM HistoryHeader H WHERE abs(H.Total - (SELECT coalesce(sum(L.DiscountAmount), 0) "
        "FROM HistoryLines L WHERE L.DocumentType = H.DocumentType AND L.DocumentNumber = H.DocumentNumber)) > 0.005");
    EXPECT_EQ(totals.text(0, "n"), "0");
    // the ageing buckets hold the balance
    std::string balance = "0";
    for (const char* family : {"BalanceThis", "BalanceLast"})
        for (int i = 1; i <= 13; ++i) balance += std::string(" + ") + family + (i < 10 ? "0" : "") + std::to_string(i);
    const Result ageing = db->query("SELECT max(abs(" + balance +
                                    " - (Ageing01 + Ageing02 + Ageing03 + Ageing04 + Ageing05))) AS d FROM CustomerMaster");
    EXPECT_LT(ageing.number(0, "d"), 0.5);
    // this year's sales per period are the posted invoices, debit and credit notes of the period
    const Result sales = db->query(
        "SELECT C.CustomerCode, C.SalesThis03 AS booked, (SELECT coalesce(sum(CASE WHEN H.DocumentType = 4 THEN "
        "-H.Total ELSE H.Total END), 0) FROM HistoryHeader H WHERE H.CustomerCode = C.CustomerCode AND "
        "H.DocumentType IN (3, 4, 5) AND substr(H.DocumentDate, 1, 7) = (SELECT substr(PerStartThis03, 1, 7) FROM "
        "LedgerParameters)) AS documents FROM CustomerMaster C");
    for (std::size_t i = 0; i < sales.rows.size(); ++i)
        EXPECT_NEAR(sales.number(i, "booked"), sales.number(i, "documents"), 0.05) << sales.text(i, "CustomerCode");
}

TEST(AccountingGenerator, TextsFitTheirDeclaredWidths) {
    // The driver reports the declared width as the column size; a longer value would be cut there.
    auto db = connect(sharedDatabase());
    const Result tables = db->query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
    const std::regex width(R"((?:VAR)?CHAR\((\d+)\))", std::regex::icase);
    int checked = 0;
    for (const auto& t : tables.rows) {
        const std::string table = *t[0];
        const Result cols = db->query("SELECT name, type FROM pragma_table_info('" + table + "')");
        for (const auto& c : cols.rows) {
            std::smatch m;
            const std::string type = c[1].value_or("");
            if (!std::regex_search(type, m, width)) continue;
            const Result longest =
                db->query("SELECT coalesce(max(length(\"" + *c[0] + "\")), 0) AS n FROM \"" + table + "\"");
            EXPECT_LE(std::stoi(longest.text(0, "n")), std::stoi(m[1])) << table << "." << *c[0];
            ++checked;
        }
    }
    EXPECT_GT(checked, 250);
}

}  // namespace
}  // namespace acctest
