/*
 * Unit tests for server-side web controls: each test builds controls on the active page of a fresh
 * session, then checks the HTML they render and how they take values and events sent back by the
 * browser. The fixture creates an Application with its own cache directory, opens a session and
 * moves it to ListPage. Tests that need other controls move the session to SmallControlsPage or
 * RadioPage and cast the active page themselves. Most cases feed malformed or unknown browser
 * input and check that the control's earlier state is kept. Data-bound controls read and write a
 * webtest::MemoryTable.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/web/pages/application.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/menus.h"
#include "platform/web/controls/data_controls.h"
#include "platform/web/controls/files.h"
#include "platform/web/controls/html_editor.h"
#include "unit/web/memory_source.h"

using namespace web;

namespace {
// Page with one ClickGrid whose callback appends each key it accepts to clicked, so a test can see
// exactly which clicks got through.
struct ListPage : Page {
    explicit ListPage(PageContext& ctx) : Page(ctx) {}
    std::vector<std::string> clicked;
    ClickGrid customerlist{this, "customerlist", [this](const std::string& v) { clicked.push_back(v); }};
    // Builds a ListView over the grid, with one entry per key. The keys drawn here are the only
    // ones the grid accepts afterwards, as the first test checks.
    Html list(const std::vector<std::string>& keys) {
        ListView lv{customerlist, "Filter customer...", "Located customers "};
        for (const auto& k : keys) lv.entry(k).heading("Name of " + k).line("Phone: ", "1<2").aside({{"Account: ", k}});
        return lv.html();
    }
};

struct ControlsFixture : ::testing::Test {
    std::unique_ptr<Application> app;
    std::shared_ptr<Session> s;
    void SetUp() override {
        AppSettings st;
        // Putting the process id in the directory name keeps test processes that run at the same
        // time from sharing one cache root.
        st.cacheRoot = std::filesystem::temp_directory_path() / ("web-controls-test-" + std::to_string(::getpid()));
        app = std::make_unique<Application>(st);
        s = app->createSession("k", {});
        s->moveToPage(pageClass<ListPage>());
    }
    // A dynamic_cast to a reference throws std::bad_cast when the active page is not a ListPage,
    // so tests that switch pages do their own cast instead.
    ListPage& page() { return dynamic_cast<ListPage&>(*s->activePage()); }
};
}  // namespace

// Both rows carry the same prefix 0 before the first underscore, so the prefix is not a row
// position.
TEST_F(ControlsFixture, ClickGridTakesOnlyKeysItRendered) {
    auto& p = page();
    std::string html = p.list({"C_001", "O'Neil"}).str();
    // The count badge shows the number of entries drawn, here 2.
    EXPECT_NE(html.find("<span class=\"ui-li-count\">2</span>"), std::string::npos);
    // The apostrophe in O'Neil is backslash-escaped for the script string, and then every quote is
    // HTML-encoded as &#39;.
    EXPECT_NE(html.find("onclick=\"return SubmitClickConfirm(&#39;CUSTOMERLIST&#39;,&#39;0_O\\&#39;Neil&#39;, true, "
                        "&#39;&#39;);\""),
              std::string::npos);
    // Text given to line() is HTML-escaped, so '<' arrives as &lt;.
    EXPECT_NE(html.find("Phone: 1&lt;2<br/>"), std::string::npos);

    p.findControl("CUSTOMERLIST")->handleEvent("click", "0_C_001");  // split at the first "_"
    p.findControl("CUSTOMERLIST")->handleEvent("click", "0_O'Neil");
    EXPECT_EQ(p.clicked, (std::vector<std::string>{"C_001", "O'Neil"}));

    // An unknown key, a wrong or missing prefix and an empty key are all refused. Clearing the
    // queue first makes each attempt leave exactly one pending "message" action and no callback.
    for (const char* forged : {"0_C_002", "1_C_001", "x_C_001", "C_001", "0_"}) {
        p.pendingActions().clear();
        p.customerlist.handleEvent("click", forged);
        EXPECT_EQ(p.clicked.size(), 2u) << forged;
        ASSERT_EQ(p.pendingActions().list().size(), 1u) << forged;
        EXPECT_EQ(p.pendingActions().list()[0]["op"], "message");
    }
    // After this call even "0_C_001", accepted above, is refused until the list is drawn again.
    p.customerlist.beforePageRender();  // a new render forgets the old list
    p.customerlist.handleEvent("click", "0_C_001");
    EXPECT_EQ(p.clicked.size(), 2u);
}

// The browser sends a position in the list rather than a value, so two items with the same name
// are still told apart.
TEST_F(ControlsFixture, ComboTakesOnlyPositionsOfItsList) {
    ComboBox combo{&page(), "companylist"};
    combo.add("Alpha", "/db/a.fdb");
    combo.add("Alpha", "/db/b.fdb");
    combo.setNoSelectionText("-- No Selection --");
    combo.readValue("1");
    EXPECT_EQ(combo.selectedValue(), "/db/b.fdb");  // equal names, chosen by position
    // Out of range, negative other than -1, trailing text, empty, or a raw value instead of a
    // position: each leaves the index at 1.
    for (const char* bad : {"2", "-2", "1x", "", "/db/a.fdb"}) {
        combo.readValue(bad);
        EXPECT_EQ(combo.selectedIndex(), 1) << bad;
    }
    // -1 is the no-selection position. It is drawn as the option with value "-1".
    combo.readValue("-1");
    EXPECT_EQ(combo.selectedItem(), nullptr);
    std::string html = combo.renderControl().str();
    EXPECT_NE(html.find("<option value=\"-1\" selected>-- No Selection --</option>"), std::string::npos);
    EXPECT_EQ(html.find("/db/"), std::string::npos);  // values stay on the server
}

TEST_F(ControlsFixture, AnUploadDrawnAsADropAreaCarriesItsTextsAndShowsTheLimit) {
    // The limit is 64 MiB, which is 67108864 bytes in data-max and "64 MB" in the visible text.
    FileUpload up{&page(), "up", 64ull * 1024 * 1024};
    up.setDropArea({.drop = "Drop <here>", .button = "Choose", .cancel = "Stop", .failed = "Failed \"x\"",
                    .singleOnly = "One only", .remove = "Away", .limit = "At most"});
    const std::string html = up.renderControl().str();
    // Texts placed in attributes have quotes encoded as &quot;, and texts in element bodies have
    // angle brackets encoded.
    for (const char* part : {"data-drop=\"up\"", "data-cancel=\"Stop\"", "data-failed=\"Failed &quot;x&quot;\"",
                             "data-single=\"One only\"", "data-remove=\"Away\"", ">Drop &lt;here&gt;<", ">Choose<input",
                             "data-upload=\"up\" data-max=\"67108864\"", ">At most 64 MB<"})
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
    // No multiple attribute is drawn, so the file input takes one file.
    EXPECT_EQ(html.find(" multiple"), std::string::npos);

    // In these cases the unit is the largest one that divides the size exactly. 1536 KiB is not a
    // whole MB, so it stays "1536 KB", and 1025 stays in bytes.
    const struct { std::uint64_t bytes; const char* text; } sizes[] = {
        {700, "700 bytes"}, {512 * 1024, "512 KB"}, {1536 * 1024, "1536 KB"}, {10ull << 20, "10 MB"}, {2ull << 30, "2 GB"}, {1025, "1025 bytes"}};
    for (const auto& c : sizes) EXPECT_EQ(sizeText(c.bytes), c.text);
}

TEST_F(ControlsFixture, AnEditorWithListButtonsKeepsBoldTextAndListsAsItsStoredRichText) {
    HtmlEditor notes{&page(), "notes"};
    EXPECT_EQ(notes.renderControl().str().find("data-lists"), std::string::npos);
    notes.setListButtons(true);
    EXPECT_NE(notes.renderControl().str().find("data-lists=\"1\""), std::string::npos);

    // What the browser's editor sends for a bold word, a bulleted and a numbered list.
    notes.readValue("<p>Plan <strong>now</strong></p><ul><li>first</li><li>second</li></ul><ol><li>one</li></ol>");
    // rfind with position 0 is a starts-with test: the stored text must begin with the RTF header.
    EXPECT_EQ(notes.rtf().rfind("{\\rtf1", 0), 0u) << notes.rtf();
    for (const char* part : {"\\ls1\\ilvl0", "\\ls2\\ilvl0"})  // kept as lists, not as typed markers
        EXPECT_NE(notes.rtf().find(part), std::string::npos) << part << "\n" << notes.rtf();
    // html() converts the stored RTF back, and each list item comes out tagged with data-list.
    const std::string html = notes.html();
    for (const char* part : {"<strong>now</strong>", "<ul><li data-list=\"bullet\">", ">first<", ">second<",
                             "<ol><li data-list=\"ordered\">", ">one<"})
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
    // The same content sent again (as the browser shows it now) is no change.
    const std::string stored = notes.rtf();
    // Reading back the editor's own HTML must give the same RTF, byte for byte, so resubmitting
    // unchanged content is not a change.
    notes.readValue(html);
    EXPECT_EQ(notes.rtf(), stored);

    // An event draws the editor again exactly when its drawing changed: its content, its
    // read-only state, its list buttons.
    std::string shown = notes.fingerprint();
    // With nothing changed, two fingerprints in a row are equal.
    EXPECT_EQ(notes.fingerprint(), shown);
    const std::function<void()> changes[] = {[&] { notes.setHtml("<p>Plan later</p>"); },
                                             [&] { notes.setEnabled(false); },
                                             [&] { notes.setListButtons(false); }};
    // Each step changes one of content, enabled state or list buttons. It checks that both the
    // drawing and the fingerprint move, then takes the new fingerprint as the base for the next
    // step.
    for (const auto& change : changes) {
        const std::string drawn = notes.renderControl().str();
        change();
        EXPECT_NE(notes.renderControl().str(), drawn);
        EXPECT_NE(notes.fingerprint(), shown);
        shown = notes.fingerprint();
    }
}

TEST_F(ControlsFixture, EditLimitsLengthAndNeverRendersAPassword) {
    Edit user{&page(), "edtuser"};
    user.setMaxLength(5);
    user.readValue("abcdefgh");
    EXPECT_EQ(user.text(), "abcde");
    user.readValue("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC!");  // "été €!": cut after five characters, not bytes
    EXPECT_EQ(user.text(), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    Edit pwd{&page(), "edtpassword"};
    pwd.setKind(Edit::Kind::Password);
    pwd.setText("secret\"");
    // Searching for "secret" alone covers every possible encoding of the trailing quote: the
    // password must not appear at all.
    EXPECT_EQ(pwd.renderControl().str().find("secret"), std::string::npos);
    user.setAttribute("placeholder", "a\"b");
    EXPECT_NE(user.renderControl().str().find("placeholder=\"a&quot;b\""), std::string::npos);
    // An event-handler attribute is rejected with std::invalid_argument, while a plain one such as
    // placeholder is accepted and escaped.
    EXPECT_THROW(user.setAttribute("onfocus", "x()"), std::invalid_argument);
    user.setHint("Press \"here\" <now>");
    // The hint is drawn as an escaped title attribute.
    EXPECT_NE(user.renderControl().str().find("title=\"Press &quot;here&quot; &lt;now&gt;\""), std::string::npos);
}

TEST_F(ControlsFixture, BoundControlsWriteIntoTheCurrentRowOnly) {
    webtest::MemoryTable t;
    // Row 1 has no REF field, and REF is read-only.
    t.rows = {{{"SUBJECT", "Call"}, {"PRIVATE", "0"}, {"REF", "T1"}}, {{"SUBJECT", "Visit"}, {"PRIVATE", "1"}}};
    t.readOnly = {"REF"};
    DBEdit subject{&page(), "edtsubject", t, "SUBJECT"};
    DBCheckBox priv{&page(), "cbprivate", t, "PRIVATE"};
    DBEdit ref{&page(), "edtref", t, "REF"};

    // Rendering first matters here. After moveTo(1) below, a read is dropped until the control is
    // drawn again.
    subject.render();
    priv.render();
    subject.readValue("Call");  // unchanged: the data set stays in browse
    EXPECT_FALSE(t.editing);
    // Only a value that differs from the stored one puts the table into editing.
    subject.readValue("Call back");
    priv.readValue("1");
    EXPECT_TRUE(t.editing);
    EXPECT_EQ(t.rows[0]["SUBJECT"], "Call back");
    EXPECT_EQ(t.rows[0]["PRIVATE"], "1");
    // A control bound to a read-only field does not accept input.
    EXPECT_FALSE(ref.acceptsInput());

    t.moveTo(1);  // the row changed after the browser's copy was drawn
    subject.readValue("typed against row 0");
    EXPECT_EQ(t.rows[1]["SUBJECT"], "Visit");
    // Drawing shows the current row, and after that a read is written into row 1.
    EXPECT_NE(subject.render().str().find("value=\"Visit\""), std::string::npos);
    subject.readValue("Visit 2");
    EXPECT_EQ(t.rows[1]["SUBJECT"], "Visit 2");
}

TEST_F(ControlsFixture, LookupComboShowsDisplayAndStoresKey) {
    webtest::MemoryTable users;
    users.rows = {{{"USERID", "7"}, {"FULLNAME", "Ann"}}, {{"USERID", "9"}, {"FULLNAME", "Bob"}}};
    webtest::MemoryTable task;
    task.rows = {{{"USERID", "9"}}};
    // Option values are positions in the users table. Row 0 is ("7","Ann") and row 1 is
    // ("9","Bob").
    LookupCombo actionby{&page(), "edtactionby", users, "USERID", "FULLNAME"};
    actionby.bind(task, "USERID");
    std::string html = actionby.render().str();
    // The task's USERID 9 matches Bob at position 1, so that option is selected and shows the
    // name.
    EXPECT_NE(html.find("<option value=\"1\" selected>Bob</option>"), std::string::npos);
    // Position 0 writes that row's key, "7", into the task, not the shown name.
    actionby.readValue("0");
    EXPECT_EQ(task.rows[0]["USERID"], "7");
}

namespace {
// Holds a dialog, a whole-number spin from 0 to 100, a spin from -10 to 10 with 2 decimals, a
// menu, and a log of menu actions run.
struct SmallControlsPage : Page {
    explicit SmallControlsPage(PageContext& ctx) : Page(ctx) {}
    Dialog dlg{this, "dlg", "Moving"};
    SpinEdit spin{this, "spin", 0, 100};
    SpinEdit money{this, "money", -10, 10, 2};
    MenuBar menu{this, "menu"};
    std::vector<std::string> ran;
};
}  // namespace

TEST_F(ControlsFixture, DialogTakesOnlyAWholeGeometryFromTheBrowser) {
    s->moveToPage(pageClass<SmallControlsPage>());
    auto& p = dynamic_cast<SmallControlsPage&>(*s->activePage());
    p.dlg.setPosition(10, 20);
    p.dlg.setSize(300, 200);
    // The value is open flag;top;left;width;height, as the geometry read back shows.
    p.dlg.readValue("1;50;60;400;250");
    auto g = p.dlg.geometry();
    EXPECT_TRUE(p.dlg.isOpen());
    EXPECT_EQ((std::vector<int>{g.top, g.left, g.width, g.height}), (std::vector<int>{50, 60, 400, 250}));
    // Refused: wrong field count, a negative number, a non-digit, a zero width, an oversized
    // height, trailing text, and empty fields. The geometry stays 50;60;400;250 after each.
    for (const char* bad : {"1;1;2;3", "1;1;2;3;4;5", "1;-1;2;3;4", "1;a;2;3;4", "1;1;2;0;4", "1;1;2;3;999999999",
                            "0;;;;", "1;1;2;3;4x"}) {
        p.dlg.readValue(bad);
        g = p.dlg.geometry();
        EXPECT_EQ((std::vector<int>{g.top, g.left, g.width, g.height}), (std::vector<int>{50, 60, 400, 250})) << bad;
    }
    // A bare "0" closes the dialog.
    p.dlg.readValue("0");
    EXPECT_FALSE(p.dlg.isOpen());
    // A closed dialog still draws its last accepted position.
    const std::string html = p.dlg.render().str();
    EXPECT_NE(html.find("data-top=\"50\" data-left=\"60\""), std::string::npos) << html;
}

TEST_F(ControlsFixture, SpinEditKeepsNumbersWithinItsBoundsAndRefusesOthers) {
    s->moveToPage(pageClass<SmallControlsPage>());
    auto& p = dynamic_cast<SmallControlsPage&>(*s->activePage());
    struct Case {
        SpinEdit* spin;
        const char* typed;
        const char* kept;
        bool refused;
    };
    // A number outside the bounds, one with more decimals than the edit takes or other text is
    // refused beside the edit, never clamped nor cut: the value stays what it was.
    const Case cases[] = {
        {&p.spin, "42", "42", false},      {&p.spin, "250", "42", true},       {&p.spin, "-5", "42", true},
        {&p.spin, "12.7", "42", true},     {&p.spin, "12.0", "12", false},     {&p.spin, "abc", "12", true},
        {&p.spin, "1e400", "12", true},    {&p.spin, "", "", false},           {&p.money, "3.14", "3.14", false},
        {&p.money, "3.14159", "3.14", true}, {&p.money, "-20", "3.14", true},  {&p.money, " 2 ", "2.00", false},
        // Read as every number input reads (web::NumberInput::parse): a sign may lead, an
        // exponent is no way to write a number.
        {&p.spin, "+5", "5", false},     {&p.spin, "1e-320", "5", true},       {&p.spin, "5e1", "5", true},
    };
    // A refused value keeps text() unchanged but echoes the typed text as shownValue. An empty
    // entry is accepted as empty, and " 2 " is trimmed and shown with the money spin's two
    // decimals.
    for (const auto& c : cases) {
        c.spin->readValue(c.typed);
        EXPECT_EQ(c.spin->text(), c.kept) << c.typed;
        EXPECT_EQ(c.spin->inputRefused(), c.refused) << c.typed;
        if (c.refused) {
            EXPECT_EQ(c.spin->shownValue(), c.typed);
        }
    }
    // The last money case was accepted, so no error is pending.
    EXPECT_EQ(p.money.shownError(), "");
    p.money.readValue("11");
    // The message formats the bounds with the control's decimals, giving -10.00 and 10.00.
    EXPECT_EQ(p.money.shownError(), "Enter a number from -10.00 to 10.00 with at most 2 decimals.");
    p.spin.readValue("12.345");
    EXPECT_EQ(p.spin.shownError(), "Enter a whole number from 0 to 100.");
    // Leaving the edit tells the server, so that a refusal shows then.
    EXPECT_NE(p.spin.render().str().find("data-ev=\"exit\""), std::string::npos) << p.spin.render().str();
    // A value set from code is clamped to the maximum, unlike typed input, which is refused.
    p.spin.setValue(120);
    EXPECT_EQ(p.spin.value(), 100.0);
    const std::string html = p.money.render().str();
    // Two decimals give step 0.01.
    EXPECT_NE(html.find("type=\"number\" min=\"-10.00\" max=\"10.00\" step=\"0.01\""), std::string::npos) << html;
    EXPECT_NE(html.find("Enter a number from -10.00 to 10.00 with at most 2 decimals."), std::string::npos) << html;
}

TEST_F(ControlsFixture, MenuRunsOnlyEnabledItemsItHas) {
    s->moveToPage(pageClass<SmallControlsPage>());
    auto& p = dynamic_cast<SmallControlsPage&>(*s->activePage());
    // Items are numbered in the order they are added across the whole tree, as the trailing
    // numbers show.
    auto& file = p.menu.add("File <&>");                                    // 0
    file.add("Open", [&] { p.ran.push_back("open"); });                     // 1
    auto& off = file.add("Off", [&] { p.ran.push_back("off"); });           // 2
    off.setEnabled(false);
    auto& sub = p.menu.add("Tools");                                        // 3
    sub.add("Deep", [&] { p.ran.push_back("deep"); });                      // 4
    sub.setEnabled(false);
    // Only "1" is an enabled leaf. 0 and 3 are submenus, 2 is disabled, 4 sits under a disabled
    // submenu, 5 does not exist, and the rest are malformed.
    for (const char* arg : {"1", "2", "4", "0", "5", "-1", "1x", ""}) p.menu.handleEvent("click", arg);
    EXPECT_EQ(p.ran, (std::vector<std::string>{"open"}));
    const std::string html = p.menu.render().str();
    EXPECT_NE(html.find("File &lt;&amp;&gt;"), std::string::npos) << html;
    EXPECT_NE(html.find("data-item=\"1\""), std::string::npos) << html;
    // A disabled item is drawn without a data-item number.
    EXPECT_EQ(html.find("data-item=\"2\""), std::string::npos) << html;
}

namespace {
// Buttons a, b and c share group "pick", while other is alone in "another". All four sit in one
// region.
struct RadioPage : Page {
    explicit RadioPage(PageContext& ctx) : Page(ctx) {
        b.setChecked(true);
        // Members are built before the constructor body runs, so the pointers are valid. Each
        // handler logs its own button's name.
        for (RadioButton* r : {&a, &b, &c}) r->onChange([this, r] { changed.push_back(r->name()); });
    }
    Region filter{this, "filter"};
    RadioButton a{&filter, "rba", "First <one>", "pick"};
    RadioButton b{&filter, "rbb", "Second", "pick"};
    RadioButton c{&filter, "rbc", "Third", "pick"};
    RadioButton other{&filter, "rbother", "Elsewhere", "another"};
    std::vector<std::string> changed;
};
}  // namespace

TEST_F(ControlsFixture, RadioButtonsOfAGroupAreCheckedOneAtATime) {
    s->moveToPage(pageClass<RadioPage>());
    auto& p = dynamic_cast<RadioPage&>(*s->activePage());
    // Checking a clears b and c but not other, and setChecked here adds nothing to changed.
    p.other.setChecked(true);
    p.a.setChecked(true);
    EXPECT_TRUE(p.a.checked());
    EXPECT_FALSE(p.b.checked());
    EXPECT_FALSE(p.c.checked());
    EXPECT_TRUE(p.other.checked()) << "another group is left alone";
    const std::string html = p.a.render().str();
    // The group becomes the name attribute, and data-v carries the control's name.
    EXPECT_NE(html.find("type=\"radio\" name=\"pick\" data-v=\"rba\" checked"), std::string::npos) << html;
    EXPECT_NE(html.find("First &lt;one&gt;"), std::string::npos) << html;
    // The browser sends every button's state; the change runs for the one the user checked.
    p.a.readValue("0");
    p.c.readValue("1");
    p.c.handleEvent("change", "");
    EXPECT_TRUE(p.c.checked());
    EXPECT_FALSE(p.a.checked());
    EXPECT_EQ(p.changed, std::vector<std::string>{"rbc"});
}
