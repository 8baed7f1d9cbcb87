#pragma once
// An in-memory data source for testing data-aware controls: rows of named text fields.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/web/pages/field_source.h"

namespace webtest {

class MemoryTable : public web::FieldSource, public web::ListSource {
public:
    using Row = std::map<std::string, std::string>;
    std::vector<Row> rows;
    std::size_t current = 0;
    bool editing = false;
    int editCalls = 0;
    std::vector<std::string> readOnly;
    std::uint64_t version = 1;

    void moveTo(std::size_t i) {
        current = i;
        editing = false;
        ++version;
    }
    std::string fieldText(std::string_view f) const override {
        auto it = rows.at(current).find(std::string(f));
        return it == rows.at(current).end() ? std::string() : it->second;
    }
    void setFieldText(std::string_view f, const std::string& text) override {
        if (!editing) throw std::logic_error("not in edit state");
        rows.at(current)[std::string(f)] = text;
    }
    void ensureEdit() override {
        ++editCalls;
        editing = true;
    }
    bool fieldReadOnly(std::string_view f) const override {
        for (const auto& r : readOnly)
            if (r == f) return true;
        return false;
    }
    std::uint64_t rowVersion() const override { return version; }
    std::vector<std::pair<std::string, std::string>> listItems(std::string_view key, std::string_view display) override {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& r : rows) out.emplace_back(r[std::string(key)], r[std::string(display)]);
        return out;
    }
};

}  // namespace webtest
