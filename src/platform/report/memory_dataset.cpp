#include "platform/report/memory_dataset.h"

#include "platform/report/error.h"

#include <strings.h>

namespace report {

void MemoryDataSet::addRow(std::vector<Value> row) {
    row.resize(fields_.size());
    rows_.push_back(std::move(row));
}

void MemoryDataSet::skipFiltered() {
    if (filter_)
        while (pos_ < rows_.size() && !filter_(*this, pos_)) ++pos_;
    if (onScroll_ && pos_ < rows_.size()) onScroll_();
}

void MemoryDataSet::first() {
    pos_ = 0;
    skipFiltered();
}

void MemoryDataSet::next() {
    if (pos_ < rows_.size()) ++pos_;
    skipFiltered();
}

size_t MemoryDataSet::index(std::string_view field) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].size() == field.size() && strncasecmp(fields_[i].data(), field.data(), field.size()) == 0)
            return i;
    throw Error("Field \"" + std::string(field) + "\" not found");
}

Value MemoryDataSet::valueAt(size_t row, std::string_view field) const {
    const size_t i = index(field);
    return row < rows_.size() ? rows_[row][i] : Value();
}

Value MemoryDataSet::value(std::string_view field) const { return valueAt(pos_, field); }

}  // namespace report
