#pragma once
// An in-memory data source for testing data-aware controls: rows of named text fields.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/web/pages/field_source.h"
#include "platform/web/pages/page.h"

namespace webtest {

class MemoryTable : public web::FieldSource, public web::ListSource {
public:
    using Row = std::map<std::string, std::string>;
    std::vector<Row> rows;
    std::size_t current = 0;
    bool editing = false;
    int editCalls = 0;
    std::vector<std::string> readOnly;
    // Fields that take numbers only: other text is refused as a data layer would (a UserError).
    std::vector<std::string> numeric;
    // What the bound controls reported refused, by field.
    std::map<std::string, std::string> refused;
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
        for (const auto& n : numeric)
            if (n == f && !text.empty() && text.find_first_not_of("0123456789.-") != std::string::npos)
                throw web::UserError("Enter a number, such as 1234.50.");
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
    void inputRefused(std::string_view f, const std::string& reason) override {
        if (reason.empty()) refused.erase(std::string(f));
        else refused[std::string(f)] = reason;
    }
    std::vector<std::pair<std::string, std::string>> listItems(std::string_view key, std::string_view display) override {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& r : rows) out.emplace_back(r[std::string(key)], r[std::string(display)]);
        return out;
    }
};

}  // namespace webtest
