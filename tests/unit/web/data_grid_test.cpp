/*
 * Tests the data grid and calendar controls from both sides of a fetch. A JSON request body is
 * parsed against the control's column names into a FetchRequest, checked against what each column
 * allows, answered from in-memory rows or a row source, and then remembered. Later events
 * (selection, clicks, edits, moves, form and delete requests) are accepted only for keys the
 * browser was actually sent. The fixture builds an Application with a per-process cache directory
 * and a session on a test page, and each page registers its handlers in its constructor. Answer
 * serialisation and the configuration rendered into the grid's data-config attribute are checked
 * too.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "platform/web/pages/application.h"
#include "platform/web/controls/calendar.h"
#include "platform/web/controls/data_grid.h"

using namespace web;

namespace {

using Kind = GridColumn::Kind;

// Only NAME may be filtered, and AMOUNT is numeric, editable and totalled. NOTE and OPEN refuse
// sorting, which the permission test relies on.
std::vector<GridColumn> peopleColumns() {
    return {{.field = "NAME", .title = "Name", .filterable = true},
            {.field = "AMOUNT", .title = "Amount", .kind = Kind::Number, .editable = true, .total = true},
            {.field = "NOTE", .title = "Note", .kind = Kind::Markup, .sortable = false},
            {.field = "OPEN", .title = "Open", .kind = Kind::Link, .sortable = false}};
}

// Builds five rows keyed K0 to K4. The names mix case and share "an", and the amounts include a
// negative, a fraction and a blank, so sorting can tell numeric order from text order.
std::vector<FetchRow> peopleRows() {
    std::vector<FetchRow> rows;
    const char* names[] = {"bob", "Ann", "carl", "Anna", "dave"};
    const char* amounts[] = {"10", "9.5", "-3", "100", ""};
    for (int i = 0; i < 5; ++i) {
        FetchRow r{"K" + std::to_string(i), {}, {}};
        r.cell("NAME", names[i]).cell("AMOUNT", amounts[i]);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<std::string> keysOf(const FetchAnswer& a) {
    std::vector<std::string> keys;
    for (const auto& r : a.rows) keys.push_back(r.key);
    return keys;
}

// Column names in the body are checked against the given list, and a name outside it makes parsing
// throw BadFetchRequest.
FetchRequest request(const std::string& body, const std::vector<std::string>& columns) {
    return parseFetchRequest(nlohmann::json::parse(body), columns);
}

}  // namespace

TEST(GridRows, FilterSortAndWindowFromMemory) {
    const std::vector<std::string> cols = {"NAME", "AMOUNT", "NOTE", "OPEN"};
    struct Case {
        const char* body;
        std::size_t total;
        std::vector<std::string> keys;
    } cases[] = {
        {R"({})", 5, {"K0", "K1", "K2", "K3", "K4"}},
        // filters ignore case; several filters must all match
        {R"({"filter": {"NAME": "AN"}})", 2, {"K1", "K3"}},
        {R"({"filter": {"NAME": "an", "AMOUNT": "100"}})", 1, {"K3"}},
        // text sorts without regard to case; numbers as numbers, blanks first
        {R"({"sort": [{"column": "NAME"}]})", 5, {"K1", "K3", "K0", "K2", "K4"}},
        {R"({"sort": [{"column": "AMOUNT", "dir": "desc"}]})", 5, {"K3", "K0", "K1", "K2", "K4"}},
        {R"({"sort": [{"column": "AMOUNT"}]})", 5, {"K4", "K2", "K1", "K0", "K3"}},
        // windows, including one past the end
        {R"({"offset": 1, "limit": 2, "sort": [{"column": "NAME"}]})", 5, {"K3", "K0"}},
        {R"({"offset": 7, "limit": 2})", 5, {}},
        {R"({"limit": 0})", 5, {}},
    };
    // total counts rows after filtering but before the offset/limit window, so the past-the-end
    // and zero-limit windows still report 5. NAME sorts without case: Ann, Anna, bob, carl, dave
    // gives K1, K3, K0, K2, K4. AMOUNT ascending gives blank, -3, 9.5, 10, 100; text order would
    // put 10 before 9.5.
    for (const auto& c : cases) {
        FetchAnswer a;
        answerFromRows(peopleRows(), peopleColumns(), request(c.body, cols), a);
        EXPECT_EQ(a.total, c.total) << c.body;
        EXPECT_EQ(keysOf(a), c.keys) << c.body;
    }
}

TEST(GridRows, OrderClauseUsesTheCodesNamesForTheCheckedColumns) {
    EXPECT_EQ(orderClause({}), "");
    // Each entry becomes "name dir". A name with no entry in the optional map is used unchanged,
    // and an empty list gives no clause at all.
    EXPECT_EQ(orderClause({{"DocumentNumber", false}}), "order by DocumentNumber asc");
    EXPECT_EQ(orderClause({{"DocumentNumber", true}, {"Total", false}}, {{"Total", "A.Total"}}),
              "order by DocumentNumber desc, A.Total asc");
    // a column outside the control never reaches the clause: the request is refused first
    EXPECT_THROW(request(R"({"sort": [{"column": "Total; drop table x"}]})", {"Total"}), BadFetchRequest);
}

TEST(GridRows, TheTotalIsSentOnlyWhenWanted) {
    FetchAnswer a;
    a.total = 42;
    a.add("K1").cell("NAME", "x");
    // "offset" is echoed from the request. "total" is included unless the request sets total to
    // false, and a non-boolean total is refused at parse time.
    const auto counted = answerJson(request(R"({"offset": 5})", {"NAME"}), a);
    EXPECT_EQ(counted["total"], 42);
    EXPECT_EQ(counted["offset"], 5);
    EXPECT_EQ(request(R"({"total": true})", {"NAME"}).wantTotal, true);
    const auto scrolled = answerJson(request(R"({"total": false})", {"NAME"}), a);
    EXPECT_FALSE(scrolled.contains("total"));
    EXPECT_EQ(scrolled["rows"].size(), 1u);
    EXPECT_THROW(request(R"({"total": "no"})", {"NAME"}), BadFetchRequest);
}

TEST(GridRows, TheAnswerTextIsTheAnswersJson) {
    FetchAnswer a;
    a.total = 3;
    // The rows carry a quote in a key, markup, a newline, a backslash, non-ASCII text, a byte that
    // is not UTF-8 and a row with no cells. The totals include an empty one. This compares
    // answerText's own serialisation against the library's on every escaping path.
    a.add("K\"1").cell("NAME", "<b>\"x\"</b>\n\\").cell("CITY", "Zürich");
    a.add("K2").cell("NAME", std::string("bad \xFF byte")).cell("CITY", "");
    a.add("K3");
    a.totals = {{"AMOUNT", "12.50"}, {"COUNT", std::nullopt}};
    for (const char* body : {R"({"offset": 2})", R"({"total": false})"}) {
        const FetchRequest r = request(body, {"NAME"});
        const std::string text = answerText(r, a);
        const auto parsed = nlohmann::json::parse(text);  // valid JSON, also for bytes that are not UTF-8
        auto expected = answerJson(r, a);
        // The parsed text holds a replacement sequence where the invalid byte was, so the expected
        // JSON is patched the same way before comparing.
        expected["rows"][1]["cells"]["NAME"] = "bad \xEF\xBF\xBD byte";
        EXPECT_EQ(parsed, expected) << text;
    }
    FetchAnswer none;
    // An empty answer still carries all three keys, in this order and with no spaces.
    EXPECT_EQ(answerText(request("{}", {}), none), R"({"offset":0,"total":0,"rows":[]})");
}

namespace {

struct GridPage : Page {
    explicit GridPage(PageContext& ctx) : Page(ctx) {
        // The handler refuses "bad" with a UserError. The edit test expects that error to reach
        // the caller and to leave the row unchanged.
        grid.onCellEdit([this](const std::string& key, const std::string& column, const std::string& value) {
            if (value == "bad") throw UserError("Not a number");
            edits.push_back(key + " " + column + " " + value);
        });
        grid.onColumnClick("OPEN", [this](const std::string& key) { opened = key; });
        // Supplies one value for the one total column, AMOUNT. The markup test expects it back
        // paired with that column's field.
        grid.onTotals([] { return std::vector<std::optional<std::string>>{"119.5"}; });
        // Copies each sample row into a new grid row under the same key, so the grid starts with
        // K0 to K4.
        for (auto& r : peopleRows()) grid.addRow(r.key) = r;
    }
    DataGrid grid{this, "grid", peopleColumns()};
    std::vector<std::string> edits;
    std::string opened;
};

struct GridFixture : ::testing::Test {
    std::unique_ptr<Application> app;
    std::shared_ptr<Session> s;
    void SetUp() override {
        AppSettings st;
        // A cache root per process id keeps concurrent test runs from sharing files.
        st.cacheRoot = std::filesystem::temp_directory_path() / ("web-grid-test-" + std::to_string(::getpid()));
        app = std::make_unique<Application>(st);
        s = app->createSession("k", {});
        s->moveToPage(pageClass<GridPage>());
    }
    GridPage& page() { return dynamic_cast<GridPage&>(*s->activePage()); }
    // The rows of one request, remembered as the data route remembers them.
    FetchAnswer fetch(const std::string& body) {
        auto r = request(body, page().grid.columns());
        // checkRequest applies the per-column sort and filter permissions. remember records which
        // keys were sent, and later selections, clicks and edits are checked against that record.
        page().grid.checkRequest(r);
        FetchAnswer a;
        page().grid.fetch(r, a);
        page().grid.remember(a);
        return a;
    }
};

}  // namespace

TEST_F(GridFixture, SortAndFilterOnlyWhereTheColumnAllowsIt) {
    // NOTE is not sortable, AMOUNT is not filterable and SECRET is no column, so each is refused.
    // The NAME filter "ann" matches Ann and Anna.
    EXPECT_THROW(fetch(R"({"sort": [{"column": "NOTE"}]})"), BadFetchRequest);
    EXPECT_THROW(fetch(R"({"filter": {"AMOUNT": "1"}})"), BadFetchRequest);
    EXPECT_THROW(fetch(R"({"sort": [{"column": "SECRET"}]})"), BadFetchRequest);
    EXPECT_EQ(fetch(R"({"filter": {"NAME": "ann"}})").total, 2u);
}

TEST_F(GridFixture, MarkupCellsShowOnlyWhatCodeBuiltAsMarkup) {
    auto& g = page().grid;
    g.clearRows();
    // Plain text set in a Markup column comes back HTML-escaped. Only content passed through
    // markup(raw(...)) reaches the browser as it stands.
    g.addRow("A").cell("NAME", "<b>x</b>").cell("NOTE", "<img src=x onerror=alert(1)>");
    g.addRow("B").markup("NOTE", raw("<b>built</b>"));
    auto a = fetch("{}");
    ASSERT_EQ(a.rows.size(), 2u);
    EXPECT_EQ(*a.rows[0].find("NOTE"), "&lt;img src=x onerror=alert(1)&gt;");
    EXPECT_EQ(*a.rows[0].find("NAME"), "<b>x</b>");  // text columns are escaped by the browser's text cells
    EXPECT_EQ(*a.rows[1].find("NOTE"), "<b>built</b>");
    ASSERT_EQ(a.totals.size(), 1u);
    EXPECT_EQ(a.totals[0].first, "AMOUNT");
    EXPECT_EQ(a.totals[0].second, "119.5");
}

TEST_F(GridFixture, EditsClicksAndSelectionOnlyForKeysItSent) {
    auto& p = page();
    // With limit 2 and no sort, only K0 and K1 are remembered as sent.
    fetch(R"({"limit": 2})");  // K0 and K1 sent
    p.grid.readValue("K1");
    EXPECT_EQ(p.grid.selectedKey(), "K1");
    // Selecting a key that was never sent clears the selection rather than keeping K1.
    p.grid.readValue("K4");  // never sent
    EXPECT_EQ(p.grid.selectedKey(), "");

    p.grid.handleEvent("click:OPEN", "K4");
    EXPECT_EQ(p.opened, "");
    p.grid.handleEvent("click:OPEN", "K0");
    EXPECT_EQ(p.opened, "K0");

    auto edit = [&](const std::string& key, const std::string& column, const std::string& value) {
        p.grid.handleEvent("edit", nlohmann::json{{"key", key}, {"column", column}, {"value", value}}.dump());
    };
    edit("K0", "AMOUNT", "11");
    edit("K4", "AMOUNT", "12");   // key not sent
    edit("K0", "NAME", "Eve");    // column not editable
    // These three are dropped without a handler call or an exception, as the edits check below
    // confirms.
    p.grid.handleEvent("edit", "not json");
    EXPECT_EQ(p.edits, std::vector<std::string>{"K0 AMOUNT 11"});
    // The accepted value is written into the grid's own row as well as passed to the handler.
    EXPECT_EQ(*p.grid.rows()[0].find("AMOUNT"), "11");
    EXPECT_THROW(edit("K1", "AMOUNT", "bad"), UserError);
    EXPECT_EQ(*p.grid.rows()[1].find("AMOUNT"), "9.5");  // a refused edit changes nothing
    EXPECT_TRUE(p.grid.refreshRequested());              // and the browser is given the rows again
}

namespace {
struct CalendarPage : Page {
    explicit CalendarPage(PageContext& ctx) : Page(ctx) {
        // The range arrives with the "T" of the request replaced by a space, as the range check
        // below expects.
        cal.onEvents([this](const std::string& from, const std::string& to, std::vector<CalendarEvent>& out) {
            range = from + "/" + to;
            out.push_back({.key = "T1", .title = "Call", .start = "2026-03-05 10:00:00", .end = "2026-03-05 11:00:00"});
            out.push_back({.key = "T2", .title = "Trip", .start = "2026-03-09", .allDay = true});
        });
        cal.onEventMove([this](const std::string& key, const std::string& start, const std::string& end) {
            moves.push_back(key + " " + start + " " + end);
            // Only T1's move is accepted; returning false refuses the move.
            return key == "T1";
        });
    }
    Calendar cal{this, "cal"};
    std::string range;
    std::vector<std::string> moves;
};
}  // namespace

TEST_F(GridFixture, CalendarMovesAreTheServersToDecide) {
    s->moveToPage(pageClass<CalendarPage>());
    auto& p = dynamic_cast<CalendarPage&>(*s->activePage());
    FetchAnswer a;
    // Answers events for the from/to window, and remember records T1 and T2 as sent keys.
    p.cal.fetch(request(R"({"from": "2026-02-23T00:00:00", "to": "2026-04-06T00:00:00"})", {}), a);
    p.cal.remember(a);
    EXPECT_EQ(p.range, "2026-02-23 00:00:00/2026-04-06 00:00:00");
    ASSERT_EQ(a.rows.size(), 2u);
    // allDay travels as the cell text "1".
    EXPECT_EQ(*a.rows[1].find("allDay"), "1");

    auto move = [&](const std::string& key, const std::string& start) {
        p.cal.clearRefresh();
        p.cal.handleEvent("move", nlohmann::json{{"key", key}, {"start", start}, {"end", ""}}.dump());
        // clearRefresh first, so refreshRequested reports only this move; a requested refresh
        // means the move was refused.
        return !p.cal.refreshRequested();  // a refused move redraws the calendar
    };
    EXPECT_TRUE(move("T1", "2026-03-12T09:30:00"));
    EXPECT_FALSE(move("T2", "2026-03-13"));        // the page refuses
    EXPECT_FALSE(move("T9", "2026-03-13"));        // a key it never sent
    EXPECT_FALSE(move("T1", "2026-02-30"));        // no such day
    EXPECT_FALSE(move("T1", "13/03/2026"));
    // Only T1 and T2 reached the handler, because T9 was never sent and both bad dates failed
    // parsing. The start is passed with a space instead of "T", and the empty end stays empty,
    // hence the trailing space.
    EXPECT_EQ(p.moves, (std::vector<std::string>{"T1 2026-03-12 09:30:00 ", "T2 2026-03-13 "}));

    // the view and day the user left are kept, an unreadable one is not taken
    p.cal.readValue("week 2026-03-09");
    EXPECT_EQ(p.cal.view(), Calendar::View::Week);
    EXPECT_EQ(p.cal.date(), "2026-03-09");
    // An impossible date leaves the stored date as it was.
    p.cal.readValue("day 2026-99-99");
    EXPECT_EQ(p.cal.date(), "2026-03-09");
}

namespace {
struct ComboPage : Page {
    explicit ComboPage(PageContext& ctx) : Page(ctx) {
        // Two items share the text "Ann" (values 7 and 8), so only the position tells them apart.
        grid.setChoices("WHO", {{"-1", "Not assigned"}, {"7", "Ann"}, {"8", "Ann"}});
        grid.onCellEdit([this](const std::string& key, const std::string& column, const std::string& value) {
            edits.push_back(key + " " + column + " " + value);
        });
        grid.addRow("A").cell("STATUS", "2").cell("WHO", "8");
        // 99 is outside WHO's list, so this row's WHO is expected to show empty.
        grid.addRow("B").cell("STATUS", "3").cell("WHO", "99");
        grid.addRow("C").cell("STATUS", "2").cell("WHO", "-1");
    }
    // STATUS lists its choices in the column, while WHO gets its choices from setChoices above.
    DataGrid grid{this, "grid", {{.field = "STATUS", .kind = Kind::Combo, .filterable = true, .editable = true,
                                  .choices = {{"1", "Cold"}, {"2", "Warm"}, {"3", "Hot"}}},
                                 {.field = "WHO", .kind = Kind::Combo, .filterable = true, .editable = true}}};
    std::vector<std::string> edits;
};
}  // namespace

TEST_F(GridFixture, ComboColumnsKeepTheirValuesOnTheServer) {
    s->moveToPage(pageClass<ComboPage>());
    auto& p = dynamic_cast<ComboPage&>(*s->activePage());
    auto get = [&](const std::string& body) {
        auto r = request(body, p.grid.columns());
        p.grid.checkRequest(r);
        FetchAnswer a;
        p.grid.fetch(r, a);
        p.grid.remember(a);
        return a;
    };
    // setChoices for a field that is no column of the grid throws logic_error.
    EXPECT_THROW(p.grid.setChoices("NOPE", {}), std::logic_error);
    // the browser gets texts, never values; a value outside the list shows empty
    const std::string html = p.grid.renderControl().str();
    EXPECT_NE(html.find("Not assigned"), std::string::npos);
    // The rendered control holds item texts but not the value -1, even in attribute-escaped form.
    EXPECT_EQ(html.find("&quot;-1&quot;"), std::string::npos);
    auto a = get("{}");
    ASSERT_EQ(a.rows.size(), 3u);
    EXPECT_EQ(*a.rows[0].find("STATUS"), "Warm");
    EXPECT_EQ(*a.rows[0].find("WHO"), "Ann");
    EXPECT_EQ(*a.rows[1].find("WHO"), "");

    // a filter names an item by its position and matches its value exactly
    EXPECT_EQ(keysOf(get(R"({"filter": {"STATUS": "1"}})")), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(keysOf(get(R"({"filter": {"WHO": "2"}})")), std::vector<std::string>{"A"});  // the second "Ann"
    // Position 3 is past STATUS's three items, numbered 0 to 2. A text, a negative, an empty
    // string and a number too large for an integer are refused as well.
    for (const char* bad : {R"({"filter": {"STATUS": "3"}})", R"({"filter": {"STATUS": "Warm"}})",
                            R"({"filter": {"STATUS": "-1"}})", R"({"filter": {"STATUS": ""}})",
                            R"({"filter": {"STATUS": "99999999999999999999"}})"})
        EXPECT_THROW(get(bad), BadFetchRequest) << bad;

    // a row source gets the item's value as the filter text
    std::string seen;
    // A row source replaces the in-memory rows. filterText hands it the value behind the position,
    // here item 2, whose value is "3".
    p.grid.setRowSource([&](const FetchRequest& r, FetchAnswer&) { seen = r.filterText("STATUS"); });
    get(R"({"filter": {"STATUS": "2"}})");
    EXPECT_EQ(seen, "3");
    // nullptr returns the grid to its own rows, and the fetch after it checks that this still
    // works.
    p.grid.setRowSource(nullptr);
    get("{}");

    // an edit sends a position; the handler gets the value, anything outside the list is refused
    auto edit = [&](nlohmann::json e) {
        e["key"] = "B";
        e["column"] = "STATUS";
        p.grid.clearRefresh();
        p.grid.handleEvent("edit", e.dump());
    };
    // Out-of-range, negative, non-numeric and fractional items are refused, and so is a "value"
    // field in place of "item". In each case the handler is not called and a refresh is requested.
    for (auto bad : {nlohmann::json{{"item", 3}}, nlohmann::json{{"item", -1}}, nlohmann::json{{"item", "x"}},
                     nlohmann::json{{"item", 1.5}}, nlohmann::json{{"value", "Hot"}}, nlohmann::json{{"value", "1"}}}) {
        edit(bad);
        EXPECT_TRUE(p.grid.refreshRequested()) << bad.dump();
    }
    EXPECT_TRUE(p.edits.empty());
    edit({{"item", 0}});
    // The position may arrive as a number or as a numeric string: 0 gives value 1 and "2" gives
    // value 3, stored in row B.
    edit({{"item", "2"}});
    EXPECT_EQ(p.edits, (std::vector<std::string>{"B STATUS 1", "B STATUS 3"}));
    EXPECT_EQ(*p.grid.rows()[1].find("STATUS"), "3");
}

TEST_F(GridFixture, NewColumnsReplaceRowsKeysAndWhatRequestsMayName) {
    auto& g = page().grid;
    fetch("{}");
    g.readValue("K1");
    ASSERT_EQ(g.selectedKey(), "K1");
    // setColumns drops the rows and the selection, and request checks then use only the new
    // fields.
    g.setColumns({{.field = "Supplier"}, {.field = "Blocked", .kind = Kind::Check, .editable = true}});
    EXPECT_EQ(g.selectedKey(), "");
    EXPECT_TRUE(g.rows().empty());
    EXPECT_THROW(fetch(R"({"sort": [{"column": "NAME"}]})"), BadFetchRequest);
    g.addRow("S1").cell("Supplier", "S1").cell("Blocked", "1");
    EXPECT_EQ(keysOf(fetch(R"({"sort": [{"column": "Supplier"}]})")), std::vector<std::string>{"S1"});
    // K1 is not among the keys sent since the columns changed, so it cannot be selected.
    g.readValue("K1");  // a key of the list shown before
    EXPECT_EQ(g.selectedKey(), "");
    // check boxes are read-only, whatever the column says
    g.clearRefresh();
    // Blocked is a Check column declared editable, yet the edit is refused and a refresh
    // requested. No column in the render is marked editable.
    g.handleEvent("edit", nlohmann::json{{"key", "S1"}, {"column", "Blocked"}, {"value", "0"}}.dump());
    EXPECT_TRUE(page().edits.empty());
    EXPECT_TRUE(g.refreshRequested());
    EXPECT_EQ(g.renderControl().str().find("&quot;editable&quot;:true"), std::string::npos);
}

namespace {
// A grid whose navigator has no bar: the page's own buttons open the form and ask the delete; its
// handlers fill the grid anew from their store.
struct OwnButtonsPage : Page {
    explicit OwnButtonsPage(PageContext& ctx) : Page(ctx) {
        // The navigator allows edit and delete but draws no bar. Only the page's own openForm and
        // confirmDelete calls start them.
        grid.setNavigator({.edit = true, .del = true, .bar = false});
        grid.onRowForm([this](const std::string& key, const GridValues& values) {
            // The handler writes to its own store and rebuilds the rows, so the grid shows the
            // stored text, not the submitted one.
            store[key] = "stored " + values.at("AMOUNT");
            fill();
            return GridErrors{};
        });
        grid.onCellEdit([this](const std::string& key, const std::string&, const std::string& value) {
            store[key] = "stored " + value;
            fill();
        });
        // The text is the confirmation question, and the handler erases the key from store.
        grid.onRowDelete("Delete it?", [this](const std::string& key) { store.erase(key); });
        fill();
    }
    // Rows are re-added in the map's key order, so rows[0] is K0 and rows[1] is K1.
    void fill() {
        grid.clearRows();
        for (const auto& [key, amount] : store) grid.addRow(key).cell("NAME", key).cell("AMOUNT", amount);
    }
    DataGrid grid{this, "grid", peopleColumns()};
    std::map<std::string, std::string> store{{"K0", "1"}, {"K1", "2"}};
};
}  // namespace

TEST_F(GridFixture, ThePagesOwnButtonsOpenTheFormAndAskTheDeleteForKeysItSent) {
    s->moveToPage(pageClass<OwnButtonsPage>());
    auto& p = dynamic_cast<OwnButtonsPage&>(*s->activePage());
    EXPECT_NE(p.grid.render().str().find("&quot;bar&quot;:false"), std::string::npos);
    const auto sent = [&] {
        FetchAnswer a;
        p.grid.fetch(FetchRequest{}, a);
        p.grid.remember(a);
        return a;
    };
    // Collects each pending action's JSON and clears the queue, so each check sees only what the
    // latest call added.
    const auto actions = [&] {
        std::string out;
        for (const auto& a : p.pendingActions().list()) out += a.dump();
        p.pendingActions().clear();
        return out;
    };
    // K0 is not remembered yet because the page has not been fetched.
    p.grid.openForm("K0");   // not sent yet: nothing opens, and nothing is asked
    EXPECT_EQ(actions(), "");
    p.grid.confirmDelete("K0");
    // A refused delete queues a message instead of a confirmation.
    const std::string refused = actions();
    EXPECT_EQ(refused.find("confirm"), std::string::npos) << refused;
    EXPECT_NE(refused.find("not on the page any more"), std::string::npos) << refused;
    sent();
    p.grid.openForm("K0");
    // The library's default object keeps keys sorted, which is why the order is id, key, op.
    EXPECT_EQ(actions(), R"({"id":"grid","key":"K0","op":"gridOpenForm"})");
    p.grid.openSearch();
    EXPECT_EQ(actions(), R"({"id":"grid","op":"gridSearch"})");

    // What the handler stored stands, not the text the browser sent.
    p.grid.handleEvent("edit", nlohmann::json{{"key", "K1"}, {"column", "AMOUNT"}, {"value", "7"}}.dump());
    EXPECT_EQ(*sent().rows[1].find("AMOUNT"), "stored 7");
    p.grid.handleEvent("form", nlohmann::json{{"key", "K0"}, {"values", {{"AMOUNT", "8"}}}}.dump());
    EXPECT_EQ(*sent().rows[0].find("AMOUNT"), "stored 8");

    // Drops actions queued by the edit and form events, so the next check sees only the delete's.
    actions();
    p.grid.confirmDelete("K1");
    EXPECT_NE(actions().find("Delete it?"), std::string::npos);
}

namespace {
// A grid with every part of its configuration set, texts that need escaping among them.
struct ConfiguredPage : Page {
    explicit ConfiguredPage(PageContext& ctx) : Page(ctx) {
        // Each setter below has its own entry in the expected configuration. setInitialSort with
        // true is expected as "desc".
        grid.setPaging(DataGrid::Paging::Pages, {10, 25});
        grid.setHeight(300);
        grid.setAlternatingRows(false);
        grid.setStateCookie("home_grid");
        grid.setInitialSort("NAME", true);
        grid.setNavigator({.view = true, .edit = true, .del = true, .bar = false});
        grid.setFormTitle("Contact \"main\"");
        grid.onCellEdit([](const std::string&, const std::string&, const std::string&) {});
        grid.onRowForm([](const std::string&, const GridValues&) { return GridErrors{}; });
        // Registering a row event adds its name to "events".
        grid.onRowEvent("click", [](const std::string&) {});
    }
    // The NAME title holds a quote, a backslash, markup, a control byte and two-byte UTF-8.
    // STATUS's choices hold a quote and GO's caption a closing script tag, so the attribute has to
    // escape each of them.
    DataGrid grid{this, "grid", {{.field = "NAME", .title = "Na\"me\\ <b>\x01 caf\xC3\xA9", .width = 120, .editable = true},
                                 {.field = "STATUS", .kind = Kind::Combo, .editable = true, .choices = {{"1", "Co\"ld"}, {"2", "Warm"}}},
                                 {.field = "GO", .kind = Kind::Button, .sortable = false, .hidden = true, .caption = "Open </script>"},
                                 {.field = "DONE", .kind = Kind::Check, .editable = true, .total = true}}};
};
}  // namespace

// The configuration the browser reads from the grid's data-config attribute.
nlohmann::json drawnConfig(DataGrid& g) {
    const std::string html = g.renderControl().str();
    // 13 is the length of data-config=" so from points just past the opening quote. The value ends
    // at the next raw quote, which the attribute's escaping makes the closing one.
    const std::size_t from = html.find("data-config=\"") + 13;
    std::string text = html.substr(from, html.find('"', from) - from);
    EXPECT_EQ(text.find('<'), std::string::npos);
    // "&amp;" is replaced last, so an escaped entity such as "&amp;lt;" becomes "&lt;" and not
    // "<".
    for (const auto& [entity, ch] : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), ch);
    return nlohmann::json::parse(text);
}

TEST_F(GridFixture, TheConfigurationTheBrowserReadsHoldsEverySetting) {
    s->moveToPage(pageClass<ConfiguredPage>());
    auto& g = dynamic_cast<ConfiguredPage&>(*s->activePage()).grid;
    // Every column is expected with filterable false and view true, and "form" follows editable
    // unless overridden.
    const auto column = [](const char* field, const char* title, const char* kind, bool sortable, bool editable,
                           bool total, bool hidden) {
        return nlohmann::json{{"field", field}, {"title", title}, {"kind", kind}, {"sortable", sortable},
                              {"filterable", false}, {"editable", editable}, {"form", editable}, {"total", total},
                              {"hidden", hidden}, {"view", true}};
    };
    nlohmann::json name = column("NAME", "Na\"me\\ <b>\x01 caf\xC3\xA9", "text", true, true, false, false);
    name["width"] = 120;
    nlohmann::json status = column("STATUS", "", "combo", true, true, false, false);
    status["choices"] = {"Co\"ld", "Warm"};
    nlohmann::json go = column("GO", "", "button", false, false, false, true);
    go["caption"] = "Open </script>";
    // DONE is declared editable but is expected with editable false.
    nlohmann::json done = column("DONE", "", "check", true, false, true, false);
    done["form"] = false;   // a check box is never edited
    // del is expected false although setNavigator asks for it; this page registers no onRowDelete.
    // The title comes from setFormTitle.
    const nlohmann::json expected = {
        {"columns", {name, status, go, done}}, {"paging", "pages"}, {"pageSizes", {10, 25}}, {"alternating", false},
        {"events", {"click"}}, {"height", 300}, {"cookie", "home_grid"}, {"sort", {{"column", "NAME"}, {"dir", "desc"}}},
        {"navigator", {{"view", true}, {"edit", true}, {"del", false}, {"title", "Contact \"main\""}, {"bar", false}}}};
    nlohmann::json got = drawnConfig(g);
    // The generation is compared only relative to a reload, so it is removed before the
    // comparison.
    const unsigned generation = got["generation"];
    got.erase("generation");
    EXPECT_EQ(got, expected) << got.dump();
    // a reload moves the generation on, and with it the browser's grid
    g.reload();
    EXPECT_EQ(drawnConfig(g)["generation"], generation + 1);
}
