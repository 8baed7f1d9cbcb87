// The data layer through unixODBC and the SQLite3 driver.
#include "platform/data/connection.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

class Odbc : public ::testing::Test {
protected:
    std::string file = testenv::stateDir() + "/data_odbc_test.db";
    std::unique_ptr<data::OdbcConnection> conn;

    void SetUp() override {
        std::filesystem::create_directories(testenv::stateDir());
        std::filesystem::remove(file);
        testenv::run("sqlite3 " + testenv::shellQuote(file) +
                     " \"CREATE TABLE CustomerMaster (CustomerCode TEXT COLLATE RTRIM PRIMARY KEY, CustomerDesc TEXT,"
                     " Blocked INTEGER, Balance REAL, LastSale DATE);"
                     " CREATE TABLE Categories (CCCode INTEGER PRIMARY KEY, CCDesc TEXT);"
                     " INSERT INTO Categories VALUES (1, 'Retail');"
                     " INSERT INTO CustomerMaster VALUES ('C001', 'Alpha Ltd', 0, 10.5, '2026-01-31');"
                     " INSERT INTO CustomerMaster VALUES ('C002', 'Beta Ltd', 1, 0, NULL);\"");
        conn = std::make_unique<data::OdbcConnection>(data::OdbcConnection::Settings{"DRIVER={SQLite3};Database=" + file});
    }
    int count(const std::string& sql) {
        data::OdbcConnection other(data::OdbcConnection::Settings{"DRIVER={SQLite3};Database=" + file});
        data::Query q(other, sql);
        return q.open().field(size_t{0}).asInteger();
    }
};

TEST_F(Odbc, ReadsTypedFieldsWithParameters) {
    data::Query q(*conn, "SELECT * FROM CustomerMaster WHERE CustomerDesc LIKE :TEXT OR CustomerCode = :text ORDER BY CustomerCode");
    q.param("Text", "%Ltd%").open();
    EXPECT_FALSE(conn->transactions().empty());
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q["customercode"].asString(), "C001");
    EXPECT_EQ(q["Balance"].asString(), "10.5");
    EXPECT_EQ(q["LastSale"].asString(), "2026-01-31");
    EXPECT_FALSE(q["Blocked"].asBoolean());
    q.next();
    EXPECT_TRUE(q["Blocked"].asBoolean());
    EXPECT_TRUE(q["LastSale"].isNull());
    EXPECT_EQ(q["LastSale"].asString(), "");
    q.next();
    EXPECT_TRUE(q.eof());
}

TEST_F(Odbc, AutomaticCommitUnlessATransactionIsStarted) {
    data::Query ins(*conn, "INSERT INTO Categories (CCCode, CCDesc) VALUES (:C, :D)");
    ins.param("C", 2).param("D", "Wholesale").execute();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Categories"), 2);
    data::Transaction t(*conn);
    t.start();
    data::Query ins2(*conn, "INSERT INTO Categories (CCCode, CCDesc) VALUES (:C, :D)", t);
    ins2.param("C", 3).param("D", "Export").execute();
    t.rollback();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Categories"), 2);
    t.start();
    ins2.param("C", 4).execute();
    conn->disconnect();   // rolls back
    EXPECT_EQ(count("SELECT COUNT(*) FROM Categories"), 2);
}

TEST_F(Odbc, UpdatableTableWritesItsOwnColumns) {
    data::Query q(*conn,
                  "SELECT A.*, B.CCDesc, A.Balance * 2 AS Twice FROM CustomerMaster A "
                  "LEFT JOIN Categories B ON B.CCCode = 1 WHERE A.CustomerCode = :Code");
    q.setUpdateTable("CustomerMaster", "CustomerCode");
    q.param("Code", "C001").open();
    EXPECT_TRUE(q["CCDesc"].readOnly());
    EXPECT_FALSE(q["CustomerDesc"].readOnly());
    q.edit();
    q["CustomerDesc"] = "Alpha Holdings";
    q["Blocked"] = "true";
    q["CCDesc"] = "local";
    q.post();
    EXPECT_EQ(count("SELECT COUNT(*) FROM CustomerMaster WHERE CustomerDesc = 'Alpha Holdings' AND Blocked = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Categories WHERE CCDesc = 'Retail'"), 1);
}

TEST_F(Odbc, TypedParametersRoundTrip) {
    testenv::run("sqlite3 " + testenv::shellQuote(file) +
                 " \"CREATE TABLE Typed (K INTEGER PRIMARY KEY, D DATE, T TIME, TS TIMESTAMP, F INTEGER, R REAL, S TEXT)\"");
    data::Query ins(*conn, "INSERT INTO Typed VALUES (:K, :D, :T, :TS, :F, :R, :S)");
    ins.param("K", 1).param("D", data::Date{2026, 2, 28}).param("T", data::Time{9, 30, 5})
        .param("TS", data::Timestamp{{2026, 2, 28}, {23, 1, 2}}).param("F", true).param("R", 0.1).param("S", "Zoë");
    ins.execute();
    ins.param("K", 2).param("D", data::null).param("T", data::null).param("TS", data::null).param("F", false)
        .param("R", data::null).param("S", data::null).execute();
    data::Query q(*conn, "SELECT * FROM Typed ORDER BY K");
    q.setUpdateTable("Typed", "K");
    q.open();
    EXPECT_EQ(q["D"].asString(), "2026-02-28");
    EXPECT_EQ(q["T"].asString(), "09:30:05");
    EXPECT_EQ(q["TS"].asString(), "2026-02-28 23:01:02");
    EXPECT_EQ(q["F"].asInteger(), 1);
    EXPECT_EQ(q["R"].asString(), "0.1");
    EXPECT_EQ(q["S"].asString(), "Zoë");
    EXPECT_EQ(q.recordCount(), 2);
    ASSERT_TRUE(q.locate("k", 2));
    EXPECT_TRUE(q["D"].isNull());
    EXPECT_EQ(q["F"].asString(), "0");
    q.edit();
    q["F"] = "true";
    q["D"] = "2027-01-01";
    q.post();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Typed WHERE F = 1 AND D = '2027-01-01'"), 1);

    // No number a column cannot hold reaches the driver (SQLite would store NaN as NULL).
    for (double bad : {std::nan(""), HUGE_VAL, -1e15}) {
        EXPECT_THROW(ins.param("K", 3).param("R", bad).execute(), data::Error) << bad;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Typed"), 2);
}

TEST_F(Odbc, ErrorsAreReadableAndHoldNoBoundValue) {
    data::Query q(*conn, "INSERT INTO Nowhere (A) VALUES (:SECRET)");
    q.param("SECRET", "pa55word");
    try {
        q.execute();
        FAIL();
    } catch (const data::Error& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("Nowhere"), std::string::npos) << m;
        EXPECT_EQ(m.find("pa55word"), std::string::npos);
        EXPECT_EQ(m.find('\0'), std::string::npos);
    }
    data::OdbcConnection missing(data::OdbcConnection::Settings{"NoSuchDataSource", "user", "pw-xyz"});
    try {
        missing.connect();
        FAIL();
    } catch (const data::Error& e) {
        EXPECT_EQ(std::string(e.what()).find("pw-xyz"), std::string::npos);
    }
}

// Connections of many sessions open, read and close at the same time on the one ODBC environment.
TEST_F(Odbc, ManyThreadsConnectQueryAndDisconnectAtOnce) {
    constexpr int kThreads = 32, kRounds = 150;
    std::atomic<int> rows{0}, failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                try {
                    data::OdbcConnection c(data::OdbcConnection::Settings{"DRIVER={SQLite3};Database=" + file});
                    data::Query q(c, "SELECT CustomerCode FROM CustomerMaster WHERE CustomerDesc LIKE :T");
                    for (q.param("T", "%Ltd%").open(); !q.eof(); q.next()) ++rows;
                    c.disconnect();
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows.load(), kThreads * kRounds * 2);
}

}  // namespace
