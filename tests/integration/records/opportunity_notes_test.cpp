// The notes row of an opportunity kept by several sessions at once: a session that posts its
// notes untouched leaves what another user stored meanwhile, and many sessions writing the one
// row at the same moment are all stored.
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "records_fixture.h"
#include "support/testenv.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

using testenv::sysdbaExecute;

class OpportunityNotes : public records_test::RecordsTest {
protected:
    // Runs `test` on two stored opportunities of BRI001 (keys ending in `serial` 1 and 2): one
    // without a notes row, one whose notes row holds `before` (null for the first).
    template <class Test>
    void onBothOpportunities(int serial, Test test) {
        for (const char* before : {static_cast<const char*>(nullptr), "Notes as read"}) {
            const std::string key = "E3000000-0000-4000-8000-0000000000" + std::to_string(serial) + (before ? "2" : "1");
            SCOPED_TRACE(key);
            sysdbaExecute(crmDb, "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, TITLE, CURRCODE, "
                                 "EXCHRATE, OPPFORM) VALUES ('" + key + "', 'NOTES', 1, 1, 'BRI001', ' ', 'Notes', 0, 1, 1);" +
                                     (before ? "INSERT INTO OPPNOTES (ID, JOBDETAILS) VALUES ('" + key + "', '" + before + "');"
                                             : std::string()));
            test(key, before);
        }
    }
    std::vector<std::string> storedNotes(const std::string& key, const std::string& column) {
        data::Query q{UserSession().qorcrm, "SELECT " + column + " FROM OPPNOTES WHERE ID = :ID", UserSession().TransDefault};
        std::vector<std::string> rows;
        for (q.param("ID", key).open(); !q.eof(); q.next()) rows.push_back(q.field(0).asString());
        return rows;
    }
    // Sessions logged in one after another (a crowd of logins meets the login throttle); the
    // fixture's own session is unbound.
    std::vector<std::shared_ptr<web::Session>> sessions(int n) {
        scope.reset();
        std::vector<std::shared_ptr<web::Session>> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(newSession());
            web::SessionScope bound(out.back().get());
            login(i % 2 ? "admin" : "sales1");
        }
        return out;
    }
    void backToOwnSession() { scope = std::make_unique<web::SessionScope>(session.get()); }
};

// Both sessions open the opportunity; the first stores notes; the second posts its notes row
// untouched and then with only the reasons changed. The first user's notes stay. With and without
// a notes row when the sessions opened it.
TEST_F(OpportunityNotes, NotesLeftAsShownDoNotOverwriteNotesStoredMeanwhile) {
    onBothOpportunities(1, [&](const std::string& key, const char* before) {
        auto both = sessions(2);
        for (auto& s : both) {
            web::SessionScope bound(s.get());
            UserSession().AssignSalesID(key);
        }
        {
            web::SessionScope bound(both[0].get());
            auto& n = UserSession().tblOppNotes;
            n.edit();
            n["JOBDETAILS"] = "First user's notes";
            n["RTFDETAIL"] = "{\\rtf1 First}";
            n.post();
        }
        {
            web::SessionScope bound(both[1].get());
            auto& n = UserSession().tblOppNotes;
            n.edit();
            n.post();
            // A row first stored by this post is read back: a print of it shows the notes.
            if (!before) {
                EXPECT_EQ(n["JOBDETAILS"].asString(), "First user's notes");
            }
            n.edit();
            n["REASON"] = "Second user's reason";
            n.post();
        }
        backToOwnSession();
        EXPECT_EQ(storedNotes(key, "JOBDETAILS"), std::vector<std::string>{"First user's notes"});
        EXPECT_EQ(storedNotes(key, "RTFDETAIL"), std::vector<std::string>{"{\\rtf1 First}"});
        EXPECT_EQ(storedNotes(key, "REASON"), std::vector<std::string>{"Second user's reason"});
    });
}

// Twenty sessions post the notes of one opportunity at the same moment, half of them the plain
// notes, half the formatted ones: every post succeeds, one row stays, and each column holds
// one writer's whole text. With and without a notes row when the sessions opened it.
TEST_F(OpportunityNotes, ManySessionsWritingOneNotesRowAtOnceAreAllStored) {
    constexpr int kSessions = 20;
    onBothOpportunities(2, [&](const std::string& key, const char*) {
        auto all = sessions(kSessions);
        std::set<std::string> details, formatted;
        for (int i = 0; i < kSessions; ++i) {
            web::SessionScope bound(all[size_t(i)].get());
            UserSession().AssignSalesID(key);
            auto& n = UserSession().tblOppNotes;
            n.edit();
            const std::string text = "Notes of session " + std::to_string(i);
            (i % 2 ? details : formatted).insert(text);
            n[i % 2 ? "JOBDETAILS" : "RTFDETAIL"] = text;
        }
        std::vector<std::string> errors(kSessions);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kSessions; ++i)
            threads.emplace_back([&, i] {
                web::SessionScope bound(all[size_t(i)].get());
                ++ready;
                while (ready < kSessions) std::this_thread::yield();   // all at once
                try {
                    UserSession().tblOppNotes.post();
                } catch (const std::exception& e) {
                    errors[size_t(i)] = e.what();
                }
                UserSession().qorcrm.disconnect();
            });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kSessions; ++i) EXPECT_EQ(errors[size_t(i)], "") << "session " << i;

        {
            web::SessionScope bound(all[0].get());
            const auto storedDetails = storedNotes(key, "JOBDETAILS"), storedFormatted = storedNotes(key, "RTFDETAIL");
            ASSERT_EQ(storedDetails.size(), 1u);
            EXPECT_TRUE(details.count(storedDetails[0])) << storedDetails[0];
            EXPECT_TRUE(formatted.count(storedFormatted[0])) << storedFormatted[0];
        }
    });
    backToOwnSession();
}

}  // namespace
