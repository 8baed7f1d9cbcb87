// Slack notices of tasks and opportunities posted to a local HTTPS stub, with their SLACKMSG rows.
#include "library/display_formats.h"
#include "library/slack_notices.h"
#include "notices_fixture.h"
#include "platform/data/query.h"
#include "platform/ext/slack.h"
#include "session/session_state.h"


using namespace notices_test;

namespace {

// Tasks 1 and 3 use sub codes 11 and 13, the only codes SetUpTestSuite switches notices on for;
// the opportunity is in category 3, the only category switched on.
constexpr const char* kTask1 = "D1000000-0000-4000-8000-000000000001";   // customer ABE001, code 11
constexpr const char* kTask3 = "D1000000-0000-4000-8000-000000000003";   // code 13
constexpr const char* kOpp3 = "D2000000-0000-4000-8000-000000000003";    // prospect NOR001, category 3

// Dates of the notices are in the server's short date format.
std::string today() { return FormatShortDate(data::Date::today()); }

// Field order matches the brace initialiser in rows(), which fills one SlackRow per SLACKMSG row.
struct SlackRow {
    std::string id, crmId, emoji, icon, channel, message;
    int source = 0;
    bool ok = false;
    data::Timestamp sent;
};

class SlackNotices : public NoticesTest {
protected:
    // The customer name gets an ampersand so the escaped text is checked. Task codes post with an
    // emoji and no icon to #sales; the category posts with an icon URL and no emoji to #deals. The
    // padded THEIRREF and CURRSALE 1234.5 are later expected as "PO 7" and "1234.50". Task 3 gets
    // contact type 99 and an account, which the campaign test relies on.
    static void SetUpTestSuite() {
        CreateDatabases("notices_slack");
        // Posts are checked against the stub's CA file with a 5000 ms timeout; TearDownTestSuite
        // resets these options.
        ext::setSlackOptions({certs.caFile, std::chrono::milliseconds(5000)});
        accountingExecute("UPDATE CustomerMaster SET CustomerDesc = 'Abel & Sons' WHERE CustomerCode = 'ABE001'");
        sysdbaExecute(crmDb,
                      "UPDATE TASKCODES SET SLACKMSG = TRUE, SLACKICON = '', SLACKEMOJI = ':phone:', "
                      "SLACKCHANNEL = '#sales' WHERE SUBID IN (11, 13);\n"
                      "UPDATE TASKCODES SET SLACKMSG = FALSE WHERE SUBID NOT IN (11, 13);\n"
                      "UPDATE OPPCATEGORY SET SLACKMSG = TRUE, SLACKICON = 'https://example.com/i.png', "
                      "SLACKEMOJI = '', SLACKCHANNEL = '#deals' WHERE ID = 3;\n"
                      "UPDATE OPPHEADER SET THEIRREF = ' PO 7 ', CURRSALE = 1234.5, TITLE = 'Coffee machines', "
                      "CREATED = DATE '2026-03-01', CLOSED = DATE '2026-04-15' WHERE ID = '" + std::string(kOpp3) + "';\n"
                      "UPDATE TASKS SET CONTACTTYPE = 99, ACCOUNT = 'C0000000-0000-4000-8000-000000000001' "
                      "WHERE NOTEID = '" + kTask3 + "';");
    }
    static void TearDownTestSuite() { ext::setSlackOptions({}); }

    void SetUp() override {
        NoticesTest::SetUp();
        // Emptying SLACKMSG before each test means rows() sees only rows this test wrote.
        sysdbaExecute(crmDb, "DELETE FROM SLACKMSG;");
    }

    // The default channel here is '#general'; the notices in these tests carry their code's or
    // category's own channel instead.
    static void setOptions(const std::string& hook, bool enabled) {
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET SLACKIHOOK = '" + hook + "', SLACKENABLE = " +
                                 (enabled ? "TRUE" : "FALSE") + ", SLACKCHANNEL = '#general';");
    }

    // The task as the task pages hold it: its row with the description of its sub code.
    static std::unique_ptr<data::Query> task(const std::string& noteId) {
        auto& s = UserSession();
        OpenCRMConnection();
        // The query is returned still open, on the task's row, which is the form SlackTaskNotify
        // reads.
        auto q = std::make_unique<data::Query>(
            s.qorcrm, "SELECT T.*, C.DETAILS FROM TASKS T LEFT JOIN TASKCODES C ON C.SUBID = T.SUBTASK WHERE T.NOTEID = :NOTEID",
            s.TransDefault);
        q->param("NOTEID", noteId).open();
        return q;
    }

    static std::vector<SlackRow> rows(const std::string& linkId) {
        auto& s = UserSession();
        OpenCRMConnection();
        // Reads go through TransWriteSep, which is committed after the query is closed, so each
        // call ends its own transaction.
        data::Query q{s.qorcrm, "SELECT * FROM SLACKMSG WHERE LINKID = :LINKID", s.TransWriteSep};
        std::vector<SlackRow> out;
        for (q.param("LINKID", linkId).open(); !q.eof(); q.next())
            out.push_back({q["ID"].asString(), q["CRMID"].asString(), q["SLACKEMOJI"].asString(),
                           q["SLACKICON"].asString(), q["SLACKCHANNEL"].asString(), q["SLACKMSG"].asString(),
                           q["SOURCE"].asInteger(), q["SLACKOK"].asBoolean(), q["DATESENT"].asTimestamp()});
        q.close();
        s.TransWriteSep.commit();
        return out;
    }
};

TEST_F(SlackNotices, TaskNoticeIsPostedAndLogged) {
    login("admin");
    // Both a 200 and a 500 answer lead to exactly one post and one logged row; only SLACKOK
    // follows the status.
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        sysdbaExecute(crmDb, "DELETE FROM SLACKMSG;");
        HttpsStub stub("notices-slack-task-" + std::to_string(status), certs, status);
        setOptions(stub.hook(), true);
        auto t = task(kTask1);
        SlackTaskNotify(t.get());

        const std::string message = "\"Task Ref Nr=SC0001\",\"Action Date=" + today() +
                                    "\",\"Branch=JHB\",\"Subject=Quarterly call about paper and toner volumes\","
                                    "\"Type=Sales call\",\"Action by=System Administrator\",\"Customer=Abel & Sons\"";
        // The stored notes separate lines with CR. The post turns them into line feeds and puts
        // "\n\n" before the message, while the logged row keeps CR and uses "\r\r".
        const std::string notes = "Ask about the new branch.\rThey use about 40 reams a month.";
        const auto got = stub.received();
        ASSERT_EQ(got.size(), 1u);
        // The path is the part of the hook URL that the stub was given.
        EXPECT_EQ(got[0]["path"], "/services/T000/B000/SECRETPART");
        const json body = json::parse(got[0]["body"].get<std::string>());
        // The post carries line breaks as line feeds.
        EXPECT_EQ(body["text"], "Ask about the new branch.\nThey use about 40 reams a month.\n\n" + ext::slackEscape(message));
        // The post is signed with the user's full name, while the log's CRMID keeps the login
        // "admin".
        EXPECT_EQ(body["username"], "Alex Admin");
        EXPECT_EQ(body["icon_emoji"], ":phone:");
        EXPECT_EQ(body["channel"], "#sales");

        const auto logged = rows(kTask1);
        ASSERT_EQ(logged.size(), 1u);
        const auto& r = logged[0];
        EXPECT_EQ(r.ok, status == 200);
        // Task notices are logged with source 1.
        EXPECT_EQ(r.source, 1);
        EXPECT_EQ(r.crmId, "admin");
        EXPECT_EQ(r.emoji, ":phone:");
        EXPECT_EQ(r.icon, "");
        EXPECT_EQ(r.channel, "#sales");
        EXPECT_EQ(r.message, notes + "\r\r" + message);
        // The row key uses the 32-digit form that NewGuidKey makes.
        EXPECT_EQ(r.id.size(), 32u);
        EXPECT_EQ(r.id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << r.id;
        EXPECT_EQ(r.sent.date, data::Date::today());
    }
}

TEST_F(SlackNotices, CampaignTaskEndsWithTheCampaignTitle) {
    HttpsStub stub("notices-slack-campaign", certs);
    setOptions(stub.hook(), true);
    login("admin");
    auto t = task(kTask3);
    SlackTaskNotify(t.get());
    const auto got = stub.received();
    ASSERT_EQ(got.size(), 1u);
    const std::string text = json::parse(got[0]["body"].get<std::string>())["text"];
    // For the campaign task, the Campaign field is the last field of the message.
    const std::string tail = ",\"Campaign=Back-to-office paper drive\"";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_F(SlackNotices, NothingIsPostedWhenNoticesAreOff) {
    HttpsStub stub("notices-slack-off", certs);
    login("admin");
    // Each case alone must prevent the notice: notices switched off, a hook of only spaces, or a
    // task whose code has SLACKMSG off.
    const struct { const char* name; std::string hook; bool enabled; const char* noteId; } cases[] = {
        {"switched off", stub.hook(), false, kTask1},
        {"blank hook", "   ", true, kTask1},
        {"code without notices", stub.hook(), true, "D1000000-0000-4000-8000-000000000002"},
    };
    for (const auto& c : cases) {
        setOptions(c.hook, c.enabled);
        auto t = task(c.noteId);
        SlackTaskNotify(t.get());
        EXPECT_TRUE(rows(c.noteId).empty()) << c.name;
    }
    setOptions(stub.hook(), true);
    // Neither a null query nor a closed one may post or log anything.
    SlackTaskNotify(nullptr);
    auto closed = task(kTask1);
    closed->close();
    SlackTaskNotify(closed.get());
    EXPECT_TRUE(stub.received().empty());
    EXPECT_TRUE(rows(kTask1).empty());
}

TEST_F(SlackNotices, AFailingLookUpAfterTheSaveIsLoggedNotThrown) {
    HttpsStub stub("notices-slack-lookup", certs);
    setOptions(stub.hook(), true);
    // The accounting database cannot be reached: the customer name and the user cannot be read.
    sysdbaExecute(crmDb, "UPDATE SYSPARAM SET REPORTDSN = 'Driver={No Such Driver};Database=/nonexistent';");
    login("admin");
    auto t = task(kTask1);
    EXPECT_NO_THROW(SlackTaskNotify(t.get()));
    EXPECT_TRUE(stub.received().empty());
    EXPECT_TRUE(rows(kTask1).empty());
    std::string quoted;
    // Single quotes are doubled so that the original DSN can be restored as an SQL literal for the
    // tests that follow.
    for (char c : accountingString) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sysdbaExecute(crmDb, "UPDATE SYSPARAM SET REPORTDSN = '" + quoted + "';");
}

TEST_F(SlackNotices, OpportunityNoticeUsesTheRichTextNotes) {
    HttpsStub stub("notices-slack-opp", certs);
    setOptions(stub.hook(), true);
    // JOBDETAILS holds only spaces, so the notice falls back to the RTF notes, which arrive as
    // plain text.
    sysdbaExecute(crmDb, "UPDATE OR INSERT INTO OPPNOTES (ID, JOBDETAILS, RTFDETAIL) VALUES ('" + std::string(kOpp3) +
                             "', '  ', '{\\rtf1\\ansi Rich \\b notes\\b0  here}') MATCHING (ID);");
    login("sales1");
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query header{s.qorcrm, "SELECT * FROM OPPHEADER WHERE ID = :ID", s.TransDefault};
    data::Query notes{s.qorcrm, "SELECT * FROM OPPNOTES WHERE ID = :ID", s.TransDefault};
    header.param("ID", kOpp3).open();
    notes.param("ID", kOpp3).open();
    SlackOppNotify(&header, &notes);

    // The reference is zero-padded to nine digits, the customer reference is trimmed, the value
    // gets two decimals, and both dates are in the server's short format.
    const std::string message = "\"Reference nr=000000003\",\"Customer Ref=PO 7\",\"Prospect=Northern Lights Caf\xC3\xA9\","
                                "\"Start Date=" + FormatShortDate({2026, 3, 1}) + "\",\"Expected Date=" +
                                FormatShortDate({2026, 4, 15}) + "\","
                                "\"Potential Sales value=1234.50\",\"Title=Coffee machines\"";
    const auto got = stub.received();
    ASSERT_EQ(got.size(), 1u);
    const json body = json::parse(got[0]["body"].get<std::string>());
    EXPECT_EQ(body["text"], "Rich notes here\n\n" + message);
    EXPECT_EQ(body["channel"], "#deals");
    EXPECT_EQ(body["icon_url"], "https://example.com/i.png");
    const auto logged = rows(kOpp3);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "Rich notes here\r\r" + message);
    EXPECT_EQ(logged[0].crmId, "sales1");
    EXPECT_TRUE(logged[0].ok);

    // Without notes of either kind there is no notice.
    header.close();
    notes.close();
    // With JOBDETAILS empty and RTFDETAIL null, the second call adds no post, so the stub's count
    // stays at 1.
    sysdbaExecute(crmDb, "UPDATE OPPNOTES SET JOBDETAILS = '', RTFDETAIL = NULL WHERE ID = '" + std::string(kOpp3) + "';");
    header.open();
    notes.open();
    SlackOppNotify(&header, &notes);
    EXPECT_EQ(stub.received().size(), 1u);
}

TEST_F(SlackNotices, LogRowKeepsTheFirstTenCharactersOfTheLogin) {
    login("admin");
    OpenCRMConnection();   // connected as admin; only the logged name is longer
    UserSession().UserID = "sales.manager1";
    // The last argument is 0x100; because its lowest byte is 0, the row is logged as not sent even
    // though the argument is nonzero.
    LogSlackMessage("L1", "text", ":e:", "i", "#c", 1, 0x100);   // lowest byte 0: not sent
    const auto logged = rows("L1");
    ASSERT_EQ(logged.size(), 1u);
    // The login "sales.manager1" is cut to its first ten characters in CRMID.
    EXPECT_EQ(logged[0].crmId, "sales.mana");
    EXPECT_FALSE(logged[0].ok);
}

}  // namespace
