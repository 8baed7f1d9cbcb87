#pragma once
// The rows a layout prints: the engine sees every data set through this interface.
// The data layer adapts its queries to it; tests use MemoryDataSet.

#include "platform/report/value.h"

#include <string>
#include <string_view>
#include <vector>

namespace report {

class DataSet {
public:
    virtual ~DataSet() = default;
    // The cursor: a data band walks first() .. next() until eof(), so the data set's own
    // scroll events run for every row. value() reads the current row.
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual std::vector<std::string> fieldNames() const = 0;
    // The field's value at the current row; names compare without regard to case.
    // Throws report::Error for a field the data set does not have (the memo prints nothing);
    // other exceptions (a lost connection) stop the report and reach the caller of prepare().
    virtual Value value(std::string_view field) const = 0;
};

}  // namespace report
