#pragma once
// A query with data-set behaviour: SQL text with :NAME parameters, fields by name without regard
// to case, the states browse, edit and insert, navigation, and the events the system's data-set
// handlers hang on. Rows a caller only walks are streamed; record count, locate, append and
// first-after-walking read the rest into memory. With an update table and key fields, post and
// delete write that table's own columns (joined and computed columns are read-only in the
// database) and check that exactly one row changed. A post writes only the columns assigned
// since edit or append (an edited row: only those whose value differs from the row as read). A
// write in a transaction of its own that meets another session's write of the same row (Firebird:
// a lock or update conflict) runs again in a new transaction, up to 8 times in all, before the
// error reaches the caller.
//
//   data::Query q{conn, "SELECT ... WHERE A.NOTEID = :NOTEID", trans};
//   q.param("NOTEID", key).open();
//   for (; !q.eof(); q.next()) use(q["SUBJECT"].asString());
#include "platform/data/backend.h"
#include "platform/data/sql_params.h"
#include "platform/data/value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace data {

class Connection;
class Transaction;
class DataSource;
class Query;

enum class State { Inactive, Browse, Edit, Insert };

// A field of the current row. Cheap to copy; valid while the query stays open.
class Field {
public:
    Field(Query& q, size_t index) : q_(&q), i_(index) {}

    const std::string& name() const;
    FieldType type() const;
    const std::string& originTable() const;   // empty for expressions
    const std::string& originColumn() const;
    bool readOnly() const;                    // not a column of the query's update table

    const Value& value() const;
    bool isNull() const { return value().isNull(); }
    std::string asString() const { return value().asString(); }
    int asInteger() const { return value().asInteger(); }
    int64_t asInt64() const { return value().asInt64(); }
    double asDouble() const { return value().asDouble(); }
    bool asBoolean() const { return value().asBoolean(); }
    Date asDate() const { return value().asDate(); }
    Time asTime() const { return value().asTime(); }
    Timestamp asTimestamp() const { return value().asTimestamp(); }

    // Assignment needs edit or insert mode. The value is converted to the field's type:
    // "true"/"false" and Booleans become 1/0 in integer fields, an empty text becomes null in
    // fields that are not text, texts are parsed in the fixed forms.
    Field& operator=(const Value& v);
    Field& operator=(const Field& other) { return *this = other.value(); }
    void setValue(const Value& v) { *this = v; }
    void clear() { *this = Value(); }

private:
    Query* q_;
    size_t i_;
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;    // the field starts with the text
};

class Query {
public:
    using Handler = std::function<void(Query&)>;
    struct Events {
        Handler beforeOpen, afterOpen, beforeClose, afterInsert, onNewRecord, beforePost, afterPost,
            beforeDelete, afterDelete, afterScroll;
        // Record filter: with setFiltered(true), rows for which it answers false are skipped as
        // they are read (the row is the current one while it runs).
        std::function<bool(Query&)> filterRecord;
    };
    Events on;   // assign or reset at any time

    Query();
    explicit Query(Connection& c, std::string sql = {});
    Query(Connection& c, std::string sql, Transaction& t);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();   // closes without posting and without events

    // ---- set-up ----
    void setConnection(Connection& c);       // closes the query first
    Connection* connection() const { return conn_; }
    void setSql(std::string sql);            // closes the query first; values of kept names stay
    const std::string& sql() const { return sql_; }
    void setTransaction(Transaction* t);     // null: the connection's default transaction
    void setUpdateTransaction(Transaction* t);  // null: the query's transaction
    Transaction& transaction();
    Transaction& updateTransaction();
    // Commit after each post or delete and after execute when the transaction was not started by
    // the caller (default true). When false, such a transaction stays open for the caller.
    void setAutoCommit(bool enabled) { autoCommit_ = enabled; }
    // Table written by post and delete, and its key fields ("MAINID;SUBID").
    void setUpdateTable(std::string table, std::string_view keyFields);
    const std::string& updateTable() const { return updateTable_; }
    // A row appended here may meanwhile be stored by another session under the same key (a detail
    // row created with its master on first use): with this on, posting the new row writes it as
    // one "UPDATE OR INSERT ... MATCHING (key fields)" (Firebird), the columns set on it over that
    // row's (the others stay as stored), instead of failing on the key; the row is then read back
    // as stored. The key fields must be set on the new row.
    void setInsertOrUpdate(bool enabled) { insertOrUpdate_ = enabled; }
    // Buffered: all rows are read at open and an implicit read transaction ends at once (for
    // data sets kept across requests). Default: buffered when an update table is set, else streamed.
    void setBuffered(bool enabled) { buffered_ = enabled ? 1 : 0; }
    // Detail of the data set behind the source: parameters come from the master's current row
    // (also an unposted one); the detail reopens when the master moves, and closes with it.
    void setMasterSource(DataSource* master);

    void setFiltered(bool enabled);               // reads the rows again when open
    bool filtered() const { return filtered_; }

    // ---- parameters ----
    Query& param(std::string_view name, const Value& v);
    const Value& paramValue(std::string_view name) const;
    const std::vector<std::string>& paramNames() const { return parsed_.names; }

    // ---- data set ----
    void prepare();               // connects and prepares the statement now (optional)
    Query& open();
    void close();                 // posts pending edits first
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    // True while the data set holds an unposted row (Edit or Insert).
    bool editing() const { return state_ == State::Edit || state_ == State::Insert; }
    void refresh();               // close and open again
    int64_t execute();            // a statement without result rows; returns the rows affected

    void first();
    void next();
    bool eof() const { return eof_; }
    bool isEmpty() const;
    int recordCount();
    int recNo() const;            // 1-based position, 0 when empty
    bool locate(std::string_view field, const Value& v, LocateOptions o = {});

    void append();
    void edit();                  // on an empty data set: append
    void post();
    void cancel();
    void deleteRecord();
    void refreshRecord();         // reads the current row again by its key
    // The current row as a post would leave it stored: the row read again by its key (another
    // user's newer values included), with the fields assigned since edit that differ from the row
    // as read laid over it. The data set itself is left as it is. An unposted new row, a data set
    // without key fields or a row no longer found give the row as the data set holds it.
    std::vector<Value> rowAsStored();

    // ---- fields ----
    Field operator[](std::string_view name) { return field(name); }
    Field field(std::string_view name);
    Field field(size_t index) { return Field(*this, index); }
    bool hasField(std::string_view name) const;
    size_t fieldCount() const { return columns_.size(); }
    const std::vector<std::string>& fieldNames() const { return names_; }
    const Column& column(size_t i) const { return columns_.at(i); }

private:
    friend class Field;
    friend class Transaction;
    friend class Connection;
    friend class DataSource;

    const std::vector<Value>* current() const;
    const Value& valueAt(size_t i) const;
    void setValueAt(size_t i, const Value& v);
    bool ownColumn(size_t i) const;
    size_t indexOf(std::string_view name) const;

    void checkActive() const;
    void checkBrowse();          // posts pending edits
    void scrolled();             // afterScroll + data sources
    void notify(int change);
    void execCursor();
    // A step that only reads, on the transaction's backend part: taken up again on a lost
    // connection; the transaction's use ends after it, also when it fails.
    void readInStep(Transaction& t, const std::function<void(backend::Transaction*)>& step);
    bool fetchOne();
    bool fetchInto(std::vector<Value>& target, bool append);
    void fetchAll();
    void endCursor();
    void requery(bool keep);
    void closeQuietly();
    void releaseStatements();
    void loseStatements() noexcept;   // the connection was lost
    void takeMasterParams();
    void masterChanged(int change);
    std::vector<Value> boundValues() const;
    bool keepRows() const { return buffered_ == 1 || (buffered_ == -1 && !updateTable_.empty()); }

    struct Write {
        std::string sql;
        std::vector<Value> values;
        bool matchesKey = false;   // an update-or-insert matched by the key fields
    };
    int64_t runWrite(const Write& w);
    int64_t writeOnce(Transaction& t, const Write& w);
    // A statement that writes, in two steps on the transaction's backend part `bt` (taken here):
    // `prepare` is taken up again on a lost connection, as nothing is written yet; `run` runs once.
    // A failure of either calls `undo` before it reaches the caller; after `run` the transaction's
    // use ends as done.
    void writeInSteps(Transaction& t, backend::Transaction*& bt, const std::function<void()>& undo,
                      const std::function<void()>& prepare, const std::function<void()>& run);
    std::vector<Value> keyValues(const std::vector<Value>& row, std::string& where) const;
    // An edited row's column assigned since edit to a value other than the row's as read.
    bool changedByUser(size_t i) const { return changed_[i] && !(edit_[i] == rows_[pos_][i]); }
    // Reads the current row again by its key (the statement runs again with its parameters);
    // false when it is no longer there.
    bool readRowAgain();
    bool readStoredRow(std::vector<Value>& row);

    Connection* conn_ = nullptr;
    Transaction* trans_ = nullptr;
    Transaction* updTrans_ = nullptr;
    std::string sql_;
    ParsedSql parsed_;
    std::vector<Value> params_;
    bool autoCommit_ = true;
    int buffered_ = -1;
    std::string updateTable_;
    std::vector<std::string> keyFields_;
    DataSource* master_ = nullptr;

    std::unique_ptr<backend::Statement> stmt_;
    std::unordered_map<std::string, std::unique_ptr<backend::Statement>> writes_;
    Transaction* reading_ = nullptr;     // transaction that holds the open cursor
    bool cursor_ = false;

    std::vector<Column> columns_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, size_t, NameHash, NameEqual> index_;

    State state_ = State::Inactive;
    std::vector<std::vector<Value>> rows_;
    size_t pos_ = 0;
    size_t discarded_ = 0;
    bool keep_ = false;
    bool eof_ = true;
    std::vector<Value> edit_;
    std::vector<Value> scratch_;
    const std::vector<Value>* candidate_ = nullptr;   // row under the record filter
    bool filtered_ = false;
    bool insertOrUpdate_ = false;
    std::vector<bool> changed_;
    std::vector<DataSource*> sources_;
};

}  // namespace data
