// The report object as callers use it: variables, data sets, functions, prepare and export.
#include "pdf_tools.h"

#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace report;
using namespace reporttest;

namespace {

// A one-page layout whose title band holds the given memo texts, one under the other, and
// an optional master band over the data set "rows".
std::string layoutWith(const std::vector<std::string>& titleTexts, const std::string& masterText = "",
                       const std::string& variables = "") {
    // The variables fragment is inserted raw, so callers pass whole item elements. Texts are not
    // escaped here, so callers write quotes inside attributes as &quot; themselves.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><Variables>" + variables +
                      "</Variables><TfrxReportPage Name=\"Page1\">";
    // The title height follows the memo count: memo i sits at Top i*20 with height 18, and the
    // band gets 20 per memo plus 2. Five texts give a height of 102, with the last memo spanning
    // 80 to 98.
    xml += "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"" + std::to_string(titleTexts.size() * 20 + 2) + "\" Width=\"700\">";
    for (size_t i = 0; i < titleTexts.size(); ++i)
        xml += "<TfrxMemoView Name=\"M" + std::to_string(i) + "\" Left=\"0\" Top=\"" + std::to_string(i * 20) +
               "\" Width=\"700\" Height=\"18\" Text=\"" + titleTexts[i] + "\"/>";
    xml += "</TfrxReportTitle>";
    // Without a master text the page has no data band, so no data set called "rows" needs to be
    // bound.
    if (!masterText.empty())
        xml += "<TfrxMasterData Name=\"MasterData1\" Top=\"100\" Height=\"20\" Width=\"700\" DataSetName=\"rows\">"
               "<TfrxMemoView Name=\"R\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"18\" Text=\"" + masterText + "\"/></TfrxMasterData>";
    return xml + "</TfrxReportPage></TfrxReport>";
}

// A failed prepare returns a marker string instead of throwing, so a caller's find() simply fails
// and the marker shows in the assertion message.
std::string printText(Report& r, const TempDir& dir, const std::string& name = "out.pdf") {
    if (!r.prepare()) return "<not prepared>";
    // Callers that print more than once in one folder pass distinct names, so the later output
    // does not overwrite the earlier file.
    const auto pdf = dir.path / name;
    r.exportToPdf(pdf);
    return pdfText(pdf, false);
}

// Matches a fragment, such as a data set name, anywhere in any current warning, so callers need
// not spell out a whole message.
bool hasWarning(const Report& r, const std::string& what) {
    for (const auto& w : r.warnings()) if (w.find(what) != std::string::npos) return true;
    return false;
}

}  // namespace

// One variable is spelled differently in the layout, in setVariable and in the expressions, so
// every lookup must ignore case. Values are expression source, so a text value carries its own
// single quotes, with an inner apostrophe doubled.
TEST(ReportObject, VariablesAreExpressionsWithoutRegardToCase) {
    TempDir dir;
    Report r;
    r.loadFromString(layoutWith({"A=[_CoName]", "B=[StartMonth + 1]", "C=[Greeting]", "D=[Loop]", "E=[TopN * 2]"}, "",
                                "<item Name=\"_CONAME\" Value=\"'Layout default'\"/><item Name=\"Greeting\" Value=\"'Hi ' + _coname\"/>"
                                "<item Name=\"Loop\" Value=\"Loop + 1\"/>"));
    // This overrides the layout default stored as _CONAME. Greeting's expression reads the
    // variable again, so it also shows the caller's value.
    r.setVariable("_coname", "'O''Brien & Sons'");
    // The value "14" is evaluated as a number, so StartMonth + 1 prints 15.
    r.setVariable("StartMonth", "14");
    r.setVariable("TOPN", "20");
    EXPECT_TRUE(r.hasVariable("_CoName"));
    // variableText returns the source exactly as set, with its quotes and doubled apostrophe, not
    // the evaluated text.
    EXPECT_EQ(r.variableText("_CONAME"), "'O''Brien & Sons'");
    const std::string text = printText(r, dir);
    EXPECT_NE(text.find("A=O'Brien & Sons"), std::string::npos) << text;
    EXPECT_NE(text.find("B=15"), std::string::npos);
    EXPECT_NE(text.find("C=Hi O'Brien & Sons"), std::string::npos);
    EXPECT_NE(text.find("D="), std::string::npos);     // a variable that refers to itself prints nothing
    // The self-reference is reported as a warning, not thrown: prepare still succeeded and
    // produced the text checked above.
    EXPECT_TRUE(hasWarning(r, "refers to itself"));
    // TOPN was set to 20 and is read here as TopN, so 20 * 2 prints 40.
    EXPECT_NE(text.find("E=40"), std::string::npos);
    // Loading a layout again brings back the layout's own values.
    r.loadFromString(layoutWith({"A=[_CoName]"}, "", "<item Name=\"_CoName\" Value=\"'Layout default'\"/>"));
    // Reloading drops the earlier setVariable, so A shows the layout default again.
    EXPECT_NE(printText(r, dir, "again.pdf").find("A=Layout default"), std::string::npos);
}

TEST(ReportObject, UserFunctionsGoToOneHandler) {
    TempDir dir;
    Report r;
    // The arguments are name, declaration, category and description. The declaration and category
    // are read back unchanged through functions() below.
    r.registerFunction("getPriorityTxt", "function getPriorityTxt( aPriority : integer ) : integer", "Qor Zorvik",
                       "Task Priority Text");
    r.registerFunction("openFile", "procedure openFile( aFilename : string )", "Qor Zorvik", "Open File");
    std::vector<std::pair<std::string, std::vector<Value>>> calls;
    // Every registered function reaches this one handler. It receives the name in upper case,
    // whatever spelling the layout used, together with the evaluated arguments.
    r.setFunctionHandler([&](const std::string& name, const std::vector<Value>& args) {
        calls.emplace_back(name, args);
        // Arguments arrive already evaluated: 1 + 1 comes in as 2, so P prints "Normal".
        if (name == "GETPRIORITYTXT") return Value::text(args.at(0).toNumber() == 2 ? "Normal" : "");
        // An empty Value prints as nothing, which leaves the bare "F=" for the procedure.
        return Value();
    });
    // The third call names an unregistered function. It prints empty, adds a warning and never
    // reaches the handler, so exactly two calls are recorded.
    r.loadFromString(layoutWith({"P=[getprioritytxt(1 + 1)]", "F=[OpenFile('x.txt')]", "U=[NotRegistered(1)] end"}));
    const std::string text = printText(r, dir);
    EXPECT_NE(text.find("P=Normal"), std::string::npos) << text;
    EXPECT_NE(text.find("F="), std::string::npos);
    EXPECT_NE(text.find("U= end"), std::string::npos);
    EXPECT_TRUE(hasWarning(r, "NotRegistered"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "GETPRIORITYTXT");
    EXPECT_EQ(calls[0].second.at(0).toNumber(), 2);
    EXPECT_EQ(calls[1].first, "OPENFILE");
    EXPECT_EQ(calls[1].second.at(0).toText(), "x.txt");
    // functions() keeps registration order, so index 1 is openFile.
    ASSERT_EQ(r.functions().size(), 2u);
    EXPECT_EQ(r.functions()[1].declaration, "procedure openFile( aFilename : string )");
    EXPECT_EQ(r.functions()[1].category, "Qor Zorvik");
    // The count is taken after one prepare; an equal count after the next prepare shows that
    // warnings are cleared at each prepare, not added to.
    const size_t warnings = r.warnings().size();
    ASSERT_TRUE(r.prepare());
    EXPECT_EQ(r.warnings().size(), warnings);   // a second prepare reports afresh, not twice

    // A look-up that fails stops the report with its message; an expression error does not.
    r.setFunctionHandler([](const std::string& name, const std::vector<Value>&) -> Value {
        // An Error thrown by the handler acts like an expression error: the call prints empty and
        // preparation goes on, as the "F= ok" check shows.
        if (name == "OPENFILE") throw Error("bad file name");
        // Any other exception type leaves prepare; getPriorityTxt takes this branch below.
        throw std::runtime_error("accounting database unreachable");
    });
    r.loadFromString(layoutWith({"F=[openFile('x')] ok"}));
    EXPECT_NE(printText(r, dir, "soft.pdf").find("F= ok"), std::string::npos);
    r.loadFromString(layoutWith({"P=[getPriorityTxt(1)]"}));
    EXPECT_THROW(r.prepare(), std::runtime_error);
}

// Binding uses "ROWS" and "Company" while the layout writes "rows" and "COMPANY", with field names
// in another case again, so names match without regard to case.
TEST(ReportObject, DataSetsBoundByNameWalkedOrReadAtTheirRow) {
    TempDir dir;
    MemoryDataSet rows({"NAME"}), company({"NAME"});
    for (const char* n : {"one", "two", "three"}) rows.addRow({Value::text(n)});
    company.addRow({Value::text("First Co")});
    company.addRow({Value::text("Second Co")});
    // first() then next() leaves company on its second row, so the title should show "Second Co".
    company.first();
    company.next();     // the caller positioned it; the report reads it where it stands
    // Three rows are expected to give exactly three scroll events, one for each row the master
    // band reaches.
    int scrolls = 0;
    rows.onScroll([&] { ++scrolls; });
    Report r;
    // The title reads company once at its current row. The master band walks rows, and Line#
    // numbers the printed rows from 1.
    r.loadFromString(layoutWith({"Company [COMPANY.&quot;name&quot;]"}, "Row [rows.&quot;NAME&quot;] #[Line#]"));
    {
        // bindDataSet returns a guard whose lifetime is the binding; this block ends both bindings
        // before the second print.
        auto b1 = r.bindDataSet("ROWS", rows);
        auto b2 = r.bindDataSet("Company", company);
        const std::string text = printText(r, dir);
        EXPECT_NE(text.find("Company Second Co"), std::string::npos) << text;
        EXPECT_NE(text.find("Row one #1"), std::string::npos);
        EXPECT_NE(text.find("Row three #3"), std::string::npos);
        EXPECT_EQ(scrolls, 3);
    }
    // Bindings end with their guards: the band prints nothing and says why.
    const std::string text = printText(r, dir, "unbound.pdf");
    EXPECT_EQ(text.find("Row one"), std::string::npos);
    // The warning quotes the name as written in the layout's DataSetName, not the "ROWS" spelling
    // used when binding.
    EXPECT_TRUE(hasWarning(r, "\"rows\" is not bound"));
}

// prepare() with no argument replaces the prepared pages, while prepare(false) appends to them.
TEST(ReportObject, PreparedPagesClearOrFollow) {
    TempDir dir;
    Report r;
    EXPECT_FALSE(r.prepare());            // nothing loaded
    // With no prepared pages there is nothing to export, and exportToPdf throws Error.
    EXPECT_THROW(r.exportToPdf(dir.path / "none.pdf"), Error);
    r.loadFromString(layoutWith({"MAIN LAYOUT"}));
    ASSERT_TRUE(r.prepare());
    // Page# and TotalPages# count within this run alone, so the appended page reads 1/1 rather
    // than 2/2.
    r.loadFromString(layoutWith({"SUPPORTING LAYOUT [Page#]/[TotalPages#]"}));
    ASSERT_TRUE(r.prepare(false));
    EXPECT_EQ(r.preparedPageCount(), 2);
    const auto pdf = dir.path / "both.pdf";
    r.exportToPdf(pdf);
    const auto pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("MAIN LAYOUT"), std::string::npos) << pages[0] << "#" << pages[1];
    EXPECT_NE(pages[1].find("SUPPORTING LAYOUT 1/1"), std::string::npos);
    // The default prepare discards both earlier pages, leaving only this run's single page.
    ASSERT_TRUE(r.prepare());
    EXPECT_EQ(r.preparedPageCount(), 1);
    r.clearPreparedPages();
    EXPECT_EQ(r.preparedPageCount(), 0);
}

TEST(ReportObject, BadLayoutsFailCleanlyAndKeepThePreviousOne) {
    TempDir dir;
    Report r;
    r.loadFromString(layoutWith({"KEPT"}));
    // Each failing load throws Error and keeps the earlier layout: a missing file, broken XML, a
    // wrong root element and a report without a page.
    EXPECT_THROW(r.loadFromFile(dir.path / "missing.fr3"), Error);
    EXPECT_THROW(r.loadFromString("<TfrxReport><unclosed"), Error);
    EXPECT_THROW(r.loadFromString("<html><body/></html>"), Error);
    EXPECT_THROW(r.loadFromString("<TfrxReport/>"), Error);   // no page
    EXPECT_NE(printText(r, dir).find("KEPT"), std::string::npos);
    // After clear() there is no layout, and prepare returns false just as it does for a fresh
    // Report.
    r.clear();
    EXPECT_FALSE(r.hasLayout());
    EXPECT_FALSE(r.prepare());
}

TEST(ReportObject, PdfCarriesMetadataEmbeddedFontSubsetsAndCompression) {
    TempDir dir;
    Report r;
    r.loadFromString(layoutWith({"Embedded text"}));
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "meta.pdf";
    // The two option fields become the author and subject entries of the PDF's document info.
    r.exportToPdf(pdf, PdfOptions{"Qor Zorvik", "PDF export"});
    // pdfInfo lists its labels padded to a fixed width, so the expected strings include those
    // spaces.
    const std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find("Author:          Qor Zorvik"), std::string::npos) << info;
    EXPECT_NE(info.find("Subject:         PDF export"), std::string::npos);
    const std::string fonts = run("pdffonts " + quote(pdf));
    EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;   // Arial maps to Liberation Sans
    EXPECT_NE(fonts.find("yes yes"), std::string::npos) << fonts;          // embedded, as a subset
    // The raw bytes are searched. A plain-text content stream would show the memo text, so its
    // absence, together with /FlateDecode, shows the streams are compressed.
    std::ifstream in(pdf, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(raw.find("/FlateDecode"), std::string::npos);
    EXPECT_EQ(raw.find("Embedded text"), std::string::npos);               // no plain text stream

    // Exporting into a missing folder throws Error and must not create that folder.
    EXPECT_THROW(r.exportToPdf(dir.path / "no-such-dir" / "x.pdf"), Error);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "no-such-dir"));
}

// A data set that fails partway through prepare(false) must pass its own Error to the caller and
// leave the pages from the earlier prepare as they were.
TEST(ReportObject, AFailingDataSetLeavesNoHalfPreparedPages) {
    struct LostConnection : MemoryDataSet {
        using MemoryDataSet::MemoryDataSet;
        // Only the advance throws, so the first row can be read before the error is raised.
        void next() override { throw Error("connection lost"); }
    };
    LostConnection rows({"NAME"});
    rows.addRow({Value::text("one")});
    rows.addRow({Value::text("two")});
    Report r;
    r.loadFromString(layoutWith({"FIRST"}));
    ASSERT_TRUE(r.prepare());
    r.loadFromString(layoutWith({"SECOND"}, "Row [rows.&quot;NAME&quot;]"));
    auto b = r.bindDataSet("rows", rows);
    // try/catch is used here instead of EXPECT_THROW so that the message text can also be checked.
    try {
        r.prepare(false);
        FAIL() << "the data set's error did not reach the caller";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "connection lost");
    }
    // One page remains, the one from the first prepare; nothing from the failed run is left.
    EXPECT_EQ(r.preparedPageCount(), 1);
}

TEST(ReportObject, VariablesSetByAScrollEventFollowTheRows) {
    TempDir dir;
    MemoryDataSet rows({"TAXTYPE"});
    for (int t : {1, 2, 3}) rows.addRow({Value::number(t)});
    Report r;
    r.loadFromString(layoutWith({"HEAD"}, "Type [rows.&quot;TAXTYPE&quot;] rate [_TaxPercent]%"));
    // As a document query's after-scroll event sets the tax rate of each line.
    rows.onScroll([&] { r.setVariable("_TaxPercent", std::to_string(rows.value("TAXTYPE").toNumber() * 5)); });
    auto b = r.bindDataSet("rows", rows);
    const std::string text = printText(r, dir);
    EXPECT_NE(text.find("Type 1 rate 5%"), std::string::npos) << text;
    EXPECT_NE(text.find("Type 2 rate 10%"), std::string::npos);
    EXPECT_NE(text.find("Type 3 rate 15%"), std::string::npos);
}

// Each thread owns its Report and data set and writes to its own file. The threads share only the
// folder and the texts vector, and each writes a different slot of texts.
TEST(ReportObject, SessionsPrintInParallel) {
    TempDir dir;
    std::vector<std::thread> threads;
    std::vector<std::string> texts(4);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, so each thread keeps its own session number while the loop moves
        // on.
        threads.emplace_back([&, t] {
            MemoryDataSet rows({"NAME"});
            for (int i = 0; i < 200; ++i) rows.addRow({Value::text("s" + std::to_string(t) + "-row" + std::to_string(i))});
            Report r;
            r.loadFromString(layoutWith({"Session [Who]"}, "[rows.&quot;NAME&quot;]"));
            r.setVariable("Who", std::to_string(t));
            auto b = r.bindDataSet("rows", rows);
            for (int round = 0; round < 3; ++round) {
                // A failed prepare returns early and leaves texts[t] empty, so the checks below
                // fail for that session.
                if (!r.prepare()) return;
                r.exportToPdf(dir.path / ("s" + std::to_string(t) + ".pdf"));
            }
            texts[t] = pdfText(dir.path / ("s" + std::to_string(t) + ".pdf"), false);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_NE(texts[t].find("Session " + std::to_string(t)), std::string::npos);
        EXPECT_NE(texts[t].find("s" + std::to_string(t) + "-row199"), std::string::npos);
        // The next session's rows must not appear in this session's PDF.
        EXPECT_EQ(texts[t].find("s" + std::to_string((t + 1) % 4) + "-row"), std::string::npos);
    }
}
