#pragma once
// What the information pages of accounts and items share: the text of a tag (lines each followed by
// CR LF), the labels built from account data, the details and period grids, contact rows with
// their tags, account tags, money and price cells, the set-up of a CRM query and the hand-over to a
// new task or opportunity.
//
// Every value read from a database is escaped here for the place it goes; the pages hand over
// plain values and get markup back.
#include "platform/data/value.h"

namespace data { class Query; }
#include "platform/web/markup/html.h"

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace web {
class ClickGrid;
class Page;
}  // namespace web

// The text of a tag: markup lines, each followed by CR LF.
class TagLines {
public:
    TagLines& line(std::string markup) {
        text_ += markup;
        text_ += "\r\n";
        return *this;
    }
    const std::string& str() const { return text_; }
    web::Html html() const { return web::raw(text_); }

private:
    std::string text_;
};

// ---- labels ----

// "name (code)", both trimmed: the name label. Plain text (the label escapes it).
std::string NameLabelText(const std::string& name, const std::string& code);
// The lines trimmed, each followed by CR LF: an address label (plain text; the label shows the
// line breaks).
std::string AddressLabelText(std::initializer_list<std::string> lines);
// The main contact: "Contact: ", phone, fax and cell as "tel:" links, the e-mail address as a
// "mailto:" link, separated by "<br/>"; every value trimmed and escaped.
web::Html ContactLabelHtml(const std::string& contact, const std::string& phone, const std::string& fax,
                           const std::string& cell, const std::string& email);

// ---- numbers ----

// A money amount or quantity: fixed-point with 2 decimals (display_formats.h).
std::string Money(double value);
// The amount divided by the quantity with 4 decimals; "0.000" when the quantity is 0 (the division
// fails).
std::string UnitPrice(double amount, double quantity);
// A date in the server's short date format; empty for null.
std::string ShortDate(const data::Value& date);
// A table cell aligned right: <td style="text-align:right">text</td>, the text escaped.
std::string RightCell(const std::string& text);
// A table cell <td>text</td>, the text escaped; "&nbsp;" for an empty text when blankAsSpace.
std::string Cell(const std::string& text, bool blankAsSpace = false);

// ---- grids ----

// The two-column details grid: a caption cell and a value cell per row.
class DetailGrid {
public:
    DetailGrid();
    // The caption as text; the value as markup (web::Html of a text is escaped).
    DetailGrid& row(const std::string& caption, const web::Html& value);
    web::Html html();

private:
    TagLines lines_;
};

// The three-column grid of a value per period for this year and last year, with the header row
// "Period", "This Year", "Last Year".
class PeriodGrid {
public:
    PeriodGrid();
    // A row: the caption centred (a period number or a caption such as "Total Sales"), the two
    // amounts with 2 decimals, right-aligned.
    PeriodGrid& row(const std::string& caption, double thisYear, double lastYear);
    web::Html html();

private:
    TagLines lines_;
};

// The details grid of an accounting account (customer or supplier) from the current row of its
// info statement: blocked, category (from `categoryColumn`), currency, tax reference, last payment
// and its value, credit limit, and the five user-defined fields under the titles `userTitle` gives.
web::Html AccountDetailsGrid(data::Query& q, const char* categoryColumn, std::string (*userTitle)(int));
// Twelve period rows of SalesThisNN/SalesLastNN (columns numbered 1..`lastPeriod`) and the row
// "Total Sales" of TotalThisSales/TotalLastSales, for each row of the statement.
web::Html SalesPeriodGrid(data::Query& q, int lastPeriod);

// The running sums of the balance grid for a master table: BalanceLastNN is BalanceLast01 + ... +
// BalanceLastNN, BalanceThisNN is all 13 of last year plus BalanceThis01 + ... + BalanceThisNN (the
// balance at the end of each period), selected under the period columns' names, with the key
// column, for the row whose key equals :CODE.
std::string RunningBalanceSql(const char* table, const char* keyColumn);
// The grid of that statement: 13 period rows; only the header when the account is not found.
web::Html RenderBalanceGrid(const char* table, const char* keyColumn, const std::string& code);

// Item descriptions (GetItemDescription) for the rows of one render, each item read once.
class ItemDescriptions {
public:
    const std::string& of(const std::string& itemCode);

private:
    std::map<std::string, std::string> cache_;
};

// ---- tags ----

// One tag as a line of its own: <a href="#" class="ui-btn ui-mini ui-btn-inline">text</a>, the
// trimmed text escaped.
std::string TagLink(const std::string& text);
// The account's own tags (CODE empty or null) of the record type, ordered by their text; one line
// each, empty without tags.
web::Html RenderAccountTags(int recType, const std::string& account);
// The tags of the account's contacts (CODE neither empty nor null), read once: a contact's lines by
// its code, trailing blanks of the code not counting (tagsOf).
class ContactTags {
public:
    ContactTags(int recType, const std::string& account);
    std::string tagsOf(const std::string& contactCode) const;

private:
    std::map<std::string, std::string> byCode_;
};

// ---- queries ----

// Sets the statement on the query, on the session's CRM connection (opened when it is not) with
// the session's default transaction; the caller binds and opens.
void SetCrmStatement(data::Query& q, const char* statement);

// ---- contacts ----

// A contact of an account as the contact tables show it; values as read.
struct ContactRow {
    std::string code, contact, telephone, cell, email, fax;
    std::vector<std::string> addressLines;   // each followed by "<br/>" in one cell
};
// The two rows of a contact: its details (the cells below, each value trimmed and escaped), then
// one cell spanning the columns with its tags. With a grid, a last cell holds the "New Task" link
// that clicks the grid with the code as read; the row then has 8 cells, else 7.
void AddContactRows(TagLines& out, const ContactRow& c, const std::string& tags, web::ClickGrid* newTask);

// ---- hand-over ----

// A new task for the account of the given type and contact (empty: the account itself), with the
// calling page as the page to return to: ContactType, ContactCode and CallForm are set first, then
// a key the server makes is written to NoteID (which stores the task), and the session moves to
// the task edit page. When that page is not installed, nothing is created and the page shows the
// notice that the part is not available.
void StartNewTask(web::Page& from, int contactType, const std::string& contactCode);
// A new sales opportunity for the account of the given type, its own contact, the calling page as
// the page to return to, under a key the server makes (SalesID), then the opportunity entry page;
// when that page is not installed, nothing is started and the notice shows.
void StartNewOpportunity(web::Page& from, int contactType);
