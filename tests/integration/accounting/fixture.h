#pragma once
// One generated accounting database for the suites of this binary, reached through ODBC.
#include "odbc_client.h"
#include "support/testenv.h"

#include <memory>
#include <string>

namespace acctest {

inline const std::string& sharedDatabase() {
    static const std::string path = testenv::createAccountingDatabase("accounting_standin", 300, 1);
    return path;
}

inline std::unique_ptr<Connection> connect(const std::string& dbFile) {
    return std::make_unique<Connection>(testenv::accountingConnectionString(dbFile));
}

}  // namespace acctest
