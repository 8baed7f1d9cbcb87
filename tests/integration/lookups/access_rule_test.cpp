// The account access rule: ACTVALID and the customer modes, and that a failing look-up hides.
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "lookups_fixture.h"

#include <algorithm>
#include <functional>
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

using namespace lookups_test;

namespace {

class AccessRule : public LookupsTest {
protected:
    // Customer codes found once for the suite: ofS02 has a delivery address with sales code S02,
    // and notOfS02 has delivery addresses but none with S02.
    static inline std::string ofS02, notOfS02;

    static void SetUpTestSuite() {
        // Beside the demo rows: a customer with a quote in its code, a supplier, and a code that
        // names no account, all hidden from service1.
        CreateDatabases("lookups_access",
                        "INSERT INTO ACTVALID (ACTTYPE, ACCOUNTNO, USERID) VALUES (1, 'OBR001', 'service1');\n"
                        "INSERT INTO ACTVALID (ACTTYPE, ACCOUNTNO, USERID) VALUES (1, 'ZZZ999', 'service1');\n"
                        "INSERT INTO ACTVALID (ACTTYPE, ACCOUNTNO, USERID) VALUES (3, 'BOL001', 'service1');\n");
        // One customer with a delivery address of sales code S02 and one without any.
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, "SELECT CustomerCode, SalesmanCode FROM DeliveryAddresses ORDER BY CustomerCode"};
        std::map<std::string, bool> has;
        // |= marks a customer once any of its addresses has S02, whatever the order of its rows.
        for (q.open(); !q.eof(); q.next()) has[q["CustomerCode"].asString()] |= q["SalesmanCode"].asString() == "S02";
        // The map iterates in code order, so each variable ends as the highest code of its kind.
        for (const auto& [code, s02] : has) (s02 ? ofS02 : notOfS02) = code;
        ASSERT_FALSE(ofS02.empty());
        ASSERT_FALSE(notOfS02.empty());
    }

    // Sets the company-wide mode for every CRMOPT row; the mode is spliced as SQL, so "-1" or
    // "NULL" can be passed.
    static void setMode(const std::string& mode) { sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = " + mode + ";"); }
    // The codes a statement lists, optionally carrying an access condition on its code column.
    static std::vector<std::string> codes(bool accounting, const std::string& sql, const AccessCondition* access = nullptr,
                                          const std::string& column = {}) {
        auto& us = UserSession();
        data::Query q;
        if (accounting) {
            q.setConnection(us.conPastel);
            SetPastelConnection(q);
        } else {
            OpenCRMConnection();
            q.setConnection(us.qorcrm);
        }
        std::string text = sql;
        // Only the first "%s" is replaced, and a statement without one makes replace() throw
        // std::out_of_range; bind() follows setSql() because it needs the statement that carries
        // the condition.
        if (access) text.replace(text.find("%s"), 2, access->sql(column));
        q.setSql(text);
        if (access) access->bind(q);
        std::vector<std::string> out;
        for (q.open(); !q.eof(); q.next()) out.push_back(q.field(0).asString());
        return out;
    }
    // Keeps the order of `all`, so the result compares element by element with an ORDER BY
    // statement.
    static std::vector<std::string> shownOf(const std::vector<std::string>& all, const std::function<bool(const std::string&)>& shows) {
        std::vector<std::string> out;
        for (const auto& code : all)
            if (shows(code)) out.push_back(code);
        return out;
    }

    static void setUserMode(const std::string& user, const std::string& mode) {
        // The mode is spliced as SQL, so "NULL" sets it to no value.
        sysdbaExecute(crmDb, "UPDATE USERDETAILS SET CUSTACCESS = " + mode + " WHERE CRMID = '" + user + "';");
    }
};

TEST_F(AccessRule, ActValidHidesAnAccountFromItsUserOnly) {
    login("service1");
    // true means the account is shown; ACTVALID rows hide an account only for their user and their
    // account type.
    EXPECT_FALSE(AccountNotListed(kAccountCustomer, "HIG001"));
    EXPECT_TRUE(AccountNotListed(kAccountCustomer, "ABE001"));
    EXPECT_FALSE(AccountNotListed(kAccountProspect, "OLD001"));
    EXPECT_TRUE(AccountNotListed(kAccountSupplier, "OLD001"));   // another type
    // The quote is taken as part of the code, which matches no ACTVALID row, so the account is
    // shown.
    EXPECT_TRUE(AccountNotListed(kAccountCustomer, "HIG001' OR '1'='1"));
    logout();
    login("admin");
    EXPECT_TRUE(AccountNotListed(kAccountCustomer, "HIG001"));
}

TEST_F(AccessRule, AFailedAccessLookUpHidesTheAccount) {
    // Never logged in: the CRM database cannot be reached.
    EXPECT_FALSE(AccountNotListed(kAccountCustomer, "ABE001"));
    EXPECT_FALSE(AccountNotListed(kAccountProspect, "NOR001"));
    CustomerAccess one(1);
    EXPECT_FALSE(one.Shows("ABE001"));
}

TEST_F(AccessRule, CustomerModes) {
    const struct { const char* user; const char* mode; std::vector<std::pair<std::string, bool>> shown; } cases[] = {
        {"service1", "0", {{"HIG001", true}, {"ABE001", true}}},
        {"service1", "1", {{"HIG001", false}, {"ABE001", true}}},
        {"sales1", "2", {{ofS02, true}, {notOfS02, false}}},
        {"admin", "3", {{"ABE001", false}, {"HIG001", false}}},
        {"admin", "-7", {{"ABE001", false}}},
        {"sales1", "-1", {{ofS02, true}, {notOfS02, false}}},    // sales1's own mode 2
        {"service1", "-1", {{"HIG001", false}, {"ABE001", true}}},   // service1's own mode 1
    };
    for (const auto& c : cases) {
        // The mode is set before login and ForSession(), so the access read afterwards sees it.
        setMode(c.mode);
        login(c.user);
        auto access = CustomerAccess::ForSession();
        for (const auto& [code, expected] : c.shown)
            EXPECT_EQ(access.Shows(code), expected) << c.user << " mode " << c.mode << " " << code;
        logout();
    }
}

TEST_F(AccessRule, TheStatementFormAgreesWithTheRowByRowFormOnEveryAccount) {
    enum Expect { All, Some, None };
    const struct { const char* user; const char* mode; Expect customers; } cases[] = {
        {"service1", "0", All},  {"service1", "1", Some}, {"admin", "1", All},   {"sales1", "2", Some},
        {"admin", "2", Some},    {"admin", "3", None},    {"admin", "-7", None}, {"sales1", "-1", Some},
        {"service1", "-1", Some},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " mode " + c.mode);
        setMode(c.mode);
        login(c.user);
        auto rowRule = CustomerAccess::ForSession();
        const auto setRule = AccessCondition::Customers(rowRule);

        const auto all = codes(true, "SELECT CustomerCode FROM CustomerMaster ORDER BY CustomerCode");
        const auto shown = shownOf(all, [&](const std::string& code) { return rowRule.Shows(code); });
        // The SQL condition must list exactly the customers Shows() passes, in the same order.
        EXPECT_EQ(codes(true, "SELECT C.CustomerCode FROM CustomerMaster C WHERE %s ORDER BY C.CustomerCode", &setRule,
                        "C.CustomerCode"),
                  shown);
        EXPECT_EQ(codes(true, "SELECT COUNT(*) FROM CustomerMaster WHERE %s", &setRule, "CustomerCode"),
                  std::vector<std::string>{std::to_string(shown.size())});
        // A page of the filtered rows, its bounds bound beside the condition's values.
        if (shown.size() > 4) {
            const std::string page = "SELECT CustomerCode FROM CustomerMaster WHERE %s ORDER BY CustomerCode LIMIT 3 OFFSET 2";
            EXPECT_EQ(codes(true, page, &setRule, "CustomerCode"),
                      std::vector<std::string>(shown.begin() + 2, shown.begin() + 5));
        }
        // showsNone() is true exactly for the modes that hide every customer.
        EXPECT_EQ(setRule.showsNone(), c.customers == None);
        switch (c.customers) {
        case All: EXPECT_EQ(shown.size(), all.size()); break;
        case Some: EXPECT_TRUE(!shown.empty() && shown.size() < all.size()); break;
        case None: EXPECT_TRUE(shown.empty()); break;
        }

        // Suppliers and prospects do not depend on the customer mode; their conditions are checked
        // against AccountNotListed.
        const auto suppliers = codes(true, "SELECT SupplCode FROM SupplierMaster ORDER BY SupplCode");
        const auto suppliersRule = AccessCondition::Suppliers();
        EXPECT_EQ(codes(true, "SELECT S.SupplCode FROM SupplierMaster S WHERE %s ORDER BY S.SupplCode", &suppliersRule,
                        "S.SupplCode"),
                  shownOf(suppliers, [](const std::string& code) { return AccountNotListed(kAccountSupplier, code); }));

        const auto prospects = codes(false, "SELECT CODE FROM PROSPECTS ORDER BY CODE");
        const auto prospectsRule = AccessCondition::Prospects();
        EXPECT_EQ(codes(false, "SELECT P.CODE FROM PROSPECTS P WHERE %s ORDER BY P.CODE", &prospectsRule, "P.CODE"),
                  shownOf(prospects, [](const std::string& code) { return AccountNotListed(kAccountProspect, code); }));
        if (std::string(c.user) == "service1") {   // the ACTVALID rows of the fixture are in play
            // BOL001 exists once among suppliers, so its ACTVALID row hides a real account.
            EXPECT_EQ(std::count(suppliers.begin(), suppliers.end(), "BOL001"), 1);
            EXPECT_FALSE(AccountNotListed(kAccountSupplier, "BOL001"));
            EXPECT_FALSE(AccountNotListed(kAccountProspect, "OLD001"));
        }
        logout();
    }
}

TEST_F(AccessRule, TheCrmFormAgreesWithTheRowByRowFormForEveryTypeOfAccount) {
    // Every account code of every type in one CRM table, with codes that merely contain or are
    // contained in a customer code of S02, and a campaign activity (no account: always shown).
    std::string fill = "CREATE TABLE ACCESSCODES (TYP INTEGER, CODE VARCHAR(40));\nCOMMIT;\n"
                       "GRANT SELECT ON ACCESSCODES TO PUBLIC;\n";
    // Logged in only to read the code lists; the table is filled as sysdba after logout.
    login("admin");
    const auto row = [](int type, const std::string& code) {
        std::string quoted;
        // Single quotes are doubled so a code containing one is inserted as it stands.
        for (char ch : code) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        return "INSERT INTO ACCESSCODES VALUES (" + std::to_string(type) + ", '" + quoted + "');\n";
    };
    for (const auto& code : codes(true, "SELECT CustomerCode FROM CustomerMaster")) fill += row(kAccountCustomer, code);
    for (const auto& code : codes(true, "SELECT SupplCode FROM SupplierMaster")) fill += row(kAccountSupplier, code);
    for (const auto& code : codes(false, "SELECT CODE FROM PROSPECTS")) fill += row(kAccountProspect, code);
    // Codes that are a prefix of ofS02, extend it, are a bare "|", empty, or "|" before it; the
    // SQL form must match each one the same way Shows() does.
    for (const std::string& odd : {ofS02.substr(0, 3), ofS02 + "X", std::string("|"), std::string(""), "|" + ofS02})
        fill += row(kAccountCustomer, odd);
    fill += row(kAccountCampaign, "CA000000-0000-4000-8000-000000000001");
    logout();
    sysdbaExecute(crmDb, fill);

    const struct { const char* user; const char* mode; } cases[] = {
        {"service1", "0"}, {"service1", "1"}, {"sales1", "2"}, {"admin", "3"}, {"sales1", "-1"}, {"service1", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " mode " + c.mode);
        setMode(c.mode);
        login(c.user);
        auto customers = CustomerAccess::ForSession();
        const CrmAccessCondition crm = CrmAccessCondition::ForSession();
        std::vector<std::string> expected;
        OpenCRMConnection();
        data::Query all{UserSession().qorcrm, "SELECT TYP, CODE FROM ACCESSCODES ORDER BY TYP, CODE"};
        for (all.open(); !all.eof(); all.next()) {
            const int type = all["TYP"].asInteger();
            const std::string code = all["CODE"].asString();
            // Campaign activities are always shown, customers follow CustomerAccess, and other
            // types follow AccountNotListed.
            const bool shown = type == kAccountCampaign ? true
                               : type == kAccountCustomer ? customers.Shows(code)
                                                          : AccountNotListed(type, code);
            if (shown) expected.push_back(std::to_string(type) + " " + code);
        }
        all.close();
        data::Query q{UserSession().qorcrm, "SELECT T.TYP, T.CODE FROM ACCESSCODES T WHERE " +
                                                crm.sql("T.TYP", "T.CODE") + " ORDER BY T.TYP, T.CODE"};
        crm.bind(q);
        std::vector<std::string> got;
        for (q.open(); !q.eof(); q.next()) got.push_back(std::to_string(q["TYP"].asInteger()) + " " + q["CODE"].asString());
        EXPECT_EQ(got, expected);
        // The campaign row appears exactly once, whatever the mode.
        EXPECT_EQ(std::count(got.begin(), got.end(), std::string("99 CA000000-0000-4000-8000-000000000001")), 1);
        logout();
    }
    // Puts the company mode back to -1, so later tests use each user's own mode.
    setMode("-1");
}

TEST_F(AccessRule, TheStatementFormFailsClosedAndTakesOnlyColumnNames) {
    // Never logged in: the hidden codes cannot be read, so nothing is shown.
    EXPECT_TRUE(AccessCondition::Suppliers().showsNone());
    EXPECT_TRUE(AccessCondition::Customers(CustomerAccess(1)).showsNone());
    // With nothing readable, the condition reduces to a constant false.
    EXPECT_EQ(AccessCondition::Customers(CustomerAccess(1)).sql("CustomerCode"), "1 = 0");

    const auto prospects = AccessCondition::Prospects();
    // Empty names, names starting with a digit, extra SQL, three parts or a stray dot all throw;
    // names such as CustomerCode and P.CODE are accepted elsewhere.
    for (const char* column : {"", "1CODE", "P.CODE OR 1=1", "P.CODE)--", "A.B.C", ".CODE", "P."})
        EXPECT_THROW(prospects.sql(column), data::Error) << column;
    // A statement that does not carry the condition cannot take its values.
    data::Query q;
    q.setSql("SELECT CODE FROM PROSPECTS");
    EXPECT_THROW(prospects.bind(q), data::Error);
}

TEST_F(AccessRule, AUserModeThatCannotBeReadShowsNoCustomer) {
    setMode("-1");
    // With the company mode -1 and the user's mode NULL or -1, nothing further is consulted and no
    // customer is shown.
    setUserMode("service1", "NULL");
    login("service1");
    EXPECT_EQ(CustomerAccess::ForSession().mode(), kCustAccessNone);
    logout();

    setUserMode("service1", "-1");
    login("service1");
    EXPECT_EQ(CustomerAccess::ForSession().mode(), kCustAccessNone);
    logout();

    // The user's row cannot be read at all.
    setUserMode("service1", "0");
    login("service1");
    // Revoked only around ForSession() and granted back at once, so later logins can read
    // USERDETAILS again.
    sysdbaExecute(crmDb, "REVOKE SELECT ON USERDETAILS FROM USER service1;");
    auto access = CustomerAccess::ForSession();
    sysdbaExecute(crmDb, "GRANT SELECT ON USERDETAILS TO USER service1;");
    EXPECT_EQ(access.mode(), kCustAccessNone);
    EXPECT_FALSE(access.Shows("ABE001"));
    // Restores service1's own mode 1, which the other tests expect.
    setUserMode("service1", "1");
}

TEST_F(AccessRule, AFailingModeLookUpReachesTheCaller) {
    // Unlike the Shows() failures, which hide, the mode look-up throws data::Error to its caller.
    EXPECT_THROW(CustomerAccess::ForSession(), data::Error);   // not logged in
}

}  // namespace
