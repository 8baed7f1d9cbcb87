// The data layer against the private Firebird server: a fresh database per run.
#include "platform/data/connection.h"
#include "platform/data/data_source.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

// Builds the shared database once per process: the static lambda runs on the first call only, and
// every later call returns a copy of the same settings. The database holds four tables covering
// the types the data layer converts, including OCTETS, CHAR padding, a text BLOB and a DOUBLE
// PRECISION array.
data::FirebirdConnection::Settings settings() {
    static const auto shared = [] {
        const auto fb = testenv::firebird();
        data::FirebirdConnection::Settings s;
        s.server = fb.host;
        s.port = fb.port;
        s.database = testenv::stateDir() + "/firebird/db/data_layer_test.fdb";
        s.user = "SYSDBA";
        s.password = fb.sysdbaPassword;
        // Deleting the file first means each run starts without the tables and rows of an earlier
        // run, and the CREATE TABLE statements below do not meet existing tables.
        std::filesystem::remove(s.database);
        data::FirebirdConnection::createDatabase(s);
        // The connection used for the DDL is destroyed when the lambda returns; the tests open
        // their own connections.
        data::FirebirdConnection c(s);
        for (const char* ddl : {
                 "CREATE TABLE TASKS (NOTEID VARCHAR(36) NOT NULL PRIMARY KEY, SUBJECT VARCHAR(100), MAINTASK INTEGER,"
                 " SUBTASK INTEGER, OPENCLOSED SMALLINT DEFAULT 1, PRIVATE BOOLEAN, ENTRYDATE DATE, STARTTIME TIME,"
                 " CREATED TIMESTAMP, AMOUNT NUMERIC(15,2), RATE DOUBLE PRECISION, NOTES BLOB SUB_TYPE TEXT,"
                 " PWD VARCHAR(40) CHARACTER SET OCTETS, CODE CHAR(8))",
                 "CREATE TABLE TASKCODES (SUBID INTEGER NOT NULL PRIMARY KEY, DETAILS VARCHAR(60), NOTEID VARCHAR(36))",
                 "CREATE TABLE LINES (ID VARCHAR(36) NOT NULL PRIMARY KEY, PROJECTID VARCHAR(36), LINENO INTEGER,"
                 " QTY DOUBLE PRECISION, PRICE DOUBLE PRECISION)",
                 "CREATE TABLE BUDGET (CUSTOMER VARCHAR(10) NOT NULL PRIMARY KEY, VALS DOUBLE PRECISION [1:13])"})
            c.execute(ddl);
        return s;
    }();
    return shared;
}

// Each test gets a new connection and a Transaction bound to it. conn is declared first so it is
// built before trans and destroyed after it. SetUp empties LINES, TASKCODES and TASKS; tests that
// use BUDGET clear it themselves.
class Firebird : public ::testing::Test {
protected:
    data::FirebirdConnection conn{settings()};
    data::Transaction trans{conn};

    void SetUp() override {
        conn.execute("DELETE FROM LINES");
        conn.execute("DELETE FROM TASKCODES");
        conn.execute("DELETE FROM TASKS");
    }
    // Opens its own connection, so it sees only committed rows; tests use it to tell committed
    // work from work visible only on conn. The first field is read by its reported name because
    // COUNT(*) has no alias in most calls.
    int count(const std::string& sql) {
        data::FirebirdConnection other(settings());
        data::Query q(other, sql);
        return q.open()[q.fieldNames()[0]].asInteger();
    }
};

// The reader stays active across the writer's commit and still sees the new row on its next open,
// which shows read-committed isolation. All three transactions count toward conn.transactions():
// the fixture's trans plus writer and reader.
TEST_F(Firebird, TwoTransactionsOnOneAttachmentSeeEachOthersCommits) {
    data::Transaction writer(conn), reader(conn);
    writer.start();
    reader.start();
    data::Query ins(conn, "INSERT INTO TASKS (NOTEID, SUBJECT) VALUES (:ID, :S)", writer);
    ins.param("ID", "T1").param("S", "first").execute();
    data::Query look(conn, "SELECT COUNT(*) AS N FROM TASKS", reader);
    EXPECT_EQ(look.open()["N"].asInteger(), 0);
    look.close();
    writer.commit();
    EXPECT_EQ(look.open()["N"].asInteger(), 1);   // read committed within the running reader
    look.close();
    EXPECT_TRUE(reader.active());
    EXPECT_EQ(conn.transactions().size(), 3u);
}

// A TransactionScope starts trans and rolls it back when it is destroyed without commit(), whether
// the block is left normally or by an exception.
TEST_F(Firebird, TransactionScopeCommitsOnlyWhenAsked) {
    const auto insert = [&](const char* id) {
        data::Query(conn, "INSERT INTO TASKS (NOTEID) VALUES (:ID)", trans).param("ID", id).execute();
    };
    {   // left without commit
        data::TransactionScope t{trans};
        insert("LEFT");
    }
    EXPECT_FALSE(trans.active());
    try {   // left by an exception after a statement
        data::TransactionScope t{trans};
        insert("THROWN");
        // Throws data::Error before commit() is reached; unwinding the scope also rolls back the
        // first THROWN insert, which is why the later count finds no THROWN row.
        insert("THROWN");   // duplicate key
        t.commit();
        ADD_FAILURE() << "the duplicate key was accepted";
    } catch (const data::Error&) {
    }
    EXPECT_FALSE(trans.active());
    {
        data::TransactionScope t{trans};
        insert("KEPT1");
        insert("KEPT2");
        // count reads through another connection, so 0 here shows that the two inserts are not yet
        // committed.
        EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS"), 0);   // not visible before the commit
        t.commit();
        EXPECT_TRUE(t.committed());
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS WHERE NOTEID IN ('LEFT', 'THROWN')"), 0);

    // A scope does not take over a transaction the caller has started itself.
    trans.start();
    // Constructing a scope on a transaction that is already active throws instead of taking it
    // over; the caller still owns it and rolls it back.
    EXPECT_THROW(data::TransactionScope{trans}, data::Error);
    trans.rollback();
}

// disconnect rolls back both active transactions (the count on another connection finds neither A
// nor B) and calls each hook exactly once, in the order before, after.
TEST_F(Firebird, DisconnectRollsBackEveryActiveTransaction) {
    std::vector<std::string> seen;
    conn.on.beforeDisconnect = [&](data::Connection&) { seen.push_back("before"); };
    conn.on.afterDisconnect = [&](data::Connection&) { seen.push_back("after"); };
    data::Transaction second(conn);
    trans.start();
    second.start();
    data::Query(conn, "INSERT INTO TASKS (NOTEID) VALUES ('A')", trans).execute();
    data::Query(conn, "INSERT INTO TASKS (NOTEID) VALUES ('B')", second).execute();
    conn.disconnect();
    EXPECT_FALSE(trans.active());
    EXPECT_FALSE(second.active());
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS"), 0);
    // Connects again on first use.
    data::Query q(conn, "SELECT COUNT(*) AS N FROM TASKS", trans);
    EXPECT_EQ(q.open()["N"].asInteger(), 0);
    // Clears the hooks, whose lambdas capture the local vector seen, so a later disconnect, such
    // as when the fixture's conn is destroyed, cannot call them after seen is gone.
    conn.on = {};
}

// With TASKS and NOTEID as update table and key, only TASKS columns are writable. DETAILS comes
// from the joined table and DOUBLED is an expression, so both are read-only: assigning them
// changes the local row but never the database. The parameter is bound as "noteid" although the
// SQL says :NOTEID, so names match regardless of case.
TEST_F(Firebird, UpdatableJoinWritesOnlyItsOwnTableAndChecksTheRowCount) {
    conn.execute("INSERT INTO TASKCODES (SUBID, DETAILS) VALUES (5, 'Call')");
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT, SUBTASK, AMOUNT) VALUES ('K1', 'old', 5, 2.5)");
    data::Query q(conn,
                  "SELECT A.*, B.DETAILS, A.AMOUNT * 2 AS DOUBLED FROM TASKS A "
                  "LEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBTASK WHERE A.NOTEID = :NOTEID",
                  trans);
    q.setUpdateTable("TASKS", "NOTEID");
    q.param("noteid", "K1").open();
    EXPECT_EQ(q["details"].originTable(), "TASKCODES");
    EXPECT_TRUE(q["DETAILS"].readOnly());
    EXPECT_TRUE(q["DOUBLED"].readOnly());
    EXPECT_FALSE(q["SUBJECT"].readOnly());
    // AMOUNT 2.5 times 2 gives 5, and the text form has no decimals.
    EXPECT_EQ(q["DOUBLED"].asString(), "5");
    q.edit();
    q["SUBJECT"] = "new";
    q["DETAILS"] = "changed locally only";
    q["DOUBLED"] = 99;
    q.post();
    // The post ran without a caller-started transaction, so the query started one itself and
    // committed it.
    EXPECT_FALSE(trans.active());   // automatic commit of the implicit transaction
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS WHERE SUBJECT = 'new'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKCODES WHERE DETAILS = 'Call'"), 1);
    // Re-reads the row from the server, which discards the local "changed locally only" value of
    // DETAILS.
    q.refreshRecord();
    EXPECT_EQ(q["DETAILS"].asString(), "Call");
    q.edit();
    q["SUBJECT"] = "posted by close";
    // Closing with an unposted edit posts it first, as the count on another connection shows.
    q.close();
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS WHERE SUBJECT = 'posted by close'"), 1);
    q.open();

    // The row is deleted outside the query, so the post's UPDATE matches no row. The query reports
    // that as an error and stays in Edit with the user's changes intact.
    conn.execute("DELETE FROM TASKS WHERE NOTEID = 'K1'");   // gone behind the query's back
    q.edit();
    q["SUBJECT"] = "again";
    EXPECT_THROW(q.post(), data::Error);
    EXPECT_EQ(q.state(), data::State::Edit);                   // nothing lost
    q.cancel();
}

// Writes one row through field assignments of many kinds and reads it back after reopening. It
// also binds the same bool and byte values as parameters, which shows the stored forms equal the
// bound ones.
TEST_F(Firebird, InsertDeleteAndFieldConversions) {
    data::Query q(conn, "SELECT * FROM TASKS ORDER BY NOTEID", trans);
    q.setUpdateTable("TASKS", "NOTEID");
    q.open();
    EXPECT_TRUE(q.eof());
    q.append();
    q["NOTEID"] = "N1";
    q["OPENCLOSED"] = "false";                 // check box text into a SMALLINT flag
    q["PRIVATE"] = "true";                     // and into a BOOLEAN column
    // Assigning empty text to a numeric column stores null; reading null back gives 0 as an
    // integer and "" as text.
    q["MAINTASK"] = "";                        // empty text into a number: null
    q["ENTRYDATE"] = data::Date{2026, 5, 17};
    q["STARTTIME"] = "09:30";
    q["CREATED"] = data::Timestamp{{2026, 5, 17}, {8, 1, 2}};
    q["AMOUNT"] = "1234.5";
    q["RATE"] = 0.1;
    q["CODE"] = "AB";
    const std::string raw{"\x9e\x9d\x9c\x8d\x00\xff", 6};
    q["PWD"] = raw;
    q.post();
    q.close();
    q.open();
    EXPECT_EQ(q["OPENCLOSED"].asInteger(), 0);
    EXPECT_FALSE(q["OPENCLOSED"].asBoolean());
    EXPECT_TRUE(q["PRIVATE"].asBoolean());
    EXPECT_TRUE(q["MAINTASK"].isNull());
    EXPECT_EQ(q["MAINTASK"].asInteger(), 0);
    EXPECT_EQ(q["MAINTASK"].asString(), "");
    EXPECT_EQ(q["ENTRYDATE"].asString(), "2026-05-17");
    EXPECT_EQ(q["STARTTIME"].asString(), "09:30:00");
    EXPECT_EQ(q["CREATED"].asString(), "2026-05-17 08:01:02");
    // NUMERIC(15,2) holds 1234.50; the text form drops the trailing zero.
    EXPECT_EQ(q["AMOUNT"].asString(), "1234.5");
    EXPECT_EQ(q["RATE"].asString(), "0.1");
    EXPECT_EQ(q["CODE"].asString(), "AB");      // CHAR padding removed
    EXPECT_EQ(q["PWD"].asString(), raw);        // OCTETS: the raw bytes
    data::Query flags(conn, "SELECT COUNT(*) AS N FROM TASKS WHERE OPENCLOSED = :F AND PRIVATE = :P AND PWD = :W", trans);
    // Exactly one match shows that false, true and the raw bytes compare equal to the values
    // stored through the field assignments above.
    EXPECT_EQ(flags.param("F", false).param("P", true).param("W", raw).open()["N"].asInteger(), 1);
    q.deleteRecord();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS"), 0);
}

// The loop grows the text until it has at least 100 KiB, so NOTES has to go through a BLOB. All
// spellings of :ID take the one value bound as "ID"; for example SUBJECT becomes "X" || '-' ||
// "X", that is "X-X".
TEST_F(Firebird, RepeatedDifferentlyCasedParametersAndTextBlobs) {
    std::string big;
    while (big.size() < 100 * 1024) big += "Zoë's notes: line of text 1234567890\n";
    data::Query ins(conn, "INSERT INTO TASKS (NOTEID, SUBJECT, NOTES) VALUES (:Id, :id || '-' || :ID, :Notes)", trans);
    ins.param("ID", "X").param("notes", big).execute();
    data::Query q(conn, "SELECT NOTES, SUBJECT FROM TASKS WHERE NOTEID = :id OR SUBJECT = :Id", trans);
    q.param("iD", "X").open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q["SUBJECT"].asString(), "X-X");
    EXPECT_EQ(q["notes"].asString(), big);
}

// Binding text to the INTEGER parameter fails at open with the server's conversion error. The
// message must keep the server text but not the bound value or a NUL byte, and it must carry a
// nonzero code and a five-character SQLSTATE.
TEST_F(Firebird, ErrorsCarryTheDatabaseMessageButNoBoundValue) {
    data::Query q(conn, "SELECT * FROM TASKS WHERE MAINTASK = :N", trans);
    q.param("N", "s3cret-Passw0rd");
    try {
        q.open();
        FAIL() << "no error";
    } catch (const data::Error& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("conversion error"), std::string::npos) << m;
        EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
        EXPECT_EQ(m.find('\0'), std::string::npos);
        EXPECT_NE(e.code(), 0);
        EXPECT_EQ(e.sqlState().size(), 5u);
    }
    // The failed open also ends the transaction the query started for itself.
    EXPECT_FALSE(trans.active());
    data::Query bad(conn, "SELECT NOPE FROM TASKS", trans);
    try {
        bad.open();
        FAIL() << "no error";
    } catch (const data::Error& e) {
        EXPECT_NE(std::string(e.what()).find("NOPE"), std::string::npos) << e.what();
        EXPECT_EQ(e.sqlCode(), -206);
    }
}

// The row as a post would leave it: what another connection stored since the read, with this
// data set's own changes over it; the data set itself keeps its edit.
TEST_F(Firebird, RowAsStoredLaysTheUnpostedChangesOverTheRowAsStoredNow) {
    // Sets up a row that another connection changes while this query holds an unposted edit of it;
    // rowAsStored must combine the two without touching the data set.
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT, CODE) VALUES ('S1', 'read', 'A')");
    data::Query q(conn, "SELECT A.*, A.SUBJECT || '!' AS LOUD FROM TASKS A WHERE A.NOTEID = :ID", trans);
    q.setUpdateTable("TASKS", "NOTEID");
    q.param("ID", "S1").open();
    q.edit();
    q["CODE"] = "mine";
    // Assigning the value just read does not count as a change, so the other connection's NOTES
    // wins in rowAsStored below.
    q["NOTES"] = q["NOTES"].value();   // assigned as read: no change of this user's
    {
        data::FirebirdConnection other(settings());
        data::Query(other, "UPDATE TASKS SET SUBJECT = 'theirs', NOTES = 'their notes', CODE = 'B' WHERE NOTEID = 'S1'").execute();
    }
    const auto& names = q.fieldNames();
    const auto text = [&](const std::vector<data::Value>& row, const char* name) {
        return row.at(size_t(std::find(names.begin(), names.end(), name) - names.begin())).asString();
    };
    const auto row = q.rowAsStored();
    EXPECT_EQ(text(row, "SUBJECT"), "theirs");
    // LOUD is computed by the server, so it follows the stored SUBJECT: "theirs" plus "!".
    EXPECT_EQ(text(row, "LOUD"), "theirs!");
    EXPECT_EQ(text(row, "NOTES"), "their notes");
    EXPECT_EQ(text(row, "CODE"), "mine");
    EXPECT_EQ(q.state(), data::State::Edit);    // the data set is left as it was
    EXPECT_EQ(q["SUBJECT"].asString(), "read");

    conn.execute("DELETE FROM TASKS WHERE NOTEID = 'S1'");   // gone: the row as the data set holds it
    // With the row gone from the table, rowAsStored falls back to the row the data set holds, with
    // the unposted CODE still over it.
    const auto held = q.rowAsStored();
    EXPECT_EQ(text(held, "SUBJECT"), "read");
    EXPECT_EQ(text(held, "CODE"), "mine");
    q.cancel();
}

// A post that meets another transaction's write of its row (an update of it, or an insert of the
// key an update-or-insert matches) waits for it and, once that is committed, runs again and sets
// only its own column: both writes stay. In a transaction the caller started, the conflict reaches
// the caller and nothing of the post is written.
TEST_F(Firebird, APostThatMeetsAnotherTransactionsWriteOfItsRowRunsAgain) {
    // T1 and T3 exist beforehand; T2 does not, so in that case the other transaction's insert
    // creates the very key the update-or-insert post matches.
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('T1', 'before')");
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('T3', 'before')");
    const struct { const char* key; const char* theirs; bool callersTransaction; } cases[] = {
        {"T1", "UPDATE TASKS SET SUBJECT = 'theirs' WHERE NOTEID = :ID", false},
        {"T2", "INSERT INTO TASKS (NOTEID, SUBJECT) VALUES (:ID, 'theirs')", false},
        {"T3", "UPDATE TASKS SET SUBJECT = 'theirs' WHERE NOTEID = :ID", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        data::FirebirdConnection other(settings());
        data::Transaction theirs(other);
        theirs.start();
        // Their write stays uncommitted until after the post has started, so the post has to meet
        // a row held by another transaction.
        data::Query(other, c.theirs, theirs).param("ID", c.key).execute();

        // A new query per case, so for T2 it opens with no row, and edit() appends one.
        data::Query q(conn, "SELECT * FROM TASKS WHERE NOTEID = :ID", trans);
        q.setUpdateTable("TASKS", "NOTEID");
        q.setInsertOrUpdate(true);
        q.param("ID", c.key).open();
        q.edit();   // appends when there is no row
        q["NOTEID"] = c.key;
        q["NOTES"] = "mine";
        if (c.callersTransaction) trans.start();
        bool conflict = false;
        std::string error;
        // post() blocks on the row held by the other transaction, so it runs on its own thread
        // while this thread commits theirs. conflict and error are read only after join().
        std::thread writer([&] {
            try {
                q.post();
            } catch (const data::Error& e) {
                conflict = e.conflict();
                error = e.what();
            }
        });
        // Gives the post time to reach the held row and wait on it before their commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the post waits for their write
        theirs.commit();
        writer.join();
        // Counts rows that carry both writes: their SUBJECT and this post's NOTES. The BLOB is
        // cast to VARCHAR so it can be compared.
        const int both = count("SELECT COUNT(*) FROM TASKS WHERE NOTEID = '" + std::string(c.key) +
                               "' AND SUBJECT = 'theirs' AND CAST(NOTES AS VARCHAR(10)) = 'mine'");
        // In a transaction the caller started, the conflict error reaches the caller, and the
        // rollback leaves nothing of the post. Otherwise the post ran again after their commit,
        // and both writes are present.
        if (c.callersTransaction) {
            EXPECT_TRUE(conflict) << error;
            trans.rollback();
            EXPECT_EQ(both, 0);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(both, 1);
        }
    }
}

// The detail's :ID parameter is filled from the master's ID field through the DataSource. It is
// re-read as the master moves: one line for M1, then two for M2.
TEST_F(Firebird, MasterDetailFollowsTheMasterAlsoOnAnUnpostedRow) {
    conn.execute("INSERT INTO TASKS (NOTEID) VALUES ('M1')");
    conn.execute("INSERT INTO TASKS (NOTEID) VALUES ('M2')");
    conn.execute("INSERT INTO LINES (ID, PROJECTID, LINENO) VALUES ('L1', 'M1', 1)");
    conn.execute("INSERT INTO LINES (ID, PROJECTID, LINENO) VALUES ('L2', 'M2', 1)");
    conn.execute("INSERT INTO LINES (ID, PROJECTID, LINENO) VALUES ('L3', 'M2', 2)");
    data::Query master(conn, "SELECT NOTEID AS ID FROM TASKS ORDER BY NOTEID", trans);
    master.setUpdateTable("TASKS", "NOTEID");
    data::DataSource ds(master);
    data::Query lines(conn, "SELECT * FROM LINES WHERE PROJECTID = :ID ORDER BY LINENO", trans);
    lines.setUpdateTable("LINES", "ID");
    lines.setMasterSource(&ds);
    master.open();
    lines.open();
    EXPECT_EQ(lines.recordCount(), 1);
    master.next();
    EXPECT_EQ(lines.recordCount(), 2);
    EXPECT_EQ(lines["ID"].asString(), "L2");
    // The new master row has a null ID, so the detail shows no lines. Setting ID to M2 does not
    // requery by itself; the explicit close and open do.
    master.append();                 // the detail follows the new, unposted row
    EXPECT_EQ(lines.recordCount(), 0);
    master["ID"] = "M2";
    lines.close();
    lines.open();
    EXPECT_EQ(lines.recordCount(), 2);
    master.cancel();
    master.close();
    // Closing the master also closes its detail.
    EXPECT_FALSE(lines.active());
}

// The expected notifications are, in order: open (state, then scroll to the first row), edit
// (state), two setText calls (one field change each) and post (state). Unsubscribing before close
// keeps close out of the list.
TEST_F(Firebird, DataSourceServesDataAwareControls) {
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT, OPENCLOSED) VALUES ('S1', 'one', 1)");
    data::Query q(conn, "SELECT NOTEID, SUBJECT, OPENCLOSED FROM TASKS", trans);
    q.setUpdateTable("TASKS", "NOTEID");
    data::DataSource ds(q);
    std::vector<data::DataSource::Change> seen;
    const int id = ds.subscribe([&](data::DataSource::Change c) { seen.push_back(c); });
    q.open();
    // The field name "subject" is matched regardless of case.
    EXPECT_EQ(ds.text("subject"), "one");
    ds.edit();
    ds.setText("OPENCLOSED", "false");
    ds.setText("SUBJECT", "two");
    EXPECT_EQ(ds.state(), data::State::Edit);
    ds.post();
    ds.unsubscribe(id);
    q.close();
    using C = data::DataSource::Change;
    EXPECT_EQ(seen, (std::vector<C>{C::StateChanged, C::Scrolled, C::StateChanged, C::FieldChanged, C::FieldChanged,
                                    C::StateChanged}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS WHERE SUBJECT = 'two' AND OPENCLOSED = 0"), 1);
}

// Every handler appends to log; the expected list at the end fixes the order of events for a whole
// session of edit, move, append, post, delete and close.
TEST_F(Firebird, EventsFireInOrderAndMovingPostsPendingEdits) {
    conn.execute("INSERT INTO LINES (ID, PROJECTID, LINENO, QTY, PRICE) VALUES ('A', 'P', 1, 1, 10)");
    conn.execute("INSERT INTO LINES (ID, PROJECTID, LINENO, QTY, PRICE) VALUES ('B', 'P', 2, 1, 10)");
    data::Query q(conn, "SELECT A.*, A.QTY * A.PRICE AS TOTAL FROM LINES A WHERE PROJECTID = :ID ORDER BY LINENO", trans);
    q.setUpdateTable("LINES", "ID");
    q.param("ID", "P");
    std::vector<std::string> log;
    // name is copied into each handler, while log is captured by reference; all handlers write to
    // the one vector.
    auto rec = [&](const char* name) { return [&log, name](data::Query&) { log.push_back(name); }; };
    q.on.beforeOpen = rec("beforeOpen");
    q.on.afterOpen = rec("afterOpen");
    q.on.afterScroll = rec("afterScroll");
    q.on.onNewRecord = rec("onNewRecord");
    q.on.afterInsert = [&](data::Query& d) {
        log.push_back("afterInsert");
        d["ID"] = "C";
        d["PROJECTID"] = "P";
        // recordCount() is 2 here because the new row is not yet counted, so LINENO becomes 3.
        d["LINENO"] = d.recordCount() + 1;
    };
    q.on.beforePost = rec("beforePost");
    q.on.afterPost = [&](data::Query& d) {
        log.push_back("afterPost");
        d.refreshRecord();
    };
    q.on.beforeDelete = rec("beforeDelete");
    q.on.afterDelete = rec("afterDelete");
    q.on.beforeClose = rec("beforeClose");
    q.open();
    q.edit();
    q["QTY"] = 3;
    // Moving with an unposted edit posts it first; that yields beforePost, afterPost, then
    // afterScroll for the move.
    q.next();   // posts
    EXPECT_EQ(count("SELECT QTY FROM LINES WHERE ID = 'A'"), 3);
    q.append();
    q["QTY"] = 2;
    q["PRICE"] = 5;
    q.post();
    // TOTAL is computed by the server. It reads 10 (QTY 2 times PRICE 5) only because afterPost
    // re-reads the record.
    EXPECT_EQ(q["TOTAL"].asString(), "10");
    EXPECT_EQ(q["LINENO"].asInteger(), 3);
    q.deleteRecord();
    // With the handler cleared, the move made by first() adds nothing to log, so the list ends
    // with afterScroll from the delete and then beforeClose.
    q.on.afterScroll = nullptr;   // detached at run time
    q.first();
    q.close();
    EXPECT_EQ(log, (std::vector<std::string>{"beforeOpen", "afterOpen", "afterScroll", "beforePost", "afterPost",
                                              "afterScroll", "onNewRecord", "afterInsert", "afterScroll", "beforePost",
                                              "afterPost", "beforeDelete", "afterDelete", "afterScroll", "beforeClose"}));
}

// Fifty rows, W100 to W149 with MAINTASK 0 to 49, committed in one transaction. Their sum is 0 + 1
// + ... + 49 = 1225, which is 49 * 50 / 2.
TEST_F(Firebird, WalksStreamAndEndTheirTransactionAtTheEnd) {
    trans.start();
    data::Query ins(conn, "INSERT INTO TASKS (NOTEID, MAINTASK) VALUES (:ID, :N)", trans);
    for (int i = 0; i < 50; ++i) ins.param("ID", "W" + std::to_string(100 + i)).param("N", i).execute();
    trans.commit();
    data::Query q(conn, "SELECT NOTEID, MAINTASK FROM TASKS ORDER BY NOTEID", trans);
    q.open();
    // The open cursor keeps the implicit read transaction active; reading past the last row ends
    // it.
    EXPECT_TRUE(trans.active());   // the cursor holds it
    int n = 0, sum = 0;
    for (; !q.eof(); q.next()) {
        ++n;
        sum += q["MAINTASK"].asInteger();
    }
    EXPECT_EQ(n, 50);
    EXPECT_EQ(sum, 49 * 50 / 2);
    EXPECT_FALSE(trans.active());
    q.first();                      // walks again
    EXPECT_EQ(q["NOTEID"].asString(), "W100");
    // The match ignores case in both the field name and the value. W120 is the 21st row counting
    // from W100 as 1, so recNo is 1-based.
    EXPECT_TRUE(q.locate("noteid", "w120", {.caseInsensitive = true}));
    EXPECT_EQ(q.recNo(), 21);
    EXPECT_EQ(q.recordCount(), 50);

    // A record filter skips rows as they are read, in walks and counts alike.
    q.on.filterRecord = [](data::Query& r) { return r["MAINTASK"].asInteger() % 10 == 0; };
    // Keeps rows whose MAINTASK is a multiple of 10: 0, 10, 20, 30 and 40, giving 5 rows. The
    // current row W100 passes the filter, so it stays current.
    q.setFiltered(true);
    EXPECT_EQ(q["NOTEID"].asString(), "W100");
    q.next();
    EXPECT_EQ(q["NOTEID"].asString(), "W110");
    EXPECT_EQ(q.recordCount(), 5);
    q.close();
    q.open();
    std::vector<std::string> kept;
    for (; !q.eof(); q.next()) kept.push_back(q["NOTEID"].asString());
    EXPECT_EQ(kept, (std::vector<std::string>{"W100", "W110", "W120", "W130", "W140"}));

    data::Query buffered(conn, "SELECT NOTEID FROM TASKS", trans);
    // A buffered query reads every row at open, so its read transaction is already over when open
    // returns.
    buffered.setBuffered(true);
    buffered.open();
    EXPECT_FALSE(trans.active());   // all rows read, the read transaction ended
    EXPECT_EQ(buffered.recordCount(), 50);
}

// B.* brings a second NOTEID, which is renamed NOTEID_1 and keeps TASKCODES as its origin table.
// The lookup "noteid_1" shows that the renamed field is also matched regardless of case.
TEST_F(Firebird, DuplicateNamesAreRenamed) {
    conn.execute("INSERT INTO TASKS (NOTEID) VALUES ('D1')");
    conn.execute("INSERT INTO TASKCODES (SUBID, NOTEID) VALUES (1, 'D1')");
    data::Query q(conn, "SELECT A.NOTEID, B.* FROM TASKS A JOIN TASKCODES B ON B.NOTEID = A.NOTEID", trans);
    q.open();
    EXPECT_EQ(q.fieldNames(), (std::vector<std::string>{"NOTEID", "SUBID", "DETAILS", "NOTEID_1"}));
    EXPECT_EQ(q["noteid_1"].originTable(), "TASKCODES");
}

// A 12-element vector bound to the [1:13] array leaves element 13 at 0. C2 binds a null array, so
// its VALS[1] reads as null.
TEST_F(Firebird, ArraysAreWrittenAndReadWholeOrByElement) {
    conn.execute("DELETE FROM BUDGET");
    std::vector<double> months;
    for (int m = 1; m <= 12; ++m) months.push_back(m * 1.5);   // the 13th stays 0
    data::Query ins(conn, "INSERT INTO BUDGET (CUSTOMER, VALS) VALUES (:C, :V)", trans);
    ins.param("C", "C1").param("V", months).execute();
    ins.param("C", "C2").param("V", data::null).execute();
    data::Query sum(conn, "SELECT A.VALS[1] AS V1, A.VALS[12] + A.VALS[13] AS V12 FROM BUDGET A ORDER BY CUSTOMER", trans);
    sum.open();
    EXPECT_EQ(sum["V1"].asString(), "1.5");
    // VALS[12] is 12 * 1.5 = 18, and VALS[13] adds 0.
    EXPECT_EQ(sum["V12"].asDouble(), 18);
    sum.next();
    EXPECT_TRUE(sum["V1"].isNull());
    sum.close();
    data::Query q(conn, "SELECT * FROM BUDGET WHERE CUSTOMER = 'C1'", trans);
    q.setUpdateTable("BUDGET", "CUSTOMER");
    q.open();
    ASSERT_EQ(q["VALS"].value().array().size(), 13u);
    // The vector is 0-based, so index 11 is array element 12 (18) and index 12, set to 99 below,
    // is element 13.
    EXPECT_EQ(q["VALS"].value().array()[11], 18);
    std::vector<double> changed = q["VALS"].value().array();
    changed[12] = 99;
    q.edit();
    q["VALS"] = changed;
    q.post();
    EXPECT_EQ(count("SELECT CAST(A.VALS[13] AS INTEGER) FROM BUDGET A WHERE CUSTOMER = 'C1'"), 99);
}

// setConnection closes the open query. The next open runs on the other connection, which connects
// on that first use.
TEST_F(Firebird, QueryMovesToAnotherConnectionAtRunTime) {
    conn.execute("INSERT INTO TASKS (NOTEID) VALUES ('R1')");
    data::FirebirdConnection other(settings());
    data::Query q(conn, "SELECT NOTEID FROM TASKS");
    q.open();
    q.setConnection(other);
    EXPECT_FALSE(q.active());
    q.open();
    EXPECT_EQ(q["NOTEID"].asString(), "R1");
    EXPECT_TRUE(other.connected());
}

// A client library path that does not exist makes connect fail with data::Error. For a wrong
// password, the error text must not contain the password.
TEST_F(Firebird, ClientLibraryFromAConfiguredPathAndBadLogins) {
    auto s = settings();
    s.clientLibrary = "/nonexistent/libfbclient.so";
    data::FirebirdConnection broken(s);
    EXPECT_THROW(broken.connect(), data::Error);
    s = settings();
    s.clientLibrary = "libfbclient.so.2";
    s.password = "wrong-password";
    data::FirebirdConnection wrong(s);
    try {
        wrong.connect();
        FAIL();
    } catch (const data::Error& e) {
        EXPECT_EQ(std::string(e.what()).find("wrong-password"), std::string::npos);
    }
}

// Each case changes one setting of the shared settings: "-" keeps the configured server, and an
// empty password keeps the configured one. The expected text names the setting that was refused.
// The final connect shows that the server still serves after these cases.
TEST_F(Firebird, LoginsTheServerCannotTakeNeverReachIt) {
    // Each is refused before the client library is asked; the server goes on serving afterwards.
    const struct { std::string server, user, password, says; } cases[] = {
        {"", "SYSDBA", "", "No Firebird server is set"},
        {" ", "SYSDBA", "", "No Firebird server is set"},
        {"-", std::string(32, 'A'), "", "user name"},
        {"-", std::string(5000, 'A'), "", "user name"},
        {"-", "SYS\"DBA", "", "user name"},
        {"-", "SYS DBA", "", "user name"},
        {"-", "1SYSDBA", "", "user name"},
        {"-", "SYSD\xC3\x84", "", "user name"},
        {"-", "SYSDBA", std::string(256, 'p'), "password"},
    };
    for (const auto& c : cases) {
        auto s = settings();
        if (c.server != "-") s.server = c.server;
        s.user = c.user;
        if (!c.password.empty()) s.password = c.password;
        data::FirebirdConnection refused(s);
        try {
            refused.connect();
            FAIL() << c.user;
        } catch (const data::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // A name of 31 characters passes while 32 is refused above, and lowercase, digits after the
    // first character, "_" and "$" are accepted.
    EXPECT_TRUE(data::backend::isFirebirdUserName(std::string(31, 'A')));
    EXPECT_TRUE(data::backend::isFirebirdUserName("sales_1$"));
    data::FirebirdConnection good(settings());
    EXPECT_NO_THROW(good.connect());
}

// Statements are prepared once per connection: a text run again takes the kept statement, and
// two queries of one text open at once each have their own.
TEST_F(Firebird, KeptStatementsServeTheNextQueryOfTheSameText) {
    // Three rows committed one by one, each statement running outside any caller transaction.
    for (const char* id : {"K1", "K2", "K3"})
        data::Query(conn, "INSERT INTO TASKS (NOTEID, SUBJECT) VALUES (:ID, :ID)").param("ID", id).execute();
    const std::string text = "SELECT NOTEID FROM TASKS WHERE NOTEID >= :FROM ORDER BY NOTEID";
    // The connection may already keep statements from earlier work; the check looks only at the
    // one added by the first open of this text.
    const size_t before = conn.keptStatements();
    data::Query(conn, text).param("FROM", "K1").open();
    EXPECT_EQ(conn.keptStatements(), before + 1);
    data::Query a(conn, text), b(conn, text);
    a.param("FROM", "K1").open();
    // Two queries of the same text open at once. Each reads its own rows (K1 then K2, and K2 then
    // K3), which shows they do not share one statement.
    b.param("FROM", "K2").open();   // its own statement while a reads
    EXPECT_EQ(a["NOTEID"].asString(), "K1");
    EXPECT_EQ(b["NOTEID"].asString(), "K2");
    a.next();
    b.next();
    EXPECT_EQ(a["NOTEID"].asString(), "K2");
    EXPECT_EQ(b["NOTEID"].asString(), "K3");
    a.close();
    b.close();
    // A kept statement runs in a later transaction than the one it was prepared in.
    trans.start();
    data::Query again(conn, text, trans);
    EXPECT_EQ(again.param("FROM", "K3").open()["NOTEID"].asString(), "K3");
    trans.commit();
    conn.disconnect();
    // Disconnecting drops every kept statement.
    EXPECT_EQ(conn.keptStatements(), 0u);
}

// The server drops the attachment (as a restart does): what held no work is taken up again on a
// new attachment, rows a data set already holds stay, and work in an open transaction is reported.
TEST_F(Firebird, ALostAttachmentIsTakenUpAgainWhenNothingWasWritten) {
    // drop finds this connection's attachment id and deletes its MON$ATTACHMENTS row through a
    // second connection, which ends that attachment on the server. The id query is closed first so
    // no cursor of it is still open.
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('N1', 'first')");
    const auto drop = [&] {
        data::Query id(conn, "SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE");
        const int64_t mine = id.open()["ID"].asInt64();
        id.close();
        data::FirebirdConnection admin(settings());
        data::Query kill(admin, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID");
        EXPECT_EQ(kill.param("ID", mine).execute(), 1);
    };
    data::Query held(conn, "SELECT NOTEID, SUBJECT FROM TASKS", trans);
    held.setUpdateTable("TASKS", "NOTEID");
    held.open();

    // A read, an edit of a held row, and a transaction started by its caller: each on a new attachment.
    drop();
    // A plain read after the drop runs on a new attachment without an error reaching the caller.
    EXPECT_EQ(data::Query(conn, "SELECT COUNT(*) AS N FROM TASKS").open()["N"].asInteger(), 1);
    drop();
    // The held query keeps its rows across the lost attachment, and the post of an edit to one of
    // them writes on a new attachment.
    ASSERT_TRUE(held.active());
    EXPECT_EQ(held["SUBJECT"].asString(), "first");
    held.edit();
    held["SUBJECT"] = "changed";
    held.post();
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS WHERE SUBJECT = 'changed'"), 1);
    drop();
    {
        data::Transaction writer(conn);
        data::TransactionScope scope(writer);
        data::Query(conn, "INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('N2', 'second')", writer).execute();
        scope.commit();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS"), 2);

    // Written but not committed when the attachment went: the caller hears of it, nothing is redone.
    data::Transaction writer(conn);
    {
        data::TransactionScope scope(writer);
        data::Query(conn, "INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('N3', 'third')", writer).execute();
        drop();
        try {
            data::Query(conn, "INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('N4', 'fourth')", writer).execute();
            FAIL() << "work of a lost transaction went on";
        } catch (const data::Error& e) {
            EXPECT_TRUE(e.unreachable()) << e.what();
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS"), 2);
    // The next use connects anew.
    EXPECT_EQ(data::Query(conn, "SELECT COUNT(*) AS N FROM TASKS").open()["N"].asInteger(), 2);
}

// An idle session lets go of its attachment: the server no longer holds it, the rows of buffered
// data sets stay (also one being edited, whose post later writes on a new attachment), and the
// next use connects anew. Work of an open transaction or a cursor still being read keeps it.
TEST_F(Firebird, AnIdleConnectionLetsGoOfItsAttachmentButNotOfItsRows) {
    // attachments() counts attachments of the same user and client process as the one count()
    // opens, then subtracts that count's own. What remains is this process's other attachments,
    // including conn's.
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('I1', 'first')");
    conn.execute("INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('I2', 'second')");
    const auto attachments = [&] {
        return count("SELECT COUNT(*) FROM MON$ATTACHMENTS A JOIN MON$ATTACHMENTS B ON B.MON$USER = A.MON$USER "
                     "AND B.MON$REMOTE_PID = A.MON$REMOTE_PID WHERE B.MON$ATTACHMENT_ID = CURRENT_CONNECTION") - 1;
    };
    data::Query held(conn, "SELECT NOTEID, SUBJECT FROM TASKS ORDER BY NOTEID", trans);
    held.setUpdateTable("TASKS", "NOTEID");
    held.open();
    held.edit();
    held["SUBJECT"] = "edited while idle";
    ASSERT_TRUE(conn.connected());
    const int attached = attachments();
    ASSERT_GE(attached, 1);

    // Releases conn's attachment even though held has an unposted edit; a second call finds
    // nothing to release.
    EXPECT_TRUE(conn.releaseIdle());
    EXPECT_FALSE(conn.connected());
    EXPECT_EQ(attachments(), attached - 1);
    EXPECT_FALSE(conn.releaseIdle());   // nothing to let go of
    ASSERT_TRUE(held.active());
    EXPECT_EQ(held.recordCount(), 2);
    // The edit made before the release is posted on a new attachment; held keeps both rows it had
    // read.
    held.post();
    EXPECT_EQ(count("SELECT COUNT(*) FROM TASKS WHERE SUBJECT = 'edited while idle'"), 1);
    held.next();
    EXPECT_EQ(held["SUBJECT"].asString(), "second");

    // A transaction its caller started holds the attachment, and so does a cursor being read.
    trans.start();
    data::Query(conn, "INSERT INTO TASKS (NOTEID, SUBJECT) VALUES ('I3', 'third')", trans).execute();
    // An active transaction the caller started keeps the attachment, and so does an open cursor
    // below. Once both are over, the release succeeds.
    EXPECT_FALSE(conn.releaseIdle());
    trans.commit();
    data::Query walking(conn, "SELECT NOTEID FROM TASKS ORDER BY NOTEID");
    walking.open();
    EXPECT_FALSE(conn.releaseIdle());
    EXPECT_EQ(walking["NOTEID"].asString(), "I1");
    walking.next();
    EXPECT_EQ(walking["NOTEID"].asString(), "I2");
    walking.close();
    EXPECT_TRUE(conn.releaseIdle());
    EXPECT_EQ(data::Query(conn, "SELECT COUNT(*) AS N FROM TASKS").open()["N"].asInteger(), 3);
    EXPECT_TRUE(conn.connected());
}

// No path writes a number no column can hold: NaN, an infinity or one of more than 15 digits
// before the point is refused with a clear error as it is bound, whether it comes as a parameter,
// a field of a posted row or an array element; a text that reads as one is no number at all, and
// a negative zero is stored as 0.
TEST_F(Firebird, NumbersNoColumnCanHoldAreRefusedWhereTheyAreBound) {
    // Each value must be refused when bound, whether as a parameter or as a field of a posted row.
    // 1e15 has 16 digits before the point; 999999999999999, with 15, is accepted at the end.
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        double value;
        const char* says;
    } refused[] = {{nan, "not a number"}, {inf, "infinite"}, {-inf, "infinite"}, {1e15, "more than 15 digits"},
                   {-1e20, "more than 15 digits"}, {1e308, "more than 15 digits"}};
    data::Query ins(conn, "INSERT INTO LINES (ID, QTY, PRICE) VALUES (:ID, 1, :PRICE)");
    data::Query lines(conn, "SELECT * FROM LINES", trans);
    lines.setUpdateTable("LINES", "ID");
    lines.open();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.value);
        try {
            ins.param("ID", "P").param("PRICE", c.value).execute();
            ADD_FAILURE() << "a parameter was written";
        } catch (const data::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // :PRICE is the second parameter of the insert (QTY is a literal), so the error names
            // parameter 2.
            EXPECT_NE(std::string(e.what()).find("parameter 2"), std::string::npos) << e.what();
        }
        // The same value assigned to a field is accepted as a local edit, but the post fails when
        // it binds the value; cancel discards the row.
        lines.append();
        lines["ID"] = "F";
        lines["PRICE"] = c.value;
        EXPECT_THROW(lines.post(), data::Error);
        lines.cancel();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM LINES"), 0);

    conn.execute("DELETE FROM BUDGET");
    data::Query arr(conn, "INSERT INTO BUDGET (CUSTOMER, VALS) VALUES ('A', :VALS)", trans);
    std::vector<double> vals(13, 1.0);
    vals[5] = nan;
    EXPECT_THROW(arr.param("VALS", vals).execute(), data::Error);
    // If the failed array insert left the query's own transaction active, it is rolled back so the
    // count on another connection is not affected.
    if (trans.active()) trans.rollback();
    EXPECT_EQ(count("SELECT COUNT(*) FROM BUDGET"), 0);

    // Texts that from_chars would read as such numbers are no numbers for a field.
    lines.append();
    lines["ID"] = "T";
    // These texts are refused at assignment, before any post.
    for (const char* text : {"nan", "inf", "-infinity", "1e400"}) EXPECT_THROW(lines["PRICE"] = text, data::Error) << text;
    lines["PRICE"] = "-0";
    lines["QTY"] = -0.0;
    lines.post();
    // Both "-0" and -0.0 are stored as 0; the casts to text below must show no minus sign.
    EXPECT_EQ(count("SELECT COUNT(*) FROM LINES WHERE ID = 'T' AND PRICE = 0"), 1);
    data::Query back(conn, "SELECT CAST(PRICE AS VARCHAR(30)), CAST(QTY AS VARCHAR(30)) FROM LINES WHERE ID = 'T'");
    back.open();
    EXPECT_EQ(back.field(size_t{0}).asString().find('-'), std::string::npos) << back.field(size_t{0}).asString();
    EXPECT_EQ(back.field(size_t{1}).asString().find('-'), std::string::npos) << back.field(size_t{1}).asString();

    // The largest number of 15 digits goes through.
    ins.param("ID", "L").param("PRICE", 999999999999999.0).execute();
    EXPECT_EQ(count("SELECT COUNT(*) FROM LINES WHERE PRICE = 999999999999999"), 1);
}

// Nothing listening on the port makes the error unreachable. A wrong password reaches the server
// and is refused, so its error is not unreachable; this keeps the two cases apart for callers.
TEST_F(Firebird, AServerThatIsNotThereIsUnreachable) {
    auto s = settings();
    s.port = 1;   // nothing listens there
    data::FirebirdConnection nowhere(s);
    try {
        nowhere.connect();
        FAIL();
    } catch (const data::Error& e) {
        EXPECT_TRUE(e.unreachable()) << e.what();
    }
    s = settings();
    s.password = "wrong-password";
    data::FirebirdConnection refused(s);
    try {
        refused.connect();
        FAIL();
    } catch (const data::Error& e) {
        EXPECT_FALSE(e.unreachable()) << e.what();
    }
}

}  // namespace
