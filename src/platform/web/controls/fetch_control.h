#pragma once
// Controls whose rows the browser fetches after the page is drawn (grids, calendars, long lists).
// The browser asks POST .../data?t=<page token>&c=<control> with a JSON body:
//
//   {"offset": 0, "limit": 50,                        a window of rows (limit at most 1000,
//                                                     offset at most 10^9)
//    "total": false,                                  no count wanted (scrolling); default true
//    "sort": [{"column": "NAME", "dir": "asc"}],      the control's own columns only
//    "filter": {"NAME": "smi"},                       texts by the control's own columns
//    "from": "2026-03-01", "to": "2026-03-31T18:00"}  a date range, each end optional
//
// and gets {"offset": 0, "total": 300, "rows": [{"key": "C001", "cells": {"NAME": "..."}}]}
// ("total" only when it was wanted).
// Every key a control sends is remembered until the page is drawn again; a row event names a key,
// and one the control did not send is refused, as the click grid refuses its keys.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/web/controls/control.h"
#include "platform/web/controls/key_set.h"

namespace web {

struct SortKey {
    std::string column;  // one of the control's columns, as the control spells it
    bool descending = false;
};

struct FetchRequest {
    static constexpr std::size_t kDefaultLimit = 50;
    static constexpr std::size_t kMaxLimit = 1000;
    // The largest offset taken: a window past it is refused, so that offset + limit fits every
    // statement's row numbers (32-bit parameters included).
    static constexpr std::size_t kMaxOffset = 1'000'000'000;

    std::size_t offset = 0;
    std::size_t limit = kDefaultLimit;
    std::vector<SortKey> sort;
    std::vector<std::pair<std::string, std::string>> filter;  // column (the control's spelling), text
    // "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss"; empty when that end is open.
    std::string from, to;
    // Whether the browser shows a count of the matching rows (a pager does; a grid that fetches
    // as it scrolls does not, and stops at a window shorter than asked for). A row source may skip
    // counting when it is false; the total is then not sent.
    bool wantTotal = true;

    // The window as the 1-based first and last row of a ROWS m TO n clause.
    std::int64_t firstRow() const { return static_cast<std::int64_t>(offset) + 1; }
    std::int64_t lastRow() const { return static_cast<std::int64_t>(offset + limit); }

    // The filter text of a column; empty when none.
    std::string filterText(std::string_view column) const;
};

// A request the browser sent that the control cannot take; the text says why.
class BadFetchRequest : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Reads a request body against the control's columns; throws BadFetchRequest.
FetchRequest parseFetchRequest(const nlohmann::json& body, const std::vector<std::string>& columns);

// "yyyy-mm-dd", "yyyy-mm-ddThh:mm" or "yyyy-mm-ddThh:mm:ss" (a blank for the T as well) as
// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss"; throws BadFetchRequest (naming `what`) for anything else.
std::string normalDateTime(std::string_view text, std::string_view what);

struct FetchRow {
    std::string key;
    std::vector<std::pair<std::string, std::string>> cells;  // column, text
    std::vector<std::string> markupColumns;                  // cells that hold markup built by code
    FetchRow& cell(std::string column, std::string text) {
        cells.emplace_back(std::move(column), std::move(text));
        return *this;
    }
    // A cell of markup the code built; controls that show markup show only such cells unescaped.
    FetchRow& markup(std::string column, const Html& html) {
        markupColumns.push_back(column);
        cells.emplace_back(std::move(column), html.str());
        return *this;
    }
    const std::string* find(std::string_view column) const {
        for (const auto& [c, text] : cells)
            if (c == column) return &text;
        return nullptr;
    }
    bool isMarkup(std::string_view column) const {
        for (const auto& c : markupColumns)
            if (c == column) return true;
        return false;
    }
};

struct FetchAnswer {
    std::size_t total = 0;  // rows that match, for paging (sent only when the request wants it)
    std::vector<FetchRow> rows;
    // Footer values by column (sent as "totals" when there are any); none leaves the cell empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> totals;
    FetchRow& add(std::string key) {
        const std::size_t cells = rows.empty() ? 0 : rows.back().cells.size();
        rows.push_back(FetchRow{std::move(key), {}});
        rows.back().cells.reserve(cells);  // rows of one answer mostly have the same cells
        return rows.back();
    }
};

nlohmann::json answerJson(const FetchRequest& request, const FetchAnswer& answer);
// The same answer written straight as JSON text (what the data route sends).
std::string answerText(const FetchRequest& request, const FetchAnswer& answer);

class FetchControl : public Control {
public:
    // columns: what a request may sort and filter by.
    FetchControl(Container* parent, std::string name, std::vector<std::string> columns);

    const std::vector<std::string>& columns() const { return columns_; }

    // The rows of one request. Throw UserError for a text the user should see.
    virtual void fetch(const FetchRequest& request, FetchAnswer& answer) = 0;
    // Refuses, with BadFetchRequest, a parsed request this control cannot take (before fetch).
    virtual void checkRequest(const FetchRequest& /*request*/) const {}

    // A browser event on a row ("click", "dblclick", ...) whose argument is the row's key: the
    // handler runs only for a key this control sent; any other key is refused with a message.
    using RowHandler = std::function<void(const std::string& key)>;
    void onRowEvent(std::string event, RowHandler handler) { rowHandlers_[std::move(event)] = std::move(handler); }
    bool hasRowEvent(const std::string& event) const { return rowHandlers_.contains(event); }
    std::vector<std::string> rowEvents() const;
    void handleEvent(const std::string& event, const std::string& arg) override;

    // True when this control sent the key; otherwise the refusal is shown and false returned.
    bool acceptKey(const std::string& key);
    bool knows(std::string_view key) const { return keys_.contains(key); }
    static const char* refusedMessage();

    // --- used by the data route ---
    void remember(const FetchAnswer& answer);
    void beforePageRender() override { keys_.clear(); }
    // Rows go to the browser only while the control is shown.
    virtual bool answersFetch() const { return shown(); }

protected:
    // A control whose columns change (a grid rebuilt for another list): requests are checked
    // against the new ones, and keys sent before are no longer taken.
    void setColumnNames(std::vector<std::string> columns) {
        columns_ = std::move(columns);
        keys_.clear();
    }

private:
    std::vector<std::string> columns_;
    std::map<std::string, RowHandler> rowHandlers_;
    KeySet keys_;
};

}  // namespace web
