#pragma once
// Test environment: the private Firebird server started by the CTest fixture, fresh CRM and
// accounting databases per suite, and the ODBC connection string of the SQLite stand-in.
#include <map>
#include <string>

namespace testenv {

std::string sourceDir();   // the checkout
std::string binaryDir();   // the build folder
std::string stateDir();    // CRM_STATE_DIR or <checkout>/.state

struct FirebirdServer {
    std::string host;      // 127.0.0.1
    int port = 0;
    std::string sysdbaPassword;
    // "127.0.0.1/3055:/abs/path.fdb"
    std::string databaseString(const std::string& path) const;
};
// Reads the port and password files of scripts/firebird.sh; throws when the server is not set up.
FirebirdServer firebird();

// Creates an empty-named fresh CRM database (DDL only, or DDL plus demo data and users) under the
// server's database folder and returns its absolute path. An existing file of that name is replaced.
std::string createCrmDatabase(const std::string& name, bool withDemoData = false);

// Creates a fresh SQLite accounting database with generated data of the given number of customers.
std::string createAccountingDatabase(const std::string& name, int customers = 50, int seed = 1);

// ODBC connection string for an accounting database file, through the SQLite3 driver with the
// accounting-functions extension loaded.
std::string accountingConnectionString(const std::string& dbFile);

// The demo logins and their passwords (CRM_STATE_DIR/demo-users.txt, login=password lines).
std::map<std::string, std::string> demoPasswords();

// Runs statements as SYSDBA on a CRM database of the test server (the password goes through the
// environment, never the command line).
void sysdbaExecute(const std::string& dbPath, const std::string& sql);

// Runs a shell command; throws std::runtime_error with its output when it fails.
std::string run(const std::string& command);

// Quotes a text for the shell.
std::string shellQuote(const std::string& text);

}  // namespace testenv
