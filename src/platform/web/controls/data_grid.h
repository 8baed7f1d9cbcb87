#pragma once
// A data grid drawn in the browser (wwwroot/js/data_grid.js) whose rows come through the data route.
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
//
// The navigator bar under the grid acts on the selected row: "View" shows the row's columns in a
// dialog, "Edit" opens the grid's own form over the editable columns (its Save reaches onRowForm;
// the errors it returns are shown on the form, which stays open), "Delete" asks the server, which
// asks the user (Page::confirm) and runs onRowDelete only on yes. Each needs a key the grid sent.
//
//   grid.setNavigator({.view = true, .edit = true});
//   grid.onRowForm([this](const std::string& key, const web::GridValues& values) -> web::GridErrors {...});
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/controls/fetch_control.h"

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
        Check,   // a ticked box where the cell is "1" or "true", else an empty one; read-only
        Email,   // the cell's text as a mailto link (edited as text)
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
    bool inView = true;   // shown in the navigator's view of a row
};

// The buttons of a grid's navigator bar; none of them shows no bar.
struct GridNavigator {
    bool view = false;
    bool edit = false;  // the grid's form over its editable columns (needs onRowForm)
    bool del = false;   // delete after the user's yes (needs onRowDelete)
    bool bar = true;    // false: no bar; the page's own buttons call openForm and confirmDelete
};

// Values of the edit form and its errors, by column field.
using GridValues = std::map<std::string, std::string>;
using GridErrors = std::map<std::string, std::string>;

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
    // Errors by field (an empty map: stored); UserError gives an error of the whole form.
    using RowForm = std::function<GridErrors(const std::string& key, const GridValues& values)>;

    DataGrid(Container* parent, std::string name, std::vector<GridColumn> gridColumns);

    const std::vector<GridColumn>& gridColumns() const { return gridColumns_; }
    // Another set of columns (a grid that shows one of several lists): the rows and the selection
    // are dropped, keys sent before are no longer taken, and the grid is drawn again.
    void setColumns(std::vector<GridColumn> gridColumns);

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
    void setNavigator(GridNavigator navigator) { navigator_ = navigator; }
    // The title of the edit form and of the view dialog.
    void setFormTitle(std::string title) { formTitle_ = std::move(title); }

    // --- page callbacks ---
    // One value per total column, in column order; none leaves that footer cell empty.
    void onTotals(Totals totals) { totals_ = std::move(totals); }
    // A Link or Button column's click, with the row's key.
    void onColumnClick(const std::string& field, RowHandler handler) { onRowEvent("click:" + field, std::move(handler)); }
    // An edited cell of an editable column; throw UserError to refuse it (the grid shows its rows again).
    // A Combo column's edit arrives as the chosen item's value; a position outside its list is refused
    // before the handler runs.
    void onCellEdit(CellEdit handler) { cellEdit_ = std::move(handler); }

    // The edit form's Save: the values of every editable column (a Combo column's as its item's
    // value), for a key the grid sent. Stored values reload the grid and close the form.
    void onRowForm(RowForm handler) { rowForm_ = std::move(handler); }
    // The navigator's Delete: `question` is asked first; the handler runs only on yes, then the
    // grid reloads. Throw UserError to refuse (its text is shown).
    void onRowDelete(std::string question, RowHandler handler) {
        deleteQuestion_ = std::move(question);
        rowDelete_ = std::move(handler);
    }

    // The navigator's actions from the page's own buttons, for a key the grid sent (else nothing):
    // the edit form of that row, and the delete question.
    void openForm(const std::string& key);
    void confirmDelete(const std::string& key) { askDelete(key); }
    // The grid's search dialog: a text for each filterable column, found anywhere in the column.
    void openSearch();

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
    void saveForm(const std::string& arg);
    void askDelete(const std::string& key);
    std::string config() const;

    std::vector<GridColumn> gridColumns_;
    std::vector<FetchRow> rows_;
    RowSource source_;
    Totals totals_;
    CellEdit cellEdit_;
    RowForm rowForm_;
    RowHandler rowDelete_;
    std::string deleteQuestion_;
    std::string formTitle_ = "Record";
    GridNavigator navigator_;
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
