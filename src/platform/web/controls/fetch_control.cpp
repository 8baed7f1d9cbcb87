#include "platform/web/controls/fetch_control.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/web/controls/click_grid.h"
#include "platform/web/markup/escape_json.h"
#include "platform/web/pages/page.h"

namespace web {

namespace {

using nlohmann::json;

const std::string& ownColumn(const std::string& name, const std::vector<std::string>& columns, const char* what) {
    for (const auto& c : columns)
        if (c == name) return c;
    throw BadFetchRequest(std::string("Unknown ") + what + " column \"" + name + "\".");
}

std::size_t count(const json& body, const char* key, std::size_t fallback) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    if (!it->is_number_integer() || it->get<long long>() < 0)
        throw BadFetchRequest(std::string("\"") + key + "\" must be a whole number of 0 or more.");
    return static_cast<std::size_t>(it->get<unsigned long long>());
}

int digits(std::string_view s, size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

std::string rangeEnd(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) return normalDateTime("?", std::string("\"") + key + "\"");
    return it->get<std::string>().empty() ? std::string() : normalDateTime(it->get<std::string>(), std::string("\"") + key + "\"");
}

}  // namespace

std::string normalDateTime(std::string_view text, std::string_view what) {
    const std::string s(text);
    std::string bad = std::string(what) + " must be a date as yyyy-mm-dd, with an optional time hh:mm[:ss].";
    if ((s.size() != 10 && s.size() != 16 && s.size() != 19) || s[4] != '-' || s[7] != '-') throw BadFetchRequest(bad);
    int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
    if (y < 0 || m < 0 || d < 0) throw BadFetchRequest(bad);
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                    std::chrono::day(static_cast<unsigned>(d))};
    if (!ymd.ok()) throw BadFetchRequest(bad);
    std::string out = s.substr(0, 10);
    if (s.size() == 10) return out;
    if ((s[10] != 'T' && s[10] != ' ') || s[13] != ':' || (s.size() == 19 && s[16] != ':')) throw BadFetchRequest(bad);
    int hh = digits(s, 11, 2), mm = digits(s, 14, 2), ss = s.size() == 19 ? digits(s, 17, 2) : 0;
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) throw BadFetchRequest(bad);
    char time[10];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", hh, mm, ss);
    return out + time;
}

std::string FetchRequest::filterText(std::string_view column) const {
    for (const auto& [c, text] : filter)
        if (c == column) return text;
    return {};
}

FetchRequest parseFetchRequest(const json& body, const std::vector<std::string>& columns) {
    if (!body.is_object()) throw BadFetchRequest("The request must be a JSON object.");
    FetchRequest r;
    r.offset = count(body, "offset", 0);
    if (r.offset > FetchRequest::kMaxOffset)
        throw BadFetchRequest("\"offset\" must be at most " + std::to_string(FetchRequest::kMaxOffset) + ".");
    r.limit = std::min(count(body, "limit", FetchRequest::kDefaultLimit), FetchRequest::kMaxLimit);
    if (auto it = body.find("sort"); it != body.end() && !it->is_null()) {
        if (!it->is_array()) throw BadFetchRequest("\"sort\" must be a list of {column, dir}.");
        for (const auto& item : *it) {
            if (!item.is_object() || !item.contains("column") || !item["column"].is_string())
                throw BadFetchRequest("\"sort\" must be a list of {column, dir}.");
            std::string dir = item.value("dir", std::string("asc"));
            if (dir != "asc" && dir != "desc") throw BadFetchRequest("A sort direction is \"asc\" or \"desc\".");
            r.sort.push_back({ownColumn(item["column"].get<std::string>(), columns, "sort"), dir == "desc"});
        }
    }
    if (auto it = body.find("filter"); it != body.end() && !it->is_null()) {
        if (!it->is_object()) throw BadFetchRequest("\"filter\" must map columns to texts.");
        for (const auto& [name, text] : it->items()) {
            if (!text.is_string()) throw BadFetchRequest("\"filter\" must map columns to texts.");
            r.filter.emplace_back(ownColumn(name, columns, "filter"), text.get<std::string>());
        }
    }
    if (auto it = body.find("total"); it != body.end() && !it->is_null()) {
        if (!it->is_boolean()) throw BadFetchRequest("\"total\" must be true or false.");
        r.wantTotal = it->get<bool>();
    }
    r.from = rangeEnd(body, "from");
    r.to = rangeEnd(body, "to");
    return r;
}

json answerJson(const FetchRequest& request, const FetchAnswer& answer) {
    json rows = json::array();
    for (const auto& row : answer.rows) {
        json cells = json::object();
        for (const auto& [column, text] : row.cells) cells[column] = text;
        rows.push_back({{"key", row.key}, {"cells", std::move(cells)}});
    }
    json out = {{"offset", request.offset}};
    if (request.wantTotal) out["total"] = answer.total;
    out["rows"] = std::move(rows);
    if (!answer.totals.empty()) {
        json totals = json::object();
        for (const auto& [column, value] : answer.totals) totals[column] = value ? json(*value) : json(nullptr);
        out["totals"] = std::move(totals);
    }
    return out;
}

namespace {
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    appendJson(out, text);
    out += '"';
}
}  // namespace

std::string answerText(const FetchRequest& request, const FetchAnswer& answer) {
    std::string out;
    std::size_t size = 64;
    for (const auto& row : answer.rows) {
        size += row.key.size() + 24;
        for (const auto& [column, text] : row.cells) size += column.size() + text.size() + 6;
    }
    out.reserve(size + size / 16);
    out += "{\"offset\":";
    out += std::to_string(request.offset);
    if (request.wantTotal) {
        out += ",\"total\":";
        out += std::to_string(answer.total);
    }
    out += ",\"rows\":[";
    for (std::size_t r = 0; r < answer.rows.size(); ++r) {
        const FetchRow& row = answer.rows[r];
        out += r ? ",{\"key\":" : "{\"key\":";
        appendQuoted(out, row.key);
        out += ",\"cells\":{";
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            if (c) out += ',';
            appendQuoted(out, row.cells[c].first);
            out += ':';
            appendQuoted(out, row.cells[c].second);
        }
        out += "}}";
    }
    out += ']';
    if (!answer.totals.empty()) {
        out += ",\"totals\":{";
        for (std::size_t i = 0; i < answer.totals.size(); ++i) {
            if (i) out += ',';
            appendQuoted(out, answer.totals[i].first);
            out += ':';
            if (answer.totals[i].second) appendQuoted(out, *answer.totals[i].second);
            else out += "null";
        }
        out += '}';
    }
    out += '}';
    return out;
}

FetchControl::FetchControl(Container* parent, std::string name, std::vector<std::string> columns)
    : Control(parent, std::move(name)), columns_(std::move(columns)) {}

const char* FetchControl::refusedMessage() { return ClickGrid::refusedMessage(); }

bool FetchControl::acceptKey(const std::string& key) {
    if (knows(key)) return true;
    page().showMessage(Html(refusedMessage()), MessageKind::Warning);
    return false;
}

void FetchControl::handleEvent(const std::string& event, const std::string& arg) {
    auto it = rowHandlers_.find(event);
    if (it != rowHandlers_.end() && acceptKey(arg)) it->second(arg);
}

std::vector<std::string> FetchControl::rowEvents() const {
    std::vector<std::string> names;
    for (const auto& [event, handler] : rowHandlers_) names.push_back(event);
    return names;
}

void FetchControl::remember(const FetchAnswer& answer) {
    for (const auto& row : answer.rows) keys_.insert(row.key);
}

}  // namespace web
