// Running numbers and code proposals against the CRM demo database; numbers taken by many
// sessions at once.
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <set>
#include <thread>

namespace {

using testenv::sysdbaExecute;

// Each test logs in through the CRM session fixture, and stored() reads through that session's
// connection.
class RunningNumbers : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("running_numbers"); }

    std::string stored(const std::string& sql) {
        auto& s = UserSession();
        data::Transaction t{s.qorcrm};
        data::Query q{s.qorcrm, sql, t};
        q.open();
        return q.eof() ? std::string("<none>") : q.field(size_t(0)).asString();
    }
};

TEST_F(RunningNumbers, OpportunityNumbersStartOnAnEmptyTableAndAdvance) {
    // With the table empty, the first call hands out 000000001 and writes a row whose counter then
    // holds the next number.
    sysdbaExecute(crmDb, "DELETE FROM DEFAULTNUMBERS;");
    login("admin");
    EXPECT_EQ(GetNextOppNo(), "000000001");
    EXPECT_EQ(stored("SELECT OPPNO FROM DEFAULTNUMBERS WHERE QUOTENO = 1"), "000000002");
    EXPECT_EQ(GetNextOppNo(), "000000002");
    EXPECT_EQ(stored("SELECT OPPNO FROM DEFAULTNUMBERS WHERE QUOTENO = 1"), "000000003");

    // A NULL counter gives no number but stores "1". The counter 'Q999' is handed out as it is and
    // advances to R001, the letter moving up when the digits roll over.
    sysdbaExecute(crmDb, "UPDATE DEFAULTNUMBERS SET OPPNO = NULL;");   // a counter never set
    EXPECT_EQ(GetNextOppNo(), "");
    EXPECT_EQ(stored("SELECT OPPNO FROM DEFAULTNUMBERS"), "1");
    sysdbaExecute(crmDb, "UPDATE DEFAULTNUMBERS SET OPPNO = 'Q999';");
    EXPECT_EQ(GetNextOppNo(), "Q999");
    EXPECT_EQ(stored("SELECT OPPNO FROM DEFAULTNUMBERS"), "R001");
}

TEST_F(RunningNumbers, TaskReferenceNumbers) {
    login("admin");
    const std::string before = stored("SELECT TASKREFNO FROM TASKCODES WHERE MAINID = 1 AND SUBID = 11");
    // The stored reference is handed out and replaced by its successor from IncrementCode.
    EXPECT_EQ(GetNextTaskRefNo(1, 11), before);
    EXPECT_EQ(stored("SELECT TASKREFNO FROM TASKCODES WHERE MAINID = 1 AND SUBID = 11"), IncrementCode(before));

    // A blank reference means the task is not numbered: the call returns nothing and leaves the
    // value as it was.
    sysdbaExecute(crmDb, "UPDATE TASKCODES SET TASKREFNO = '  ' WHERE MAINID = 1 AND SUBID = 13;");
    EXPECT_EQ(GetNextTaskRefNo(1, 13), "");   // not numbered: nothing written
    EXPECT_EQ(stored("SELECT TASKREFNO FROM TASKCODES WHERE MAINID = 1 AND SUBID = 13"), "  ");
    EXPECT_EQ(GetNextTaskRefNo(9, 99), "");   // no such pair
}

TEST_F(RunningNumbers, TwentySessionsTakeTwentyDifferentNumbers) {
    sysdbaExecute(crmDb, "UPDATE DEFAULTNUMBERS SET OPPNO = '00000100';");
    constexpr int kSessions = 20;
    // The sessions log in one after another (a crowd of logins meets the login throttle, which
    // is not what this test is about), then all take a number at once.
    std::vector<std::shared_ptr<web::Session>> sessions;
    // Each session is bound only while it logs in; the users alternate between sales1 and admin.
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(newSession());
        web::SessionScope bound(sessions.back().get());
        ASSERT_TRUE(UserSession().checkUser(i % 2 ? "admin" : "sales1", pw[i % 2 ? "admin" : "sales1"], ""))
            << "session " << i << ": " << UserSession().ErrorMsg;
    }
    std::vector<std::string> numbers(kSessions), errors(kSessions);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < kSessions; ++i) {
        // Each thread binds its own session and waits until all have counted up, so the twenty
        // calls meet the counter at once.
        threads.emplace_back([&, i] {
            web::SessionScope bound(sessions[size_t(i)].get());
            try {
                ++ready;
                while (ready < kSessions) std::this_thread::yield();   // all at once
                numbers[size_t(i)] = GetNextOppNo();
            } catch (const std::exception& e) {
                errors[size_t(i)] = e.what();
                ++ready;
            }
            // Each thread closes its session's CRM connection before it ends.
            UserSession().qorcrm.disconnect();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kSessions; ++i) EXPECT_EQ(errors[size_t(i)], "") << "session " << i;
    const std::set<std::string> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), size_t(kSessions));
    // The twenty numbers are 00000100 through 00000119 with the eight-digit width kept, and the
    // counter is left at 00000120.
    EXPECT_EQ(*distinct.begin(), "00000100");
    EXPECT_EQ(*distinct.rbegin(), "00000119");
    login("admin");
    EXPECT_EQ(stored("SELECT OPPNO FROM DEFAULTNUMBERS"), "00000120");
}

TEST_F(RunningNumbers, CodeProposals) {
    login("admin");
    // Punctuation and symbols are dropped. Prospect codes keep an inner space ("AB 001") while
    // customer codes take the next letter; an empty name gives digits alone. Each kind counts only
    // its own codes, so "nor'thern" gets NOR002 as a prospect but NOR001 as a customer.
    const struct { const char* name; const char* prospect; const char* customer; } cases[] = {
        {"A.B. Smith", "AB 001", "ABS001"},
        {"X", "X001", "X001"},
        {"", "001", "001"},
        {"nor'thern", "NOR002", "NOR001"},    // NOR001 is a prospect; customers do not know it
        {"Aberdeen", "ABE002", "ABE002"},     // ABE001 is a customer
        {"£$!zo", "ZO001", "ZO001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NewProspectCode(c.name), c.prospect) << c.name;
        EXPECT_EQ(NewCustomerCode(c.name), c.customer) << c.name;
    }
    // A contact code is the next free three-digit number for that account; an account with no
    // contacts starts at 001.
    EXPECT_EQ(NewProspectContactCode("NOR001"), "002");   // "" and "001" exist
    EXPECT_EQ(NewProspectContactCode("NONE99"), "001");
}

}  // namespace
