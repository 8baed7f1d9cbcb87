#pragma once
// Connections: Firebird (OO API of libfbclient) and ODBC (unixODBC). A connection opens on first
// use; the events before connect, before disconnect and after disconnect may fill in settings or
// close related connections. On disconnect every active transaction is rolled back, last to
// first, and the error of one rollback is ignored; queries on the connection are closed.
//
// A connection found lost (the server restarted or dropped the attachment) lets go of its
// statements, transactions and open cursors; rows a data set already holds stay. The step that
// found it connects anew and runs once more when no transaction held work of its caller and the
// server did not stall (Error::stalled, database_waits.h); else the error (Error::unreachable)
// reaches the caller, and the next use connects anew.
//
// A connection is also found lost when a step fails with a database error that is not a data
// error of the statement (a constraint, a conversion, a conflict) and the connection then fails
// its probe, a cheap statement (`probeSql`): whatever the driver's codes, a database that stopped
// answering, or whose files were made unreadable under the connection, is taken up again on a new
// connection, and reported as unreachable while it cannot be. So is a connection that was made
// before and cannot be made again.
#include "platform/data/error.h"
#include "platform/data/firebird_backend.h"
#include "platform/data/odbc_backend.h"
#include "platform/data/transaction.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace data {

class Transaction;
class Query;

class Connection {
public:
    struct Events {
        std::function<void(Connection&)> beforeConnect, afterConnect, beforeDisconnect, afterDisconnect;
    };
    Events on;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    virtual ~Connection();

    void connect();                  // no-op when connected
    void disconnect();               // no-op when not connected
    bool connected() const { return impl_ != nullptr; }

    // Transactions of this connection in the order they were created.
    const std::vector<Transaction*>& transactions() const { return transactions_; }

    // The transaction of queries that were given none.
    Transaction& defaultTransaction();

    // Runs a statement without a result in its own short transaction (DDL, fixtures).
    int64_t execute(const std::string& sql);

    // Internal: the open client connection (connects on first use).
    backend::Connection& impl();

    // Internal: runs a step of a query or transaction. On a lost connection everything of the
    // old one is let go; with `again` the step then runs once more on a new connection.
    template <class F>
    auto recovering(bool again, F&& step) -> decltype(step()) {
        try {
            return step();
        } catch (const Error& e) {
            if (e.refused()) throwUnreachable(e);
            if (!foundLost(e)) throw;
            if (!again || e.stalled()) throwUnreachable(e);
        }
        try {
            return step();
        } catch (const Error& e) {
            if (foundLost(e)) throwUnreachable(e);
            throw;
        }
    }
    // Whether a transaction is active that a caller started or holds (it may hold written rows).
    bool holdsWork() const;

    // The statement that shows the connection still works after a failure (rows are read and
    // dropped). Empty: the client's own (Firebird: one row of RDB$DATABASE; ODBC: SELECT 1). A
    // data source whose file can stand without its tables names a table it must have.
    std::string probeSql;

    // Lets go of the attachment of an idle connection: its statements, the read transactions that
    // nothing holds and the attachment itself, as a disconnect does but without its events and
    // without closing data sets: the rows they hold stay, and the next use connects anew with
    // the same settings. Refused (false) while a transaction holds work of a caller or a data set
    // still reads rows through an open cursor; false also when not connected.
    bool releaseIdle() noexcept;

    // Internal: prepared statements are kept by their text for the next query that runs the same
    // text (a page's statements are prepared once per connection, not once per render). A query
    // takes one out while it uses it and gives it back when done; the least recently given back
    // go first beyond kKeptStatements.
    static constexpr size_t kKeptStatements = 24;
    std::unique_ptr<backend::Statement> takeStatement(const std::string& sql, backend::Transaction* tra);
    void keepStatement(const std::string& sql, std::unique_ptr<backend::Statement> stmt) noexcept;
    size_t keptStatements() const { return kept_.size(); }

protected:
    Connection() = default;
    virtual std::unique_ptr<backend::Connection> open() = 0;
    // For destructors: the same, without events (their handlers may reach objects already gone).
    void disconnectSilently() noexcept;

private:
    friend class Transaction;
    friend class Query;
    std::unique_ptr<backend::Connection> impl_;
    std::vector<Transaction*> transactions_;
    std::unique_ptr<Transaction> default_;
    std::vector<Query*> queries_;
    struct Kept {
        std::string sql;
        std::unique_ptr<backend::Statement> stmt;
    };
    std::deque<Kept> kept_;   // most recently given back last
    bool closing_ = false;
    bool madeBefore_ = false;   // connected once: a failure to connect again is an outage
    void release();
    void dropLost() noexcept;
    // After a failed step: true when the connection is lost (the error says so, or it is no data
    // error of the statement and the probe fails); it has then let go of what it held.
    bool foundLost(const Error& e) noexcept;
    bool answersProbe() noexcept;
    [[noreturn]] static void throwUnreachable(const Error& e);
    virtual const char* defaultProbe() const = 0;
    // Lets go of every transaction's server side, last started first: rolled back first unless
    // the server is gone (a failed rollback does not stop the others).
    void endTransactions(bool rollBack) noexcept;
};

class FirebirdConnection final : public Connection {
public:
    using Settings = backend::FirebirdLogin;   // server, port, database, user, password, clientLibrary
    FirebirdConnection() = default;
    explicit FirebirdConnection(Settings s) : settings(std::move(s)) {}
    ~FirebirdConnection() override;
    Settings settings;

    // Creates a new, empty database (UTF8, dialect 3) with these settings.
    static void createDatabase(const Settings& s);

protected:
    std::unique_ptr<backend::Connection> open() override;
    const char* defaultProbe() const override { return "SELECT 1 FROM RDB$DATABASE"; }
};

class OdbcConnection final : public Connection {
public:
    using Settings = backend::OdbcLogin;       // dataSource (DSN or connection string), user, password, loginTimeout
    OdbcConnection() = default;
    explicit OdbcConnection(Settings s) : settings(std::move(s)) {}
    ~OdbcConnection() override;
    Settings settings;

protected:
    std::unique_ptr<backend::Connection> open() override;
    const char* defaultProbe() const override { return "SELECT 1"; }
};

}  // namespace data
