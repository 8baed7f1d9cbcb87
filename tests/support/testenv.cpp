#include "testenv.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace testenv {

std::string sourceDir() {
    if (const char* s = std::getenv("CRM_SOURCE_DIR")) return s;
    return CRM_SOURCE_DIR;
}

std::string binaryDir() {
    if (const char* s = std::getenv("CRM_BINARY_DIR")) return s;
    return CRM_BINARY_DIR;
}

std::string stateDir() {
    if (const char* s = std::getenv("CRM_STATE_DIR")) return s;
    return sourceDir() + "/.state";
}

static std::string readFirstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line))
        throw std::runtime_error("cannot read " + p.string() + " (is the Firebird server started?)");
    return line;
}

std::string FirebirdServer::databaseString(const std::string& path) const {
    return host + "/" + std::to_string(port) + ":" + path;
}

FirebirdServer firebird() {
    const fs::path dir = fs::path(stateDir()) / "firebird";
    FirebirdServer s;
    s.host = "127.0.0.1";
    s.port = std::stoi(readFirstLine(dir / "port"));
    s.sysdbaPassword = readFirstLine(dir / "sysdba.password");
    return s;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) output.append(buf.data(), n);
    const int status = pclose(pipe.release());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command + "\n" + output);
    return output;
}

std::string createCrmDatabase(const std::string& name, bool withDemoData) {
    const fs::path dir = fs::path(stateDir()) / "firebird" / "db";
    fs::create_directories(dir);
    const std::string path = (dir / (name + ".fdb")).string();
    run(shellQuote(sourceDir() + "/db/crm/create.sh") + (withDemoData ? " --demo " : " ") +
        shellQuote(path));
    return path;
}

std::string createAccountingDatabase(const std::string& name, int customers, int seed) {
    const fs::path dir = fs::path(stateDir()) / "accounting";
    fs::create_directories(dir);
    const std::string path = (dir / (name + ".db")).string();
    run(shellQuote(sourceDir() + "/db/accounting/create.sh") + " --customers " +
        std::to_string(customers) + " --seed " + std::to_string(seed) + " " + shellQuote(path));
    return path;
}

std::string accountingConnectionString(const std::string& dbFile) {
    // Plain column names (LongNames would prefix them with the table), a busy timeout for
    // concurrent sessions, and the same options as the demo data source of scripts/odbc.sh.
    return "DRIVER={SQLite3};Database=" + dbFile + ";LoadExt=" + binaryDir() +
           "/db/accounting/libaccountingfunctions.so;Timeout=10000;NoTXN=0;StepAPI=0;BigInt=1";
}

std::map<std::string, std::string> demoPasswords() {
    std::map<std::string, std::string> out;
    std::ifstream in(stateDir() + "/demo-users.txt");
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

void sysdbaExecute(const std::string& dbPath, const std::string& sql) {
    const auto fb = firebird();
    // The shell reads the password from its file, so a failure's message (the command) holds none.
    const std::string passwordFile = (fs::path(stateDir()) / "firebird" / "sysdba.password").string();
    run("printf '%s\\n' " + shellQuote(sql + "\nCOMMIT;") + " | ISC_USER=SYSDBA ISC_PASSWORD=\"$(head -n 1 " +
        shellQuote(passwordFile) + ")\" isql-fb -q -bail " + shellQuote(fb.databaseString(dbPath)));
}

}  // namespace testenv
