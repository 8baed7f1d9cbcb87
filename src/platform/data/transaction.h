#pragma once
// A transaction of a connection. Firebird: several on one attachment, read committed (newest
// committed version), waiting at most 10 s for a lock. ODBC: statements commit on their own
// unless a transaction is started; the transaction objects of one ODBC connection share its
// single transaction.
//
// A query that needs a transaction that is not active starts it itself ("implicit") and ends it
// when it no longer needs it: after its last row is read, after a post or delete with automatic
// commit, or when it closes.
#include <memory>
#include <vector>

namespace data {

class Connection;
class Query;
namespace backend { class Transaction; }

class Transaction {
public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void start();          // connects on first use; an implicit transaction becomes explicit
    void commit();         // open cursors of queries on it are read to the end first
    void rollback();
    bool active() const;

    Connection& connection() const { return *conn_; }

private:
    friend class Query;
    friend class Connection;
    // Query side: make sure the transaction runs; hold = keep it open until the caller commits.
    backend::Transaction* use(bool hold);
    // Query side: the statement is done; commit an implicit transaction when no cursor needs it.
    void done(bool wrote);
    void addReader(Query* q);
    void removeReader(Query* q);
    void finishReaders();
    void addUser(Query* q);
    void removeUser(Query* q);
    void forget();         // the connection is going away

    Connection* conn_;
    std::unique_ptr<backend::Transaction> impl_;
    bool implicit_ = false;
    std::vector<Query*> readers_;
    std::vector<Query*> users_;     // queries that name this transaction
};

// A transaction for the length of a scope: started where the scope begins, committed only when
// commit() is called, and rolled back when the scope is left without it (by return, break or an
// exception). The transaction must not be explicitly active already.
//
//   data::TransactionScope t{tx};
//   data::Query(conn, "UPDATE ...", tx).param(...).execute();
//   data::Query(conn, "INSERT ...", tx).param(...).execute();
//   t.commit();   // both or neither
class TransactionScope {
public:
    explicit TransactionScope(Transaction& transaction);
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
    ~TransactionScope();   // rolls back unless committed; a failing rollback is not thrown

    void commit();         // a failure reaches the caller; the scope then rolls back at its end
    bool committed() const { return committed_; }

private:
    Transaction& trans_;
    bool committed_ = false;
};

}  // namespace data
