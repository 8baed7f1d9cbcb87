#include "platform/data/connection.h"

#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/data/transaction_watch.h"

#include <algorithm>

namespace data {

Connection::~Connection() {
    // Derived classes disconnect in their destructors; here the survivors forget us.
    default_.reset();
    for (Transaction* t : transactions_) t->conn_ = nullptr;
    for (Query* q : queries_) q->conn_ = nullptr;
}

backend::Connection& Connection::impl() {
    if (!impl_) connect();
    return *impl_;
}

void Connection::connect() {
    if (impl_) return;
    if (on.beforeConnect) on.beforeConnect(*this);
    try {
        impl_ = open();
    } catch (const Error& e) {
        // Made before with the same settings: what keeps it from being made again is an outage.
        if (e.unreachable() || madeBefore_) throwUnreachable(e);
        throw;
    }
    madeBefore_ = true;
    if (on.afterConnect) on.afterConnect(*this);
}

void Connection::disconnect() {
    // Closed on purpose: the next connect may be made with other settings (another login).
    madeBefore_ = false;
    if (!impl_ || closing_) return;
    closing_ = true;
    try {
        if (on.beforeDisconnect) on.beforeDisconnect(*this);
    } catch (...) {
        closing_ = false;
        throw;
    }
    release();
    closing_ = false;
    if (on.afterDisconnect) on.afterDisconnect(*this);
}

void Connection::disconnectSilently() noexcept {
    if (!impl_ || closing_) return;
    closing_ = true;
    release();
    closing_ = false;
}

void Connection::release() {
    // Queries first: their cursors and statements belong to the attachment.
    for (Query* q : std::vector<Query*>(queries_)) q->closeQuietly();
    for (Query* q : queries_) q->releaseStatements();
    endTransactions(true);
    kept_.clear();
    impl_.reset();
}

void Connection::endTransactions(bool rollBack) noexcept {
    for (auto it = transactions_.rbegin(); it != transactions_.rend(); ++it) {
        Transaction* t = *it;
        if (rollBack) {
            try {
                if (t->impl_ && t->impl_->active()) t->impl_->rollback();
            } catch (...) {
                // a failed rollback does not stop the others
            }
        }
        t->readers_.clear();
        t->implicit_ = false;
        t->impl_.reset();
    }
}

std::unique_ptr<backend::Statement> Connection::takeStatement(const std::string& sql, backend::Transaction* tra) {
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
        if (it->sql == sql) {
            auto stmt = std::move(it->stmt);
            kept_.erase(std::next(it).base());
            return stmt;
        }
    return impl().prepare(sql, tra);
}

void Connection::keepStatement(const std::string& sql, std::unique_ptr<backend::Statement> stmt) noexcept {
    if (!stmt || !impl_ || closing_) return;
    try {
        stmt->closeCursor();
        kept_.push_back({sql, std::move(stmt)});
        if (kept_.size() > kKeptStatements) kept_.pop_front();
    } catch (...) {
        // not kept: prepared again when next needed
    }
}

void Connection::dropLost() noexcept {
    // The server side is gone: nothing is rolled back or closed there. Statements go before the
    // transactions and the attachment they belong to.
    for (Query* q : std::vector<Query*>(queries_)) q->loseStatements();
    endTransactions(false);
    kept_.clear();
    impl_.reset();
}

namespace {

// An error of the statement's own data (SQLSTATE classes: cardinality, data exception, integrity
// constraint, triggered data change, transaction rollback such as a lock conflict, check option),
// or one of this layer that names no database code: the connection is not in question.
bool statementDataError(const Error& e) {
    if (e.sqlState().empty() && e.code() == 0) return true;
    static const char* const classes[] = {"21", "22", "23", "27", "40", "44"};
    for (const char* c : classes)
        if (e.sqlState().compare(0, 2, c) == 0) return true;
    return false;
}

}  // namespace

bool Connection::foundLost(const Error& e) noexcept {
    if (!e.unreachable() && (!impl_ || closing_ || statementDataError(e) || answersProbe())) return false;
    dropLost();
    return true;
}

bool Connection::answersProbe() noexcept {
    try {
        backend::Connection& c = *impl_;
        std::unique_ptr<backend::Transaction> tra;
        if (c.needsTransaction()) {
            tra = c.newTransaction();
            tra->start();
        }
        {
            auto stmt = c.prepare(probeSql.empty() ? defaultProbe() : probeSql, tra.get());
            stmt->execute(tra.get(), {});
            std::vector<Value> row;
            if (!stmt->columns().empty())
                while (stmt->fetch(row)) {
                }
            stmt->closeCursor();
        }
        if (tra) tra->commit();
        return true;
    } catch (...) {
        return false;
    }
}

void Connection::throwUnreachable(const Error& e) {
    TransactionWatch::unreachable();
    Error lost(e);
    lost.asUnreachable();
    throw lost;
}

bool Connection::releaseIdle() noexcept {
    if (!impl_ || closing_ || holdsWork()) return false;
    for (const Query* q : queries_)
        if (q->cursor_) return false;
    closing_ = true;
    // Statements go back to the kept ones, which go before the transactions and the attachment.
    for (Query* q : queries_) {
        try {
            q->releaseStatements();
        } catch (...) {
            q->loseStatements();
        }
    }
    kept_.clear();
    endTransactions(true);   // implicit reads only: nothing written
    impl_.reset();
    closing_ = false;
    return true;
}

bool Connection::holdsWork() const {
    for (const Transaction* t : transactions_)
        if (t->active() && !t->implicit_) return true;
    return false;
}

Transaction& Connection::defaultTransaction() {
    if (!default_) default_ = std::make_unique<Transaction>(*this);
    return *default_;
}

int64_t Connection::execute(const std::string& sql) {
    Transaction t(*this);
    Query q(*this, sql, t);
    return q.execute();
}

FirebirdConnection::~FirebirdConnection() { disconnectSilently(); }

void FirebirdConnection::createDatabase(const Settings& s) { backend::createFirebirdDatabase(s); }

std::unique_ptr<backend::Connection> FirebirdConnection::open() { return backend::connectFirebird(settings); }

OdbcConnection::~OdbcConnection() { disconnectSilently(); }

std::unique_ptr<backend::Connection> OdbcConnection::open() { return backend::connectOdbc(settings); }

}  // namespace data
