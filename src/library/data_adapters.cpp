#include "library/data_adapters.h"

#include "platform/data/error.h"
#include "platform/report/error.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/pages/page.h"

namespace {

// Days between 1899-12-30 (the report serial's day 0) and 1970-01-01.
constexpr double kSerialOfEpoch = 25569.0;

double serialOf(const data::Date& d) { return static_cast<double>(d.days()) + kSerialOfEpoch; }

double fractionOf(const data::Time& t) {
    return (t.hour * 3600.0 + t.minute * 60.0 + t.second + t.fraction / 10000.0) / 86400.0;
}

// "yyyy-mm-dd..." of the data layer in the pages' date format (web::dateFormat).
std::string toPageDate(const std::string& iso) {
    data::Date d;
    if (iso.size() < 10 || !data::format::parseDate(std::string_view(iso).substr(0, 10), d)) return iso;
    return web::formatDate(d.calendar());
}

bool isDateField(const data::Query& q, std::string_view field) {
    if (!q.active() || !q.hasField(field)) return false;
    const auto t = const_cast<data::Query&>(q).field(field).type();
    return t == data::FieldType::Date || t == data::FieldType::Timestamp;
}

// What a user should type into a field of this type, for a text it could not take.
std::string expectedInput(data::FieldType t) {
    switch (t) {
    case data::FieldType::Integer: return "Enter a whole number, such as 12.";
    case data::FieldType::Float: return "Enter a number, such as 1234.50.";
    case data::FieldType::Date:
    case data::FieldType::Timestamp: return web::dateInputError();
    case data::FieldType::Time: return web::timeInputError();
    case data::FieldType::Boolean: return "Enter yes or no.";
    default: return {};
    }
}

}  // namespace

DataSourceFields::DataSourceFields(data::DataSource& source) : source_(source) {
    subscription_ = source_.subscribe([this](data::DataSource::Change c) {
        // A new current row comes with Scrolled (open, move, append, refresh) or Closed. Edit, post
        // and cancel change the state of the same row: values typed against it stay valid.
        if (c == data::DataSource::Change::Scrolled || c == data::DataSource::Change::Closed) {
            ++version_;
            refused_.clear();
        }
    });
    postCheck_ = source_.addPostCheck([this] {
        if (!refused_.empty())
            throw web::UserError("Please correct the marked fields first: " + refused_.begin()->second);
    });
}

DataSourceFields::~DataSourceFields() {
    source_.removePostCheck(postCheck_);
    source_.unsubscribe(subscription_);
}

void DataSourceFields::inputRefused(std::string_view field, const std::string& reason) {
    if (reason.empty()) {
        if (auto it = refused_.find(field); it != refused_.end()) refused_.erase(it);
    } else {
        refused_.insert_or_assign(std::string(field), reason);
    }
}

std::string DataSourceFields::fieldText(std::string_view field) const {
    if (!source_.dataSet().active()) return {};
    if (isDateField(source_.dataSet(), field)) return toPageDate(source_.text(field));
    return source_.text(field);
}

void DataSourceFields::setFieldText(std::string_view field, const std::string& text) {
    auto& q = source_.dataSet();
    if (isDateField(q, field) && text.find_first_not_of(' ') != std::string::npos) {
        const auto ymd = web::parseDate(text);
        if (!ymd) throw web::UserError(web::dateInputError());
        data::Date d{static_cast<int>(ymd->year()), static_cast<int>(static_cast<unsigned>(ymd->month())),
                     static_cast<int>(static_cast<unsigned>(ymd->day()))};
        if (q.field(field).type() == data::FieldType::Timestamp) {
            data::Timestamp ts = q.field(field).isNull() ? data::Timestamp{} : q.field(field).asTimestamp();
            ts.date = d;
            q.field(field) = data::Value(ts);
        } else {
            q.field(field) = data::Value(d);
        }
        return;
    }
    if (isDateField(q, field)) {
        q.field(field) = data::Value();  // a blank date clears it
        return;
    }
    try {
        source_.setText(field, text);
    } catch (const data::Error&) {
        // The value does not convert to the field's type: say what the field takes.
        const std::string expected = q.active() && q.hasField(field) ? expectedInput(q.field(field).type()) : std::string();
        if (expected.empty()) throw;
        throw web::UserError(expected);
    }
}

void DataSourceFields::ensureEdit() {
    const auto st = source_.state();
    if (st != data::State::Edit && st != data::State::Insert) source_.edit();
}

bool DataSourceFields::fieldReadOnly(std::string_view field) const {
    auto& q = source_.dataSet();
    if (!q.active() || !q.hasField(field)) return true;
    return q.updateTable().empty() ? false : q.field(field).readOnly();
}

void DataSourceRecord::post() {
    const auto st = source_.state();
    if (st == data::State::Edit || st == data::State::Insert) source_.post();
}

void DataSourceRecord::cancel() {
    const auto st = source_.state();
    if (st == data::State::Edit || st == data::State::Insert) source_.cancel();
}

std::vector<std::pair<std::string, std::string>> DataSourceFields::listItems(std::string_view keyField,
                                                                             std::string_view displayField) {
    auto& q = source_.dataSet();
    if (!q.active()) q.open();
    std::vector<std::pair<std::string, std::string>> items;
    const int keep = q.recNo();
    for (q.first(); !q.eof(); q.next()) items.emplace_back(q[keyField].asString(), q[displayField].asString());
    if (keep > 0) {
        q.first();
        for (int i = 1; i < keep && !q.eof(); ++i) q.next();
    }
    return items;
}

void QueryReportData::first() {
    if (!q_.active()) q_.open();
    else q_.first();
}

void QueryReportData::next() { q_.next(); }

bool QueryReportData::eof() const { return !q_.active() || q_.eof(); }

std::vector<std::string> QueryReportData::fieldNames() const { return q_.fieldNames(); }

report::Value QueryReportData::value(std::string_view field) const {
    if (!q_.hasField(field)) throw report::Error("unknown field " + std::string(field));
    return toReportValue(q_.field(field).value());
}

report::Value toReportValue(const data::Value& v) {
    using K = data::Value::Kind;
    switch (v.kind()) {
    case K::Null: return {};
    case K::Text: return report::Value::text(v.text());
    case K::Integer: return report::Value::number(static_cast<double>(v.integer()));
    case K::Double: return report::Value::number(v.real());
    case K::Boolean: return report::Value::boolean(v.boolean());
    case K::Date: return report::Value::date(serialOf(v.date()));
    case K::Time: return report::Value::date(fractionOf(v.time()));
    case K::Timestamp: return report::Value::date(serialOf(v.timestamp().date) + fractionOf(v.timestamp().time));
    case K::Array: return report::Value::text(v.asString());
    }
    return {};
}
