#pragma once
// A small ODBC client for the accounting database tests: one connection, statements with :NAME
// parameters bound as values, results read as texts.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace acctest {

using Param = std::variant<std::string, std::int64_t, double>;
using Params = std::map<std::string, Param>;   // names in upper case, without the colon

struct Result {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    long affected = -1;   // SQLRowCount of a statement without a result set

    // Index of a column by name, without regard to case; throws when it is missing.
    std::size_t column(const std::string& name) const;
    // How many result columns carry this name (without regard to case).
    std::size_t countColumns(const std::string& name) const;
    // The value of a row's column as text; "" for NULL.
    std::string text(std::size_t row, const std::string& name) const;
    double number(std::size_t row, const std::string& name) const;
    bool isNull(std::size_t row, const std::string& name) const;
};

class Connection {
public:
    explicit Connection(const std::string& connectionString);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement. Its :NAME parameters are replaced by markers and bound from params.
    Result query(const std::string& sql, const Params& params = {});

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

// The statement with every :NAME outside quotes replaced by ?, and the names in order.
std::string positional(const std::string& sql, std::vector<std::string>& names);

}  // namespace acctest
