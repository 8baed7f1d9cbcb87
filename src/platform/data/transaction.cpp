/*
 * Drives a transaction of a connection through its backend object in impl_, which is created by
 * the first start or use. Explicit calls (start, commit, rollback) and query-side calls (use,
 * done) share the implicit_ flag. A query that finds the transaction inactive starts it as
 * implicit, and its done() commits it once no reader cursor remains. readers_ holds queries with
 * open cursors, which are read to the end before any commit or rollback. users_ holds queries
 * whose trans_ or updTrans_ points here, so the destructor can clear those pointers; each object
 * also enters and leaves its connection's transactions_ list.
 */
#include "platform/data/transaction.h"

#include "platform/data/connection.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/data/transaction_watch.h"

#include <algorithm>

namespace data {

Transaction::Transaction(Connection& connection) : conn_(&connection) { conn_->transactions_.push_back(this); }

Transaction::~Transaction() {
    TransactionWatch::gone(this);
    // Iterates a copy so the list may change while a query reads; a query whose reading fails is
    // closed instead, since a destructor must not throw.
    for (Query* q : std::vector<Query*>(readers_)) {
        try { q->fetchAll(); } catch (...) { q->closeQuietly(); }
    }
    for (Query* q : users_) {
        if (q->trans_ == this) q->trans_ = nullptr;
        if (q->updTrans_ == this) q->updTrans_ = nullptr;
    }
    if (impl_ && impl_->active()) {
        try { impl_->rollback(); } catch (...) {}
    }
    impl_.reset();
    if (conn_) {
        auto& v = conn_->transactions_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

bool Transaction::active() const { return impl_ && impl_->active(); }

void Transaction::start() {
    if (!conn_) throw Error("the transaction has no connection");
    if (active()) {
        if (!implicit_) throw Error("the transaction is already active");
        // Starting a transaction that a query began implicitly keeps it running and only makes it
        // explicit, so done() no longer commits it.
        implicit_ = false;
        return;
    }
    // Nothing is written yet: on a lost connection the transaction starts on a new one.
    conn_->recovering(!conn_->holdsWork(), [&] {
        if (!impl_) impl_ = conn_->impl().newTransaction();
        impl_->start();
    });
    TransactionWatch::started(this);
    implicit_ = false;
}

void Transaction::finishReaders() {
    // Rows of open cursors stay readable: they are read to the end before the transaction ends.
    for (Query* q : std::vector<Query*>(readers_)) q->fetchAll();
    readers_.clear();
}

void Transaction::commit() {
    if (!active()) return;
    implicit_ = false;
    conn_->recovering(false, [&] {
        finishReaders();
        if (active()) impl_->commit();
    });
}

void Transaction::rollback() {
    if (!active()) return;
    implicit_ = false;
    conn_->recovering(false, [&] {
        finishReaders();
        if (active()) impl_->rollback();
    });
}

backend::Transaction* Transaction::use(bool hold) {
    if (!conn_) throw Error("the transaction has no connection");
    backend::Connection& c = conn_->impl();
    if (!impl_) impl_ = c.newTransaction();
    if (!impl_->active()) {
        if (!c.needsTransaction() && !hold) return impl_.get();   // ODBC: the statement commits itself
        impl_->start();
        TransactionWatch::started(this);
        // Started here for a query that does not hold it, the transaction is implicit and done()
        // may commit it; a holding caller makes it explicit.
        implicit_ = !hold;
    } else if (hold) {
        implicit_ = false;
    }
    return impl_.get();
}

void Transaction::done(bool wrote) {
    if (!implicit_ || !active()) return;
    // With no open cursor the implicit transaction ends here; while cursors still read, only a
    // statement that wrote has its work committed, through commitRetaining, and the transaction
    // stays implicit.
    if (readers_.empty()) {
        implicit_ = false;
        impl_->commit();
    } else if (wrote) {
        impl_->commitRetaining();
    }
}

void Transaction::addReader(Query* q) {
    if (std::find(readers_.begin(), readers_.end(), q) == readers_.end()) readers_.push_back(q);
}

void Transaction::removeReader(Query* q) { readers_.erase(std::remove(readers_.begin(), readers_.end(), q), readers_.end()); }

void Transaction::addUser(Query* q) {
    if (std::find(users_.begin(), users_.end(), q) == users_.end()) users_.push_back(q);
}

void Transaction::removeUser(Query* q) {
    // A query may name this transaction as both trans_ and updTrans_; it stays listed while the
    // other field still points here.
    if ((q->trans_ == this) + (q->updTrans_ == this) <= 1)
        users_.erase(std::remove(users_.begin(), users_.end(), q), users_.end());
}

void Transaction::forget() { impl_.reset(); }

TransactionScope::TransactionScope(Transaction& transaction) : trans_(transaction) { trans_.start(); }

TransactionScope::~TransactionScope() {
    if (committed_) return;
    try {
        trans_.rollback();
    } catch (...) {
        // The server has dropped the transaction; nothing of it was committed.
    }
}

void TransactionScope::commit() {
    trans_.commit();
    // Set only after commit returns, so a failed commit leaves the destructor to roll back.
    committed_ = true;
}

}  // namespace data
