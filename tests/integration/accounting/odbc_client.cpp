/*
 * Wraps ODBC for the tests. A Connection holds an environment handle and a connection handle from
 * its constructor to its destructor. query rewrites ":name" placeholders into "?" through
 * positional, prepares the statement and binds each value from the Params map by upper-cased name.
 * It then executes and returns either the affected row count or every column read back as text,
 * with NULL as an empty optional. Result looks columns up by name regardless of case. Each failed
 * ODBC call throws std::runtime_error carrying the driver's diagnostic records.
 */
#include "odbc_client.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace acctest {
namespace {

// Folds both column names and parameter names to upper case so that lookups ignore case.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Reads diagnostic records from 1 upward until SQLGetDiagRec stops returning SQL_SUCCESS; the
// state buffer holds the five-character SQLSTATE plus its terminator.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string out;
    SQLCHAR state[6];
    SQLCHAR message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length) == SQL_SUCCESS; ++i)
        out += std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(message) + "\n";
    return out;
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so driver warnings pass without throwing.
    if (!SQL_SUCCEEDED(rc)) throw std::runtime_error(what + " failed\n" + diagnostics(type, handle));
}

// Frees the statement on every way out of query, including when check throws halfway through.
struct StatementHandle {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ~StatementHandle() {
        if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
};

}  // namespace

// Returns the first column whose name matches regardless of case, and throws std::out_of_range
// when none does.
std::size_t Result::column(const std::string& name) const {
    const std::string wanted = upper(name);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (upper(columns[i]) == wanted) return i;
    throw std::out_of_range("no column " + name);
}

// Counts how many columns share the name, for example 2 when a join selects the same column name
// from two tables.
std::size_t Result::countColumns(const std::string& name) const {
    const std::string wanted = upper(name);
    return std::count_if(columns.begin(), columns.end(), [&](const std::string& c) { return upper(c) == wanted; });
}

std::string Result::text(std::size_t row, const std::string& name) const {
    const auto& v = rows.at(row).at(column(name));
    // A NULL reads as an empty string; an out-of-range row throws from rows.at.
    return v ? *v : std::string();
}

double Result::number(std::size_t row, const std::string& name) const {
    const std::string t = text(row, name);
    // An empty or NULL value gives 0.0; text that is not a number makes std::stod throw.
    return t.empty() ? 0.0 : std::stod(t);
}

bool Result::isNull(std::size_t row, const std::string& name) const {
    return !rows.at(row).at(column(name)).has_value();
}

// Quoted runs are copied unchanged, so a colon inside a literal is not a parameter, and an
// unclosed quote copies to the end. A name must start with a letter or underscore. For example, "a
// = :Code AND b = ':x'" becomes "a = ? AND b = ':x'" with names {"CODE"}. A name that repeats is
// pushed again and gets its own "?".
std::string positional(const std::string& sql, std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t end = sql.find(c, i + 1);
            const std::size_t stop = end == std::string::npos ? sql.size() : end + 1;
            out.append(sql, i, stop - i);
            i = stop;
        } else if (c == ':' && i + 1 < sql.size() &&
                   (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
            std::size_t j = i + 1;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
            names.push_back(upper(sql.substr(i + 1, j - i - 1)));
            out += '?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

Connection::Connection(const std::string& connectionString) {
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, env_, "SQLAllocHandle(ENV)");
    // The ODBC 3 version must be set on the environment before a connection handle can be
    // allocated from it.
    check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
    check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)");
    // A copy is made because SQLDriverConnect takes a non-const buffer.
    std::string cs = connectionString;
    check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
    connected_ = true;
}

Connection::~Connection() {
    // Disconnects first, then frees the connection handle before the environment it came from.
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

Result Connection::query(const std::string& sql, const Params& params) {
    std::vector<std::string> names;
    std::string text = positional(sql, names);
    StatementHandle st;
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h), SQL_HANDLE_DBC, dbc_, "SQLAllocHandle(STMT)");
    check(SQLPrepare(st.h, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, st.h,
          "SQLPrepare: " + sql);

    // Bound values must outlive SQLExecute.
    std::vector<Param> values;
    // The indicators are sized before binding, so the addresses handed to SQLBindParameter stay
    // fixed until the statement executes.
    std::vector<SQLLEN> indicators(names.size());
    values.reserve(names.size());
    for (const auto& n : names) {
        auto it = params.find(n);
        // A placeholder without a value stops the call before anything runs; entries in params
        // that the SQL never names are ignored.
        if (it == params.end()) throw std::invalid_argument("no value for parameter :" + n);
        values.push_back(it->second);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const SQLUSMALLINT pos = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (auto* s = std::get_if<std::string>(&values[i])) {
            indicators[i] = static_cast<SQLLEN>(s->size());
            // The length goes in through the indicator, so no terminator is needed. The column
            // size is at least 1, so an empty string binds with size 1 and length 0.
            rc = SQLBindParameter(st.h, pos, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, std::max<SQLULEN>(s->size(), 1), 0,
                                  s->data(), static_cast<SQLLEN>(s->size()), &indicators[i]);
        } else if (auto* n = std::get_if<std::int64_t>(&values[i])) {
            indicators[i] = 0;
            rc = SQLBindParameter(st.h, pos, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, n, 0, &indicators[i]);
        } else {
            indicators[i] = 0;
            rc = SQLBindParameter(st.h, pos, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                  &std::get<double>(values[i]), 0, &indicators[i]);
        }
        check(rc, SQL_HANDLE_STMT, st.h, "SQLBindParameter");
    }
    const SQLRETURN rc = SQLExecute(st.h);
    Result result;
    // SQL_NO_DATA is accepted here, which an UPDATE or DELETE that touches no rows can return.
    if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, st.h, "SQLExecute: " + sql);

    SQLSMALLINT ncols = 0;
    check(SQLNumResultCols(st.h, &ncols), SQL_HANDLE_STMT, st.h, "SQLNumResultCols");
    // With no result columns the statement changed data. affected stays -1 when SQLRowCount gives
    // no count, because its return value is not checked.
    if (ncols == 0) {
        SQLLEN count = -1;
        SQLRowCount(st.h, &count);
        result.affected = static_cast<long>(count);
        return result;
    }
    for (SQLSMALLINT c = 1; c <= ncols; ++c) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeCol(st.h, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
              SQL_HANDLE_STMT, st.h, "SQLDescribeCol");
        result.columns.emplace_back(reinterpret_cast<char*>(name));
    }
    for (;;) {
        const SQLRETURN f = SQLFetch(st.h);
        if (f == SQL_NO_DATA) break;
        check(f, SQL_HANDLE_STMT, st.h, "SQLFetch");
        auto& row = result.rows.emplace_back();
        for (SQLSMALLINT c = 1; c <= ncols; ++c) {
            std::string value;
            char buffer[4096];
            SQLLEN indicator = 0;
            bool isNull = false;
            for (;;) {
                // Reads the value in chunks as text, and with SQL_C_CHAR every chunk ends in a
                // terminator, so a full chunk carries 4095 characters. For a 5000-character value,
                // the first call reports 5000 and 4095 are appended. The second call reports 905,
                // appends those and returns SQL_SUCCESS, which ends the loop.
                const SQLRETURN g = SQLGetData(st.h, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                if (g == SQL_NO_DATA) break;
                check(g, SQL_HANDLE_STMT, st.h, "SQLGetData");
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                const std::size_t got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                                            ? sizeof buffer - 1
                                            : static_cast<std::size_t>(indicator);
                value.append(buffer, got);
                if (g == SQL_SUCCESS) break;
            }
            // Every value is kept as text whatever its SQL type.
            row.push_back(isNull ? std::nullopt : std::optional<std::string>(value));
        }
    }
    return result;
}

}  // namespace acctest
