#pragma once
// Firebird through the OO API of libfbclient, loaded with dlopen from a configured path.
#include "platform/data/backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace data::backend {

struct FirebirdLogin {
    std::string server;          // host name or address; required: databases are opened through a server only
    int port = 0;                // 0: the client's default
    std::string database;        // path or alias on the server
    std::string user;
    std::string password;
    std::string clientLibrary;   // empty: the system's libfbclient.so.2
    int connectTimeout = 5;      // seconds to reach the server; 0: the client's default
};

// A user name the Firebird server accepts: a regular identifier (a letter, then letters, digits,
// "_" or "$") of at most 31 characters. Other names never reach the server.
bool isFirebirdUserName(std::string_view name);
// The longest password the connection's parameter block carries.
inline constexpr std::size_t kMaxFirebirdPassword = 255;

// Whether a Firebird status vector (pairs of kind and value up to isc_arg_end) says that the server
// cannot be reached, is shutting down or refusing attachments, or dropped the attachment: the
// error then counts as unreachable (Error::unreachable).
bool lostConnection(const std::intptr_t* statusVector);

// Throws data::Error without contacting the server for a login without a server, a user name the
// server does not accept or a password that is too long.
std::unique_ptr<Connection> connectFirebird(const FirebirdLogin& login);
void createFirebirdDatabase(const FirebirdLogin& login);

}  // namespace data::backend
