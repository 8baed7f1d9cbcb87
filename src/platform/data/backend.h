#pragma once
// The interface each database client implements (Firebird, ODBC). Internal to platform/data.
#include "platform/data/value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace data {

// What a column holds, as the field accessors and the update statements need it.
enum class FieldType { Text, Bytes, Integer, Float, Boolean, Date, Time, Timestamp, Memo, Blob, Array, Other };

struct Column {
    std::string name;        // output name (alias) as the database gives it
    std::string relation;    // table the column comes from; empty for expressions
    std::string origin;      // the column's name in that table; empty for expressions
    FieldType type = FieldType::Other;
};

namespace backend {

class Transaction {
public:
    virtual ~Transaction() = default;
    virtual void start() = 0;
    virtual void commit() = 0;
    virtual void commitRetaining() = 0;
    virtual void rollback() = 0;
    virtual bool active() const = 0;
};

class Statement {
public:
    virtual ~Statement() = default;
    virtual size_t paramCount() const = 0;
    virtual const std::vector<Column>& columns() const = 0;   // empty: no result rows
    // Runs the statement; with a result, the rows are read with fetch() until it returns false.
    virtual void execute(Transaction* tra, const std::vector<Value>& params) = 0;
    virtual bool fetch(std::vector<Value>& row) = 0;
    virtual void closeCursor() = 0;
    virtual int64_t rowsAffected() = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual std::unique_ptr<Transaction> newTransaction() = 0;
    // Firebird statements run only inside a transaction; ODBC commits each statement itself
    // unless a transaction was started.
    virtual bool needsTransaction() const = 0;
    virtual std::unique_ptr<Statement> prepare(const std::string& sql, Transaction* tra) = 0;
};

// The guard every statement's values pass before they are bound: a double that is NaN or an
// infinity, or that needs more than kMaxWholeDigits digits before the point (beyond what a double
// keeps digit for digit, and beyond every amount column), is refused with an Error naming the
// parameter's position, so that no path writes such a number into a column.
inline constexpr int kMaxWholeDigits = 15;
void checkNumbers(const std::vector<Value>& params);

// Removes bound values from a database message (they may be passwords) and NUL bytes.
std::string scrubMessage(std::string message, const std::vector<Value>& params);

}  // namespace backend
}  // namespace data
