#pragma once
// The data layer's queries as the web controls and the report engine see data: a data source
// for data-aware controls and look-up combos, and a query as a report data set.
#include "platform/data/data_source.h"
#include "platform/data/query.h"
#include "platform/report/dataset.h"
#include "platform/web/pages/field_source.h"
#include "platform/web/pages/record_form.h"

#include <cstdint>
#include <map>
#include <string>

// A data source for bound controls: the current row's fields as text, writes that put the data
// set into edit, and a row version that moves whenever the current row changes. Date fields
// travel in the pages' date format (a timestamp field keeps its time of day on a write). A text
// a field cannot take is refused with a message for the user (web::UserError), and while a
// control holds such refused input, no post of the data set stores the row.
class DataSourceFields : public web::FieldSource, public web::ListSource {
public:
    explicit DataSourceFields(data::DataSource& source);
    ~DataSourceFields() override;
    DataSourceFields(const DataSourceFields&) = delete;
    DataSourceFields& operator=(const DataSourceFields&) = delete;

    std::string fieldText(std::string_view field) const override;
    void setFieldText(std::string_view field, const std::string& text) override;
    void ensureEdit() override;
    bool fieldReadOnly(std::string_view field) const override;
    std::uint64_t rowVersion() const override { return version_; }
    void inputRefused(std::string_view field, const std::string& reason) override;

    // The rows of the query as (key, display) pairs; opens it when needed and keeps its position.
    std::vector<std::pair<std::string, std::string>> listItems(std::string_view keyField,
                                                               std::string_view displayField) override;

private:
    data::DataSource& source_;
    int subscription_ = 0;
    int postCheck_ = 0;
    std::uint64_t version_ = 1;
    std::map<std::string, std::string, std::less<>> refused_;  // field -> reason, for the current row
};

// A query as a report data set, walked through the query's own cursor (its after-scroll events
// run for every row).
class QueryReportData : public report::DataSet {
public:
    explicit QueryReportData(data::Query& query) : q_(query) {}
    void first() override;
    void next() override;
    bool eof() const override;
    std::vector<std::string> fieldNames() const override;
    report::Value value(std::string_view field) const override;

private:
    data::Query& q_;
};

// A data-layer value as a report value (dates as day serials from 1899-12-30).
report::Value toReportValue(const data::Value& v);

// A data source's current row as the record of a web::RecordForm: the fields as
// DataSourceFields gives them, and the query's post and cancel.
class DataSourceRecord : public web::RecordSource {
public:
    explicit DataSourceRecord(data::DataSource& source) : source_(source), fields_(source) {}

    std::string fieldText(std::string_view field) const override { return fields_.fieldText(field); }
    void setFieldText(std::string_view field, const std::string& text) override { fields_.setFieldText(field, text); }
    void ensureEdit() override { fields_.ensureEdit(); }
    bool fieldReadOnly(std::string_view field) const override { return fields_.fieldReadOnly(field); }
    std::uint64_t rowVersion() const override { return fields_.rowVersion(); }
    // Posts an edit or insert; nothing to do in browse state.
    void post() override;
    // Cancels an edit or insert; nothing to do in browse state.
    void cancel() override;

private:
    data::DataSource& source_;
    DataSourceFields fields_;
};
