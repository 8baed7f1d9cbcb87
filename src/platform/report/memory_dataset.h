#pragma once
// A data set held in memory: a list of field names and rows of values.

#include "platform/report/dataset.h"

#include <functional>

namespace report {

class MemoryDataSet : public DataSet {
public:
    explicit MemoryDataSet(std::vector<std::string> fields) : fields_(std::move(fields)) {}

    void addRow(std::vector<Value> row);
    // Called after every move of the cursor, as a query's after-scroll event.
    void onScroll(std::function<void()> fn) { onScroll_ = std::move(fn); }
    // Rows shown: only those the filter accepts (a detail following its master).
    void setFilter(std::function<bool(const MemoryDataSet&, size_t row)> filter) { filter_ = std::move(filter); }

    void first() override;
    void next() override;
    bool eof() const override { return pos_ >= rows_.size(); }
    std::vector<std::string> fieldNames() const override { return fields_; }
    Value value(std::string_view field) const override;

    Value valueAt(size_t row, std::string_view field) const;
    size_t rowCount() const { return rows_.size(); }
    size_t position() const { return pos_; }

private:
    std::vector<std::string> fields_;
    std::vector<std::vector<Value>> rows_;
    size_t pos_ = 0;
    std::function<void()> onScroll_;
    std::function<bool(const MemoryDataSet&, size_t)> filter_;

    size_t index(std::string_view field) const;
    void skipFiltered();
};

}  // namespace report
