#pragma once
// Firebird through the OO API of libfbclient, loaded with dlopen from a configured path.
#include "platform/data/backend.h"

#include <memory>
#include <string>

namespace data::backend {

struct FirebirdLogin {
    std::string server;          // host name or address; empty for a local path
    int port = 0;                // 0: the client's default
    std::string database;        // path or alias on the server
    std::string user;
    std::string password;
    std::string clientLibrary;   // empty: the system's libfbclient.so.2
};

std::unique_ptr<Connection> connectFirebird(const FirebirdLogin& login);
void createFirebirdDatabase(const FirebirdLogin& login);

}  // namespace data::backend
