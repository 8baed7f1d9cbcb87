#pragma once
// ODBC through the unixODBC C API (narrow, UTF-8 text).
#include "platform/data/backend.h"

#include <memory>
#include <string>

namespace data::backend {

struct OdbcLogin {
    std::string dataSource;      // a data source name, or a whole connection string ("DRIVER=...;...")
    std::string user;
    std::string password;
    int loginTimeout = 15;       // seconds
};

std::unique_ptr<Connection> connectOdbc(const OdbcLogin& login);

}  // namespace data::backend
