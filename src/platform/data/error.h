#pragma once
// The exception of the data layer. It carries the database's own message and codes; the message
// never holds a bound value (bound values may be passwords).
#include <stdexcept>
#include <string>

namespace data {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, long code = 0, std::string sqlState = {})
        : std::runtime_error(message), code_(code), sqlState_(std::move(sqlState)) {}
    // Firebird: the ISC error code of the first error; ODBC: the driver's native error.
    long code() const { return code_; }
    // Firebird: SQLCODE (0 when unknown); ODBC: the native code as well.
    long sqlCode() const { return sqlCode_; }
    // Five-character SQLSTATE, empty when unknown.
    const std::string& sqlState() const { return sqlState_; }

    Error& withSqlCode(long c) { sqlCode_ = c; return *this; }

    // The database server could not be reached, or the connection to it was lost (the server
    // stopped, restarted or dropped the attachment). The connection has let go of what it held.
    bool unreachable() const { return unreachable_; }
    Error& asUnreachable() { unreachable_ = true; return *this; }

    // Another transaction wrote the same row first (a lock or update conflict, a deadlock): the
    // statement may well succeed when it runs again, in a new transaction, on the row as stored.
    bool conflict() const { return conflict_; }
    Error& asConflict() { conflict_ = true; return *this; }
    // A primary or unique key already holds the value written (possibly stored a moment ago by
    // another transaction).
    bool keyExists() const { return keyExists_; }
    Error& asKeyExists() { keyExists_ = true; return *this; }
    // The server was given its time (DatabaseWaits::bound, a connect's time-out) and did not
    // answer: a new connection now would only wait once more, so the step is not tried again.
    bool stalled() const { return stalled_; }
    Error& asStalled() { stalled_ = true; return *this; }
    // Refused before anything was asked of the server, because it is taken as stalled
    // (DatabaseWaits): unreachable and stalled, and the connection it would have used is kept.
    bool refused() const { return refused_; }
    Error& asRefused() { refused_ = stalled_ = unreachable_ = true; return *this; }

private:
    long code_ = 0;
    long sqlCode_ = 0;
    std::string sqlState_;
    bool unreachable_ = false;
    bool conflict_ = false;
    bool keyExists_ = false;
    bool stalled_ = false;
    bool refused_ = false;
};

}  // namespace data
