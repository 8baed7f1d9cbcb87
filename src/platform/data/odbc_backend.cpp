/*
 * Implements the backend Connection, Transaction and Statement interfaces over the ODBC C API.
 * connectOdbc builds a connection string from the login and connects a handle made on one
 * process-wide environment; OdbcConnection then owns that handle. An OdbcStatement prepares and
 * describes its SQL when constructed, binds parameter values into its own buffers at each execute,
 * and reads columns with SQLGetData as rows are fetched. The transaction objects of a connection
 * share its single ODBC transaction: the first to start turns autocommit off and the last to end
 * turns it back on. Failures become data::Error, built from the driver's diagnostic records.
 */
#include "platform/data/odbc_backend.h"

#include "platform/data/database_waits.h"
#include "platform/data/error.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <mutex>

namespace data::backend {

namespace {

// The default value list for check: it gives diagnostics no values to pass to scrubMessage. It has
// static lifetime because check takes it by reference.
const std::vector<Value> noParams;

// Reads the handle's diagnostic records from number 1 until SQLGetDiagRec stops succeeding and
// joins their texts with newlines. The SQLSTATE and the native code come from the first record
// only. The message goes through scrubMessage together with the given parameter values.
Error diagnostics(SQLSMALLINT type, SQLHANDLE h, const std::vector<Value>& params, const char* what) {
    std::string message, state;
    long native = 0;
    for (SQLSMALLINT i = 1;; ++i) {
        // st holds the five-character SQLSTATE and its terminator. A record's text is cut at the
        // 1024-byte buffer.
        SQLCHAR st[6] = {}, text[1024] = {};
        SQLINTEGER code = 0;
        SQLSMALLINT len = 0;
        const SQLRETURN r = SQLGetDiagRec(type, h, i, st, &code, text, sizeof text, &len);
        if (!SQL_SUCCEEDED(r)) break;
        if (i == 1) {
            state.assign(reinterpret_cast<char*>(st), strnlen(reinterpret_cast<char*>(st), 5));
            native = code;
        }
        if (!message.empty()) message += "\n";
        message.append(reinterpret_cast<char*>(text), strnlen(reinterpret_cast<char*>(text), sizeof text));
    }
    // A handle that holds no records still yields an error, with the caller's fallback text as its
    // message.
    if (message.empty()) message = what;
    Error e(scrubMessage(message, params), native, state);
    e.withSqlCode(native);
    // A prefix test: class 08 is ODBC's connection-exception class, so a state such as 08S01 makes
    // the error unreachable.
    if (state.rfind("08", 0) == 0) e.asUnreachable();   // connection exceptions
    return e;
}

// SQL_SUCCESS_WITH_INFO counts as success under SQL_SUCCEEDED. SQL_NO_DATA also passes, so an
// exhausted fetch or an update that matched nothing does not throw.
void check(SQLRETURN r, SQLSMALLINT type, SQLHANDLE h, const char* what, const std::vector<Value>& params = noParams) {
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) throw diagnostics(type, h, params, what);
}

// Connection handles are made, connected, disconnected and freed on the one shared environment
// under this lock: neither the driver manager's list of them nor every driver is safe when
// threads do it at once. Statements of distinct connections run side by side.
std::mutex& environmentMutex() {
    // A function-local static, so it is built once, on first use, even when threads call at the
    // same time.
    static std::mutex m;
    return m;
}

// Call with environmentMutex held.
SQLHENV environment() {
    // Made on the first call and kept for the life of the process. If the lambda throws, the
    // static stays uninitialised and the next call tries again. The ODBC 3 version is set before
    // any connection handle is made on the environment, which ODBC requires.
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e)))
            throw Error("cannot allocate the ODBC environment");
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

// Maps the SQL type code from SQLDescribeCol to a FieldType. NUMERIC and DECIMAL become Float and
// are read as double. Codes not listed become Text, so get reads such columns through its text
// path.
FieldType fieldType(SQLSMALLINT t) {
    switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: return FieldType::Text;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return FieldType::Memo;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return FieldType::Blob;
    case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: return FieldType::Integer;
    case SQL_BIT: return FieldType::Boolean;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: case SQL_NUMERIC: case SQL_DECIMAL: return FieldType::Float;
    case SQL_TYPE_DATE: case SQL_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: case SQL_TIME: return FieldType::Time;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return FieldType::Timestamp;
    default: return FieldType::Text;
    }
}

class OdbcConnection;

// One view of the connection's only ODBC transaction. active_ records whether this object is
// counted in the connection's open_.
class OdbcTransaction final : public Transaction {
public:
    explicit OdbcTransaction(OdbcConnection& c) : conn_(c) {}
    ~OdbcTransaction() override;
    void start() override;
    void commit() override { end(SQL_COMMIT); }
    // Commits the work so far but passes last=false: the count and autocommit-off stay, and the
    // object remains active.
    void commitRetaining() override;
    void rollback() override { end(SQL_ROLLBACK); }
    bool active() const override { return active_; }

private:
    void end(SQLSMALLINT how);
    OdbcConnection& conn_;
    bool active_ = false;
};

class OdbcConnection final : public Connection {
public:
    explicit OdbcConnection(SQLHDBC dbc) : dbc_(dbc) {}
    ~OdbcConnection() override {
        std::lock_guard lock(environmentMutex());
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    std::unique_ptr<Transaction> newTransaction() override { return std::make_unique<OdbcTransaction>(*this); }
    // Statements may run with no transaction at all: they then run in autocommit mode.
    bool needsTransaction() const override { return false; }
    std::unique_ptr<Statement> prepare(const std::string& sql, Transaction* tra) override;

    SQLHDBC dbc() const { return dbc_; }
    // ODBC has one transaction per connection: several transaction objects share it.
    void begin() {
        // open_ counts the active transaction objects, and only the first of them switches
        // autocommit off.
        if (open_++ == 0)
            check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_HANDLE_DBC, dbc_, "cannot start a transaction");
    }
    // SQLEndTran runs first, and the count drops before check can throw, so a failed commit still
    // releases this object's share. With two active objects, the first end takes open_ from 2 to 1
    // and autocommit stays off; the second takes it to 0 and turns autocommit on.
    void finish(SQLSMALLINT how, bool last) {
        const SQLRETURN r = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
        if (last && open_ > 0 && --open_ == 0)
            SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        check(r, SQL_HANDLE_DBC, dbc_, "cannot end the transaction");
    }

private:
    SQLHDBC dbc_;
    // The number of active OdbcTransaction objects on this connection.
    int open_ = 0;
};

OdbcTransaction::~OdbcTransaction() {
    // An active transaction is rolled back when destroyed. Errors are swallowed, because a
    // destructor must not throw.
    if (active_) try { end(SQL_ROLLBACK); } catch (...) {}
}
void OdbcTransaction::start() {
    // A second start on an active object does nothing, so each object is counted at most once in
    // open_.
    if (active_) return;
    conn_.begin();
    active_ = true;
}
void OdbcTransaction::commitRetaining() {
    if (active_) conn_.finish(SQL_COMMIT, false);
}
void OdbcTransaction::end(SQLSMALLINT how) {
    if (!active_) return;
    // Cleared before finish, so an end that throws does not leave the object active, and the
    // destructor does not end it again.
    active_ = false;
    conn_.finish(how, true);
}

class OdbcStatement final : public Statement {
public:
    OdbcStatement(OdbcConnection& c, const std::string& sql) {
        // Failure is reported from the connection handle, since no statement handle exists yet.
        check(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc(), &stmt_), SQL_HANDLE_DBC, c.dbc(), "cannot allocate a statement");
        try {
            check(SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQLINTEGER(sql.size())), SQL_HANDLE_STMT, stmt_,
                  "cannot prepare the statement");
            SQLSMALLINT nParams = 0, nCols = 0;
            check(SQLNumParams(stmt_, &nParams), SQL_HANDLE_STMT, stmt_, "cannot count parameters");
            // Kept so that execute can reject a value list whose size differs from the number of
            // placeholders.
            params_ = size_t(nParams);
            check(SQLNumResultCols(stmt_, &nCols), SQL_HANDLE_STMT, stmt_, "cannot describe the statement");
            for (SQLSMALLINT i = 1; i <= nCols; ++i) {
                SQLCHAR name[256] = {};
                SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                check(SQLDescribeCol(stmt_, SQLUSMALLINT(i), name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
                      SQL_HANDLE_STMT, stmt_, "cannot describe a column");
                Column col;
                col.name = reinterpret_cast<char*>(name);
                col.type = fieldType(type);
                // The base table name is preferred, with the table name as fallback. attribute
                // returns empty text when the driver gives neither.
                col.relation = attribute(i, SQL_DESC_BASE_TABLE_NAME);
                if (col.relation.empty()) col.relation = attribute(i, SQL_DESC_TABLE_NAME);
                col.origin = attribute(i, SQL_DESC_BASE_COLUMN_NAME);
                // A column with no known table gets no origin either. Query::ownColumn needs an
                // origin, so such a column is never written back.
                if (col.relation.empty()) col.origin.clear();
                columns_.push_back(col);
            }
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            throw;
        }
    }
    ~OdbcStatement() override { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }

    // Runs a call that waits for the data source (DatabaseWaits): past the bound the watch cancels
    // it (SQLCancel, from its own thread), and its failure is then unreachable and stalled.
    template <typename F>
    SQLRETURN waited(F&& call, const char* what, const std::vector<Value>& params) {
        // The callback captures the handle by value and calls SQLCancel on it. wait.cut() later
        // tells whether this call was the one cancelled.
        DatabaseWaits::Wait wait([h = stmt_](bool) { SQLCancel(h); }, true);
        const SQLRETURN r = call();
        // SQL_NO_DATA goes back to the caller, where fetch reads it as the end of the rows.
        if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
            Error e = diagnostics(SQL_HANDLE_STMT, stmt_, params, what);
            if (wait.cut()) e.asUnreachable().asStalled();
            throw e;
        }
        return r;
    }

    size_t paramCount() const override { return params_; }
    const std::vector<Column>& columns() const override { return columns_; }

    void execute(Transaction*, const std::vector<Value>& params) override {
        // A statement handle holds one result at a time, so any earlier cursor is closed before
        // binding.
        closeCursor();
        if (params.size() != params_) throw Error("wrong number of parameter values");
        checkNumbers(params);
        // Sized once before any bind and not resized afterwards: SQLBindParameter keeps pointers
        // into these elements, and the driver reads them during SQLExecute.
        bound_.assign(params.size(), Bound{});
        // Kept so that a failing fetch can pass the same values to diagnostics.
        values_ = params;
        for (size_t i = 0; i < params.size(); ++i) bindOne(SQLUSMALLINT(i + 1), params[i], bound_[i], params);
        const SQLRETURN r = waited([this] { return SQLExecute(stmt_); }, "the statement failed", params);
        // Only a statement with result columns has a cursor for fetch to read.
        cursor_ = !columns_.empty();
        SQLLEN n = 0;
        // SQL_NO_DATA from SQLExecute, such as a searched UPDATE that matched nothing, counts as 0
        // rows. So does a failing SQLRowCount. Any other count from the driver is passed on as it
        // is.
        rows_ = (r != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt_, &n))) ? int64_t(n) : 0;
    }

    bool fetch(std::vector<Value>& row) override {
        // Without a cursor, fetch returns false without calling the driver.
        if (!cursor_) return false;
        const SQLRETURN r = waited([this] { return SQLFetch(stmt_); }, "cannot fetch a row", values_);
        // At the end of the rows the cursor closes at once, so a later closeCursor does not call
        // SQLFreeStmt again.
        if (r == SQL_NO_DATA) {
            closeCursor();
            return false;
        }
        row.resize(columns_.size());
        // Columns are read in ascending order, one SQLGetData call sequence per column.
        for (size_t i = 0; i < columns_.size(); ++i) get(SQLUSMALLINT(i + 1), columns_[i].type, row[i]);
        return true;
    }

    void closeCursor() override {
        // SQL_CLOSE drops the pending result but keeps the prepared statement and its parameter
        // bindings.
        if (cursor_) SQLFreeStmt(stmt_, SQL_CLOSE);
        cursor_ = false;
    }

    int64_t rowsAffected() override { return rows_; }

private:
    // Storage for one bound parameter, with one member per C type the driver may read through the
    // bound pointer.
    struct Bound {
        std::string text;
        int64_t integer = 0;
        double real = 0;
        SQL_DATE_STRUCT date{};
        SQL_TIME_STRUCT time{};
        SQL_TIMESTAMP_STRUCT ts{};
        // Length or indicator: SQL_NULL_DATA, the byte length of the text, or 0.
        SQLLEN ind = 0;
    };

    std::string attribute(SQLSMALLINT col, SQLUSMALLINT field) {
        SQLCHAR buf[256] = {};
        SQLSMALLINT len = 0;
        // Returns empty text when the driver cannot supply the attribute. Names longer than the
        // 256-byte buffer are cut.
        if (!SQL_SUCCEEDED(SQLColAttribute(stmt_, SQLUSMALLINT(col), field, buf, sizeof buf, &len, nullptr))) return {};
        return reinterpret_cast<char*>(buf);
    }

    // The defaults, SQL_C_CHAR to VARCHAR with no data pointer, stay in force for a Null value.
    void bindOne(SQLUSMALLINT n, const Value& v, Bound& b, const std::vector<Value>& all) {
        using K = Value::Kind;
        SQLSMALLINT ctype = SQL_C_CHAR, stype = SQL_VARCHAR;
        SQLPOINTER ptr = nullptr;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        switch (v.kind()) {
        // Null is sent with a column size of 1. The indicator, SQL_NULL_DATA, is what marks the
        // value as null.
        case K::Null: b.ind = SQL_NULL_DATA; size = 1; break;
        case K::Array: throw Error("arrays cannot be sent through ODBC");
        case K::Integer: case K::Boolean:
            // Booleans travel as 0 or 1 in a BIGINT.
            b.integer = v.asInt64(); ctype = SQL_C_SBIGINT; stype = SQL_BIGINT; ptr = &b.integer; break;
        case K::Double: b.real = v.real(); ctype = SQL_C_DOUBLE; stype = SQL_DOUBLE; ptr = &b.real; break;
        case K::Date: {
            const Date& d = v.date();
            b.date = {SQLSMALLINT(d.year), SQLUSMALLINT(d.month), SQLUSMALLINT(d.day)};
            // The sizes 10, 8 and 19 are the character lengths of yyyy-mm-dd, hh:mm:ss and
            // yyyy-mm-dd hh:mm:ss.
            ctype = SQL_C_TYPE_DATE; stype = SQL_TYPE_DATE; ptr = &b.date; size = 10; break;
        }
        case K::Time: {
            const Time& t = v.time();
            b.time = {SQLUSMALLINT(t.hour), SQLUSMALLINT(t.minute), SQLUSMALLINT(t.second)};
            ctype = SQL_C_TYPE_TIME; stype = SQL_TYPE_TIME; ptr = &b.time; size = 8; break;
        }
        case K::Timestamp: {
            const Timestamp& t = v.timestamp();
            b.ts = {SQLSMALLINT(t.date.year), SQLUSMALLINT(t.date.month), SQLUSMALLINT(t.date.day), SQLUSMALLINT(t.time.hour),
                    SQLUSMALLINT(t.time.minute), SQLUSMALLINT(t.time.second), SQLUINTEGER(t.time.fraction) * 100000u};
            ctype = SQL_C_TYPE_TIMESTAMP; stype = SQL_TYPE_TIMESTAMP; ptr = &b.ts; size = 19; break;
        }
        case K::Text:
            b.text = v.text();
            b.ind = SQLLEN(b.text.size());
            ptr = b.text.data();
            // Empty text still declares a column size of 1, and its indicator of 0 sends a
            // zero-length string.
            size = b.text.empty() ? 1 : b.text.size();
            // Text over 4000 bytes is declared as LONGVARCHAR instead of VARCHAR.
            if (b.text.size() > 4000) stype = SQL_LONGVARCHAR;
            break;
        }
        if (v.kind() != K::Text && v.kind() != K::Null) b.ind = 0;
        // The buffer length is the text's byte count for text and 0 for the fixed-size C types.
        check(SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, ctype, stype, size, digits, ptr,
                               v.kind() == K::Text ? SQLLEN(b.text.size()) : 0, &b.ind),
              SQL_HANDLE_STMT, stmt_, "cannot bind a parameter", all);
    }

    // Integer, Boolean and Float columns are read straight into C values. Every other type goes
    // through the text loop below.
    void get(SQLUSMALLINT c, FieldType t, Value& target) {
        SQLLEN ind = 0;
        switch (t) {
        case FieldType::Integer:
        case FieldType::Boolean: {
            int64_t v = 0;
            check(SQLGetData(stmt_, c, SQL_C_SBIGINT, &v, 0, &ind), SQL_HANDLE_STMT, stmt_, "cannot read a column");
            if (ind == SQL_NULL_DATA) target = Value();
            else if (t == FieldType::Boolean) target = Value(v != 0);
            else target = Value(v);
            return;
        }
        case FieldType::Float: {
            double v = 0;
            check(SQLGetData(stmt_, c, SQL_C_DOUBLE, &v, 0, &ind), SQL_HANDLE_STMT, stmt_, "cannot read a column");
            target = ind == SQL_NULL_DATA ? Value() : Value(v);
            return;
        }
        default: break;
        }
        // Text (dates are read as text and parsed, so a stored text that is not a date survives).
        std::string& out = text_;
        out.clear();
        for (;;) {
            // Reads the column in pieces of up to buf_. Each character piece carries a terminator,
            // so a full piece yields 8191 bytes, while a binary piece yields all 8192. For 10000
            // bytes of text, the first call reports 10000, which is over 8191, so 8191 bytes are
            // appended; the next call reports 1809, which fits, so those are appended and the loop
            // ends.
            const SQLRETURN r = SQLGetData(stmt_, c, t == FieldType::Blob ? SQL_C_BINARY : SQL_C_CHAR, buf_, sizeof buf_, &ind);
            // SQL_NO_DATA means the column has nothing more to give: what was appended so far
            // stands.
            if (r == SQL_NO_DATA) break;
            check(r, SQL_HANDLE_STMT, stmt_, "cannot read a column");
            if (ind == SQL_NULL_DATA) {
                target = Value();
                return;
            }
            const size_t room = t == FieldType::Blob ? sizeof buf_ : sizeof buf_ - 1;
            if (ind == SQL_NO_TOTAL || size_t(ind) > room) {
                out.append(buf_, room);
                continue;
            }
            out.append(buf_, size_t(ind));
            break;
        }
        switch (t) {
        // A date column is parsed with parseTimestamp, and only its date part is kept. If parsing
        // fails, the text is stored unchanged.
        case FieldType::Date: { Timestamp ts; if (format::parseTimestamp(out, ts)) { target = Value(ts.date); return; } break; }
        case FieldType::Time: { Time tm; if (format::parseTime(out, tm)) { target = Value(tm); return; } break; }
        case FieldType::Timestamp: { Timestamp ts; if (format::parseTimestamp(out, ts)) { target = Value(ts); return; } break; }
        default: break;
        }
        target.assignText(out.data(), out.size());
    }

    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    size_t params_ = 0;
    std::vector<Column> columns_;
    std::vector<Bound> bound_;
    std::vector<Value> values_;
    std::string text_;
    bool cursor_ = false;
    int64_t rows_ = 0;
    char buf_[8192];
};

// The transaction is ignored, because an ODBC statement belongs to the connection, not to a
// transaction.
std::unique_ptr<Statement> OdbcConnection::prepare(const std::string& sql, Transaction*) {
    return std::make_unique<OdbcStatement>(*this, sql);
}

// A connection-string value: as it is when it needs no quoting, else in braces (a closing brace
// doubled). unixODBC keeps braces as part of a data source name, so plain values stay plain.
std::string attributeValue(const std::string& v) {
    // Plain means no ;, {, } or = and no space at either end. Empty text is plain. For example,
    // pa}ss becomes {pa}}ss} and p;w becomes {p;w}.
    const bool plain = v.find_first_of(";{}=") == std::string::npos && (v.empty() || (v.front() != ' ' && v.back() != ' '));
    if (plain) return v;
    std::string out = "{";
    for (char c : v) {
        if (c == '}') out += '}';
        out += c;
    }
    return out + "}";
}

// A data source name may not hold the characters that ODBC reserves for connection strings.
std::string dataSourceName(const std::string& v) {
    // Empty text or any reserved character is refused before anything is sent to the driver.
    if (v.empty() || v.find_first_of("[]{}(),;?*=!@\\") != std::string::npos)
        throw Error("\"" + v + "\" is not a valid ODBC data source name");
    return v;
}

}  // namespace

std::unique_ptr<Connection> connectOdbc(const OdbcLogin& login) {
    // Text containing = is taken as a whole connection string; anything else is a data source
    // name. For example, data source Sales with user u and password p;w gives
    // DSN=Sales;UID=u;PWD={p;w};
    std::string cs = login.dataSource.find('=') == std::string::npos ? "DSN=" + dataSourceName(login.dataSource) : login.dataSource;
    // A trailing semicolon is added so that the appended UID and PWD stay separate attributes.
    if (!cs.empty() && cs.back() != ';') cs += ';';
    if (!login.user.empty()) cs += "UID=" + attributeValue(login.user) + ";";
    if (!login.password.empty()) cs += "PWD=" + attributeValue(login.password) + ";";
    // The lock is held through the whole connect, so connects on this environment run one after
    // another.
    std::lock_guard lock(environmentMutex());
    const SQLHENV env = environment();
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "cannot allocate an ODBC connection");
    // A connect cannot be cancelled: its own time-out, at most the wait's bound, ends it.
    const SQLLEN timeout = DatabaseWaits::connectTimeout(login.loginTimeout);
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    SQLCHAR outBuf[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN r = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQLSMALLINT(cs.size()), outBuf, sizeof outBuf,
                                         &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(r)) {
        // The connection string holds the password: report only the driver's diagnostics.
        Error e = diagnostics(SQL_HANDLE_DBC, dbc, {Value(login.password)}, "cannot connect to the ODBC data source");
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        throw e;
    }
    // OdbcConnection now owns dbc and disconnects and frees it, under the environment lock, when
    // destroyed.
    return std::make_unique<OdbcConnection>(dbc);
}

}  // namespace data::backend
