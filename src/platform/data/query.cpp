/*
 * Implements Query, a data set over one SQL statement. It runs the statement through a Connection
 * and a Transaction, buffers fetched rows, moves among them, and turns edits into INSERT, UPDATE,
 * UPDATE OR INSERT and DELETE statements on its update table, found by key fields. Rows are either
 * all kept (keep_) or streamed. When streamed, rows_ keeps only the current row and discarded_
 * counts the dropped ones, so going back means running the statement again. Editing works on a
 * copy of the row in edit_, with changed_ flags. Attached DataSource objects hear of every change.
 * A detail query takes its parameters from its master's current row and follows the master's
 * closing and scrolling.
 */
#include "platform/data/query.h"

#include "platform/data/connection.h"
#include "platform/data/data_source.h"
#include "platform/data/error.h"
#include "platform/data/transaction.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

namespace data {

namespace {

// Compares two names after converting both with upperName.
bool sameNoCase(std::string_view a, std::string_view b) { return upperName(a) == upperName(b); }

// Double quotes around the name, with inner quotes doubled: a"b becomes "a""b". The name is sent
// exactly as spelled.
std::string quoted(std::string_view id) {
    std::string out = "\"";
    for (char c : id) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The value as the field's type holds it (one place for the assignment rules).
Value coerce(const Value& v, FieldType t, const std::string& field) {
    using K = Value::Kind;
    // Null is accepted for every field type.
    if (v.isNull()) return v;
    if (t == FieldType::Array) {
        if (v.kind() != K::Array) throw Error("field " + field + " takes an array of numbers");
        return v;
    }
    if (v.kind() == K::Array) throw Error("field " + field + " does not take an array");
    auto bad = [&](const char* what) -> Error {
        return Error("the value given for field " + field + " is not a valid " + what);
    };
    // Empty text, or text of only spaces and tabs, counts as blank. Numeric, Boolean and temporal
    // fields store blank text as null: "  " for an Integer field becomes null.
    const bool blankText = v.kind() == K::Text && v.text().find_first_not_of(" \t") == std::string::npos;
    switch (t) {
    case FieldType::Text:
    case FieldType::Bytes:
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::Array:
    // Text-like types take any non-array value, converted with asString.
    case FieldType::Other: return v.kind() == K::Text ? v : Value(v.asString());
    case FieldType::Integer: {
        if (v.kind() == K::Integer) return v;
        if (blankText) return Value();
        if (v.kind() == K::Text) {
            int64_t n;
            bool b;
            if (format::parseInteger(v.text(), n)) return Value(n);
            // Text rejected by parseInteger but accepted by parseBoolean is stored as 1 or 0.
            if (format::parseBoolean(v.text(), b)) return Value(int64_t(b ? 1 : 0));
            throw bad("integer");
        }
        // Booleans and doubles are converted with asInt64, using its rounding.
        if (v.kind() == K::Boolean || v.kind() == K::Double) return Value(v.asInt64());
        throw bad("integer");
    }
    case FieldType::Float: {
        // A negative zero is kept as 0: a column holds no sign of nothing.
        if (v.kind() == K::Double) return v.real() == 0 ? Value(0.0) : v;
        if (blankText) return Value();
        if (v.kind() == K::Text) {
            double d;
            if (format::parseReal(v.text(), d)) return Value(d == 0 ? 0.0 : d);
            throw bad("number");
        }
        if (v.kind() == K::Integer || v.kind() == K::Boolean) return Value(v.asDouble());
        throw bad("number");
    }
    case FieldType::Boolean: {
        if (blankText) return Value();
        // Only an Error from the conversion is replaced by the message that names the field. Other
        // exceptions pass through unchanged.
        try { return Value(v.asBoolean()); } catch (const Error&) { throw bad("Boolean"); }
    }
    case FieldType::Date:
        if (blankText) return Value();
        try { return Value(v.asDate()); } catch (const Error&) { throw bad("date"); }
    case FieldType::Time:
        if (blankText) return Value();
        try { return Value(v.asTime()); } catch (const Error&) { throw bad("time"); }
    case FieldType::Timestamp:
        if (blankText) return Value();
        try { return Value(v.asTimestamp()); } catch (const Error&) { throw bad("timestamp"); }
    }
    return v;
}

// Null matches only null. Values are compared by type only when neither side is text and no option
// is set; then Integer and Double are compared as doubles, so 3 matches 3.0. In every other case
// the string forms are compared. With partialKey the wanted value need only be a prefix, so AB
// matches ABCD. With caseInsensitive, both sides are uppercased first.
bool locateMatch(const Value& have, const Value& want, LocateOptions o) {
    if (want.isNull() || have.isNull()) return want.isNull() && have.isNull();
    if (want.kind() != Value::Kind::Text && !o.caseInsensitive && !o.partialKey && have.kind() != Value::Kind::Text) {
        if (have.kind() == want.kind()) return have == want;
        if ((have.kind() == Value::Kind::Integer || have.kind() == Value::Kind::Double) &&
            (want.kind() == Value::Kind::Integer || want.kind() == Value::Kind::Double))
            return have.asDouble() == want.asDouble();
    }
    std::string a = have.asString(), b = want.asString();
    if (o.caseInsensitive) {
        a = upperName(a);
        b = upperName(b);
    }
    return o.partialKey ? a.compare(0, b.size(), b) == 0 : a == b;
}

}  // namespace

// ---- Field -----------------------------------------------------------------------------------

const std::string& Field::name() const { return q_->names_.at(i_); }
// A Field is only its query and a column index. Every accessor reads the query's state at the time
// of the call.
FieldType Field::type() const { return q_->columns_.at(i_).type; }
const std::string& Field::originTable() const { return q_->columns_.at(i_).relation; }
const std::string& Field::originColumn() const { return q_->columns_.at(i_).origin; }
bool Field::readOnly() const { return !q_->ownColumn(i_); }
// Reads through valueAt, so the value comes from the filter candidate, the edit buffer or the
// current row, in that order.
const Value& Field::value() const { return q_->valueAt(i_); }
Field& Field::operator=(const Value& v) {
    q_->setValueAt(i_, v);
    return *this;
}

// ---- set-up ----------------------------------------------------------------------------------

Query::Query() = default;

// setConnection runs first, so the query is in the connection's list before setSql uses conn_.
Query::Query(Connection& c, std::string sql) {
    setConnection(c);
    setSql(std::move(sql));
}

Query::Query(Connection& c, std::string sql, Transaction& t) : Query(c, std::move(sql)) { setTransaction(&t); }

// The order matters. The cursor ends and the statements go back to the connection while conn_ is
// still set. The sources lose their pointer to this query, the transactions drop it from their
// user lists, and only then does the connection's list drop it.
Query::~Query() {
    closeQuietly();
    releaseStatements();
    setMasterSource(nullptr);
    for (DataSource* s : sources_) s->q_ = nullptr;
    if (Transaction* t = trans_) {
        t->removeUser(this);
        trans_ = nullptr;
    }
    if (Transaction* t = updTrans_) {
        t->removeUser(this);
        updTrans_ = nullptr;
    }
    if (conn_) {
        auto& v = conn_->queries_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

void Query::setConnection(Connection& c) {
    // Statements prepared on the old connection go back to it before the switch. Transactions of
    // another connection are detached.
    if (conn_ == &c) return;
    if (active()) close();
    releaseStatements();
    if (conn_) {
        auto& v = conn_->queries_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    conn_ = &c;
    c.queries_.push_back(this);
    if (trans_ && &trans_->connection() != &c) setTransaction(nullptr);
    if (updTrans_ && &updTrans_->connection() != &c) setUpdateTransaction(nullptr);
}

void Query::setSql(std::string sql) {
    if (active()) close();
    // The old statement goes to the connection under the old text through keepStatement, and stmt_
    // is left empty for the new text.
    if (conn_) conn_->keepStatement(parsed_.sql, std::move(stmt_));
    stmt_.reset();
    ParsedSql parsed = parseSql(sql);
    std::vector<Value> values(parsed.names.size());
    // Values carry over by parameter name. With old parameters A=1 and B=2 and new names B and C,
    // B keeps 2 and C starts as null.
    for (size_t i = 0; i < parsed.names.size(); ++i)
        for (size_t j = 0; j < parsed_.names.size(); ++j)
            if (parsed_.names[j] == parsed.names[i]) values[i] = params_[j];
    sql_ = std::move(sql);
    parsed_ = std::move(parsed);
    params_ = std::move(values);
}

void Query::setTransaction(Transaction* t) {
    // Switching the read transaction closes an active query, because its cursor runs in the old
    // transaction. setUpdateTransaction does not close the query, as writes keep no cursor.
    if (t && conn_ && &t->connection() != conn_) throw Error("the transaction belongs to another connection");
    if (t != trans_ && active()) close();
    if (trans_) trans_->removeUser(this);
    trans_ = t;
    if (t) t->addUser(this);
}

void Query::setUpdateTransaction(Transaction* t) {
    if (t && conn_ && &t->connection() != conn_) throw Error("the transaction belongs to another connection");
    if (updTrans_) updTrans_->removeUser(this);
    updTrans_ = t;
    if (t) t->addUser(this);
}

Transaction& Query::transaction() {
    if (!conn_) throw Error("the query has no connection");
    // With no transaction set, the connection's default transaction is used.
    return trans_ ? *trans_ : conn_->defaultTransaction();
}

Transaction& Query::updateTransaction() { return updTrans_ ? *updTrans_ : transaction(); }

void Query::setUpdateTable(std::string table, std::string_view keyFields) {
    updateTable_ = std::move(table);
    keyFields_.clear();
    size_t start = 0;
    // Key names are split at ;, stripped of spaces at both ends, and empty ones are dropped: " ID
    // ; ;CODE" gives ID and CODE. The <= visits the last segment; after it, start is size+1 and
    // the loop ends.
    while (start <= keyFields.size()) {
        size_t end = keyFields.find(';', start);
        if (end == std::string_view::npos) end = keyFields.size();
        std::string_view k = keyFields.substr(start, end - start);
        while (!k.empty() && k.front() == ' ') k.remove_prefix(1);
        while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
        if (!k.empty()) keyFields_.emplace_back(k);
        start = end + 1;
    }
}

void Query::setMasterSource(DataSource* master) {
    if (master_ == master) return;
    if (master_) {
        auto& v = master_->details_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    master_ = master;
    // The master's details_ list is what close walks to close this query before its master.
    if (master_) master_->details_.push_back(this);
}

// ---- parameters ------------------------------------------------------------------------------

Query& Query::param(std::string_view name, const Value& v) {
    // The name is uppercased before it is compared with the parsed names. An unknown name throws.
    // The return of *this allows chained calls.
    const std::string n = upperName(name);
    for (size_t i = 0; i < parsed_.names.size(); ++i)
        if (parsed_.names[i] == n) {
            params_[i] = v;
            return *this;
        }
    throw Error("the statement has no parameter " + std::string(name));
}

const Value& Query::paramValue(std::string_view name) const {
    const std::string n = upperName(name);
    for (size_t i = 0; i < parsed_.names.size(); ++i)
        if (parsed_.names[i] == n) return params_[i];
    throw Error("the statement has no parameter " + std::string(name));
}

// parsed_.slots gives the parameter index for each placeholder in order, so a name used twice is
// sent twice. For ":A ... :B ... :A", the slots are {0,1,0}.
std::vector<Value> Query::boundValues() const {
    std::vector<Value> out;
    out.reserve(parsed_.slots.size());
    for (size_t s : parsed_.slots) out.push_back(params_[s]);
    return out;
}

// Each parameter named like a field of the master takes that field's value from the master's
// current row. Names with no such field keep their value. If the master is not open, every
// parameter becomes null.
void Query::takeMasterParams() {
    if (!master_ || !master_->q_) return;
    Query& m = *master_->q_;
    for (size_t i = 0; i < parsed_.names.size(); ++i) {
        if (!m.active()) {
            params_[i] = Value();
            continue;
        }
        auto it = m.index_.find(parsed_.names[i]);
        if (it != m.index_.end()) params_[i] = m.valueAt(it->second);
    }
}

// ---- opening and reading ---------------------------------------------------------------------

void Query::checkActive() const {
    if (!active()) throw Error("the data set is not open");
}

void Query::execCursor() {
    Transaction& t = transaction();
    // Reading writes nothing: on a lost connection the cursor opens again on a new one.
    conn_->recovering(!conn_->holdsWork(), [&] {
        // The transaction use and the statement are obtained inside the recovering call, so a
        // retry on a new connection gets fresh ones.
        backend::Transaction* bt = t.use(false);
        try {
            if (!stmt_) stmt_ = conn_->takeStatement(parsed_.sql, bt);
            // A statement without result columns is refused before it runs.
            if (stmt_->columns().empty()) throw Error("the statement returns no rows: use execute()");
            stmt_->execute(bt, boundValues());
        } catch (...) {
            try {
                if (stmt_) stmt_->closeCursor();
                // After a failure, the cursor is closed and the transaction use ends. A second
                // failure here is swallowed so the first one is rethrown.
                t.done(false);
            } catch (...) {
                // the first failure is the one to report
            }
            throw;
        }
    });
    cursor_ = true;
    // reading_ records which transaction endCursor must release. It is set, and the query
    // registered as a reader, only after the cursor has opened.
    reading_ = &t;
    t.addReader(this);
}

Query& Query::open() {
    if (active()) return *this;
    // The handler runs before the connection check.
    if (on.beforeOpen) on.beforeOpen(*this);   // may attach the query to its connection
    if (!conn_) throw Error("the query has no connection");
    takeMasterParams();
    execCursor();
    try {
        columns_ = stmt_->columns();
        names_.clear();
        index_.clear();
        for (const Column& c : columns_) {
            std::string name = c.name;
            // A repeated name (A.*, B.* with shared columns) becomes NAME_1, NAME_2, ...
            for (int n = 1; index_.count(name); ++n) name = c.name + "_" + std::to_string(n);
            index_.emplace(name, names_.size());
            names_.push_back(name);
        }
        rows_.clear();
        pos_ = discarded_ = 0;
        // keepRows decides whether every row is fetched now or the rows stream one at a time.
        keep_ = keepRows();
        state_ = State::Browse;
        if (keep_) fetchAll();
        else fetchOne();
        eof_ = rows_.empty();
    } catch (...) {
        // On failure the cursor and its transaction use are released before the state is reset,
        // and no open notification or afterOpen runs.
        if (cursor_) endCursor();
        closeQuietly();
        throw;
    }
    notify(int(DataSource::Change::StateChanged));
    if (on.afterOpen) on.afterOpen(*this);
    scrolled();
    return *this;
}

bool Query::fetchOne() {
    if (!cursor_) return false;
    std::vector<Value> row;
    return fetchInto(row, true);
}

// Reads the next row that passes the record filter into row (appended to the buffer when
// append is set). row is left as it was when no row arrived.
bool Query::fetchInto(std::vector<Value>& target, bool append) {
    if (!cursor_) return false;
    // scratch_ keeps its capacity from row to row, so each fetch reuses the storage of a row that
    // was moved out.
    std::vector<Value>& row = scratch_;   // its storage is reused from row to row
    for (;;) {
        bool got;
        try {
            // Passing false means a fetch that meets a lost connection is not taken up again,
            // because the open cursor cannot move to a new connection.
            got = conn_->recovering(false, [&] { return stmt_->fetch(row); });
        } catch (...) {
            endCursor();
            throw;
        }
        if (!got) {
            conn_->recovering(false, [&] { endCursor(); });
            return false;
        }
        if (filtered_ && on.filterRecord) {
            // While the handler runs, current() returns this candidate, so Field reads inside the
            // filter see the fetched row. A rejected row is skipped and the next one fetched.
            candidate_ = &row;
            bool accept;
            try {
                accept = on.filterRecord(*this);
            } catch (...) {
                candidate_ = nullptr;
                throw;
            }
            candidate_ = nullptr;
            if (!accept) continue;
        }
        if (append) {
            // The row is moved into the buffer and reset to empty. Otherwise the swap hands the
            // target's old storage to scratch_.
            rows_.push_back(std::move(row));
            row = {};
        } else {
            target.swap(row);
        }
        return true;
    }
}

void Query::fetchAll() {
    // Setting keep_ first makes the later navigation keep rows as well.
    keep_ = true;
    while (fetchOne()) {
    }
}

void Query::endCursor() {
    if (stmt_) stmt_->closeCursor();
    cursor_ = false;
    // reading_ is cleared before done runs, so a throwing done cannot release the transaction
    // twice.
    if (Transaction* t = std::exchange(reading_, nullptr)) {
        t->removeReader(this);
        t->done(false);   // an implicit transaction that only read ends here
    }
}

// Reruns the statement from its first row. keep forces all rows to be kept; otherwise keepRows
// decides.
void Query::requery(bool keep) {
    if (cursor_) endCursor();
    rows_.clear();
    pos_ = discarded_ = 0;
    execCursor();
    keep_ = keep || keepRows();
    if (keep_) fetchAll();
    else fetchOne();
    eof_ = rows_.empty();
}

void Query::close() {
    if (!active()) return;
    // A pending edit is posted first; if posting throws, the query stays open.
    if (editing()) post();
    if (on.beforeClose) on.beforeClose(*this);
    // Details close first, posting their pending edits; a failure keeps everything open.
    for (DataSource* s : std::vector<DataSource*>(sources_))
        for (Query* d : std::vector<Query*>(s->details_)) d->close();
    closeQuietly();
}

void Query::closeQuietly() {
    if (!active()) return;
    if (cursor_) {
        try { endCursor(); } catch (...) {}
    }
    rows_.clear();
    // The buffer's memory is freed, not just emptied.
    rows_.shrink_to_fit();
    edit_.clear();
    changed_.clear();
    pos_ = discarded_ = 0;
    eof_ = true;
    state_ = State::Inactive;
    try {
        notify(int(DataSource::Change::Closed));
    } catch (...) {
        // closing must not fail (it also runs from destructors and disconnects)
    }
}

// The flags are cleared first, so closeQuietly skips endCursor and does not touch the statement or
// the transaction. The statements are dropped, not handed back to the connection as
// releaseStatements does.
void Query::loseStatements() noexcept {
    if (cursor_) {
        // The rest of the result went with the connection: the data set closes rather than end early.
        cursor_ = false;
        reading_ = nullptr;
        closeQuietly();
    }
    stmt_.reset();
    writes_.clear();
}

void Query::releaseStatements() {
    if (cursor_) {
        try { endCursor(); } catch (...) {}
    }
    if (conn_) {
        // The read statement and each write statement go back to the connection under their SQL
        // texts.
        conn_->keepStatement(parsed_.sql, std::move(stmt_));
        for (auto& [sql, stmt] : writes_) conn_->keepStatement(sql, std::move(stmt));
    }
    stmt_.reset();
    writes_.clear();
}

void Query::setFiltered(bool enabled) {
    if (filtered_ == enabled) return;
    filtered_ = enabled;
    if (active()) {
        // A pending edit is posted, and the statement runs again keeping all rows, so the filter
        // applies to the whole result.
        checkBrowse();
        requery(true);
        scrolled();
    }
}

void Query::prepare() {
    if (!conn_) throw Error("the query has no connection");
    if (stmt_) return;
    // Prepares without running, inside a read step that ends its transaction use.
    readInStep(transaction(), [&](backend::Transaction* bt) { stmt_ = conn_->takeStatement(parsed_.sql, bt); });
}

// Ends the transaction use with done(false) whether or not the step throws. The step may be taken
// up again on a new connection when the connection holds no work.
void Query::readInStep(Transaction& t, const std::function<void(backend::Transaction*)>& step) {
    conn_->recovering(!conn_->holdsWork(), [&] {
        backend::Transaction* bt = t.use(false);
        try {
            step(bt);
        } catch (...) {
            try {
                t.done(false);
            } catch (...) {
                // the first failure is the one to report
            }
            throw;
        }
        t.done(false);
    });
}

void Query::refresh() {
    close();
    open();
}

int64_t Query::execute() {
    if (!conn_) throw Error("the query has no connection");
    // An open data set is closed first.
    if (active()) close();
    Transaction& t = transaction();
    // On failure, the cursor is closed. An implicit transaction with no readers is marked as no
    // longer implicit and rolled back, and a failing rollback is ignored.
    const auto undo = [&] {
        if (stmt_) stmt_->closeCursor();
        if (t.implicit_ && t.readers_.empty()) {
            t.implicit_ = false;
            try { t.impl_->rollback(); } catch (...) {}
        }
    };
    backend::Transaction* bt = nullptr;
    int64_t n = 0;
    writeInSteps(
        t, bt, undo, [&] { if (!stmt_) stmt_ = conn_->takeStatement(parsed_.sql, bt); },
        [&] {
            stmt_->execute(bt, boundValues());
            n = stmt_->rowsAffected();
            stmt_->closeCursor();
        });
    // Returns the driver's count of affected rows.
    return n;
}

void Query::writeInSteps(Transaction& t, backend::Transaction*& bt, const std::function<void()>& undo,
                         const std::function<void()>& prepare, const std::function<void()>& run) {
    // Until the statement runs nothing is written: a lost connection is taken up again.
    conn_->recovering(!conn_->holdsWork(), [&] {
        // The statement is fetched in the first phase, which may be taken up again on a new
        // connection. The second phase writes and is not repeated. done(true) runs only after the
        // write succeeds.
        bt = t.use(!autoCommit_);
        try {
            prepare();
        } catch (...) {
            undo();
            throw;
        }
    });
    conn_->recovering(false, [&] {
        try {
            run();
        } catch (...) {
            undo();
            throw;
        }
        t.done(true);
    });
}

// ---- navigation ------------------------------------------------------------------------------

void Query::checkBrowse() {
    checkActive();
    if (editing()) post();
}

void Query::scrolled() {
    // The handler runs before the data sources are told.
    if (on.afterScroll) on.afterScroll(*this);
    notify(int(DataSource::Change::Scrolled));
}

void Query::first() {
    checkBrowse();
    // In streaming mode the rows before the current one are gone, so the statement runs again.
    if (discarded_ > 0) requery(false);
    pos_ = 0;
    eof_ = rows_.empty();
    scrolled();
}

void Query::next() {
    checkBrowse();
    // With all rows kept, next fetches one more and moves to it. While streaming with rows_
    // holding row 5 (discarded_ 4, pos_ 0), next fetches row 6 into the same slot and sets
    // discarded_ to 5. At the end of the rows it sets eof_ and returns with no scroll
    // notification.
    if (pos_ + 1 < rows_.size()) {
        ++pos_;
    } else if (cursor_) {
        if (keep_) {
            if (!fetchOne()) { eof_ = true; return; }
            ++pos_;
        } else {
            // Streaming: the next row takes the place (and the storage) of the current one; the
            // backend writes the row only when one arrived.
            if (rows_.size() > 1) {
                discarded_ += rows_.size() - 1;
                rows_.erase(rows_.begin(), rows_.end() - 1);
                pos_ = 0;
            }
            const bool got = fetchInto(rows_.back(), false);
            if (!got) {
                pos_ = 0;
                eof_ = true;
                return;
            }
            discarded_ += 1;
            pos_ = 0;
        }
    } else {
        eof_ = true;
        return;
    }
    eof_ = false;
    scrolled();
}

// Rows dropped while streaming count, so a streamed data set past its first row is not empty.
bool Query::isEmpty() const { return rows_.empty() && discarded_ == 0; }

int Query::recordCount() {
    if (!active()) return 0;
    // In streaming mode the count fetches and keeps all remaining rows.
    if (!keep_) fetchAll();
    return int(discarded_ + rows_.size());
}

// One-based across dropped rows: with discarded_ 4 and pos_ 0 it returns 5. An empty buffer gives
// 0.
int Query::recNo() const { return rows_.empty() ? 0 : int(discarded_ + pos_ + 1); }

bool Query::locate(std::string_view fieldName, const Value& v, LocateOptions o) {
    checkBrowse();
    const size_t f = indexOf(fieldName);
    // Searching starts at the first row. A streamed set that has dropped rows runs again keeping
    // all rows. If nothing matches, pos_ stays where it was, unless that rerun reset it to 0.
    if (discarded_ > 0) requery(true);
    else if (!keep_) fetchAll();
    for (size_t i = 0; i < rows_.size(); ++i)
        if (locateMatch(rows_[i][f], v, o)) {
            pos_ = i;
            eof_ = false;
            scrolled();
            return true;
        }
    return false;
}

// ---- fields ----------------------------------------------------------------------------------

size_t Query::indexOf(std::string_view name) const {
    auto it = index_.find(name);
    if (it == index_.end()) throw Error("field " + std::string(name) + " not found");
    return it->second;
}

Field Query::field(std::string_view name) { return Field(*this, indexOf(name)); }

bool Query::hasField(std::string_view name) const { return index_.count(name) > 0; }

const std::vector<Value>* Query::current() const {
    // Priority order: the row under the record filter, then the edit buffer, then the buffered
    // row. An empty data set gives null.
    if (candidate_) return candidate_;
    if (editing()) return &edit_;
    if (rows_.empty()) return nullptr;
    return &rows_[pos_];
}

const Value& Query::valueAt(size_t i) const {
    // A static null, so the returned reference stays valid when there is no row.
    static const Value nullValue;
    if (i >= columns_.size()) throw Error("field index out of range");
    const auto* row = current();
    return row ? (*row)[i] : nullValue;
}

void Query::setValueAt(size_t i, const Value& v) {
    if (state_ != State::Edit && state_ != State::Insert) throw Error("the data set is not in edit or insert mode");
    if (i >= columns_.size()) throw Error("field index out of range");
    // If coerce throws, edit_ and changed_ stay as they were.
    edit_[i] = coerce(v, columns_[i].type, names_[i]);
    changed_[i] = true;
    notify(int(DataSource::Change::FieldChanged));
}

bool Query::ownColumn(size_t i) const {
    const Column& c = columns_.at(i);
    // A column can be written only when an update table is set, the column has an origin, and its
    // table matches the update table without regard to case.
    return !updateTable_.empty() && !c.origin.empty() && sameNoCase(c.relation, updateTable_);
}

// ---- editing ---------------------------------------------------------------------------------

void Query::append() {
    checkBrowse();
    // In streaming mode, all rows are fetched first, so the row stored by post joins the whole
    // buffer.
    if (!keep_) fetchAll();
    edit_.assign(columns_.size(), Value());
    changed_.assign(columns_.size(), false);
    state_ = State::Insert;
    eof_ = false;
    notify(int(DataSource::Change::StateChanged));
    // onNewRecord runs before afterInsert, for example to set default values into the new row.
    if (on.onNewRecord) on.onNewRecord(*this);
    if (on.afterInsert) on.afterInsert(*this);
    scrolled();
}

void Query::edit() {
    checkActive();
    if (editing()) return;
    // Editing an empty data set starts an insert instead.
    if (rows_.empty()) {
        append();
        return;
    }
    edit_ = rows_[pos_];
    changed_.assign(columns_.size(), false);
    state_ = State::Edit;
    notify(int(DataSource::Change::StateChanged));
}

std::vector<Value> Query::keyValues(const std::vector<Value>& row, std::string& where) const {
    // Appends one "column = ?" per key field, in keyFields_ order, to where, and returns the
    // matching values. Keys ID and CODE give WHERE "ID" = ? AND "CODE" = ?. A key that is missing
    // from the owned columns, or null in the row, throws.
    if (keyFields_.empty()) throw Error("the query has no key fields for table " + updateTable_);
    std::vector<Value> out;
    for (const std::string& k : keyFields_) {
        size_t found = columns_.size();
        for (size_t i = 0; i < columns_.size(); ++i)
            if (ownColumn(i) && sameNoCase(columns_[i].origin, k)) { found = i; break; }
        if (found == columns_.size()) throw Error("key field " + k + " is not a column of " + updateTable_ + " in the query");
        if (row[found].isNull()) throw Error("key field " + k + " is empty");
        where += (out.empty() ? " WHERE " : " AND ") + quoted(columns_[found].origin) + " = ?";
        out.push_back(row[found]);
    }
    return out;
}

namespace {

// A write that met another session's write of the same row runs again this often in all, each
// time after a pause drawn at random from a window that doubles: writers that met once spread out
// instead of meeting again.
constexpr int kWriteAttempts = 8;

// The window is 10 << attempt ms, capped at 500: 20, 40, 80, 160, 320, then 500 from attempt 6 on.
// The pause is uniform in 1..window. Each thread seeds its engine once.
void pauseBeforeAttempt(int attempt) {
    thread_local std::minstd_rand random{std::random_device{}()};
    const int window = std::min(10 << attempt, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, window)(random)));
}

}  // namespace

int64_t Query::runWrite(const Write& w) {
    Transaction& t = updateTransaction();
    // A write in a transaction of its own that meets another session's write of the same row (a
    // lock or update conflict; for a write matched by its key, also the key stored a moment ago)
    // runs again in a new transaction: it sets only the columns this user changed, found by the
    // key, so it applies them to the row as stored now. In a transaction of the caller the error
    // reaches the caller, as what that transaction wrote before is the caller's to repeat.
    for (int attempt = 1;; ++attempt) {
        // Decided again on every attempt. Only a write that opened its own transaction and left it
        // ended is repeated, giving at most 8 attempts and 7 pauses.
        const bool own = autoCommit_ && !t.active();
        try {
            return writeOnce(t, w);
        } catch (const Error& e) {
            const bool metAnother = e.conflict() || (w.matchesKey && e.keyExists());
            if (!own || t.active() || !metAnother || attempt == kWriteAttempts) throw;
        }
        pauseBeforeAttempt(attempt);
    }
}

int64_t Query::writeOnce(Transaction& t, const Write& w) {
    backend::Transaction* bt = nullptr;
    // First case: an implicit transaction with no readers is rolled back and stops being implicit.
    // Second case: the backend runs without a transaction, a backend transaction was obtained, and
    // the implicit transaction has readers; then the work is rolled back and implicit_ is left
    // set.
    const auto undo = [&] {
        if (t.implicit_ && t.readers_.empty()) {
            t.implicit_ = false;
            try { t.impl_->rollback(); } catch (...) {}
        } else if (bt && !conn_->impl().needsTransaction() && t.implicit_) {
            try { t.impl_->rollback(); } catch (...) {}
        }
    };
    backend::Statement* stmt = nullptr;
    int64_t n = 0;
    writeInSteps(
        t, bt, undo,
        [&] {
            // Write statements are cached in writes_ by SQL text, so repeated posts of the same
            // shape prepare once.
            auto& prepared = writes_[w.sql];
            if (!prepared) prepared = conn_->takeStatement(w.sql, bt);
            stmt = prepared.get();
        },
        [&] {
            stmt->execute(bt, w.values);
            n = stmt->rowsAffected();
            // Exactly one row must be affected. Zero or several throw, and undo rolls back what
            // this write did.
            if (n != 1)
                throw Error(n == 0 ? "the row was not found in " + updateTable_ + ": it was changed or deleted by another user"
                                   : "the key of " + updateTable_ + " matched more than one row; nothing was changed");
        });
    return n;
}

void Query::post() {
    checkActive();
    if (state_ != State::Edit && state_ != State::Insert) return;
    if (on.beforePost) on.beforePost(*this);
    // The handler may have cancelled the edit, and then nothing is written.
    if (state_ != State::Edit && state_ != State::Insert) return;   // the handler cancelled
    for (DataSource* s : std::vector<DataSource*>(sources_)) s->checkPost();
    if (updateTable_.empty()) throw Error("the query has no update table: the row cannot be stored");
    // The table name is taken from a column's relation, keeping the driver's spelling, rather than
    // from updateTable_.
    const auto table = [&] {
        for (const Column& c : columns_)
            if (!c.origin.empty() && sameNoCase(c.relation, updateTable_)) return c.relation;
        throw Error("the query has no column of table " + updateTable_);
    }();
    Write w;
    bool stored = false;   // the row may hold columns of another user's: read as stored
    if (state_ == State::Insert) {
        std::string cols, marks;
        for (size_t i = 0; i < columns_.size(); ++i) {
            // Only owned columns the user set are inserted. When there are none, DEFAULT VALUES is
            // used.
            if (!ownColumn(i) || !changed_[i]) continue;
            cols += (cols.empty() ? "" : ", ") + quoted(columns_[i].origin);
            marks += marks.empty() ? "?" : ", ?";
            w.values.push_back(edit_[i]);
        }
        if (insertOrUpdate_) {
            std::string where;
            // Called only to check that every key field is present and not null. The WHERE text is
            // discarded.
            keyValues(edit_, where);   // every key field is set
            std::string keys;
            for (const std::string& k : keyFields_)
                for (size_t i = 0; i < columns_.size(); ++i)
                    if (ownColumn(i) && sameNoCase(columns_[i].origin, k)) {
                        keys += (keys.empty() ? "" : ", ") + quoted(columns_[i].origin);
                        break;
                    }
            w.sql = "UPDATE OR INSERT INTO " + quoted(table) + " (" + cols + ") VALUES (" + marks + ") MATCHING (" + keys + ")";
            w.matchesKey = true;
        } else {
            w.sql = cols.empty() ? "INSERT INTO " + quoted(table) + " DEFAULT VALUES"
                                 : "INSERT INTO " + quoted(table) + " (" + cols + ") VALUES (" + marks + ")";
        }
        runWrite(w);
        // The new row goes at the end of the buffer, whatever order the statement would give it.
        rows_.push_back(edit_);
        pos_ = rows_.size() - 1;
        // Only an update-or-insert can meet a row stored meanwhile, so only it reads the row
        // again.
        stored = w.matchesKey;
    } else {
        const std::vector<Value>& old = rows_[pos_];
        std::string sets;
        for (size_t i = 0; i < columns_.size(); ++i) {
            // When no owned column changed, nothing is written, but the buffered row still takes
            // edit_.
            if (!ownColumn(i) || !changedByUser(i)) continue;
            sets += (sets.empty() ? "" : ", ") + quoted(columns_[i].origin) + " = ?";
            w.values.push_back(edit_[i]);
        }
        if (!sets.empty()) {
            std::string where;
            for (Value& k : keyValues(old, where)) w.values.push_back(std::move(k));
            w.sql = "UPDATE " + quoted(table) + " SET " + sets + where;
            runWrite(w);
        }
        rows_[pos_] = edit_;
    }
    state_ = State::Browse;
    eof_ = false;
    edit_.clear();
    changed_.clear();
    if (stored) {
        // An update-or-insert that met a row stored meanwhile left its other columns as they
        // were: the data set shows them, not the blanks it appended. The write is done: a failing
        // read keeps the row as written.
        try {
            readRowAgain();
        } catch (const Error&) {
        }
    }
    notify(int(DataSource::Change::StateChanged));
    if (on.afterPost) on.afterPost(*this);
}

void Query::cancel() {
    if (state_ != State::Edit && state_ != State::Insert) return;
    const bool wasInsert = state_ == State::Insert;
    state_ = State::Browse;
    edit_.clear();
    changed_.clear();
    eof_ = rows_.empty();
    notify(int(DataSource::Change::StateChanged));
    // Only an insert moved the position visually, so only then are scroll listeners told of the
    // return.
    if (wasInsert) scrolled();
}

void Query::deleteRecord() {
    checkActive();
    // Deleting an unposted new row only discards it. Deleting during an edit drops the edit and
    // then deletes the stored row.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (state_ == State::Edit) cancel();
    if (rows_.empty()) throw Error("the data set is empty: there is no row to delete");
    if (!keep_) fetchAll();   // the rows after this one stay reachable
    if (on.beforeDelete) on.beforeDelete(*this);
    if (updateTable_.empty()) throw Error("the query has no update table: the row cannot be deleted");
    std::string table;
    for (const Column& c : columns_)
        if (!c.origin.empty() && sameNoCase(c.relation, updateTable_)) { table = c.relation; break; }
    Write w;
    std::string where;
    w.values = keyValues(rows_[pos_], where);
    w.sql = "DELETE FROM " + quoted(table) + where;
    runWrite(w);
    rows_.erase(rows_.begin() + long(pos_));
    // The position stays at the same index, or moves back one when the last row was deleted: with
    // 3 rows and pos_ 2, it becomes 1.
    if (pos_ >= rows_.size() && pos_ > 0) --pos_;
    eof_ = rows_.empty();
    if (on.afterDelete) on.afterDelete(*this);
    if (active()) scrolled();   // the handler may have closed or reopened the data set
}

void Query::refreshRecord() {
    // A pending edit is posted before the row is read again.
    checkBrowse();
    if (rows_.empty()) return;
    if (!readRowAgain()) throw Error("the row was not found again in " + updateTable_);
    notify(int(DataSource::Change::Scrolled));
}

// Returns the row as now stored, with the user's unposted changes laid over it. The held row is
// returned instead during an insert, without keys or an update table, or when the stored row is
// not found.
std::vector<Value> Query::rowAsStored() {
    checkActive();
    const std::vector<Value>* held = current();
    if (!held) return {};
    std::vector<Value> row;
    if (state_ == State::Insert || keyFields_.empty() || updateTable_.empty() || !readStoredRow(row)) return *held;
    if (state_ == State::Edit)
        for (size_t i = 0; i < columns_.size(); ++i)
            if (changedByUser(i)) row[i] = edit_[i];
    return row;
}

bool Query::readRowAgain() {
    std::vector<Value> row;
    if (!readStoredRow(row)) return false;
    rows_[pos_] = std::move(row);
    return true;
}

// Runs the whole statement again with its current parameters and scans for the first row whose key
// fields equal the current row's, compared exactly with ==. The cost grows with the size of the
// result.
bool Query::readStoredRow(std::vector<Value>& out) {
    std::string where;
    const std::vector<Value> keys = keyValues(rows_[pos_], where);
    std::vector<size_t> keyIdx;
    for (const std::string& k : keyFields_)
        for (size_t i = 0; i < columns_.size(); ++i)
            if (ownColumn(i) && sameNoCase(columns_[i].origin, k)) { keyIdx.push_back(i); break; }
    // The statement runs again with its parameters; the row with the same key is the stored one.
    bool found = false;
    readInStep(transaction(), [&](backend::Transaction* bt) {
        auto stmt = conn_->takeStatement(parsed_.sql, bt);
        stmt->execute(bt, boundValues());
        std::vector<Value> row;
        while (stmt->fetch(row)) {
            bool match = true;
            for (size_t k = 0; k < keyIdx.size() && match; ++k) match = row[keyIdx[k]] == keys[k];
            if (match) {
                out = std::move(row);
                found = true;
                break;
            }
        }
        conn_->keepStatement(parsed_.sql, std::move(stmt));
    });
    return found;
}

// ---- data sources ----------------------------------------------------------------------------

void Query::notify(int change) {
    const auto c = DataSource::Change(change);
    // The loop walks a copy, because a source's handler may detach it.
    for (DataSource* s : std::vector<DataSource*>(sources_)) s->notify(c);
}

void Query::masterChanged(int change) {
    const auto c = DataSource::Change(change);
    // A closed master closes this query without posting its pending edit. A scroll reopens it, so
    // takeMasterParams reads the master's new current row, while close posts any pending edit
    // first.
    if (c == DataSource::Change::Closed) {
        closeQuietly();
    } else if (c == DataSource::Change::Scrolled && active()) {
        close();
        open();
    }
}

}  // namespace data
