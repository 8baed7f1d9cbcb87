#pragma once
// Which transactions were started on this thread while a watch was in place, and which of them
// are still active: a request (or any other unit of work) installs a watch at its start and asks
// it at its end for the transactions it left open. The watch also notes whether a database that
// cannot be reached failed a step of this thread's work (Error::unreachable reached a caller),
// also when the caller caught it and went on.
//
//   data::TransactionWatch watch;            // this thread's starts are noted from here on
//   ...                                       // work that may start transactions
//   for (data::Transaction* t : watch.leftOpen()) t->rollback();
//
// Watches nest: the innermost watch of a thread takes the starts until it ends.
#include <vector>

namespace data {

class Transaction;

class TransactionWatch {
public:
    TransactionWatch();
    ~TransactionWatch();
    TransactionWatch(const TransactionWatch&) = delete;
    TransactionWatch& operator=(const TransactionWatch&) = delete;

    // The transactions started on this thread under this watch that are still active, oldest
    // first. A transaction destroyed meanwhile is no longer listed.
    std::vector<Transaction*> leftOpen() const;
    // Whether an unreachable database failed a step under this watch.
    bool sawUnreachable() const { return unreachable_; }

    // --- used by Transaction ---
    static void started(Transaction* t);   // a transaction began on this thread
    static void gone(Transaction* t);      // a transaction object is being destroyed
    // --- used by Connection ---
    static void unreachable();             // an unreachable database failed a step on this thread

private:
    TransactionWatch* previous_;
    std::vector<Transaction*> started_;
    bool unreachable_ = false;
};

}  // namespace data
