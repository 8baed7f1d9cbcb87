#pragma once
// What the opportunity's line pages share: the way back to the entry page, the tag
// "ACCOUNTNAME", the edits typed into a grid's cells (kept until they are used), and adding a
// line to the session's current opportunity.
#include "corepages/classic_page.h"
#include "platform/web/data_grid.h"

#include <functional>
#include <map>
#include <string>

namespace data {
class Query;
}

class OppLinePage : public ClassicPage {
protected:
    OppLinePage(web::PageContext& ctx, const char* templateFile, bool answersAccountName = true);

    web::Button btnReturn{this, "btnReturn", "Return", [this] { btnReturnClick(); }};

    virtual void btnReturnClick();
    // The page's own tags besides "ACCOUNTNAME".
    virtual web::Html pageTag(const std::string&) { return {}; }

private:
    bool answersAccountName_;
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) final;
};

// The cells a user edited in a grid, by row key and column, until the grid is filled again.
class GridEdits {
public:
    // Takes the grid's cell edits; `check` may refuse a value (throw web::UserError).
    void attach(web::DataGrid& grid, std::function<void(const std::string& column, const std::string& value)> check = {});
    // The edited text of the cell, else the text the grid was filled with ("" for neither).
    std::string value(const std::string& key, const std::string& column) const;
    bool edited(const std::string& key, const std::string& column) const;
    bool rowEdited(const std::string& key) const { return edits_.count(key) != 0; }
    void clear() { edits_.clear(); }

private:
    web::DataGrid* grid_ = nullptr;
    std::map<std::string, std::map<std::string, std::string>> edits_;
};

// Appends a line to the session's current opportunity, lets `fill` write its fields and posts it
// (the session's line events give the defaults and the amounts). A failure cancels the half-made
// line and reaches the caller; without a current opportunity a web::UserError says so.
void AddOppLine(const std::function<void(data::Query& line)>& fill);

// A text that must be a number: the number, or a web::UserError naming the column.
double NumberOf(const std::string& text, const std::string& columnTitle);
