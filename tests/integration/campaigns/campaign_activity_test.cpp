// Completing a campaign activity against the demo database: which activity starts next, when a
// stage is marked complete, what is refused, that a failure leaves nothing behind, and two
// sessions completing the same activity at once.
#include "library/campaign_activity.h"
#include "platform/data/query.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

using testenv::sysdbaExecute;

namespace {

constexpr const char* kDemoRunning = "CA200000-0000-4000-8000-000000000001";   // stage 1, SEQNO 1
constexpr const char* kDemoSecond = "CA200000-0000-4000-8000-000000000002";    // stage 1, SEQNO 2
constexpr const char* kDemoStage1 = "CA100000-0000-4000-8000-000000000001";

// An activity of a test campaign: its stage (1-based), order, and flags.
struct Act {
    int stage, seq;
    bool started, complete;
};

class CampaignCompletion : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("campaign_completion"); }

    void SetUp() override {
        CrmSessionTest::SetUp();
        login("sales1");
    }

    // A campaign of its own, "<tag>-C", with stages "<tag>-S1".. (STAGE = their number) and
    // activities "<tag>-A1".. in the order given.
    static void makeCampaign(const std::string& tag, int stages, const std::vector<Act>& acts) {
        std::string sql = "INSERT INTO CMPHEADER (ID, TITLE) VALUES ('" + tag + "-C', '" + tag + "');\n";
        for (int n = 1; n <= stages; ++n)
            sql += "INSERT INTO CMPSTAGE (ID, STAGE, TITLE) VALUES ('" + tag + "-S" + std::to_string(n) + "', " +
                   std::to_string(n) + ", 'Stage " + std::to_string(n) + "');\n";
        for (size_t i = 0; i < acts.size(); ++i)
            sql += "INSERT INTO CMPACTIVITY (ID, CMPID, STAGEID, SEQNO, ACTSTARTED, ACTCOMPLETE) VALUES ('" + tag +
                   "-A" + std::to_string(i + 1) + "', '" + tag + "-C', '" + tag + "-S" +
                   std::to_string(acts[i].stage) + "', " + std::to_string(acts[i].seq) + ", " +
                   (acts[i].started ? "1" : "0") + ", " + (acts[i].complete ? "1" : "0") + ");\n";
        sysdbaExecute(crmDb, sql);
    }

    std::string value(const std::string& statement, const std::string& key) {
        data::Query q{UserSession().qorcrm, statement};
        q.param("ID", key).open();
        return q.eof() ? "<no row>" : q.field(0).asString();
    }
    // "started/complete" of an activity, e.g. "1/0".
    std::string flags(const std::string& activity) {
        return value("SELECT ACTSTARTED || '/' || ACTCOMPLETE FROM CMPACTIVITY WHERE ID = :ID", activity);
    }
    std::string stageComplete(const std::string& stage) {
        return value("SELECT COMPLETE FROM CMPSTAGE WHERE ID = :ID", stage);
    }
    int running(const std::string& campaign) {
        return std::stoi(value("SELECT COUNT(*) FROM CMPACTIVITY WHERE CMPID = :ID AND ACTSTARTED = 1 AND ACTCOMPLETE = 0",
                               campaign));
    }
    static std::string today() { return data::format::date(data::Date::today()); }

    bool complete(const std::string& activity, std::string& error) { return CompleteCampaignActivity(activity, error); }
};

TEST_F(CampaignCompletion, TheNextActivityOfTheSameStageStartsAndTheStageStaysOpen) {
    std::string error = "untouched";
    ASSERT_TRUE(complete(kDemoRunning, error)) << error;
    EXPECT_EQ(error, "untouched") << "success leaves the error text alone";
    EXPECT_EQ(flags(kDemoRunning), "1/1");
    EXPECT_EQ(value("SELECT ACTEND FROM CMPACTIVITY WHERE ID = :ID", kDemoRunning), today());
    EXPECT_EQ(flags(kDemoSecond), "1/0");
    EXPECT_EQ(value("SELECT ACTSTART FROM CMPACTIVITY WHERE ID = :ID", kDemoSecond), today());
    EXPECT_EQ(flags("CA200000-0000-4000-8000-000000000003"), "0/0") << "only one activity starts";
    EXPECT_EQ(stageComplete(kDemoStage1), "0");
}

TEST_F(CampaignCompletion, TheStageIsCompleteWhenTheNextActivityIsInALaterStageOrThereIsNone) {
    // Activity 2 is running already and is never chosen; 3 is the first of stage 2.
    makeCampaign("LATER", 2, {{1, 1, true, false}, {1, 2, true, false}, {2, 1, false, false}, {2, 2, false, false}});
    std::string error;
    ASSERT_TRUE(complete("LATER-A1", error)) << error;
    EXPECT_EQ(flags("LATER-A2"), "1/0");
    EXPECT_EQ(flags("LATER-A3"), "1/0");
    EXPECT_EQ(flags("LATER-A4"), "0/0");
    EXPECT_EQ(stageComplete("LATER-S1"), "1");
    EXPECT_EQ(stageComplete("LATER-S2"), "0");

    // The last activity: nothing starts, its stage is complete.
    makeCampaign("LAST", 2, {{1, 1, true, true}, {2, 1, true, false}});
    ASSERT_TRUE(complete("LAST-A2", error)) << error;
    EXPECT_EQ(flags("LAST-A2"), "1/1");
    EXPECT_EQ(running("LAST-C"), 0);
    EXPECT_EQ(stageComplete("LAST-S2"), "1");
}

TEST_F(CampaignCompletion, AnUnknownKeyAndASecondCompletionAreRefusedAndChangeNothing) {
    makeCampaign("TWICE", 1, {{1, 1, true, false}, {1, 2, false, false}, {1, 3, false, false}});
    std::string error;
    EXPECT_FALSE(complete("NO-SUCH-ACTIVITY", error));
    EXPECT_EQ(error, "The campaign activity could not be found.");

    ASSERT_TRUE(complete("TWICE-A1", error)) << error;
    error.clear();
    EXPECT_FALSE(complete("TWICE-A1", error));
    EXPECT_EQ(error, kActivityCompletedElsewhere);
    EXPECT_EQ(flags("TWICE-A2"), "1/0");
    EXPECT_EQ(flags("TWICE-A3"), "0/0") << "a refused completion starts no further activity";
    EXPECT_FALSE(UserSession().TransWriteSep.active());
}

TEST_F(CampaignCompletion, AFailureHalfWayLeavesNothingBehind) {
    makeCampaign("BROKEN", 2, {{1, 1, true, false}, {2, 1, false, false}});
    // The database refuses to start the next activity: the completion before it is undone too.
    sysdbaExecute(crmDb,
                  "CREATE EXCEPTION E_NOT_NOW 'The activity cannot start now';\n"
                  "GRANT USAGE ON EXCEPTION E_NOT_NOW TO PUBLIC;\n"
                  "SET TERM ^ ;\n"
                  "CREATE TRIGGER T_NOT_NOW FOR CMPACTIVITY BEFORE UPDATE AS BEGIN\n"
                  "  IF (NEW.ID = 'BROKEN-A2' AND NEW.ACTSTARTED = 1) THEN EXCEPTION E_NOT_NOW;\n"
                  "END^\n"
                  "SET TERM ; ^");
    std::string error;
    EXPECT_FALSE(complete("BROKEN-A1", error));
    EXPECT_NE(error.find("The activity cannot start now"), std::string::npos) << error;
    EXPECT_EQ(flags("BROKEN-A1"), "1/0") << "the completion is undone with the failed start";
    EXPECT_EQ(flags("BROKEN-A2"), "0/0");
    EXPECT_EQ(stageComplete("BROKEN-S1"), "0");
    EXPECT_FALSE(UserSession().TransWriteSep.active());
    sysdbaExecute(crmDb, "DROP TRIGGER T_NOT_NOW;\nDROP EXCEPTION E_NOT_NOW;");
}

TEST_F(CampaignCompletion, TwoSessionsCompletingOneActivityStartOneNextActivity) {
    for (int round = 1; round <= 3; ++round) {
        const std::string tag = "RACE" + std::to_string(round);
        makeCampaign(tag, 1, {{1, 1, true, false}, {1, 2, false, false}, {1, 3, false, false}});
        std::atomic<int> succeeded{0};
        std::vector<std::string> errors(2);
        std::barrier ready(2);
        auto user = [&](int n) {
            auto own = newSession();
            web::SessionScope bound(own.get());
            const std::string login = n == 0 ? "sales1" : "admin";
            EXPECT_TRUE(UserSession().checkUser(login, pw[login], "")) << UserSession().ErrorMsg;
            ready.arrive_and_wait();
            if (CompleteCampaignActivity(tag + "-A1", errors[n])) ++succeeded;
            UserSession().qorcrm.disconnect();
        };
        scope.reset();   // each thread binds its own session
        std::thread first(user, 0), second(user, 1);
        first.join();
        second.join();
        scope = std::make_unique<web::SessionScope>(session.get());

        EXPECT_EQ(succeeded.load(), 1) << errors[0] << " / " << errors[1];
        EXPECT_EQ(flags(tag + "-A1"), "1/1");
        EXPECT_EQ(flags(tag + "-A2"), "1/0");
        EXPECT_EQ(flags(tag + "-A3"), "0/0") << "round " << round;
    }
}

}  // namespace
