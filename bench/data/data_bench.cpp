// Prints, for each connection kind, the time of the data layer over the time of a plain loop over
// the same client API, measured in the same run (best of several rounds). Goal: 1.3 or less.
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "support/testenv.h"

#include <firebird/Interface.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

// Row count for both tables. The Firebird fill numbers IDs 1..kRows, and the look-up keys are
// drawn from that range, so every key names an existing row.
constexpr int kRows = 100000;
constexpr int kLookups = 10000;
constexpr int kRounds = 9;

// Measured on the steady clock, so a wall-clock adjustment during a round cannot shorten or
// lengthen it.
double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best time of each side, alternating so that both see the same machine state.
void compare(const char* what, const std::function<void()>& layer, const std::function<void()>& plain) {
    // One untimed run of each side first, so that neither side's first timed round pays one-time
    // costs such as cold caches.
    layer();
    plain();
    // Start far above any real time so the first round's result always replaces them. Only the
    // minimum of the rounds is kept for each side.
    double bestLayer = 1e9, bestPlain = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestPlain = std::min(bestPlain, seconds(plain));
        bestLayer = std::min(bestLayer, seconds(layer));
    }
    // Ratio above 1 means the layer is slower. For example, layer 0.130 s over plain 0.100 s
    // prints 1.30, exactly at the goal.
    std::printf("%-34s layer %8.3f s  plain %8.3f s  ratio %.2f\n", what, bestLayer, bestPlain, bestLayer / bestPlain);
}

std::vector<int> lookupKeys() {
    // Fixed seed 7 gives the same key sequence on every run. Keys may repeat, and both sides of a
    // comparison loop over the same vector.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(1, kRows);
    std::vector<int> keys(kLookups);
    for (int& k : keys) k = d(rng);
    return keys;
}

// Each loop stores its sum here, so the compiler cannot discard the field reads as unused work.
volatile double sink;

// ---- Firebird ------------------------------------------------------------------------------

void firebird() {
    using namespace Firebird;
    const auto fb = testenv::firebird();
    data::FirebirdConnection::Settings s;
    s.server = fb.host;
    s.port = fb.port;
    s.database = testenv::stateDir() + "/firebird/db/data_bench.fdb";
    s.user = "SYSDBA";
    s.password = fb.sysdbaPassword;
    // Removing the old file first means createDatabase always starts from an empty database and
    // the CREATE TABLE below does not meet an existing table.
    std::filesystem::remove(s.database);
    data::FirebirdConnection::createDatabase(s);
    data::FirebirdConnection conn(s);
    conn.execute("CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT DOUBLE PRECISION, CREATED DATE)");
    {
        // All kRows inserts run in one transaction committed once. The block ends before timing,
        // so fill and ins are gone by the time any walk runs.
        data::Transaction fill(conn);
        fill.start();
        data::Query ins(conn, "INSERT INTO BENCH VALUES (:ID, :NAME, :AMOUNT, :CREATED)", fill);
        // For example, i = 400 gives NAME "Customer name 400", AMOUNT 500.0 and CREATED 35 days
        // after 2026-01-01, since 400 % 365 = 35.
        for (int i = 1; i <= kRows; ++i)
            ins.param("ID", i).param("NAME", "Customer name " + std::to_string(i)).param("AMOUNT", i * 1.25)
                .param("CREATED", data::Date{2026, 1, 1}.addDays(i % 365)).execute();
        fill.commit();
    }

    // The plain loop: the OO API by hand.
    IMaster* master = fb_get_master_interface();
    IUtil* util = master->getUtilInterface();
    // Every call below gets this wrapper, which turns a failing status into a thrown exception
    // instead of a return code.
    ThrowStatusWrapper st(master->getStatus());
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, s.user.c_str());
    dpb->insertString(&st, isc_dpb_password, s.password.c_str());
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    // The attach string has the form server/port:path.
    const std::string dbs = s.server + "/" + std::to_string(s.port) + ":" + s.database;
    IAttachment* att = master->getDispatcher()->attachDatabase(&st, dbs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    // The parameter buffer is only needed for the attach call itself.
    dpb->dispose();
    // Read-committed, record-version, waiting write transaction. Each plain run starts its own
    // transaction with these flags.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};

    auto plainWalk = [&] {
        ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
        // Length 0 makes the text read as null-terminated, and 3 is the SQL dialect. The statement
        // is prepared anew on each run, as the layer's query is.
        IStatement* stmt = att->prepare(&st, tra, 0, "SELECT ID, NAME, AMOUNT, CREATED FROM BENCH", 3, 0);
        IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        // The output message is one buffer. Its layout, the offset of each of the four columns and
        // its null indicator, comes from the metadata and is read once before the fetch loop.
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        unsigned off[4], noff[4];
        for (unsigned i = 0; i < 4; ++i) { off[i] = meta->getOffset(&st, i); noff[i] = meta->getNullOffset(&st, i); }
        IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        double sum = 0;
        while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            int32_t id; double amount; uint16_t len; ISC_DATE date; int16_t n;
            std::memcpy(&n, &buf[noff[0]], 2);
            std::memcpy(&id, &buf[off[0]], 4);
            // A VARCHAR in the message is a 2-byte length followed by the bytes, so the text
            // starts two bytes after the column offset.
            std::memcpy(&len, &buf[off[1]], 2);
            std::string name(reinterpret_cast<char*>(&buf[off[1] + 2]), len);
            std::memcpy(&amount, &buf[off[2]], 8);
            std::memcpy(&date, &buf[off[3]], 4);
            unsigned y, m, d;                          // a usable date, as the layer delivers it
            util->decodeDate(date, &y, &m, &d);
            sum += id + amount + double(name.size()) + y + m + d + n;
        }
        // Release order: cursor, metadata, statement, then the commit that ends the transaction
        // they ran in.
        rs->close(&st);
        meta->release();
        stmt->free(&st);
        tra->commit(&st);
        sink = sum;
    };
    auto layerWalk = [&] {
        data::Transaction t(conn);
        data::Query q(conn, "SELECT ID, NAME, AMOUNT, CREATED FROM BENCH", t);
        double sum = 0;
        for (q.open(); !q.eof(); q.next())
            sum += q["ID"].asInteger() + q["AMOUNT"].asDouble() + double(q["NAME"].asString().size()) +
                   double(q["CREATED"].asDate().year + q["CREATED"].asDate().month + q["CREATED"].asDate().day);
        sink = sum;
    };
    compare("Firebird walk of 100,000 rows", layerWalk, plainWalk);

    const auto keys = lookupKeys();
    // One transaction and one prepared statement serve all 10,000 keys. Only the cursor is opened
    // and closed per key.
    auto plainLookups = [&] {
        ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
        IStatement* stmt = att->prepare(&st, tra, 0, "SELECT NAME, AMOUNT FROM BENCH WHERE ID = ?", 3, 0);
        IMessageMetadata* in = stmt->getInputMetadata(&st);
        IMessageMetadata* out = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> inBuf(in->getMessageLength(&st)), outBuf(out->getMessageLength(&st));
        // The single input parameter's value and null-indicator positions, read once from the
        // input metadata.
        const unsigned inOff = in->getOffset(&st, 0), inNull = in->getNullOffset(&st, 0);
        const unsigned nameOff = out->getOffset(&st, 0), amountOff = out->getOffset(&st, 1);
        double sum = 0;
        for (int k : keys) {
            int32_t key = k;
            int16_t zero = 0;
            std::memcpy(&inBuf[inOff], &key, 4);
            // A zero null indicator marks the key as not null. It is rewritten with the key on
            // every pass.
            std::memcpy(&inBuf[inNull], &zero, 2);
            IResultSet* rs = stmt->openCursor(&st, tra, in, inBuf.data(), out, 0);
            if (rs->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK) {
                uint16_t len; double amount;
                std::memcpy(&len, &outBuf[nameOff], 2);
                std::string name(reinterpret_cast<char*>(&outBuf[nameOff + 2]), len);
                std::memcpy(&amount, &outBuf[amountOff], 8);
                sum += amount + double(name.size());
            }
            // The cursor must be closed before the same statement can open the next one.
            rs->close(&st);
        }
        in->release();
        out->release();
        stmt->free(&st);
        tra->commit(&st);
        sink = sum;
    };
    auto layerLookups = [&] {
        data::Transaction t(conn);
        t.start();
        data::Query q(conn, "SELECT NAME, AMOUNT FROM BENCH WHERE ID = :ID", t);
        double sum = 0;
        for (int k : keys) {
            // Each key is bound and the query reopened, and close() on the next line ends that
            // cursor before the following key, mirroring the plain loop.
            q.param("ID", k).open();
            if (!q.eof()) sum += q["AMOUNT"].asDouble() + double(q["NAME"].asString().size());
            q.close();
        }
        t.commit();
        sink = sum;
    };
    compare("Firebird 10,000 look-ups", layerLookups, plainLookups);
    // Detached only after both comparisons, since the plain lambdas all share this attachment.
    att->detach(&st);
}

// ---- ODBC (SQLite3 driver) -------------------------------------------------------------------

void odbc() {
    const std::string file = testenv::stateDir() + "/data_bench.db";
    std::filesystem::remove(file);
    // The table is filled by the sqlite3 shell outside any timing. The recursive CTE yields IDs
    // 1..100000 with the same name, amount and date pattern as the Firebird fill.
    testenv::run("sqlite3 " + testenv::shellQuote(file) +
                 " \"CREATE TABLE BENCH (ID INTEGER PRIMARY KEY, NAME TEXT, AMOUNT REAL, CREATED DATE);"
                 " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                 " INSERT INTO BENCH SELECT i, 'Customer name ' || i, i * 1.25, date('2026-01-01', '+' || (i % 365) || ' days') FROM n;\"");
    // Both the layer's connection and the plain handles below open the same file through this
    // string.
    const std::string cs = "DRIVER={SQLite3};Database=" + file;
    data::OdbcConnection conn(data::OdbcConnection::Settings{cs});

    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC 3 version must be set on the environment before a connection handle is allocated
    // from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);

    auto plainWalk = [&] {
        SQLHSTMT h;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        SQLExecDirect(h, (SQLCHAR*)"SELECT ID, NAME, AMOUNT, CREATED FROM BENCH", SQL_NTS);
        double sum = 0;
        char buf[256];
        while (SQL_SUCCEEDED(SQLFetch(h))) {
            int64_t id; double amount; SQL_DATE_STRUCT date; SQLLEN ind;
            // Buffer length 0 is passed for fixed-size C types, whose size the driver already
            // knows.
            SQLGetData(h, 1, SQL_C_SBIGINT, &id, 0, &ind);
            SQLGetData(h, 2, SQL_C_CHAR, buf, sizeof buf, &ind);
            // The indicator holds the byte length of the name, which sizes the string. Names here
            // are far shorter than the 256-byte buffer.
            std::string name(buf, size_t(ind));
            SQLGetData(h, 3, SQL_C_DOUBLE, &amount, 0, &ind);
            SQLGetData(h, 4, SQL_C_TYPE_DATE, &date, sizeof date, &ind);   // typed, as the layer delivers it
            // Only the day of the date enters the sum, matching the layer loop's asDate().day.
            sum += double(id) + amount + double(name.size()) + date.day;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        sink = sum;
    };
    auto layerWalk = [&] {
        data::Query q(conn, "SELECT ID, NAME, AMOUNT, CREATED FROM BENCH");
        double sum = 0;
        for (q.open(); !q.eof(); q.next())
            sum += double(q["ID"].asInt64()) + q["AMOUNT"].asDouble() + double(q["NAME"].asString().size()) +
                   q["CREATED"].asDate().day;
        sink = sum;
    };
    compare("ODBC walk of 100,000 rows", layerWalk, plainWalk);

    const auto keys = lookupKeys();
    auto plainLookups = [&] {
        SQLHSTMT h;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        // Prepared once. Parameter 1 is bound to the address of key, so assigning key before each
        // SQLExecute sends the new value without rebinding.
        SQLPrepare(h, (SQLCHAR*)"SELECT NAME, AMOUNT FROM BENCH WHERE ID = ?", SQL_NTS);
        int64_t key = 0;
        SQLLEN keyInd = 0;
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &key, 0, &keyInd);
        double sum = 0;
        char buf[256];
        for (int k : keys) {
            key = k;
            SQLExecute(h);
            if (SQL_SUCCEEDED(SQLFetch(h))) {
                double amount; SQLLEN ind;
                SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
                std::string name(buf, size_t(ind));
                SQLGetData(h, 2, SQL_C_DOUBLE, &amount, 0, &ind);
                sum += amount + double(name.size());
            }
            // SQL_CLOSE closes the cursor but keeps the preparation and the binding for the next
            // execute.
            SQLFreeStmt(h, SQL_CLOSE);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        sink = sum;
    };
    auto layerLookups = [&] {
        data::Query q(conn, "SELECT NAME, AMOUNT FROM BENCH WHERE ID = :ID");
        double sum = 0;
        for (int k : keys) {
            q.param("ID", k).open();
            if (!q.eof()) sum += q["AMOUNT"].asDouble() + double(q["NAME"].asString().size());
            q.close();
        }
        sink = sum;
    };
    compare("ODBC 10,000 look-ups", layerLookups, plainLookups);
    // Handles are released in reverse order of allocation: disconnect, then connection handle,
    // then environment.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

int main() {
    try {
        // odbc runs only if firebird returns normally. An exception from either is reported on
        // stderr with exit code 1.
        firebird();
        odbc();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "data_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
