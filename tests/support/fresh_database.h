#pragma once
// A fresh Firebird database of the test server for the tests of the platform layers: made anew
// under the server's database folder, its tables created, and the SYSDBA login to it.
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/data/connection.h"
#include "support/testenv.h"

namespace testenv {

inline data::FirebirdConnection::Settings freshDatabase(const std::string& file, std::initializer_list<const char*> ddl) {
    const auto fb = firebird();
    data::FirebirdConnection::Settings st;
    st.server = fb.host;
    st.port = fb.port;
    st.database = stateDir() + "/firebird/db/" + file;
    st.user = "SYSDBA";
    st.password = fb.sysdbaPassword;
    std::filesystem::remove(st.database);
    data::FirebirdConnection::createDatabase(st);
    data::FirebirdConnection c(st);
    for (const char* statement : ddl) c.execute(statement);
    return st;
}

}  // namespace testenv
