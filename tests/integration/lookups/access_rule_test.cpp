// The account access rule: ACTVALID and the customer modes, and that a failing look-up hides.
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "lookups_fixture.h"
#include "platform/data/error.h"
#include "platform/data/query.h"

using namespace lookups_test;

namespace {

class AccessRule : public LookupsTest {
protected:
    static inline std::string ofS02, notOfS02;

    static void SetUpTestSuite() {
        CreateDatabases("lookups_access");
        // One customer with a delivery address of sales code S02 and one without any.
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, "SELECT CustomerCode, SalesmanCode FROM DeliveryAddresses ORDER BY CustomerCode"};
        std::map<std::string, bool> has;
        for (q.open(); !q.eof(); q.next()) has[q["CustomerCode"].asString()] |= q["SalesmanCode"].asString() == "S02";
        for (const auto& [code, s02] : has) (s02 ? ofS02 : notOfS02) = code;
        ASSERT_FALSE(ofS02.empty());
        ASSERT_FALSE(notOfS02.empty());
    }

    static void setMode(const std::string& mode) { sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = " + mode + ";"); }
    static void setUserMode(const std::string& user, const std::string& mode) {
        sysdbaExecute(crmDb, "UPDATE USERDETAILS SET CUSTACCESS = " + mode + " WHERE CRMID = '" + user + "';");
    }
};

TEST_F(AccessRule, ActValidHidesAnAccountFromItsUserOnly) {
    login("service1");
    EXPECT_FALSE(AccountNotListed(kAccountCustomer, "HIG001"));
    EXPECT_TRUE(AccountNotListed(kAccountCustomer, "ABE001"));
    EXPECT_FALSE(AccountNotListed(kAccountProspect, "OLD001"));
    EXPECT_TRUE(AccountNotListed(kAccountSupplier, "OLD001"));   // another type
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
        setMode(c.mode);
        login(c.user);
        auto access = CustomerAccess::ForSession();
        for (const auto& [code, expected] : c.shown)
            EXPECT_EQ(access.Shows(code), expected) << c.user << " mode " << c.mode << " " << code;
        logout();
    }
}

TEST_F(AccessRule, AUserModeThatCannotBeReadShowsNoCustomer) {
    setMode("-1");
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
    sysdbaExecute(crmDb, "REVOKE SELECT ON USERDETAILS FROM USER service1;");
    auto access = CustomerAccess::ForSession();
    sysdbaExecute(crmDb, "GRANT SELECT ON USERDETAILS TO USER service1;");
    EXPECT_EQ(access.mode(), kCustAccessNone);
    EXPECT_FALSE(access.Shows("ABE001"));
    setUserMode("service1", "1");
}

TEST_F(AccessRule, AFailingModeLookUpReachesTheCaller) {
    EXPECT_THROW(CustomerAccess::ForSession(), data::Error);   // not logged in
}

}  // namespace
