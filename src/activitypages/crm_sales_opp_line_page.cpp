#include "activitypages/crm_sales_opp_line_page.h"

#include "activitypages/crm_sales_opp_ent.h"
#include "library/crm_lookups.h"
#include "platform/data/query.h"
#include "platform/data/value.h"
#include "platform/web/page.h"
#include "session/user_session.h"

OppLinePage::OppLinePage(web::PageContext& ctx, const char* templateFile, bool answersAccountName)
    : ClassicPage(ctx, templateFile), answersAccountName_(answersAccountName) {
    options().lockOnSubmit = true;
    options().renderInvisible = false;
}

void OppLinePage::btnReturnClick() { MoveToPage<Tcrmsalesoppent>(); }

web::Html OppLinePage::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "ACCOUNTNAME" && answersAccountName_) {
        auto& s = UserSession();
        return web::Html(GetAccountName(s.CustomerNo, s.ContactType));
    }
    return pageTag(upperName);
}

void GridEdits::attach(web::DataGrid& grid, std::function<void(const std::string&, const std::string&)> check) {
    grid_ = &grid;
    grid.onCellEdit([this, check = std::move(check)](const std::string& key, const std::string& column,
                                                     const std::string& value) {
        if (check) check(column, value);
        edits_[key][column] = value;
    });
}

bool GridEdits::edited(const std::string& key, const std::string& column) const {
    auto row = edits_.find(key);
    return row != edits_.end() && row->second.count(column) != 0;
}

std::string GridEdits::value(const std::string& key, const std::string& column) const {
    if (auto row = edits_.find(key); row != edits_.end())
        if (auto cell = row->second.find(column); cell != row->second.end()) return cell->second;
    if (grid_)
        for (const auto& r : grid_->rows())
            if (r.key == key)
                if (const std::string* text = r.find(column)) return *text;
    return {};
}

void AddOppLine(const std::function<void(data::Query&)>& fill) {
    auto& s = UserSession();
    if (!s.tblOppHeader.active()) throw web::UserError("No sales opportunity is open.");
    auto& line = s.tblOppLine;
    if (!line.active()) line.open();
    line.append();
    try {
        fill(line);
        s.PostOppLine();
    } catch (...) {
        if (line.state() == data::State::Insert || line.state() == data::State::Edit) line.cancel();
        throw;
    }
}

double NumberOf(const std::string& text, const std::string& columnTitle) {
    double v = 0;
    if (!data::format::parseReal(text, v)) throw web::UserError(columnTitle + ": \"" + text + "\" is not a number.");
    return v;
}
