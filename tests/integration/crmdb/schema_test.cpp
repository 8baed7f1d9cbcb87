// A fresh CRM database without demo data: every table with its key and characteristic columns,
// the column types the pages rely on, and the byte-exact SMTP password column.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fb_test_session.h"
#include "support/testenv.h"

namespace {

using crmdbtest::FbTestSession;

// Firebird's RDB$FIELD_TYPE codes.
constexpr int kSmallint = 7, kInteger = 8, kDouble = 27, kVarchar = 37, kBlob = 261, kDate = 12, kTime = 13,
              kTimestamp = 35, kBoolean = 23;
// Character set ids that the charset checks in ColumnTypesFitTheirUse compare with the CS value
// read from the catalog.
constexpr int kOctets = 1, kUtf8 = 4;

// One catalog row reduced to what the tests check; the zero defaults match the COALESCE(..., 0) in
// the suite query, so a catalog null and a default-built Column both read as 0.
struct Column {
    int type = 0;
    int charset = 0;
    // Comes from COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0): the flag on the table's column
    // wins, and only when it is null does the domain's flag decide.
    bool notNull = false;
    int dimensions = 0;
    int subType = 0;
};

// All tests of the suite share one database and one snapshot of its catalog, held in static
// pointers that SetUpTestSuite fills and TearDownTestSuite deletes. Tests that write to it
// (USERDETAILS row 90, PROSPECTCONTACT code T1) leave their rows for the tests after them.
class CrmSchema : public ::testing::Test {
protected:
    // Runs once before the first test: it creates the database, attaches as SYSDBA and loads every
    // column of every non-system table into columns_. The snapshot is taken before any test
    // writes, so it reflects only the create script.
    static void SetUpTestSuite() {
        const std::string path = testenv::createCrmDatabase("crmdb_ddl", false);
        const auto server = testenv::firebird();
        db_ = new FbTestSession(server.databaseString(path), "SYSDBA", server.sysdbaPassword);
        // Catalog names are blank-padded, so TRIM is needed for keys such as "TASKS.NOTES" to
        // match. The COALESCEs turn catalog nulls into 0, so r.number never meets a nullopt. The
        // system-flag filter keeps only the script's own tables.
        const auto r = db_->run(
            "SELECT TRIM(RF.RDB$RELATION_NAME) AS TBL, TRIM(RF.RDB$FIELD_NAME) AS COL, F.RDB$FIELD_TYPE AS FTYPE, "
            "COALESCE(F.RDB$CHARACTER_SET_ID, 0) AS CS, COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) AS NN, "
            "COALESCE(F.RDB$DIMENSIONS, 0) AS DIMS, COALESCE(F.RDB$FIELD_SUB_TYPE, 0) AS SUBTYPE "
            "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
            "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0");
        columns_ = new std::map<std::string, Column>();
        // Each row becomes one entry; for example TBL "TASKS" and COL "NOTES" give the key
        // "TASKS.NOTES", with FTYPE, CS, DIMS and SUBTYPE converted from the double that number()
        // returns.
        for (size_t i = 0; i < r.rows.size(); ++i)
            (*columns_)[*r.at(i, "TBL") + "." + *r.at(i, "COL")] =
                Column{static_cast<int>(r.number(i, "FTYPE")), static_cast<int>(r.number(i, "CS")),
                       r.number(i, "NN") != 0, static_cast<int>(r.number(i, "DIMS")),
                       static_cast<int>(r.number(i, "SUBTYPE"))};
    }
    static void TearDownTestSuite() {
        delete db_;
        delete columns_;
    }

    // Throws rather than returning a zeroed Column. A missing column therefore ends the test with
    // its name instead of failing on a comparison with type 0.
    static const Column& column(const std::string& tableDotColumn) {
        const auto it = columns_->find(tableDotColumn);
        if (it == columns_->end()) throw std::runtime_error("missing column " + tableDotColumn);
        return it->second;
    }

    static FbTestSession* db_;
    static std::map<std::string, Column>* columns_;
};

// Null until SetUpTestSuite runs; set back to dangling only after TearDownTestSuite, when no test
// of the suite is left to use them.
FbTestSession* CrmSchema::db_ = nullptr;
std::map<std::string, Column>* CrmSchema::columns_ = nullptr;

// Checks three things: the set of user tables equals the keys of the map, every table has a
// description, and each primary key has exactly the listed columns in order. It also checks that
// no foreign key exists at all.
TEST_F(CrmSchema, HoldsEveryTableWithItsKeyAndAComment) {
    // table -> primary key columns in order; an empty list for tables without a declared key
    const std::map<std::string, std::vector<std::string>> keys = {
        {"USERDETAILS", {"USERID"}}, {"SYSPARAM", {"ID"}}, {"CRMOPT", {"ID"}}, {"SMTPSETTING", {}},
        {"DEFAULTNUMBERS", {"QUOTENO"}}, {"TASKS", {"NOTEID"}}, {"TASKCODES", {"MAINID", "SUBID"}},
        {"TASKPRODUCTS", {"PRDID"}}, {"TASKDOCUMENT", {"DOCID"}}, {"TASKSERIAL", {"ID"}}, {"ICSERIALNO", {"ID"}},
        {"ICNOTES", {"PRODUCT"}}, {"OPPHEADER", {"ID"}}, {"OPPLINES", {"ID"}}, {"OPPLINEMATRIX", {"ID"}},
        {"OPPMATRIX", {"ID"}}, {"OPPNOTES", {"ID"}}, {"OPPCOST", {"ID"}}, {"OPPCATEGORY", {"ID"}},
        {"OPPFORM", {"ID"}}, {"OPPFEE", {"ID"}}, {"OPPFEEDUE", {"ID"}}, {"OPPSOURCE", {"ID"}},
        {"OPPBUDGET", {"ID"}}, {"OPPLINK", {"ID"}}, {"OPPTASK", {"ID"}}, {"OPPINVOICE", {"ID"}},
        {"BRANCH", {"ID"}}, {"CMPHEADER", {"ID"}}, {"CMPACTIVITY", {"ID"}}, {"CMPSTAGE", {"ID"}},
        {"CMPPROSPECTS", {"ID"}}, {"CMPPRODUCTS", {"CMPID", "LINEID"}}, {"PROSPECTS", {"CODE"}},
        {"PROSPECTCONTACT", {"CODE", "CONTACTCODE"}}, {"EXTRADETAILS", {"ACCOUNT", "CODE", "ACTTYPE"}},
        {"ACTCONTACT", {"CODE", "CONTACTCODE"}}, {"SUPPLIERCONTACT", {"CODE", "CONTACTCODE"}},
        {"ACTVALID", {"ACTTYPE", "ACCOUNTNO", "USERID"}}, {"CRMTAGACCOUNT", {}}, {"CRMTAGS", {"ID"}},
        {"REPORTNAME", {"ID"}}, {"DOCUMENTREPORT", {"USERID", "DOCUMENTTYPE"}}, {"SLACKMSG", {"ID"}},
        {"SUPPLIERPRICE", {}}, {"CUSTOMERBUDGET", {"CUSTOMER", "ITEMCODE", "STORE"}},
        {"REPCUSTOMERS", {"CUSTOMERCODE"}}, {"REPITEMCODE", {"ITEMCODE"}}, {"REPICCATEGORY", {"ICCODE"}},
        {"REPSALESMASTER", {"SALESCODE"}}, {"REPCATEGORIES", {"CATCODE"}}};
    // A std::map built from an initializer list keeps only the first of duplicate keys, so this
    // count catches a repeated or lost entry in the list itself.
    ASSERT_EQ(keys.size(), 51u);

    // RDB$DESCRIPTION reads as nullopt when a table has no comment; the has_value check below
    // relies on that.
    const auto tables = db_->run(
        "SELECT TRIM(RDB$RELATION_NAME) AS NAME, RDB$DESCRIPTION AS NOTE FROM RDB$RELATIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    std::set<std::string> found;
    for (size_t i = 0; i < tables.rows.size(); ++i) {
        found.insert(*tables.at(i, "NAME"));
        EXPECT_TRUE(tables.at(i, "NOTE").has_value()) << *tables.at(i, "NAME") << " has no comment";
    }
    std::set<std::string> expected;
    for (const auto& [table, _] : keys) expected.insert(table);
    // Set equality fails both for a table the script creates beyond the list and for a listed
    // table it lacks.
    EXPECT_EQ(found, expected);

    // Ordering by RDB$FIELD_POSITION yields composite keys in key order, so {"MAINID", "SUBID"}
    // must match column for column.
    const auto pk = db_->run(
        "SELECT TRIM(C.RDB$RELATION_NAME) AS TBL, TRIM(S.RDB$FIELD_NAME) AS COL FROM RDB$RELATION_CONSTRAINTS C "
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
        "WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' ORDER BY C.RDB$RELATION_NAME, S.RDB$FIELD_POSITION");
    std::map<std::string, std::vector<std::string>> declared;
    for (size_t i = 0; i < pk.rows.size(); ++i) declared[*pk.at(i, "TBL")].push_back(*pk.at(i, "COL"));
    // A table with no row in declared compares as an empty list. Tables listed with {} must
    // therefore have no primary key, and a key declared on them fails the check.
    for (const auto& [table, cols] : keys) {
        const auto it = declared.find(table);
        EXPECT_EQ(it == declared.end() ? std::vector<std::string>{} : it->second, cols) << table;
    }

    // Rows are written in orders that constraints between tables would refuse.
    const auto fks = db_->run("SELECT COUNT(*) AS N FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'");
    EXPECT_EQ(fks.number(0, "N"), 0);
}

TEST_F(CrmSchema, ColumnTypesFitTheirUse) {
    struct Case {
        const char* column;
        int type;
        bool notNull;
    };
    // Each case pins a column's type code and its NOT NULL flag. The last group pins names exactly
    // as spelled, so renaming one of them in the script fails here.
    const std::vector<Case> cases = {
        // flags that statements compare with 0 and 1
        {"TASKS.OPENCLOSED", kSmallint, true}, {"TASKS.PRIVATE", kSmallint, true},
        {"USERDETAILS.ENABLED", kSmallint, true}, {"CMPACTIVITY.ACTCOMPLETE", kSmallint, true},
        {"CMPACTIVITY.ACTSTARTED", kSmallint, true}, {"CMPSTAGE.COMPLETE", kSmallint, true},
        {"CMPHEADER.STARTED", kSmallint, true}, {"OPPCATEGORY.BLOCKED", kSmallint, true},
        {"OPPFORM.BLOCKED", kSmallint, true}, {"OPPFEE.BLOCKED", kSmallint, true},
        {"OPPFEEDUE.BLOCKED", kSmallint, true}, {"OPPSOURCE.BLOCKED", kSmallint, true},
        {"OPPBUDGET.BLOCKED", kSmallint, true}, {"ICSERIALNO.BLOCKED", kSmallint, true},
        // flags only set and read as true/false
        {"CRMOPT.SLACKENABLE", kBoolean, false}, {"PROSPECTS.BLOCKED", kBoolean, false},
        {"TASKS.REMINDER", kBoolean, false}, {"SMTPSETTING.SENDNOTIFY", kBoolean, false},
        // keys, codes, amounts, dates and notes
        {"TASKS.NOTEID", kVarchar, true}, {"TASKS.ACCOUNT", kVarchar, false}, {"BRANCH.ID", kVarchar, true},
        {"CRMOPT.DEFSALESCODE", kVarchar, false}, {"ACTVALID.USERID", kVarchar, true},
        {"OPPHEADER.SALES", kDouble, false}, {"OPPLINES.QTY", kDouble, false}, {"TASKPRODUCTS.PRDPRICE", kDouble, false},
        {"TASKS.ACTIONDATE", kDate, false}, {"TASKS.STARTTIME", kTime, false}, {"TASKS.REMINDERTIME", kTimestamp, false},
        {"TASKDOCUMENT.ENTRYDATE", kTimestamp, false}, {"OPPLINK.ATTACHDATE", kDate, false},
        {"TASKS.NOTES", kBlob, false}, {"OPPNOTES.RTFDETAIL", kBlob, false}, {"USERDETAILS.USERID", kInteger, true},
        // spellings the statements use
        {"SMTPSETTING.SMPTPORTNO", kInteger, false}, {"CRMOPT.SLACKIHOOK", kVarchar, false},
        {"DOCUMENTREPORT.PRNCOPIES01", kInteger, false}, {"OPPHEADER.CURRCOSTWON", kDouble, false},
    };
    // SCOPED_TRACE attaches the column name to any failure in this iteration; an unknown name
    // makes column() throw, which ends the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const Column& col = column(c.column);
        EXPECT_EQ(col.type, c.type);
        EXPECT_EQ(col.notNull, c.notNull);
    }
    EXPECT_EQ(column("TASKS.NOTES").subType, 1);  // text
    // OCTETS keeps SMTPPWD free of character-set conversion; SmtpPasswordKeepsEveryByteValue
    // checks the same column with real bytes.
    EXPECT_EQ(column("USERDETAILS.SMTPPWD").charset, kOctets);
    EXPECT_EQ(column("USERDETAILS.FULLNAME").charset, kUtf8);
}

// Only array columns have rows in RDB$FIELD_DIMENSIONS, so the inner join leaves out CUSTOMER,
// ITEMCODE and STORE. Each remaining column must be a DOUBLE PRECISION array bounded [1:13], and
// the name list fixes both their set and their order.
TEST_F(CrmSchema, BudgetColumnsAreArraysOfThirteenPeriods) {
    const auto r = db_->run(
        "SELECT TRIM(RF.RDB$FIELD_NAME) AS COL, D.RDB$LOWER_BOUND AS LO, D.RDB$UPPER_BOUND AS HI, F.RDB$FIELD_TYPE AS FTYPE "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "JOIN RDB$FIELD_DIMENSIONS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_NAME "
        "WHERE RF.RDB$RELATION_NAME = 'CUSTOMERBUDGET' ORDER BY RF.RDB$FIELD_POSITION");
    std::vector<std::string> names;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        names.push_back(*r.at(i, "COL"));
        EXPECT_EQ(r.number(i, "LO"), 1);
        EXPECT_EQ(r.number(i, "HI"), 13);
        EXPECT_EQ(r.number(i, "FTYPE"), kDouble);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"THISYEAR", "LASTYEAR", "FUTURE", "ACTUALTHIS", "ACTUALLAST", "THISQTY",
                                               "LASTQTY", "FUTUREQTY", "ACTUALQTY", "ACTUALLASTQTY"}));
}

// Four rounds of 64 bytes cover every value from 0 to 255; the first round includes byte 0 inside
// the std::string. UPDATE OR INSERT ... MATCHING (USERID) reuses row 90 each round, so the SELECT
// always finds exactly one row.
TEST_F(CrmSchema, SmtpPasswordKeepsEveryByteValue) {
    // The stored form is the byte-wise inversion of the password: any byte value can occur.
    for (int start = 0; start < 256; start += 64) {
        std::string bytes;
        // For b above 127 the cast may give a negative char, but the bit pattern is the byte
        // itself, and the comparison with the value read back is byte for byte.
        for (int b = start; b < start + 64; ++b) bytes += static_cast<char>(b);
        db_->run("UPDATE OR INSERT INTO USERDETAILS (USERID, CRMID, SMTPPWD) VALUES (90, 'bytes', :PWD) MATCHING (USERID)",
                 {{"PWD", bytes, true}});
        const auto r = db_->run("SELECT SMTPPWD FROM USERDETAILS WHERE USERID = 90");
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(*r.at(0, "SMTPPWD"), bytes) << "bytes from " << start;
    }
}

// The test relies on Firebird comparing strings with trailing blanks ignored: the three-blank code
// matches = ''. The second insert is expected to fail because the key (CODE, CONTACTCODE) treats
// '' and '   ' as the same value.
TEST_F(CrmSchema, BlankContactCodesAreOneMainContact) {
    // The lists find the main contact with CONTACTCODE = '' while quick creation stores three blanks.
    db_->run("INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('T1', '   ', 'Main')");
    const auto r = db_->run("SELECT CONTACT FROM PROSPECTCONTACT WHERE CODE = 'T1' AND (CONTACTCODE = '' OR CONTACTCODE IS NULL)");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_THROW(db_->run("INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('T1', '', 'Second')"),
                 crmdbtest::FbError);
}

// Creates a database, leaves a row in BRANCH, then runs the same create again under the same name.
// An empty BRANCH shows that the second run replaced the file rather than reusing it. The first
// session is ended in its own block, so this process holds no attachment when the script runs
// again.
TEST(CrmCreateScript, ReplacesAnExistingDatabase) {
    const std::string path = testenv::createCrmDatabase("crmdb_ddl_again", false);
    const auto server = testenv::firebird();
    {
        FbTestSession db(server.databaseString(path), "SYSDBA", server.sysdbaPassword);
        db.run("INSERT INTO BRANCH (ID, TITLE) VALUES ('OLD', 'left over')");
    }
    testenv::createCrmDatabase("crmdb_ddl_again", false);
    FbTestSession db(server.databaseString(path), "SYSDBA", server.sysdbaPassword);
    EXPECT_TRUE(db.run("SELECT ID FROM BRANCH").rows.empty());
}

// Port 1 has nothing listening. The script must fail, and testenv::run is expected to throw with
// the script's message; a normal return is reported as a failure.
TEST(CrmCreateScript, SaysWhenTheServerDoesNotAnswer) {
    const std::string script = testenv::shellQuote(testenv::sourceDir() + "/db/crm/create.sh");
    try {
        testenv::run("CRM_FB_PORT=1 " + script + " " + testenv::shellQuote(testenv::stateDir() + "/unused.fdb"));
        ADD_FAILURE() << "create.sh succeeded without a server";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("does not answer on 127.0.0.1:1"), std::string::npos) << e.what();
    }
}

}  // namespace
