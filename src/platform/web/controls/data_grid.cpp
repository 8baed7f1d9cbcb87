#include "platform/web/controls/data_grid.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/web/markup/escape.h"
#include "platform/web/markup/escape_json.h"
#include "platform/web/pages/page.h"

namespace web {

namespace {

using nlohmann::json;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    if (part.size() > text.size()) return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < part.size() && lower(text[i + k]) == lower(part[k])) ++k;
        if (k == part.size()) return true;
    }
    return false;
}

int compareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = lower(a[i]), y = lower(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Texts that do not read as numbers sort before every number.
int compareNumbers(const std::string& a, const std::string& b) {
    char* endA = nullptr;
    char* endB = nullptr;
    double x = std::strtod(a.c_str(), &endA);
    double y = std::strtod(b.c_str(), &endB);
    bool numA = !a.empty() && *endA == '\0', numB = !b.empty() && *endB == '\0';
    if (numA != numB) return numA ? 1 : -1;
    if (!numA) return compareNoCase(a, b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

const char* kindName(GridColumn::Kind k) {
    switch (k) {
        case GridColumn::Kind::Number: return "number";
        case GridColumn::Kind::Markup: return "markup";
        case GridColumn::Kind::Link: return "link";
        case GridColumn::Kind::Button: return "button";
        case GridColumn::Kind::Combo: return "combo";
        case GridColumn::Kind::Check: return "check";
        case GridColumn::Kind::Email: return "email";
        case GridColumn::Kind::Text: break;
    }
    return "text";
}

// The item at the position the browser sent ("2", or 2 in JSON); null for anything else.
const GridChoice* choiceAt(const GridColumn& c, std::string_view position) {
    if (position.empty() || position.size() > 9 || position.find_first_not_of("0123456789") != std::string_view::npos)
        return nullptr;
    std::size_t i = std::stoul(std::string(position));
    return i < c.choices.size() ? &c.choices[i] : nullptr;
}

const GridChoice* choiceIn(const GridColumn& c, const json& position) {
    if (position.is_number_unsigned()) return choiceAt(c, std::to_string(position.get<unsigned long long>()));
    if (position.is_string()) return choiceAt(c, position.get<std::string>());
    return nullptr;
}

}  // namespace

std::string orderClause(const std::vector<SortKey>& sort, const std::map<std::string, std::string>& sqlNames) {
    std::string out;
    for (const auto& key : sort) {
        auto it = sqlNames.find(key.column);
        out += out.empty() ? "order by " : ", ";
        out += (it == sqlNames.end() ? key.column : it->second) + (key.descending ? " desc" : " asc");
    }
    return out;
}

void answerFromRows(const std::vector<FetchRow>& rows, const std::vector<GridColumn>& columns,
                    const FetchRequest& request, FetchAnswer& answer) {
    static const std::string empty;
    auto text = [](const FetchRow& row, const std::string& column) -> const std::string& {
        const std::string* t = row.find(column);
        return t ? *t : empty;
    };
    auto exact = [&](const std::string& field) {
        for (const auto& c : columns)
            if (c.field == field) return c.kind == GridColumn::Kind::Combo;
        return false;
    };
    std::vector<const FetchRow*> kept;
    for (const auto& row : rows) {
        bool keep = true;
        for (const auto& [column, part] : request.filter)
            if (exact(column) ? text(row, column) != part : !containsNoCase(text(row, column), part)) keep = false;
        if (keep) kept.push_back(&row);
    }
    auto numeric = [&](const std::string& field) {
        for (const auto& c : columns)
            if (c.field == field) return c.kind == GridColumn::Kind::Number;
        return false;
    };
    if (!request.sort.empty()) {
        std::stable_sort(kept.begin(), kept.end(), [&](const FetchRow* a, const FetchRow* b) {
            for (const auto& key : request.sort) {
                const std::string& x = text(*a, key.column);
                const std::string& y = text(*b, key.column);
                int c = numeric(key.column) ? compareNumbers(x, y) : compareNoCase(x, y);
                if (c != 0) return key.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    answer.total = kept.size();
    for (std::size_t i = request.offset; i < kept.size() && i - request.offset < request.limit; ++i)
        answer.rows.push_back(*kept[i]);
}

namespace {
std::vector<std::string> fieldsOf(const std::vector<GridColumn>& columns) {
    std::vector<std::string> fields;
    for (const auto& c : columns) fields.push_back(c.field);
    return fields;
}
}  // namespace

DataGrid::DataGrid(Container* parent, std::string name, std::vector<GridColumn> gridColumns)
    : FetchControl(parent, std::move(name), fieldsOf(gridColumns)), gridColumns_(std::move(gridColumns)) {}

const GridColumn* DataGrid::column(const std::string& field) const {
    for (const auto& c : gridColumns_)
        if (c.field == field) return &c;
    return nullptr;
}

void DataGrid::setColumns(std::vector<GridColumn> gridColumns) {
    setColumnNames(fieldsOf(gridColumns));
    gridColumns_ = std::move(gridColumns);
    rows_.clear();
    if (initialSort_ && !column(initialSort_->column)) initialSort_.reset();
    reload();
}

void DataGrid::clearRows() {
    rows_.clear();
    reload();
}

FetchRow& DataGrid::addRow(std::string key) {
    rows_.push_back(FetchRow{std::move(key), {}, {}});
    return rows_.back();
}

void DataGrid::reload() {
    ++generation_;
    selected_.clear();
    refresh();
}

void DataGrid::setPaging(Paging paging, std::vector<int> pageSizes) {
    paging_ = paging;
    pageSizes_.clear();
    for (int size : pageSizes)
        if (size > 0) pageSizes_.push_back(std::min(size, static_cast<int>(FetchRequest::kMaxLimit)));
}

void DataGrid::setInitialSort(std::string field, bool descending) {
    initialSort_ = SortKey{std::move(field), descending};
}

void DataGrid::setChoices(const std::string& field, std::vector<GridChoice> choices) {
    for (auto& c : gridColumns_)
        if (c.field == field && c.kind == GridColumn::Kind::Combo) {
            c.choices = std::move(choices);
            refresh();
            return;
        }
    throw std::logic_error("The grid \"" + name() + "\" has no combo column \"" + field + "\".");
}

void DataGrid::checkRequest(const FetchRequest& request) const {
    for (const auto& key : request.sort)
        if (!column(key.column)->sortable) throw BadFetchRequest("The column \"" + key.column + "\" cannot be sorted.");
    for (const auto& [field, text] : request.filter) {
        const GridColumn* c = column(field);
        if (!c->filterable) throw BadFetchRequest("The column \"" + field + "\" cannot be filtered.");
        if (c->kind == GridColumn::Kind::Combo && !choiceAt(*c, text))
            throw BadFetchRequest("The filter of the column \"" + field + "\" is not one of its items.");
    }
}

void DataGrid::fetch(const FetchRequest& request, FetchAnswer& answer) {
    // A Combo column's filter names an item by its position: the source gets the item's value.
    const FetchRequest* asked = &request;
    FetchRequest mapped;
    for (std::size_t i = 0; i < request.filter.size(); ++i) {
        const GridColumn* c = column(request.filter[i].first);
        if (!c || c->kind != GridColumn::Kind::Combo) continue;
        const GridChoice* item = choiceAt(*c, request.filter[i].second);
        if (!item) throw BadFetchRequest("The filter of the column \"" + c->field + "\" is not one of its items.");
        if (asked == &request) asked = &(mapped = request);
        mapped.filter[i].second = item->value;
    }
    if (source_) source_(*asked, answer);
    else answerFromRows(rows_, gridColumns_, *asked, answer);
    for (auto& row : answer.rows)
        for (auto& [field, text] : row.cells) {
            const GridColumn* c = column(field);
            if (!c) continue;
            // Markup columns show only what code built as markup; anything else there is text.
            if (c->kind == GridColumn::Kind::Markup && !row.isMarkup(field)) text = escapeHtml(text);
            // Combo columns send the item's text; the values stay on the server.
            if (c->kind == GridColumn::Kind::Combo) {
                auto item = std::find_if(c->choices.begin(), c->choices.end(),
                                         [&](const GridChoice& g) { return g.value == text; });
                text = item == c->choices.end() ? std::string() : item->text;
            }
        }
    if (totals_) {
        std::vector<std::optional<std::string>> values = totals_();
        std::size_t i = 0;
        for (const auto& c : gridColumns_) {
            if (!c.total) continue;
            answer.totals.emplace_back(c.field, i < values.size() ? values[i] : std::nullopt);
            ++i;
        }
    }
}

void DataGrid::readValue(const std::string& value) {
    // A key the grid did not send to this page is never taken as the selection.
    selected_ = knows(value) ? value : std::string();
}

void DataGrid::handleEvent(const std::string& event, const std::string& arg) {
    if (event == "edit") editCell(arg);
    else if (event == "form") saveForm(arg);
    else if (event == "delete") askDelete(arg);
    else FetchControl::handleEvent(event, arg);
}

// {"key": row key, "column": field, "value": text} or, for a Combo column, {"key", "column",
// "item": position in its list}.
void DataGrid::editCell(const std::string& arg) {
    json j = json::parse(arg, nullptr, false);
    if (!j.is_object() || !j.contains("key") || !j["key"].is_string() || !j.contains("column") || !j["column"].is_string())
        return;
    const std::string key = j["key"].get<std::string>(), field = j["column"].get<std::string>();
    const GridColumn* c = column(field);
    if (!c || !c->editable || c->kind == GridColumn::Kind::Check || !cellEdit_) {
        refresh();
        return;
    }
    std::string value;
    if (c->kind == GridColumn::Kind::Combo) {
        const GridChoice* item = j.contains("item") ? choiceIn(*c, j["item"]) : nullptr;
        if (!item) {
            refresh();  // not an item of the column's list: the browser shows the rows as they stand
            return;
        }
        value = item->value;
    } else {
        if (!j.contains("value") || !j["value"].is_string()) return;
        value = j["value"].get<std::string>();
    }
    if (!acceptKey(key)) {
        refresh();
        return;
    }
    const unsigned generation = generation_;
    try {
        cellEdit_(key, field, value);
    } catch (const UserError&) {
        refresh();  // the browser shows the rows as they stand
        throw;
    }
    if (generation_ != generation) return;  // the handler filled the grid anew: its rows stand
    for (auto& row : rows_)
        if (row.key == key)
            for (auto& [f, text] : row.cells)
                if (f == field) text = value;
}

// {"key": row key, "values": {field: text, or a Combo column's item position}}. The answer tells
// the browser's form what came of it: {"op": "gridForm", "id", "errors", "error"} or "done".
void DataGrid::saveForm(const std::string& arg) {
    json j = json::parse(arg, nullptr, false);
    if (!j.is_object() || !j.contains("key") || !j["key"].is_string() || !j.contains("values") || !j["values"].is_object())
        return;
    json answer = {{"op", "gridForm"}, {"id", name()}};
    auto fail = [&](json errors, const std::string& text) {
        answer["errors"] = std::move(errors);
        answer["error"] = text;
        page().pendingActions().add(answer);
    };
    const std::string key = j["key"].get<std::string>();
    if (!navigator_.edit || !rowForm_) return fail(json::object(), "This grid has no edit form.");
    if (!knows(key)) return fail(json::object(), refusedMessage());
    GridValues values;
    json errors = json::object();
    for (const auto& c : gridColumns_) {
        if (!c.editable || c.kind == GridColumn::Kind::Check) continue;
        const json* v = j["values"].contains(c.field) ? &j["values"][c.field] : nullptr;
        if (!v) continue;  // not sent: the handler keeps the stored value
        if (c.kind == GridColumn::Kind::Combo) {
            const GridChoice* item = choiceIn(c, *v);
            if (item) values[c.field] = item->value;
            else errors[c.field] = "Please choose one of the items.";
        } else if (v->is_string()) {
            values[c.field] = v->get<std::string>();
        }
    }
    if (!errors.empty()) return fail(std::move(errors), {});
    GridErrors found;
    const unsigned generation = generation_;
    try {
        found = rowForm_(key, values);
    } catch (const UserError& e) {
        return fail(json::object(), e.what());
    }
    if (!found.empty()) {
        for (const auto& [field, text] : found) errors[field] = text;
        return fail(std::move(errors), {});
    }
    if (generation_ == generation)  // else the handler filled the grid anew: its rows stand
        for (auto& row : rows_)
            if (row.key == key)
                for (auto& [f, text] : row.cells)
                    if (auto it = values.find(f); it != values.end()) text = it->second;
    answer["done"] = true;
    page().pendingActions().add(answer);
    reload();
}

void DataGrid::askDelete(const std::string& key) {
    if (!navigator_.del || !rowDelete_ || !acceptKey(key)) return;
    page().confirm(deleteQuestion_.empty() ? "Delete the selected record?" : deleteQuestion_, [this, key] {
        rowDelete_(key);
        std::erase_if(rows_, [&](const FetchRow& r) { return r.key == key; });
        reload();
    });
}

void DataGrid::openForm(const std::string& key) {
    if (!navigator_.edit || !rowForm_ || !knows(key)) return;
    page().pendingActions().add({{"op", "gridOpenForm"}, {"id", name()}, {"key", key}});
}

void DataGrid::openSearch() { page().pendingActions().add({{"op", "gridSearch"}, {"id", name()}}); }

// Written straight into one string, as a page draws it on every render (the home page draws two
// grids): the same JSON a document of nested values would give, keys in the same order, at a
// fraction of the cost.
std::string DataGrid::config() const {
    std::string out;
    out.reserve(256 + 160 * gridColumns_.size());
    const auto quoted = [&out](std::string_view value) {
        out += '"';
        appendJson(out, value);
        out += '"';
    };
    const auto text = [&out, &quoted](std::string_view key, std::string_view value) {
        out += '"';
        out += key;
        out += "\":";
        quoted(value);
    };
    const auto strings = [&out, &quoted](std::string_view key, const auto& values, const auto& textOf) {
        out += '"';
        out += key;
        out += "\":[";
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (k) out += ',';
            quoted(textOf(values[k]));
        }
        out += ']';
    };
    const auto flag = [&out](std::string_view key, bool on) {
        out += '"';
        out += key;
        out += "\":";
        out += on ? "true" : "false";
    };
    const auto number = [&out](std::string_view key, long long n) {
        out += '"';
        out += key;
        out += "\":";
        out += std::to_string(n);
    };
    out += "{";
    flag("alternating", alternating_);
    out += ",\"columns\":[";
    for (std::size_t i = 0; i < gridColumns_.size(); ++i) {
        const GridColumn& c = gridColumns_[i];
        const bool check = c.kind == GridColumn::Kind::Check;
        out += i ? ",{" : "{";
        if (c.kind == GridColumn::Kind::Button) text("caption", c.caption), out += ',';
        if (c.kind == GridColumn::Kind::Combo) {
            strings("choices", c.choices, [](const auto& item) -> std::string_view { return item.text; });
            out += ',';
        }
        flag("editable", c.editable && !check && cellEdit_ != nullptr), out += ',';
        text("field", c.field), out += ',';
        flag("filterable", c.filterable), out += ',';
        flag("form", c.editable && !check), out += ',';
        flag("hidden", c.hidden), out += ',';
        text("kind", kindName(c.kind)), out += ',';
        flag("sortable", c.sortable), out += ',';
        text("title", c.title), out += ',';
        flag("total", c.total), out += ',';
        flag("view", c.inView);
        if (c.width > 0) out += ',', number("width", c.width);
        out += '}';
    }
    out += "],";
    if (!stateCookie_.empty()) text("cookie", stateCookie_), out += ',';
    strings("events", rowEvents(), [](const std::string& event) -> std::string_view { return event; });
    out += ',';
    number("generation", generation_);
    if (height_ > 0) out += ',', number("height", height_);
    if (navigator_.view || navigator_.edit || navigator_.del) {
        out += ",\"navigator\":{";
        flag("bar", navigator_.bar), out += ',';
        flag("del", navigator_.del && rowDelete_ != nullptr), out += ',';
        flag("edit", navigator_.edit && rowForm_ != nullptr), out += ',';
        text("title", formTitle_), out += ',';
        flag("view", navigator_.view);
        out += '}';
    }
    if (!pageSizes_.empty()) {
        out += ",\"pageSizes\":[";
        for (std::size_t k = 0; k < pageSizes_.size(); ++k) {
            if (k) out += ',';
            out += std::to_string(pageSizes_[k]);
        }
        out += ']';
    }
    out += ',';
    text("paging", paging_ == Paging::Pages ? "pages" : (paging_ == Paging::Scroll ? "scroll" : "none"));
    if (initialSort_) {
        out += ",\"sort\":{";
        text("column", initialSort_->column), out += ',';
        text("dir", initialSort_->descending ? "desc" : "asc");
        out += '}';
    }
    out += '}';
    return out;
}

Html DataGrid::renderControl() {
    return raw("<div" + attrs("grid", "web-grid") + " data-config=\"" + escapeAttr(config()) +
               "\"><input type=\"hidden\" data-v=\"" + escapeAttr(name()) + "\" value=\"\"><div class=\"web-grid-table\"></div></div>");
}

}  // namespace web
