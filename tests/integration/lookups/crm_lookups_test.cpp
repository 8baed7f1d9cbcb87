// CRM look-ups against the demo CRM database: found, missing and failing values.
#include "library/crm_lookups.h"
#include "lookups_fixture.h"
#include "platform/data/error.h"
#include "platform/data/query.h"

using namespace lookups_test;

namespace {

constexpr const char* kCampaign1 = "C0000000-0000-4000-8000-000000000001";
constexpr const char* kCampaign2 = "C0000000-0000-4000-8000-000000000002";

class CrmLookups : public LookupsTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("lookups_crm",
                        "UPDATE USERDETAILS SET DEFTYPE = 2, EMAIL = '  admin@crm.test ', SIGNATURE = '  Regards, Alex  ' "
                        "WHERE USERID = 1;\n"
                        "INSERT INTO TASKS (NOTEID, OPENCLOSED, SUBJECT) VALUES ('T-OPEN', 1, 'Open <task>');\n"
                        "INSERT INTO TASKS (NOTEID, OPENCLOSED, SUBJECT) VALUES ('T-CLOSED', 0, 'Closed');\n"
                        "INSERT INTO TASKDOCUMENT (DOCID, NOTEID, DOCUMENTNAME, FILESOURCE, CLOUDSOURCE) "
                        "VALUES ('D-LOCAL', 'T-OPEN', ' /srv/docs/a&export=download.pdf ', 'https://ignored.test', 0);\n"
                        "INSERT INTO TASKDOCUMENT (DOCID, NOTEID, DOCUMENTNAME, FILESOURCE, CLOUDSOURCE) "
                        "VALUES ('D-CLOUD', 'T-OPEN', '/ignored', 'https://drive.test/uc?id=1&EXPORT=Download ', 2);\n"
                        "INSERT INTO OPPLINK (ID, OPPID, FILENAME, CLOUDSOURCE) VALUES ('L-CLOUD', 'X', ' https://box.test/a ', 1);\n"
                        "INSERT INTO OPPLINK (ID, OPPID, FILENAME, CLOUDSOURCE) VALUES ('L-LOCAL', 'X', '/srv/b.pdf', 0);\n"
                        "INSERT INTO CMPACTIVITY (ID, CMPID, ACTCOMPLETE, DELDONE) VALUES ('A-DONE', '" +
                            std::string(kCampaign1) + "', 1, TRUE);\n"
                        "INSERT INTO CMPACTIVITY (ID, CMPID, ACTCOMPLETE, DELDONE) VALUES ('A-OPEN', '" +
                            std::string(kCampaign1) + "', 0, FALSE);");
    }

    static void setCrmOption(const std::string& assignment) {
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET " + assignment + ";");
    }

    // A fresh read of one value, the way the test checks what the routines should see.
    static std::string crmValue(const std::string& sql) {
        data::Query q{UserSession().qorcrm, sql};
        q.open();
        return q.field(0).asString();
    }
};

TEST_F(CrmLookups, UsersAndOptions) {
    login("admin");
    EXPECT_EQ(GetUserDefaultTaskType(1), 2);
    EXPECT_EQ(GetUserDefaultTaskType(999), 0);
    EXPECT_EQ(GetUserEmail("admin"), "admin@crm.test");
    EXPECT_EQ(GetUserEmail("nobody"), "");
    EXPECT_EQ(GetUserSignature("admin", false), "Regards, Alex");
    EXPECT_EQ(GetUserSignature("admin", true), "");
    EXPECT_EQ(GetUserFullName(2), "Sally Sales");
    EXPECT_EQ(GetUserFullName(999), "");
    EXPECT_EQ(GetUserDetail(2, "SALESCODE"), "S02");
    EXPECT_EQ(GetUserDetail(999, "SALESCODE"), "");
    EXPECT_THROW(GetUserDetail(2, "SALESCODE FROM USERDETAILS --"), data::Error);
    EXPECT_FALSE(GetSendNotify());
    EXPECT_EQ(GetCRMOption("CUSTBDATE"), "BIRTHDATE");
    EXPECT_EQ(GetCRMOption("NOSUCHCOLUMN"), "");
    EXPECT_EQ(GetCRMOption("ID FROM RDB$DATABASE --"), "");
    EXPECT_EQ(GetCustAccess(), -1);  // the demo: each user's own mode applies
}

TEST_F(CrmLookups, TaskStampAndLineOrderFallBackToTheirDefaults) {
    login("admin");
    const struct { const char* stamp; int expected; } stamps[] = {{"0", 1}, {"-3", 1}, {"NULL", 1}, {"2", 2}};
    for (const auto& c : stamps) {
        setCrmOption(std::string("TASKSTAMP = ") + c.stamp);
        EXPECT_EQ(GetTaskStamp(), c.expected) << c.stamp;
    }
    const struct { int order; const char* expected; } orders[] = {
        {0, "A.LINENO"}, {1, "A.LINEREF"}, {2, "A.PRODUCT"}, {3, "A.LINETYPE, A.PRODUCT"}, {7, "A.LINENO"}};
    for (const auto& c : orders) {
        setCrmOption("OPPLINEORDER = " + std::to_string(c.order));
        EXPECT_EQ(GetOppLineOrder(), c.expected) << c.order;
    }
    sysdbaExecute(crmDb, "DELETE FROM SMTPSETTING;");
    EXPECT_FALSE(GetSendNotify());
}

TEST_F(CrmLookups, TaskCodesTasksAndDocuments) {
    login("admin");
    int days = 99, type = 99;
    GetTaskCodeFollowUp(22, days, type);
    EXPECT_EQ(days, 5);
    EXPECT_EQ(type, 1);
    GetTaskCodeFollowUp(999, days, type);
    EXPECT_EQ(days, 0);
    EXPECT_EQ(type, -1);

    int emailType = -5;
    std::string address = "untouched";
    bool exclude = false;
    EXPECT_FALSE(GetTaskCodeEmail(999, emailType, address, exclude));
    EXPECT_EQ(emailType, -5);
    EXPECT_EQ(address, "untouched");
    EXPECT_TRUE(GetTaskCodeEmail(22, emailType, address, exclude));
    EXPECT_EQ(emailType, 4);
    EXPECT_EQ(address, "workshop@crm-demo.test");
    EXPECT_TRUE(exclude);

    EXPECT_TRUE(GetTaskOpen("T-OPEN"));
    EXPECT_FALSE(GetTaskOpen("T-CLOSED"));
    EXPECT_FALSE(GetTaskOpen("T-MISSING"));
    EXPECT_EQ(GetTaskField("SUBJECT", "T-OPEN"), "Open <task>");
    EXPECT_EQ(GetTaskField("SUBJECT", "T-MISSING"), "");
    EXPECT_THROW(GetTaskField("NOSUCHCOLUMN", "T-OPEN"), data::Error);

    bool local = false;
    EXPECT_EQ(GetTaskDocumentFile("D-LOCAL", local), "/srv/docs/a.pdf");
    EXPECT_TRUE(local);
    EXPECT_EQ(GetTaskDocumentFile("D-CLOUD", local), "https://drive.test/uc?id=1");
    EXPECT_FALSE(local);
    EXPECT_EQ(GetTaskDocumentFile("D-MISSING", local), "");
    EXPECT_TRUE(local);
    EXPECT_EQ(GetOppLinkFile("L-CLOUD", local), " https://box.test/a ");
    EXPECT_FALSE(local);
    EXPECT_EQ(GetOppLinkFile("L-LOCAL", local), "/srv/b.pdf");
    EXPECT_TRUE(local);
    local = false;
    EXPECT_EQ(GetOppLinkFile("L-MISSING", local), "");
    EXPECT_TRUE(local);
}

TEST_F(CrmLookups, ProspectsCampaignsAndAccountNames) {
    login("admin");
    EXPECT_EQ(LookupProspectName("QUO001"), "Quote \"Double\" & 'Single' Ltd");
    EXPECT_EQ(LookupProspectName("NONE01"), "");
    const std::string oppId = crmValue("SELECT FIRST 1 ID FROM OPPHEADER ORDER BY REFERENCE");
    EXPECT_EQ(LookupOppReference(oppId), crmValue("SELECT FIRST 1 REFERENCE FROM OPPHEADER ORDER BY REFERENCE"));
    EXPECT_EQ(LookupOppReference("NO-SUCH-KEY"), "");
    EXPECT_EQ(GetProspectContactField("NOR001", "001", "EMAIL"), "piet@northern-lights.test");
    EXPECT_EQ(GetProspectContactField("NOR001", "", "EMAIL"), "nomsa@northern-lights.test");
    EXPECT_EQ(GetProspectContactField("NOR001", "999", "EMAIL"), "");

    EXPECT_EQ(GetCampaignTitle(kCampaign2), "Laptop refresh <2027>");
    EXPECT_EQ(GetCampaignTitle("NO-SUCH-KEY"), "");
    EXPECT_TRUE(GetActivityComplete("A-DONE"));
    EXPECT_TRUE(GetActivityDelivered("A-DONE"));
    EXPECT_FALSE(GetActivityComplete("A-OPEN"));
    EXPECT_FALSE(GetActivityDelivered("A-MISSING"));
    EXPECT_EQ(GetCampaignProspectCount(kCampaign1),
              std::stoi(crmValue(std::string("SELECT COUNT(*) FROM CMPPROSPECTS WHERE CMPID = '") + kCampaign1 + "'")));
    EXPECT_EQ(GetCampaignProspectCount("NO-SUCH-KEY"), 0);

    const struct { const char* code; int type; const char* name; } names[] = {
        {"JOH001", kAccountCustomer, "Johnson & Sons <Pty> Ltd"},
        {"NOBODY", kAccountCustomer, ""},
        {"SCR001", kAccountProspect, "<script>alert(1)</script> Traders"},
        {"NONE01", kAccountProspect, ""},
        {"BOL001", kAccountSupplier, "Bolt & Nut Wholesalers"},
        {kCampaign2, kAccountCampaign, "Laptop refresh <2027>"},
        {"JOH001", 4, "not known"},
    };
    for (const auto& c : names) EXPECT_EQ(GetAccountName(c.code, c.type), c.name) << c.code << " " << c.type;
}

TEST_F(CrmLookups, LookUpsThatSwallowErrorsAnswerBlankWithoutALogin) {
    // This session never logged in: the CRM connection cannot open.
    EXPECT_EQ(LookupProspectName("QUO001"), "");
    EXPECT_EQ(LookupOppReference("ANY"), "");
    EXPECT_THROW(GetCampaignTitle("ANY"), data::Error);
    EXPECT_THROW(GetCRMOption("CUSTBDATE"), data::Error);   // the connection's failure reaches the caller
}

TEST_F(CrmLookups, SkipWeekendMovesOnlySaturdayAndSunday) {
    const data::Time t{14, 30, 5, 0};
    const struct { data::Date in, out; } cases[] = {
        {{2026, 12, 11}, {2026, 12, 11}},   // Friday
        {{2026, 12, 12}, {2026, 12, 14}},   // Saturday
        {{2026, 12, 13}, {2026, 12, 14}},   // Sunday
        {{2026, 12, 14}, {2026, 12, 14}},   // Monday
        {{2027, 2, 27}, {2027, 3, 1}},      // Saturday at a month's end
        {{1969, 12, 28}, {1969, 12, 29}},   // Sunday before 1970
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkipWeekend(c.in), c.out) << data::format::date(c.in);
        EXPECT_EQ(SkipWeekend(data::Timestamp{c.in, t}), (data::Timestamp{c.out, t}));
    }
}

}  // namespace
