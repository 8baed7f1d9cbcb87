// The test page of the data grids and the calendar (grid.test.mjs drives it).
#include "grid_pages.h"

#include <cstdio>
#include <vector>

#include "platform/web/controls/calendar.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/pages/page.h"
#include "platform/web/controls/panel_list.h"

namespace gridtest {

namespace {

using Kind = web::GridColumn::Kind;

// 100,000 generated customers, answered one window at a time like a query would.
const std::vector<web::FetchRow>& bigRows() {
    static const std::vector<web::FetchRow> rows = [] {
        std::vector<web::FetchRow> out;
        out.reserve(100000);
        char code[16];
        for (int i = 1; i <= 100000; ++i) {
            std::snprintf(code, sizeof code, "C%06d", i);
            web::FetchRow r{code, {}, {}};
            r.cell("CODE", code).cell("NAME", std::string("Customer ") + code);
            out.push_back(std::move(r));
        }
        return out;
    }();
    return rows;
}

class GridPage : public web::TemplatePage {
public:
    explicit GridPage(web::PageContext& ctx) : TemplatePage(ctx, "grid.html") {
        setTitle("Grid test");
        for (int i = 1; i <= 25; ++i) {
            char key[8];
            std::snprintf(key, sizeof key, "P%02d", i);
            people.addRow(key)
                .cell("NAME", i == 3 ? "<img src=x onerror=\"window.__xss=1\">" : "Person " + std::string(key))
                .cell("CITY", i % 2 ? "Oslo" : "Bergen")
                .cell("AMOUNT", std::to_string(i * 10))
                .cell("NOTE", i == 3 ? "<b onclick=\"window.__xss=2\">plain</b>" : "")
                .cell("OPEN", "Open " + std::string(key));
        }
        people.setPaging(web::DataGrid::Paging::Pages, {10, 50});
        people.setStateCookie("test_gridpeople");
        people.setInitialSort("NAME");
        people.onTotals([this] {
            long sum = 0;
            for (const auto& r : people.rows()) sum += std::stol(*r.find("AMOUNT"));
            return std::vector<std::optional<std::string>>{std::to_string(sum)};
        });
        people.onColumnClick("OPEN", [this](const std::string& key) { lblpicked.setText("open " + key); });
        people.onColumnClick("DEL", [this](const std::string& key) { lblpicked.setText("button " + key); });
        people.onCellEdit([this](const std::string& key, const std::string&, const std::string& value) {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                throw web::UserError("The amount must be a whole number.");
            lblpicked.setText("edit " + key + " " + value);
        });
        // The navigator: view, the grid's own form over the editable columns, delete after a yes.
        people.setNavigator({.view = true, .edit = true, .del = true});
        people.setFormTitle("Person");
        people.onRowForm([this](const std::string& key, const web::GridValues& values) {
            web::GridErrors errors;
            const std::string& amount = values.at("AMOUNT");
            if (amount.empty() || amount.find_first_not_of("0123456789") != std::string::npos)
                errors["AMOUNT"] = "The amount must be a whole number.";
            if (values.at("CITY") == "Nowhere") throw web::UserError("Nobody lives in Nowhere.");
            if (errors.empty()) lblpicked.setText("form " + key + " " + values.at("CITY") + " " + amount);
            return errors;
        });
        people.onRowDelete("Delete this person?", [this](const std::string& key) { lblpicked.setText("deleted " + key); });
        // Markup built by code shows as markup.
        people.addRow("P99").cell("NAME", "Zed").cell("AMOUNT", "1").markup("NOTE", web::raw("<b class=\"built\">built</b>"));

        // Combo columns: a fixed status list, and assignees the page fills (one name holds markup).
        const char* statuses[] = {"2", "5", "1", "2"};
        for (int i = 0; i < 4; ++i)
            prospects.addRow("R" + std::to_string(i + 1))
                .cell("NAME", "Prospect " + std::to_string(i + 1))
                .cell("STATUS", statuses[i])
                .cell("ASSIGNED", i == 1 ? "7" : (i == 3 ? "99" : "-1"));
        prospects.setChoices("ASSIGNED", {{"-1", "Not assigned"}, {"7", "Ann"}, {"8", "<img src=x onerror=\"window.__xss=3\">"}});
        prospects.onCellEdit([this](const std::string& key, const std::string& column, const std::string& value) {
            lblpicked.setText("combo " + key + " " + column + " " + value);
        });

        showFinder(false);

        // A grid without a pager over more rows than one data request carries.
        all.setHeight(200);   // drawn a screen at a time, so the page stays light for the other tests
        for (int i = 0; i < 2345; ++i)
            all.addRow("A" + std::to_string(i)).cell("CODE", "A" + std::to_string(i)).cell("NAME", "Row " + std::to_string(i));
        big.setPaging(web::DataGrid::Paging::Scroll, {50});
        big.setHeight(300);
        big.setRowSource([](const web::FetchRequest& r, web::FetchAnswer& a) {
            web::answerFromRows(bigRows(), {{.field = "CODE"}, {.field = "NAME"}}, r, a);
        });

        // The panel list over the same 100,000 rows, filtered on the server by code or name.
        lstbig.setSource([](const web::FetchRequest& r, web::FetchAnswer& a) {
            const std::string text = r.filterText("TEXT");
            web::FetchRequest byName = r;
            byName.filter.clear();
            if (!text.empty()) byName.filter.emplace_back("NAME", text);
            web::FetchAnswer found;
            web::answerFromRows(bigRows(), {{.field = "CODE"}, {.field = "NAME"}}, byName, found);
            for (const auto& row : found.rows)
                web::PanelList::item(a, row.key, web::raw("<b>" + row.key + "</b>"), "hint " + row.key, "/nothing.png");
            if (text == "<") web::PanelList::item(a, "X", web::Html("<img src=x onerror=\"window.__xss=4\">"), "", "");
        });
        lstbig.onItemClick([this](const std::string& key) { lblpicked.setText("item " + key); });

        cal.setDate("2026-03-02");
        cal.onEvents([this](const std::string&, const std::string&, std::vector<web::CalendarEvent>& out) {
            out = events;
        });
        cal.onEventClick([this](const std::string& key) { lblpicked.setText("event " + key); });
        cal.onEventMove([this](const std::string& key, const std::string& start, const std::string&) {
            if (key != "T1") return false;
            events[0].start = start;
            events[0].end.clear();
            lblpicked.setText("moved " + key + " " + start);
            return true;
        });
    }

    web::DataGrid people{this, "grdpeople", {
        {.field = "NAME", .title = "Name", .filterable = true},
        {.field = "CITY", .title = "City", .width = 120, .filterable = true, .editable = true},
        {.field = "AMOUNT", .title = "Amount", .kind = Kind::Number, .editable = true, .total = true},
        {.field = "NOTE", .title = "Note", .kind = Kind::Markup, .sortable = false},
        {.field = "OPEN", .title = "Open", .kind = Kind::Link, .sortable = false},
        {.field = "DEL", .title = "", .kind = Kind::Button, .sortable = false, .caption = "Go"}}};
    web::DataGrid prospects{this, "grdprospects", {
        {.field = "NAME", .title = "Name"},
        {.field = "STATUS", .title = "Status", .kind = Kind::Combo, .filterable = true, .editable = true,
         .choices = {{"1", "Cold"}, {"2", "Warm"}, {"3", "Hot"}, {"4", "Won"}, {"5", "Lost"}}},
        {.field = "ASSIGNED", .title = "Assigned", .kind = Kind::Combo, .filterable = true, .editable = true}}};
    // One grid for two lists, each with its own columns and state cookie.
    void showFinder(bool suppliers) {
        if (suppliers) {
            finder.setColumns({{.field = "Supplier", .title = "Supplier", .width = 80},
                               {.field = "SupplDesc", .title = "Description", .width = 250},
                               {.field = "SupplBlocked", .title = "Blocked", .width = 75, .kind = Kind::Check}});
            finder.setStateCookie("test_grid_Supplier_Finder");
            finder.addRow("S1").cell("Supplier", "S1").cell("SupplDesc", "Paper Mill").cell("SupplBlocked", "0");
        } else {
            finder.setColumns({{.field = "Customer", .title = "Customer", .width = 80},
                               {.field = "CustDesc", .title = "Description", .width = 250},
                               {.field = "Blocked", .title = "Blocked", .width = 75, .kind = Kind::Check}});
            finder.setStateCookie("test_grid_Customer_Finder");
            for (const char* blocked : {"1", "2", "0"})
                finder.addRow(std::string("C") + blocked).cell("Customer", std::string("C") + blocked)
                    .cell("CustDesc", std::string("Blocked ") + blocked).cell("Blocked", blocked);
        }
    }
    web::DataGrid finder{this, "grdfinder", {}};
    web::Button btnsuppliers{this, "btnsuppliers", "Suppliers", [this] { showFinder(true); }, web::Button::Mode::Async};
    web::Button btncustomers{this, "btncustomers", "Customers", [this] { showFinder(false); }, web::Button::Mode::Async};
    web::Button btnfinderkey{this, "btnfinderkey", "Finder key",
                             [this] { lblpicked.setText("finder [" + finder.selectedKey() + "]"); }, web::Button::Mode::Async};
    web::DataGrid big{this, "grdbig", {{.field = "CODE", .title = "Code"}, {.field = "NAME", .title = "Name", .filterable = true}}};
    web::DataGrid all{this, "grdall", {{.field = "CODE", .title = "Code"}, {.field = "NAME", .title = "Name"}}};
    web::PanelList lstbig{this, "lstbig", "edtbigfilter"};
    web::Calendar cal{this, "caltasks"};
    web::Label lblpicked{this, "lblpicked"};
    web::Button btnselected{this, "btnselected", "Selected",
                            [this] { lblpicked.setText("selected [" + people.selectedKey() + "]"); },
                            web::Button::Mode::Async};
    web::Button btnreload{this, "btnreload", "Reload", [this] { people.reload(); cal.reload(); }, web::Button::Mode::Async};
    std::vector<web::CalendarEvent> events{
        {.key = "T1", .title = "Meet <b>Ann</b>", .start = "2026-03-05 10:00:00", .end = "2026-03-05 11:00:00"},
        {.key = "T2", .title = "Trip", .start = "2026-03-10", .allDay = true}};
};

}  // namespace

web::PageClass gridPage() { return web::pageClass<GridPage>(); }

}  // namespace gridtest
