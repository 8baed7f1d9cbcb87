#pragma once
// A small Firebird client for the CRM database tests: attach as a given user, run a statement with
// :NAME parameters bound as text, read the result as text. Only what these tests need.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace crmdbtest {

// A Firebird error, with the first error code of its status vector.
struct FbError : std::runtime_error {
    FbError(const std::string& text, long errorCode) : std::runtime_error(text), code(errorCode) {}
    long code;
};

using Value = std::optional<std::string>;  // NULL = nullopt; BLOB and array columns read as "<blob>" / "<array>"

struct Param {
    std::string name;
    Value value;
    bool octets = false;  // bind as CHARACTER SET OCTETS (bytes as they are)
};

struct Result {
    std::vector<std::string> columns;  // aliases, upper case as the server reports them
    std::vector<std::vector<Value>> rows;
    // The value of a column by name (the first column of that name) in row r.
    const Value& at(size_t r, const std::string& column) const;
    double number(size_t r, const std::string& column) const;
};

class FbTestSession {
public:
    FbTestSession(const std::string& database, const std::string& user, const std::string& password);
    ~FbTestSession();
    FbTestSession(const FbTestSession&) = delete;
    FbTestSession& operator=(const FbTestSession&) = delete;

    // Runs one statement in its own transaction, committed when it succeeds.
    Result run(const std::string& sql, const std::vector<Param>& params = {});

    // Reads the whole array [1:13] of a DOUBLE PRECISION column of one CUSTOMERBUDGET row.
    std::vector<double> budgetArray(const std::string& customer, const std::string& item, const std::string& store,
                                    const std::string& column);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Replaces :NAME parameters outside quoted literals by "?" and returns the names in order.
std::pair<std::string, std::vector<std::string>> positionalSql(const std::string& sql);

}  // namespace crmdbtest
