// The amounts of opportunity lines in the home and a foreign currency, the header totals, and
// deleting lines.
#include "library/record_keys.h"
#include "platform/web/pages/page.h"
#include "records_fixture.h"

#include <vector>

namespace records_test {
namespace {

// The values addLine writes into a new opportunity line: line type, product, quantity, foreign
// unit price, discount percent and tax code. The case tables below list them in this order.
struct Line {
    int type;
    const char* product;
    double qty, price, discount;
    int vat;
};

// Appends and posts a line with the given values; returns its key.
std::string addLine(const Line& l) {
    // This uses the session's one line table, so after the call tblOppLine's current row is the
    // line just posted. Every caller here first opens an opportunity with newCustomerOpportunity.
    auto& line = UserSession().tblOppLine;
    line.append();
    line["LINETYPE"] = l.type;
    line["PRODUCT"] = l.product;
    line["QTY"] = l.qty;
    line["FUNITPRICE"] = l.price;
    line["DISCOUNT"] = l.discount;
    line["VAT"] = l.vat;
    UserSession().PostOppLine();
    // The key is read after the post, from the row that stays current in the table.
    return line["ID"].asString();
}

TEST_F(RecordsTest, ANewLineStartsWithTheDefaults) {
    auto& s = UserSession();
    const std::string opp = newCustomerOpportunity("BRI001");
    // A line is posted first so the appended one's LINENO can be checked to follow it.
    addLine({4, "PAPER-A4", 1, 10, 0, 1});
    auto& line = s.tblOppLine;
    line.append();
    // The length of a GUID written as text with hyphens.
    EXPECT_EQ(line["ID"].asString().size(), 36u);
    EXPECT_EQ(line["PROJECTID"].asString(), opp);
    EXPECT_EQ(line["LINENO"].asInteger(), 2);
    EXPECT_EQ(line["LINETYPE"].asInteger(), 4);
    EXPECT_EQ(line["STORE"].asString(), "001");   // admin's own store is the blank main store
    EXPECT_DOUBLE_EQ(line["QTY"].asDouble(), 1);
    EXPECT_DOUBLE_EQ(line["DISCOUNT"].asDouble(), 12.5);   // 1250 hundredths of a percent
    // Price, cost and tax start at zero. Streaming the column name makes a failure say which one.
    for (const char* c : {"UNITPRICE", "FUNITPRICE", "COSTPRICE", "VAT"}) EXPECT_EQ(line[c].asDouble(), 0) << c;
    // Dropping the unposted row keeps it out of the prospect case below.
    line.cancel();

    // A prospect's opportunity gets no discount.
    s.ContactType = 2;
    s.Prospect = "NOR001";
    // A new key opens an empty opportunity, which is why the next line is numbered 1.
    s.AssignSalesID(NewGuidString());
    s.tblOppLine.append();
    // With ContactType 2 and a prospect, BRI001's 12.5 % customer discount from the fixture is not
    // applied.
    EXPECT_EQ(s.tblOppLine["DISCOUNT"].asDouble(), 0);
    EXPECT_EQ(s.tblOppLine["LINENO"].asInteger(), 1);
    s.tblOppLine.cancel();
}

TEST_F(RecordsTest, LineAmountsInTheHomeAndForeignCurrencies) {
    auto& s = UserSession();
    // The expected stored values of each case: the discount percent, the foreign discount and tax
    // amounts, and the home unit price, tax and discount amounts.
    const struct {
        const char* customer;
        Line line;
        double discount, fdiscount, fvat, unitprice, vat, discountAmount;
    } cases[] = {
        // home currency: 10 % of 2 x 100; 15 % tax on the net 180
        {"BRI001", {4, "PAPER-A4", 2, 100, 10, 1}, 10, 20, 27, 100, 27, 20},
        // an item of discount type 2 takes no discount, whatever was entered
        {"BRI001", {4, "CHAIR-EXEC", 3, 1450, 10, 1}, 0, 0, 652.5, 1450, 652.5, 0},
        // ledger and remark lines keep theirs; the tax is rounded to cents, the discount is not
        {"BRI001", {6, "1000", 1, 99.99, 10, 1}, 10, 9.999, 13.5, 99.99, 13.5, 9.999},
        {"BRI001", {7, "", 0, 0, 5, 0}, 5, 0, 0, 0, 0, 0},
        {"BRI001", {4, "PAPER-A4", 4, 25, 0, 2}, 0, 0, 0, 25, 0, 0},   // tax code of 0 %
        // currency 4 (entry method 0, rate 2): home = foreign / 2, rounded to 2 decimals
        {"CAP001", {4, "PAPER-A4", 3, 33.35, 5, 1}, 5, 5.0025, 14.26, 16.68, 7.13, 2.502},
        // currency 1 (entry method 1, rate 4): home = foreign x 4
        {"EAS001", {4, "PEN-BLUE", 1, 10, 10, 1}, 10, 1, 1.35, 40, 5.4, 4},
    };
    // CAP001 worked through: 3 x 33.35 = 100.05 less 5 % (5.0025) leaves 95.0475, and 15 % tax on
    // it rounds to 14.26. At home 33.35 / 2 = 16.675 rounds to 16.68; 3 x 16.68 = 50.04 less 5 %
    // (2.502) leaves 47.538, taxed 7.13. EAS001: 10 x 4 = 40 at home, discount 1 and 4, tax (10 -
    // 1) x 15 % = 1.35 and (40 - 4) x 15 % = 5.4.
    for (const auto& c : cases) {
        // A fresh opportunity for each case, so currency and discount come from that case's
        // customer.
        newCustomerOpportunity(c.customer);
        const std::string id = addLine(c.line);
        const std::string what = std::string(c.customer) + " " + c.line.product;
        const struct { const char* column; double want; } columns[] = {
            {"DISCOUNT", c.discount}, {"FDISCOUNTAMOUNT", c.fdiscount}, {"FVATAMOUNT", c.fvat},
            {"UNITPRICE", c.unitprice}, {"VATAMOUNT", c.vat}, {"DISCOUNTAMOUNT", c.discountAmount}};
        for (const auto& col : columns) {
            // Read from the committed OPPLINES row by key, so these are the values the database
            // holds, not the ones in memory.
            const auto v = stored("OPPLINES", col.column, "ID", id);
            ASSERT_TRUE(v) << what;
            EXPECT_EQ(v->asDouble(), col.want) << what << " " << col.column;
        }
        // The computed columns follow the stored line.
        EXPECT_DOUBLE_EQ(s.tblOppLine["DISCVALUE"].asDouble(), c.unitprice * c.line.qty - c.discountAmount) << what;
    }
}

TEST_F(RecordsTest, TheHeaderTotalsFollowTheLinesInBothCurrencies) {
    auto& s = UserSession();
    // sales and costs are the header's home totals; currsale and currcost are its foreign ones.
    const struct { const char* customer; std::vector<Line> lines; double sales, costs, currsale, currcost; } cases[] = {
        {"BRI001", {{4, "PAPER-A4", 2, 100, 10, 1}, {4, "CHAIR-EXEC", 1, 0.1, 0, 1}, {4, "CHAIR-EXEC", 2, 0.1, 0, 1}},
         180.3, 0, 180.3, 0},
        // 3 x 16.68 less 2.502, and back at rate 2: 95.076 rounded
        {"CAP001", {{4, "PAPER-A4", 3, 33.35, 5, 1}}, 47.538, 0, 95.08, 0},
        {"EAS001", {{4, "PEN-BLUE", 1, 10, 10, 1}}, 36, 0, 9, 0},
    };
    // BRI001: 2 x 100 less 10 % = 180, plus the two undiscounted CHAIR-EXEC lines of 0.1 and 0.2,
    // gives 180.3. EAS001: home 40 - 4 = 36, foreign 10 - 1 = 9.
    for (const auto& c : cases) {
        const std::string opp = newCustomerOpportunity(c.customer);
        for (const Line& l : c.lines) addLine(l);
        // The first line stored the new header with it.
        ASSERT_EQ(count("OPPHEADER", "ID", opp), 1) << c.customer;
        // The posts leave the header in browse state, not in edit.
        EXPECT_EQ(s.tblOppHeader.state(), data::State::Browse);
        // Read from the committed header, so the line posts stored the totals with them.
        EXPECT_EQ(stored("OPPHEADER", "SALES", "ID", opp)->asDouble(), c.sales) << c.customer;
        EXPECT_EQ(stored("OPPHEADER", "COSTS", "ID", opp)->asDouble(), c.costs) << c.customer;
        EXPECT_EQ(stored("OPPHEADER", "CURRSALE", "ID", opp)->asDouble(), c.currsale) << c.customer;
        EXPECT_EQ(stored("OPPHEADER", "CURRCOST", "ID", opp)->asDouble(), c.currcost) << c.customer;
    }
    // Costs count too.
    newCustomerOpportunity("BRI001");
    auto& line = s.tblOppLine;
    line.append();
    line["PRODUCT"] = "PAPER-A4";
    line["QTY"] = 3;
    line["FUNITPRICE"] = 60;
    line["COSTPRICE"] = 41.1;
    line["DISCOUNT"] = 0;
    // Posted with the table's own post() rather than PostOppLine; the header totals still follow.
    line.post();
    // No discount: 3 x 60 = 180, and the costs are 3 x 41.1 = 123.3.
    EXPECT_EQ(s.tblOppHeader["SALES"].asDouble(), 180);
    EXPECT_EQ(s.tblOppHeader["COSTS"].asDouble(), 123.3);
    EXPECT_DOUBLE_EQ(s.tblOppLine["PROFIT"].asDouble(), 180 - 123.3);   // computed by the database
}

TEST_F(RecordsTest, DeletingALineRenumbersTheRestAndTheTotalsFollow) {
    auto& s = UserSession();
    const std::string opp = newCustomerOpportunity("BRI001");
    std::vector<std::string> ids;
    // CHAIR-EXEC takes no discount, so the header sums to 10 + 20 + 40 = 70.
    for (double price : {10.0, 20.0, 40.0}) ids.push_back(addLine({4, "CHAIR-EXEC", 1, price, 0, 1}));
    // Matrix rows hang off lines by LINEID: two on the middle line and one on the last. This shows
    // which rows the delete takes along.
    crmExecute("INSERT INTO OPPLINEMATRIX (ID, LINEID) VALUES ('M1', '" + ids[1] + "');\n"
               "INSERT INTO OPPLINEMATRIX (ID, LINEID) VALUES ('M2', '" + ids[1] + "');\n"
               "INSERT INTO OPPLINEMATRIX (ID, LINEID) VALUES ('M3', '" + ids[2] + "');");
    EXPECT_EQ(stored("OPPHEADER", "SALES", "ID", opp)->asDouble(), 70);

    // DeleteOppLine works on the current row, so the middle line is made current first.
    ASSERT_TRUE(s.tblOppLine.locate("ID", ids[1]));
    s.DeleteOppLine();
    EXPECT_EQ(count("OPPLINES", "PROJECTID", opp), 2);
    EXPECT_EQ(storedText("OPPLINES", "LINENO", "ID", ids[0]), "1");
    // The last line moves down from 3 to 2 to close the gap.
    EXPECT_EQ(storedText("OPPLINES", "LINENO", "ID", ids[2]), "2");
    EXPECT_EQ(count("OPPLINEMATRIX", "LINEID", ids[1]), 0);
    EXPECT_EQ(count("OPPLINEMATRIX", "LINEID", ids[2]), 1);
    // 70 less the deleted 20.
    EXPECT_EQ(stored("OPPHEADER", "SALES", "ID", opp)->asDouble(), 50);
    EXPECT_EQ(s.tblOppLine.recordCount(), 2);
    // The update transaction is ended after the delete, not left open.
    EXPECT_FALSE(s.transcrmupdate.active());

    // A new line follows the last number.
    s.tblOppLine.append();
    // The two remaining lines are numbered 1 and 2, so the next one gets 3.
    EXPECT_EQ(s.tblOppLine["LINENO"].asInteger(), 3);
    s.tblOppLine.cancel();

    // The last line gone: every total is 0.
    while (!s.tblOppLine.isEmpty()) {
        s.tblOppLine.first();
        s.DeleteOppLine();
    }
    for (const char* c : {"SALES", "COSTS", "CURRSALE", "CURRCOST"}) {
        const auto v = stored("OPPHEADER", c, "ID", opp);
        // With no line left, the totals are stored as 0, not null.
        ASSERT_TRUE(v && !v->isNull()) << c;
        EXPECT_EQ(v->asDouble(), 0) << c;
    }
}

TEST_F(RecordsTest, ADeleteThatFailsPartWayLeavesEverythingAsItWas) {
    auto& s = UserSession();
    const std::string opp = newCustomerOpportunity("BRI001");
    std::vector<std::string> ids;
    // Prices 10, 20 and 40 give a header total of 70 to check against after the failed delete.
    for (double price : {10.0, 20.0, 40.0}) ids.push_back(addLine({4, "CHAIR-EXEC", 1, price, 0, 1}));
    // Deleting this line's matrix row fails inside the database.
    crmExecute("INSERT INTO OPPLINEMATRIX (ID, LINEID) VALUES ('KEEP', '" + ids[0] + "');\n"
               "CREATE EXCEPTION E_KEEP_MATRIX 'matrix row kept';\n"
               "SET TERM ^ ;\n"
               "CREATE TRIGGER KEEP_MATRIX FOR OPPLINEMATRIX BEFORE DELETE AS BEGIN "
               "IF (OLD.ID = 'KEEP') THEN EXCEPTION E_KEEP_MATRIX; END^\n"
               "SET TERM ; ^");
    // The first line carries the KEEP matrix row, so its delete reaches the trigger.
    ASSERT_TRUE(s.tblOppLine.locate("ID", ids[0]));
    EXPECT_THROW(s.DeleteOppLine(), std::exception);
    EXPECT_EQ(count("OPPLINES", "PROJECTID", opp), 3);
    // The last line keeps number 3: the renumbering was undone with the rest of the delete.
    EXPECT_EQ(storedText("OPPLINES", "LINENO", "ID", ids[2]), "3");
    EXPECT_EQ(stored("OPPHEADER", "SALES", "ID", opp)->asDouble(), 70);
    EXPECT_EQ(s.tblOppLine.recordCount(), 3);
    // The header in memory keeps 70 as well, not the total without the line.
    EXPECT_EQ(s.tblOppHeader["SALES"].asDouble(), 70);
    EXPECT_FALSE(s.transcrmupdate.active());
    // The trigger, the exception and the KEEP row are removed so later tests in these databases
    // meet none of them.
    crmExecute("DROP TRIGGER KEEP_MATRIX;\nDROP EXCEPTION E_KEEP_MATRIX;\nDELETE FROM OPPLINEMATRIX WHERE ID = 'KEEP';");
}

TEST_F(RecordsTest, AFailedConversionRefusesTheLine) {
    auto& s = UserSession();
    const std::string foreign = newCustomerOpportunity("CAP001");
    s.tblOppLine.append();
    s.tblOppLine["PRODUCT"] = "PAPER-A4";
    s.tblOppLine["FUNITPRICE"] = 100;
    s.tblOppLine["VAT"] = 1;
    {
        // The entry method of the currency cannot be read.
        accountingExecute("ALTER TABLE CurrencyFile RENAME TO CurrencyFileAway");
        // The destructor renames the table back when the block is left, however it is left.
        struct Undo {
            ~Undo() { accountingExecute("ALTER TABLE CurrencyFileAway RENAME TO CurrencyFile"); }
        } undo;
        EXPECT_THROW(s.tblOppLine.post(), web::UserError);
        EXPECT_EQ(s.tblOppLine.state(), data::State::Insert);   // the user's input is kept
        EXPECT_EQ(count("OPPLINES", "PROJECTID", foreign), 0);
        // The new header is not stored either, since it is stored with its first line.
        EXPECT_EQ(count("OPPHEADER", "ID", foreign), 0);

        // In the home currency nothing needs converting: the line is stored.
        const std::string home = newCustomerOpportunity("BRI001");
        // BRI001 is in the home currency, so this post never reads the currency table.
        addLine({4, "PAPER-A4", 1, 100, 0, 1});
        EXPECT_EQ(stored("OPPHEADER", "SALES", "ID", home)->asDouble(), 100);
    }
    // With the rate readable again the same line is stored.
    newCustomerOpportunity("CAP001");
    addLine({4, "PAPER-A4", 1, 100, 0, 1});
    // CAP001 uses entry method 0 at rate 2: 100 / 2 = 50.
    EXPECT_EQ(s.tblOppLine["UNITPRICE"].asDouble(), 50);
}

TEST_F(RecordsTest, ALineIsStoredWithItsTotalsOrNotAtAll) {
    auto& s = UserSession();
    const std::string opp = newCustomerOpportunity("BRI001");
    addLine({4, "CHAIR-EXEC", 1, 10, 0, 1});
    // The header refuses new totals.
    crmExecute("CREATE EXCEPTION E_KEEP_TOTALS 'totals kept';\n"
               "SET TERM ^ ;\n"
               "CREATE TRIGGER KEEP_TOTALS FOR OPPHEADER BEFORE UPDATE AS BEGIN "
               "IF (NEW.SALES <> OLD.SALES) THEN EXCEPTION E_KEEP_TOTALS; END^\n"
               "SET TERM ; ^");
    // Drops the trigger and its exception when the test ends, however it ends.
    struct Undo {
        ~Undo() { testenv::sysdbaExecute(crmDb, "DROP TRIGGER KEEP_TOTALS;\nDROP EXCEPTION E_KEEP_TOTALS;"); }
    } undo;
    try {
        // This line would change SALES from 10 to 30, which the trigger refuses.
        addLine({4, "CHAIR-EXEC", 1, 20, 0, 1});
        ADD_FAILURE() << "the line was stored without its totals";
    } catch (const web::UserError& e) {
        EXPECT_NE(std::string(e.what()).find("was not stored"), std::string::npos) << e.what();
    }
    EXPECT_EQ(count("OPPLINES", "PROJECTID", opp), 1);
    EXPECT_EQ(stored("OPPHEADER", "SALES", "ID", opp)->asDouble(), 10);
    // The table in memory also drops the refused line, and the header keeps its old total and
    // leaves edit mode.
    EXPECT_EQ(s.tblOppLine.recordCount(), 1);
    EXPECT_EQ(s.tblOppHeader["SALES"].asDouble(), 10);
    EXPECT_FALSE(s.tblOppHeader.editing());
    EXPECT_FALSE(s.transcrmupdate.active());

    // A delete whose totals cannot be stored is not stored either, and says so.
    ASSERT_TRUE(s.tblOppLine.locate("PRODUCT", "CHAIR-EXEC"));
    try {
        s.DeleteOppLine();
        ADD_FAILURE() << "the line was deleted without its totals";
    } catch (const web::UserError& e) {
        EXPECT_NE(std::string(e.what()).find("was not stored"), std::string::npos) << e.what();
    }
    EXPECT_EQ(count("OPPLINES", "PROJECTID", opp), 1);
    EXPECT_EQ(s.tblOppLine.recordCount(), 1);
}

TEST_F(RecordsTest, TotalsThatCannotBeConvertedSayTheLineChangeWasNotStored) {
    auto& s = UserSession();
    const std::string opp = newCustomerOpportunity("CAP001");
    addLine({4, "PAPER-A4", 1, 100, 0, 1});
    // With the currency table gone, the foreign totals of the remaining lines cannot be converted.
    accountingExecute("ALTER TABLE CurrencyFile RENAME TO CurrencyFileAway");
    struct Undo {
        ~Undo() { accountingExecute("ALTER TABLE CurrencyFileAway RENAME TO CurrencyFile"); }
    } undo;
    ASSERT_TRUE(s.tblOppLine.locate("PRODUCT", "PAPER-A4"));
    try {
        s.DeleteOppLine();
        ADD_FAILURE() << "the line was deleted without its totals";
    } catch (const web::UserError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("was not stored"), std::string::npos) << text;
        EXPECT_EQ(text.find("follow"), std::string::npos) << text;
    }
    // The line is still stored, and still shown.
    EXPECT_EQ(count("OPPLINES", "PROJECTID", opp), 1);
    EXPECT_EQ(s.tblOppLine.recordCount(), 1);
}

TEST(OppDiscount, APercentageOfTheExtendedValue) {
    // Zero percent gives zero for any value.
    EXPECT_EQ(TIWUserSession::CalcOppDiscount(0, 123.45), 0);
    // 10 % of 180, the discount of the first home-currency case above.
    EXPECT_EQ(TIWUserSession::CalcOppDiscount(10, 180), 18);
    EXPECT_EQ(TIWUserSession::CalcOppDiscount(12.5, 0.3), 0.0375);   // exact, no binary residue
    // A negative extended value gives a negative discount.
    EXPECT_EQ(TIWUserSession::CalcOppDiscount(10, -50), -5);
}

}  // namespace
}  // namespace records_test
