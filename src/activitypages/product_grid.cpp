#include "activitypages/product_grid.h"

#include "activitypages/inventory_search.h"
#include "library/text_cut.h"
#include "platform/data/value.h"
#include "platform/web/controls/controls.h"
#include "platform/web/http/response.h"
#include "platform/web/pages/page.h"
#include "records/opportunity_amounts.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

double NumberOf(const std::string& text, const std::string& columnTitle) {
    double v = 0;
    if (!data::format::parseReal(text, v)) throw web::UserError(columnTitle + ": \"" + text + "\" is not a number.");
    return v;
}

void CancelRowOnFailure(data::Query& store, const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        if (store.active() && store.editing()) store.cancel();
        throw;
    }
}

ProductGrid::ProductGrid(web::DataGrid& grid, std::vector<ProductColumn> columns)
    : grid_(grid), columns_(std::move(columns)) {
    grid_.onCellEdit([this](const std::string& key, const std::string& column, const std::string& value) {
        try {
            check(column, value);
        } catch (const web::UserError& e) {
            refused_[key][column] = e.what();
            throw;
        }
        if (auto row = refused_.find(key); row != refused_.end()) row->second.erase(column);
        if (onEdit_) onEdit_(key, column, value);
        else edits_[key][column] = value;
    });
}

void ProductGrid::setDecimals(std::initializer_list<std::pair<const char*, int>> decimals) {
    for (const auto& [name, n] : decimals)
        for (auto& c : columns_)
            if (std::string_view(c.column) == name) c.decimals = n;
}

const ProductColumn* ProductGrid::column(const std::string& name) const {
    for (const auto& c : columns_)
        if (name == c.column) return &c;
    return nullptr;
}

void ProductGrid::check(const std::string& name, const std::string& value) const {
    const ProductColumn* c = column(name);
    if (!c) throw web::UserError("This column cannot be changed.");
    switch (c->kind) {
        case ProductColumn::Kind::Number: {
            const double v = NumberOf(value, c->title);
            // Only what the column keeps as typed, with the decimals the grid shows, within its bounds.
            if (std::string reason = web::NumberInput{.min = c->min, .max = c->max, .decimals = c->decimals}.check(value);
                !reason.empty())
                throw web::UserError(std::string(c->title) + ": " + reason);
            if (c->aboveZero && !(v > 0)) throw web::UserError(std::string(c->title) + ": Enter a number above 0.");
            break;
        }
        case ProductColumn::Kind::Integer: {
            const double v = NumberOf(value, c->title);
            if (v != std::floor(v) || std::fabs(v) > 1e9)
                throw web::UserError(std::string(c->title) + ": \"" + value + "\" is not a whole number.");
            break;
        }
        case ProductColumn::Kind::Text:
        case ProductColumn::Kind::UpperText:
            if (c->maxLength > 0 && LeftChars(value, c->maxLength) != value)
                throw web::UserError(std::string(c->title) + ": at most " + std::to_string(c->maxLength) + " characters.");
            break;
    }
}

ProductColumn LineQuantityColumn(const char* column, const char* field, const char* title) {
    return {column, field, title, ProductColumn::Kind::Number, 0, 4, true};
}

ProductColumn LineDiscountColumn(const char* column, const char* field, const char* title) {
    // A percentage off the line's value: above 100 the line would sell at a loss of its own
    // making, below 0 it would be a surcharge.
    return {column, field, title, ProductColumn::Kind::Number, 0, 2, false, 0.0, 100.0};
}

web::GridErrors ProductGrid::checkAll(const web::GridValues& values) const {
    web::GridErrors errors;
    for (const auto& [name, value] : values) {
        try {
            check(name, value);
        } catch (const web::UserError& e) {
            errors[name] = e.what();
        }
    }
    return errors;
}

bool ProductGrid::edited(const std::string& key, const std::string& name) const {
    auto row = edits_.find(key);
    return row != edits_.end() && row->second.count(name) != 0;
}

std::string ProductGrid::value(const std::string& key, const std::string& name) const {
    if (auto row = edits_.find(key); row != edits_.end())
        if (auto cell = row->second.find(name); cell != row->second.end()) return cell->second;
    for (const auto& r : grid_.rows())
        if (r.key == key)
            if (const std::string* text = r.find(name)) return *text;
    return {};
}

double ProductGrid::number(const std::string& key, const std::string& name) const {
    const ProductColumn* c = column(name);
    if (auto row = refused_.find(key); row != refused_.end())
        if (auto cell = row->second.find(name); cell != row->second.end())
            throw web::UserError(cell->second + " The value shown is the one from before: type the value again.");
    const std::string text = value(key, name);
    if (c) check(name, text);
    return NumberOf(text, c ? c->title : name);
}

bool ProductGrid::writeRow(data::Query& store, const char* keyField, const std::string& key,
                           const web::GridValues& values, const std::function<void()>& post) {
    if (!store.active() || !store.locate(keyField, key)) return false;
    CancelRowOnFailure(store, [&] {
        if (!store.editing()) store.edit();
        for (const auto& [name, text] : values) {
            const ProductColumn* c = column(name);
            if (!c || !*c->field) continue;
            check(name, text);
            switch (c->kind) {
                case ProductColumn::Kind::Number: store[c->field] = NumberOf(text, c->title); break;
                case ProductColumn::Kind::Integer: store[c->field] = static_cast<int>(NumberOf(text, c->title)); break;
                case ProductColumn::Kind::UpperText: store[c->field] = Poco::toUpper(text); break;
                case ProductColumn::Kind::Text: store[c->field] = text; break;
            }
        }
        post();
    });
    return true;
}

ProductGrid::Written ProductGrid::writeEdits(data::Query& store, const char* keyField, const std::function<void()>& post,
                                             const std::function<std::string(const std::string&, const std::exception&)>& describe) {
    std::vector<std::string> keys;
    for (const auto& row : grid_.rows())
        if (rowEdited(row.key)) keys.push_back(row.key);
    Written written;
    written.rows = keys.size();
    for (const std::string& key : keys) {
        try {
            // Only what was edited: the other cells show rounded numbers.
            writeRow(store, keyField, key, edits_[key], post);
        } catch (const std::exception& e) {
            Poco::Logger::get("pages").warning("Row %s of %s not changed: %s", key, store.updateTable(),
                                               std::string(e.what()));
            if (web::Response::unreachable(e)) ++written.unreached;
            written.failures += describe(key, e) + "\n";
        }
    }
    return written;
}

std::string FixedText(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 10);
    if (!std::isfinite(value)) value = 0;
    // Rounded in decimal first, so that the binary value just below a half does not round down.
    if (std::fabs(value) < 1e15) value = numbers::roundHalfAway(value, decimals);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);  // no "-0.00"
    return s;
}

numbers::Decimal ExtendedPrice(double quantity, double unitPrice) { return OppAmount(quantity) * OppAmount(unitPrice); }

void ItemSearch::take(const std::string& description, const std::string& itemCode) {
    FSearch = description;
    FItemcode = Poco::toUpper(itemCode);
}

bool ItemSearch::start(ProductGrid& grid, data::Query& q) {
    grid.grid().clearRows();
    grid.clear();
    const std::string search = std::exchange(FSearch, {});
    if (Poco::trim(search).empty() && Poco::trim(FItemcode).empty()) return false;
    OpenInventorySearch(q, search, FItemcode);
    return true;
}
