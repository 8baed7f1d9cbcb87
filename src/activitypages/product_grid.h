#pragma once
// One editable grid of product rows, shared by the pages that edit a record's products (the
// classic task product page, the classic opportunity line pages, the desktop task's products tab)
// and by the pages that add items. Each page gives its own columns, its own store (the query that
// holds the rows), the way its store posts and its own messages; this piece does the rest:
//
//   - the editable-column check: a number column takes only a number its DOUBLE PRECISION column
//     keeps as typed, with at most its decimals (web::NumberInput's rule), a text column at most
//     its number of characters; a refused value names the column (web::UserError);
//   - the edits of the grid's cells, kept by row until they are written, or handed to the page at
//     once (a grid that stores every edit as it is made); a cell whose last edit was refused shows
//     its earlier text again, and an add that reads it is refused in turn (number());
//   - the write of a row into its store: found by its key (one the grid showed, so one of the
//     record's own rows), put into edit mode, the edited fields set, posted the store's way; a row
//     that fails is cancelled, so it keeps its stored values and nothing half-written stays pending;
//   - the two search texts of the add pages and the start of their inventory search.
//
//   ProductGrid products{itemgrid, {{"desc", "PRDDETAILS", "Details", ProductColumn::Kind::Text, 40},
//                                   {"qty", "PRDQTY", "Qty", ProductColumn::Kind::Number}}};
//   ...
//   const auto written = products.writeEdits(store, "PRDID", [&] { store.post(); }, describe);
#include "platform/data/query.h"
#include "platform/web/controls/data_grid.h"
#include "platform/numbers/decimal.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A text that must be a number: the number, or a web::UserError naming the column.
double NumberOf(const std::string& text, const std::string& columnTitle);

// Runs `work` on the store; when it fails, the store's pending row (a half-made insert or edit)
// is cancelled before the failure reaches the caller.
void CancelRowOnFailure(data::Query& store, const std::function<void()>& work);

struct ProductColumn {
    enum class Kind {
        Text,       // written as typed
        UpperText,  // written in upper case (item codes)
        Number,     // a number
        Integer,    // a whole number (sequence numbers)
    };
    const char* column;          // the grid's field
    const char* field;           // the store's field; "" for a value the page reads itself
    const char* title;           // named in messages
    Kind kind = Kind::Text;
    std::size_t maxLength = 0;   // characters a text may hold; 0 for no limit
    int decimals = 4;            // the decimals a number takes (see web::NumberInput)
    bool aboveZero = false;      // a number must be more than 0 (a line's quantity)
    std::optional<double> min, max;   // the bounds of a number, named in its message
};

// The quantity and the discount of an opportunity's line, as every page that adds or edits lines
// takes them: a quantity is more than 0, a discount a percentage from 0 to 100 with at most 2
// decimals. `column` is the grid's column, `field` the store's ("" for one the page reads itself).
ProductColumn LineQuantityColumn(const char* column, const char* field, const char* title);
ProductColumn LineDiscountColumn(const char* column, const char* field, const char* title);

class ProductGrid {
public:
    using EditHandler = std::function<void(const std::string& key, const std::string& column, const std::string& value)>;

    // Takes the grid's cell edits: each is checked, then kept (or handed to onEdit's handler).
    ProductGrid(web::DataGrid& grid, std::vector<ProductColumn> columns);

    web::DataGrid& grid() { return grid_; }

    // The decimals number columns take from now on, by grid column (those the accounting system
    // shows, read when the grid is filled).
    void setDecimals(std::initializer_list<std::pair<const char*, int>> decimals);

    // Refuses a value that the column does not take (web::UserError naming the column); columns
    // that are not editable columns of this grid take nothing.
    void check(const std::string& column, const std::string& value) const;
    // The same for the values of a row (the grid's edit form): the errors by column.
    web::GridErrors checkAll(const web::GridValues& values) const;

    // Checked edits go to the handler at once instead of being kept (a store that posts each edit).
    void onEdit(EditHandler handler) { onEdit_ = std::move(handler); }
    // The edited text of the cell, else the text the grid was filled with ("" for neither).
    std::string value(const std::string& key, const std::string& column) const;
    // The cell's number as the page is to use it: its value(), checked as an edit is. A cell whose
    // last edit was refused gives a web::UserError naming the column: the earlier text it shows
    // again was not what the user meant.
    double number(const std::string& key, const std::string& column) const;
    bool edited(const std::string& key, const std::string& column) const;
    bool rowEdited(const std::string& key) const { return edits_.count(key) != 0; }
    // Forgets the edits (the grid is filled again).
    void clear() {
        edits_.clear();
        refused_.clear();
    }

    // Writes the values (by grid column) into the store's row with this key and posts it with
    // `post`. Any failure cancels the row's pending edit and reaches the caller. False when the
    // store holds no such row.
    bool writeRow(data::Query& store, const char* keyField, const std::string& key, const web::GridValues& values,
                  const std::function<void()>& post);
    // What writeEdits did: one line of `failures` for each row that failed (`describe` of its key
    // and the failure, empty when every row was written), the rows it tried, and how many of them
    // failed because the database cannot be reached.
    struct Written {
        std::string failures;
        std::size_t rows = 0, unreached = 0;
    };
    // Writes every row with kept edits, in the grid's order, each posted on its own. A row that
    // fails keeps its stored values. The edits are kept.
    Written writeEdits(data::Query& store, const char* keyField, const std::function<void()>& post,
                       const std::function<std::string(const std::string& key, const std::exception&)>& describe);

private:
    web::DataGrid& grid_;
    std::vector<ProductColumn> columns_;
    std::map<std::string, std::map<std::string, std::string>> edits_;
    std::map<std::string, std::map<std::string, std::string>> refused_;   // by row and column: the reason
    EditHandler onEdit_;

    const ProductColumn* column(const std::string& name) const;
};

// The text of a number in an editable cell: fixed notation with `decimals` decimals (0 to 10),
// halves away from zero on the value as written (1.125 with 2 decimals is "1.13"), always with "."
// because what the user edits there is parsed back with "." ("1234.50" for 2). Every other number
// shown goes through FormatFixed (library/display_formats.h).
std::string FixedText(double value, int decimals);

// The extended price of a product row, quantity times unit price, worked out exactly on the
// numbers as they were stored (so 1 x 1.125 is 1.125 and shows as 1.13 at 2 decimals everywhere).
numbers::Decimal ExtendedPrice(double quantity, double unitPrice);

// The search texts of the pages that add items: the description (spent by each search) and the
// item code (kept in upper case: the located-items list follows it).
struct ItemSearch {
    std::string FSearch, FItemcode;

    void take(const std::string& description, const std::string& itemCode);
    // Empties the grid and forgets its edits, spends FSearch and, unless both texts are blank,
    // opens the inventory search (inventory_search.h) on `q`: true when it was opened.
    bool start(ProductGrid& grid, data::Query& q);
};
