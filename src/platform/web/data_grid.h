#pragma once
// A data grid drawn in the browser (wwwroot/js/grid.js) whose rows come through the data route.
// Rows are fed one of two ways:
//   - filled by code (addRow / clearRows): kept on the server, sorted, filtered and cut into
//     windows here;
//   - from a row source (setRowSource): a callback that answers each window itself, typically a
//     query with a bound filter and an order clause built by orderClause().
// Every row carries its key. A sort or filter names only the grid's own sortable/filterable
// columns; cell edits, button and link clicks and the selected row are taken only for keys the
// grid sent to this page. Cells are text unless code built them as markup (FetchRow::markup) in a
// Markup column.
//
//   web::DataGrid grid{this, "griddocuments", {
//       {.field = "DocumentNumber", .title = "Document Nr", .width = 80, .kind = web::GridColumn::Kind::Link},
//       {.field = "Total", .title = "Total", .kind = web::GridColumn::Kind::Number, .total = true}}};
//   grid.setStateCookie("qorcrm_customerdocuments");
//   grid.setPaging(web::DataGrid::Paging::Pages, {10, 50, 100});
//   grid.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { ... });
//   grid.onTotals([this] { return std::vector<std::optional<std::string>>{sum}; });
//   grid.onColumnClick("DocumentNumber", [this](const std::string& key) { print(key); });
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/fetch_control.h"

namespace web {

// One item of a Combo column: the value the rows and the page use, the text the browser shows.
struct GridChoice {
    std::string value;
    std::string text;
};

struct GridColumn {
    enum class Kind {
        Text,    // escaped text
        Number,  // escaped text, right-aligned, sorted as a number
        Markup,  // markup that code built with FetchRow::markup; any other value is shown as text
        Link,    // the cell's text as a link; a click calls the column's handler with the row's key
        Button,  // a button with `caption`; a click calls the column's handler with the row's key
        Combo,   // a cell holds one of `choices`' values and shows its text (an unknown value shows
                 // empty); edited with a list of the texts, its header filter offers "All" and the
                 // items. The browser sends an item's position; the grid maps it to the value.
    };
    std::string field;  // the name requests, cells and the state cookie use
    std::string title;
    int width = 0;      // pixels; 0 leaves it to the browser
    Kind kind = Kind::Text;
    bool sortable = true;
    bool filterable = false;
    bool editable = false;
    bool total = false;  // a footer cell filled from the page's totals
    bool hidden = false;
    std::string caption;  // the text of a Button column
    std::vector<GridChoice> choices;  // the items of a Combo column (setChoices changes them)
};

// "order by A asc, B desc" for the sort of a request (columns already checked against the
// control's own), each column written as `sqlNames` maps it, else as its own name; empty without
// sort items.
std::string orderClause(const std::vector<SortKey>& sort, const std::map<std::string, std::string>& sqlNames = {});

// Answers a request from rows held in memory: rows whose cells contain each filter text (without
// regard to case; a Combo column's filter is a value and must match it exactly) are kept, sorted (numbers as numbers), and the request's window is copied.
void answerFromRows(const std::vector<FetchRow>& rows, const std::vector<GridColumn>& columns,
                    const FetchRequest& request, FetchAnswer& answer);

class DataGrid : public FetchControl {
public:
    enum class Paging {
        None,    // every row at once (at most FetchRequest::kMaxLimit)
        Pages,   // a pager with the page sizes given
        Scroll,  // windows fetched as the user scrolls
    };
    using RowSource = std::function<void(const FetchRequest&, FetchAnswer&)>;
    using Totals = std::function<std::vector<std::optional<std::string>>()>;
    using CellEdit = std::function<void(const std::string& key, const std::string& column, const std::string& value)>;

    DataGrid(Container* parent, std::string name, std::vector<GridColumn> gridColumns);

    const std::vector<GridColumn>& gridColumns() const { return gridColumns_; }

    // --- feeding ---
    // Rows filled by code; the browser is asked to reload.
    void clearRows();
    FetchRow& addRow(std::string key);
    const std::vector<FetchRow>& rows() const { return rows_; }
    // Rows answered by a callback for each window (rows filled by code are then not used). A
    // filter on a Combo column reaches it as the chosen item's value (request.filterText(field)).
    void setRowSource(RowSource source) { source_ = std::move(source); }
    // Back to the first page, rows fetched again (after the source's data changed).
    void reload();

    // --- options ---
    void setPaging(Paging paging, std::vector<int> pageSizes = {});
    void setHeight(int pixels) { height_ = pixels; }
    void setAlternatingRows(bool on) { alternating_ = on; }
    void setStateCookie(std::string cookieName) { stateCookie_ = std::move(cookieName); }
    void setInitialSort(std::string field, bool descending = false);
    // The items of a Combo column (e.g. filled from a query when the page opens); the grid is
    // drawn again. Throws std::logic_error for a field that is not a Combo column.
    void setChoices(const std::string& field, std::vector<GridChoice> choices);

    // --- page callbacks ---
    // One value per total column, in column order; none leaves that footer cell empty.
    void onTotals(Totals totals) { totals_ = std::move(totals); }
    // A Link or Button column's click, with the row's key.
    void onColumnClick(const std::string& field, RowHandler handler) { onRowEvent("click:" + field, std::move(handler)); }
    // An edited cell of an editable column; throw UserError to refuse it (the grid shows its rows again).
    // A Combo column's edit arrives as the chosen item's value; a position outside its list is refused
    // before the handler runs.
    void onCellEdit(CellEdit handler) { cellEdit_ = std::move(handler); }

    // The key of the row selected in the browser; empty when none.
    const std::string& selectedKey() const { return selected_; }

    // --- the layer ---
    void fetch(const FetchRequest& request, FetchAnswer& answer) override;
    void checkRequest(const FetchRequest& request) const override;
    Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override;
    void handleEvent(const std::string& event, const std::string& arg) override;

private:
    const GridColumn* column(const std::string& field) const;
    void editCell(const std::string& arg);
    std::string config() const;

    std::vector<GridColumn> gridColumns_;
    std::vector<FetchRow> rows_;
    RowSource source_;
    Totals totals_;
    CellEdit cellEdit_;
    Paging paging_ = Paging::None;
    std::vector<int> pageSizes_;
    int height_ = 0;
    bool alternating_ = true;
    std::string stateCookie_;
    std::optional<SortKey> initialSort_;
    std::string selected_;
    unsigned generation_ = 0;
};

}  // namespace web
