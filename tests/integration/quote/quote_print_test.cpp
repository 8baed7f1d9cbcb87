// An opportunity printed as a quote from the demo databases, read back with pdftotext; the choice
// of the layout file; the failures the user is told.
#include "activitypages/sales_opp_print.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/data/transaction_watch.h"
#include "platform/web/pages/page.h"
#include "settings/server_controller.h"
#include "session/session_state.h"
#include "records/user_session.h"
#include "support/crm_session.h"
#include "unit/report/pdf_tools.h"

#include <Poco/String.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::temp_directory_path() / ("quote-test-" + std::to_string(::getpid()));
constexpr const char* kHostileCompany = "O'Hara's <Trading> & Co";
constexpr const char* kHostileResponsible = "Dan O'Neil <Sales> & Co";

// The demo opportunities (db/demo-data.md).
constexpr const char* kCapeCoastal = "D2000000-0000-4000-8000-000000000001";   // CAP001, form 1
constexpr const char* kBrightStar = "D2000000-0000-4000-8000-000000000002";   // BRI001, form 1
constexpr const char* kNorthProspect = "D2000000-0000-4000-8000-000000000003"; // prospect NOR001, form 2
constexpr const char* kOBrien = "D2000000-0000-4000-8000-000000000004";        // OBR001
constexpr const char* kJohnson = "D2000000-0000-4000-8000-000000000006";       // JOH001

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class QuotePrint : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        fs::remove_all(kDir);
        fs::create_directories(kDir / "docs" / "qorreports");
        CreateDatabases("quote",
                        "UPDATE SYSPARAM SET PASTELCOMPANY = '" + (kDir / "company").string() + "/', REPORTPATH = '" +
                            (kDir / "docs").string() +
                            "';"
                            "INSERT INTO OPPFORM (ID, QFILENAME, QTITLE, BLOCKED, ORDERNO) VALUES (7, '  ', 'No layout', 0, 7);"
                            "INSERT INTO OPPFORM (ID, QFILENAME, QTITLE, BLOCKED, ORDERNO) VALUES (8, 'Broken.fr3', 'Broken', 0, 8);"
                            "INSERT INTO OPPFORM (ID, QFILENAME, QTITLE, BLOCKED, ORDERNO) VALUES (9, 'BothAccounts.fr3', "
                            "'Both accounts', 0, 9);"
                            "INSERT INTO REPORTNAME (ID, REPORTSECTION, REPORTNAME, USERID, LANGID) VALUES "
                            "('B7E1C2A0-0001-4000-8000-0000000000A1', 'SalesOppQuote_FR', 'AdminQuote.fr3', 1, 0);"
                            // Prospects coded like customers hidden from service1 (HIG001) and from
                            // sales1 (FRE001), each with a contact of the blank code, as is the
                            // hidden customer's CRM contact.
                            + prospectRows("HIG001", "Svc") + prospectRows("FRE001", "Sls") +
                            "INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('HIG001', '', 'Hidden Higgins');"
                            "INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('FRE001', '', 'Hidden Freeman');"
                            // A prospect BRI001 hidden from service1 beside the customer BRI001.
                            + prospectRows("BRI001", "Bri") +
                            "INSERT INTO ACTVALID (ACTTYPE, ACCOUNTNO, USERID) VALUES (2, 'BRI001', 'service1');"
                            // The customer NOR001's CRM contact of the code the demo prospect's
                            // opportunity names.
                            "INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('NOR001', '001', 'Hotel Contact Person');");
        accountingExecute("UPDATE LedgerParameters SET CoName = 'O''Hara''s <Trading> & Co'");
        // A customer NOR001 beside the demo's prospect NOR001, as the full demo has one.
        accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc, PostAddress01, PostAddress02, "
                          "PostAddress03, PostAddress04) VALUES ('NOR001', 'Northern Hotel (Pty) Ltd', 'P O Box 82479', "
                          "'Rustenburg', 'North West', '0313')");
        fs::create_directories(kDir / "wwwroot" / "files");
        fs::copy(fs::path(CRM_SOURCE_DIR) / "wwwroot" / "files" / "reports", kDir / "wwwroot" / "files" / "reports");
        std::ofstream(kDir / "docs" / "qorreports" / "Broken.fr3") << "not a layout";
        std::ofstream(kDir / "docs" / "qorreports" / "BothAccounts.fr3") << bothAccountsLayout();
        ServerController().ContentPath = (kDir / "wwwroot").string() + "/";
    }

    // A layout that prints the customer's and the prospect's data sets whatever the opportunity's
    // account type, with their contacts: what it shows of an account is only what the print gave.
    static std::string bothAccountsLayout() {
        std::string memos;
        int top = 0;
        const auto field = [](const char* set, const char* name) {
            return std::string("[&lt;") + set + ".&quot;" + name + "&quot;&gt;]";
        };
        const auto memo = [&](const std::string& text) {
            memos += "<TfrxMemoView Name=\"M" + std::to_string(top) + "\" Left=\"0\" Top=\"" + std::to_string(top * 20) +
                     "\" Width=\"700\" Height=\"18\" Font.Name=\"Arial\" Font.Height=\"-13\" Text=\"" + text + "\"/>";
            ++top;
        };
        memo(field("repCustomer", "CustomerDesc"));
        for (const char* line : {"PostAddress01", "PostAddress02", "PostAddress03", "PostAddress04", "PostAddress05"})
            memo(field("repCustomer", line));
        memo(field("repActContact", "CONTACT"));
        for (const char* line : {"NAME", "ADDRESS1", "ADDRESS2"}) memo(field("repProspects", line));
        memo("Attention: " + field("repProspectContact", "CONTACT"));
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" "
               "PaperHeight=\"297\"><TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"" + std::to_string(top * 20 + 20) +
               "\" Width=\"718\">" + memos + "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
    }

    // A prospect "RT Prospect <tag>" at "RT Street <tag>", "RT Town <tag>" with the contact
    // "RT Person <tag>" of the blank code.
    static std::string prospectRows(const std::string& code, const std::string& tag) {
        return "INSERT INTO PROSPECTS (CODE, NAME, ADDRESS1, ADDRESS2, BLOCKED) VALUES ('" + code + "', 'RT Prospect " +
               tag + "', 'RT Street " + tag + "', 'RT Town " + tag + "', FALSE);"
               "INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('" + code + "', '', 'RT Person " + tag +
               "');";
    }

    // The customer's name and postal address lines that are not blank, and its CRM contacts.
    std::vector<std::string> customerTexts(const std::string& code) {
        data::OdbcConnection accounting;
        accounting.settings.dataSource = accountingString;
        data::Query c{accounting, "SELECT CustomerDesc, PostAddress01, PostAddress02, PostAddress03, PostAddress04, "
                                  "PostAddress05 FROM CustomerMaster WHERE CustomerCode = :CODE"};
        c.param("CODE", code).open();
        std::vector<std::string> texts;
        OpenCRMConnection();
        for (size_t i = 0; !c.eof() && i < c.fieldCount(); ++i)
            if (!c.field(i).isNull() && !Poco::trim(c.field(i).asString()).empty()) texts.push_back(Poco::trim(c.field(i).asString()));
        auto& s = UserSession();
        data::Query contacts{s.qorcrm, "SELECT CONTACT FROM ACTCONTACT WHERE CODE = :CODE", s.TransDefault};
        for (contacts.param("CODE", code).open(); !contacts.eof(); contacts.next())
            texts.push_back(Poco::trim(contacts["CONTACT"].asString()));
        return texts;
    }

    // Prints the session's current opportunity with the form given (0: none), storing it first.
    QuoteFile printWithForm(int form) {
        auto& h = UserSession().tblOppHeader;
        if (!h.editing()) h.edit();
        if (form) h["OPPFORM"] = form;
        else h["OPPFORM"] = data::Value();
        return PrintOpportunityQuote(UserSession(), [&h] { h.post(); }, kHostileResponsible);
    }

    QuoteFile print(const std::string& key, int* saves = nullptr) {
        UserSession().AssignSalesID(key);
        return PrintOpportunityQuote(UserSession(), [saves] { if (saves) ++*saves; }, kHostileResponsible);
    }
    // Gives the demo opportunity another form (stored).
    static void setForm(const char* key, int form) {
        auto& s = UserSession();
        OpenCRMConnection();
        data::Query q{s.qorcrm, "UPDATE OPPHEADER SET OPPFORM = :FORM WHERE ID = :ID", s.TransWriteSep};
        q.param("FORM", form).param("ID", std::string(key)).execute();
    }

    // The message the user is told when printing fails; "" when it printed.
    std::string failure(const std::string& key) {
        try {
            print(key);
        } catch (const web::UserError& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(QuotePrint, QuoteHoldsTheOpportunitysLinesAndTotals) {
    login("sales1");
    UserSession().AssignSalesID(kCapeCoastal);
    int saves = 0;
    data::TransactionWatch watch;   // as a request: no transaction may stay open after the print
    const auto quote = PrintOpportunityQuote(UserSession(), [&] { ++saves; }, kHostileResponsible);
    EXPECT_TRUE(watch.leftOpen().empty());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(quote.file, fs::path(UserSession().getUserCacheDir()) / quote.downloadName);
    EXPECT_EQ(quote.downloadName, quote.file.filename().string());
    EXPECT_TRUE(std::regex_match(quote.downloadName, std::regex("000000001_CAP001_[0-9]{14}(_[0-9]+)?\\.pdf")))
        << quote.downloadName;

    const std::string text = reporttest::pdfText(quote.file);
    for (const char* shown :
         {"QUOTATION", "000000001", "Cape Coastal Hardware", "Hardware for the new Cape Coastal branch", "CC-PO-2231",
          "Home currency", "S02",
          // line 1: 20 x 89.90 less 179.80; line 2: 2 x 12 500.00; a remark line
          "CABLE-HDMI", "HDMI cable 2 m", "20.00", "89.90", "179.80", "1,618.20", "LAPTOP-15", "12,500.00", "25,000.00",
          "Delivery within 5 working days <after order>",
          // the item notes of the laptop, and the opportunity's notes
          "Three-year carry-in warranty.", "Two workstations.",
          // totals: 26 618.20 + tax 242.73 + 3 750.00
          "26,618.20", "3,992.73", "30,610.93"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    EXPECT_TRUE(has(text, kHostileCompany)) << text;
    EXPECT_TRUE(has(text, std::string("Prepared by: ") + kHostileResponsible)) << text;
    // The totals close the lines, after the last one (not after the last item with notes).
    EXPECT_GT(text.find("Total including tax"), text.find("Delivery within 5 working days")) << text;
    EXPECT_FALSE(has(text, "Two workstations.Cables"));   // the notes' line break is kept
    EXPECT_EQ(reporttest::pageCount(quote.file), 1);

    // The header stays readable on its row for the page after the print.
    EXPECT_EQ(UserSession().tblOppHeader["REFERENCE"].asString(), "000000001");

    // A second print in the same second never overwrites the first.
    const auto again = print(kCapeCoastal);
    EXPECT_NE(again.file, quote.file);
    EXPECT_TRUE(fs::exists(quote.file));
}

TEST_F(QuotePrint, NamesWithQuotesAndMarkupPrintAsTheyAre) {
    login("admin");
    const std::pair<const char*, const char*> cases[] = {{kOBrien, "O'Brien's Bakery"},
                                                         {kJohnson, "Johnson & Sons <Pty> Ltd"}};
    for (const auto& [key, name] : cases) {
        // The admin's own section row names a layout that is not installed: use the form's.
        const auto quote = print(key);
        const std::string text = reporttest::pdfText(quote.file);
        EXPECT_TRUE(has(text, name)) << name << "\n" << text;
        EXPECT_TRUE(has(text, kHostileCompany)) << text;
    }
    EXPECT_TRUE(has(reporttest::pdfText(print(kOBrien).file), "O'Brien's yearly paper order"));
}

TEST_F(QuotePrint, ProspectsServiceQuoteNamesTheProspectAndItsContact) {
    login("sales1");
    // Form 2, the service quotation: 8 hours at 650.00, to the prospect and its contact.
    const std::string text = reporttest::pdfText(print(kNorthProspect).file);
    for (const char* shown : {"SERVICE QUOTATION", "Northern Lights Café", "PO Box 118", "Attention: Piet van Wyk", "Service",
                              "Hours", "Rate", "5,980.00"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    EXPECT_GE(reporttest::findLine(reporttest::lines(text), 0, {"SRV-HOUR", "Installation, per hour", "8.00", "650.00", "5,200.00"}), 0)
        << text;
}

// A prospect coded like a customer the user may not see (mode 1 and mode 2): a new opportunity
// of the prospect, printed with every quote layout, names the prospect alone: nothing of the
// customer's name, address or contact, also not the contact of the blank code that a new
// opportunity names.
TEST_F(QuotePrint, AProspectsQuoteShowsNothingOfAHiddenCustomerOfTheSameCode) {
    const struct {
        const char* user;
        const char* code;
        const char* tag;
    } cases[] = {{"service1", "HIG001", "Svc"}, {"sales1", "FRE001", "Sls"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        login(c.user);
        ASSERT_FALSE(CustomerAccess::ForSession().Shows(c.code));
        const auto hidden = customerTexts(c.code);
        ASSERT_GE(hidden.size(), 4u);

        auto& s = UserSession();
        s.CustomerNo.clear();   // as after the prospect's page
        s.Prospect = c.code;
        s.ContactType = kAccountProspect;
        s.ContactCode.clear();
        s.AssignSalesID(NewGuidString());
        s.tblOppHeader["TITLE"] = "Prospect quote";
        // The section's layout, "Standard quotation", "Service quotation", and one that prints
        // both kinds of account.
        for (int form : {0, 1, 2, 9}) {
            SCOPED_TRACE(form);
            const auto quote = printWithForm(form);
            EXPECT_TRUE(std::regex_match(quote.downloadName,
                                         std::regex("[0-9]+_" + std::string(c.code) + "_[0-9]{14}(_[0-9]+)?\\.pdf")))
                << quote.downloadName;
            const std::string text = reporttest::pdfText(quote.file);
            for (const auto& shown : {"RT Prospect ", "RT Street ", "RT Town ", "Attention: RT Person "})
                EXPECT_TRUE(has(text, shown + std::string(c.tag))) << shown << "\n" << text;
            for (const auto& part : hidden) EXPECT_FALSE(has(text, part)) << part << "\n" << text;
        }
    }
}

// A customer's opportunity names the customer alone: a prospect of the same code is not printed,
// whether the rule hides it (service1) or not (admin).
TEST_F(QuotePrint, ACustomersQuoteShowsNothingOfAProspectOfTheSameCode) {
    for (const char* user : {"service1", "admin"}) {
        SCOPED_TRACE(user);
        login(user);
        for (const int form : {1, 9}) {   // its own layout, and one that prints both kinds of account
            SCOPED_TRACE(form);
            setForm(kBrightStar, form);
            const std::string text = reporttest::pdfText(print(kBrightStar).file);
            EXPECT_TRUE(has(text, "Bright Star Trading")) << text;
            for (const char* part : {"RT Prospect Bri", "RT Street Bri", "RT Town Bri", "RT Person Bri"})
                EXPECT_FALSE(has(text, part)) << part << "\n" << text;
        }
        setForm(kBrightStar, 1);
    }
}

// The demo's prospect NOR001 is also a customer's code: the admin, who sees both, gets the
// prospect's name and address alone, line by line, and the prospect's contact.
TEST_F(QuotePrint, AProspectsQuoteForTheAdminNamesTheProspectAlone) {
    login("admin");
    const auto customer = customerTexts("NOR001");   // its name, address and CRM contact
    ASSERT_GE(customer.size(), 5u);
    const std::string text = reporttest::pdfText(print(kNorthProspect).file);
    const auto printed = reporttest::lines(text);
    long at = reporttest::findLine(printed, 0, {"Northern Lights Café"});
    ASSERT_GE(at, 0) << text;
    for (const char* line : {"PO Box 118", "Polokwane", "0700", "Attention: Piet van Wyk"}) {
        const long found = reporttest::findLine(printed, static_cast<size_t>(at) + 1, {line});
        ASSERT_GT(found, at) << line << "\n" << text;
        EXPECT_LE(found, at + 2) << line << "\n" << text;
        at = found;
    }
    for (const auto& part : customer) EXPECT_FALSE(has(text, part)) << part << "\n" << text;
}

// The quote line by line: the address lines there are, the lines of the opportunity in their
// order with their amounts, each item's notes below its line and above the next.
TEST_F(QuotePrint, EveryLineOfTheQuoteOnItsOwnLine) {
    login("sales1");
    const std::string text = reporttest::pdfText(print(kCapeCoastal).file);
    const auto printed = reporttest::lines(text);

    data::OdbcConnection accounting;
    accounting.settings.dataSource = accountingString;
    data::Query address{accounting, "SELECT PostAddress01, PostAddress02, PostAddress03, PostAddress04, PostAddress05 FROM "
                                    "CustomerMaster WHERE CustomerCode = 'CAP001'"};
    address.open();
    long at = reporttest::findLine(printed, 0, {"Cape Coastal Hardware"});
    ASSERT_GE(at, 0);
    int addressLines = 0;
    for (size_t i = 0; i < 5; ++i) {
        const std::string line = address.field(i).isNull() ? "" : Poco::trim(address.field(i).asString());
        if (line.empty()) continue;
        const long found = reporttest::findLine(printed, static_cast<size_t>(at) + 1, {line});
        ASSERT_GE(found, 0) << line << "\n" << text;
        EXPECT_LE(found, at + 2) << line << ": no gap for an empty address line\n" << text;
        at = found;
        ++addressLines;
    }
    EXPECT_GE(addressLines, 4);   // the demo customers keep their postal code in line 4
    EXPECT_FALSE(has(text, "Attention")) << text;   // the opportunity names no contact

    auto& s = UserSession();
    OpenCRMConnection();
    data::Query lines{s.qorcrm, "SELECT PRODUCT, DESCRIPTION, QTY, FUNITPRICE, FDISCOUNTAMOUNT FROM OPPLINES WHERE PROJECTID = "
                                ":ID ORDER BY LINENO", s.TransDefault};
    lines.param("ID", std::string(kCapeCoastal)).open();
    at = 0;
    int count = 0;
    for (; !lines.eof(); lines.next(), ++count) {
        const std::string product = Poco::trim(lines["PRODUCT"].asString());
        const double qty = lines["QTY"].asDouble(), price = lines["FUNITPRICE"].asDouble(),
                     discount = lines["FDISCOUNTAMOUNT"].asDouble();
        std::vector<std::string> parts;
        if (!product.empty()) parts.push_back(product);
        parts.push_back(lines["DESCRIPTION"].asString());
        for (double v : {qty, price, discount, qty * price - discount})
            if (v != 0) parts.push_back(reporttest::money(v));
        const long found = reporttest::findLine(printed, static_cast<size_t>(at), parts);
        ASSERT_GE(found, 0) << parts.front() << "\n" << text;
        if (product == "LAPTOP-15") {
            // Its notes stand below it, above the next line, on a line of their own.
            const long note = reporttest::findLine(printed, static_cast<size_t>(found) + 1, {"Three-year carry-in warranty."});
            const long next = reporttest::findLine(printed, static_cast<size_t>(found) + 1, {"Delivery within 5 working days"});
            EXPECT_GT(note, found);
            EXPECT_LT(note, next) << text;
        }
        at = found + 1;
    }
    EXPECT_EQ(count, 3);
    EXPECT_GE(reporttest::findLine(printed, static_cast<size_t>(at), {"Total excluding tax", "26,618.20"}), 0) << text;
}

// Two users print an opportunity that has no notes row yet: each print stores the notes its
// session holds (the later over the earlier) and neither fails on the row's key.
TEST_F(QuotePrint, TwoUsersPrintingAnOpportunityWithoutNotesBothStoreTheNotes) {
    const std::string key = "D2000000-0000-4000-8000-0000000000F1";
    login("admin");
    {
        auto& s = UserSession();
        OpenCRMConnection();
        data::Query q{s.qorcrm, "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, TITLE, CURRCODE, "
                                "EXCHRATE, OPPFORM) VALUES (:ID, 'RACE-F1', 1, 1, 'BRI001', ' ', 'Printed twice', 0, 1, 1)",
                      s.TransWriteSep};
        q.param("ID", key).execute();
    }
    const auto openWithNotes = [&](const std::string& notes) {
        auto& s = UserSession();
        s.AssignSalesID(key);
        ASSERT_EQ(s.tblOppNotes.state(), data::State::Insert);   // no notes row stored yet
        s.tblOppNotes["JOBDETAILS"] = notes;
    };
    const auto printNotes = [&] {
        auto& s = UserSession();
        return reporttest::pdfText(PrintOpportunityQuote(s, [&s] { s.tblOppNotes.post(); }, "").file);
    };
    openWithNotes("Notes of the first user.");

    scope.reset();
    auto other = newSession();
    {
        web::SessionScope bound(other.get());
        login("sales1");
        openWithNotes("Notes of the second user.");
        EXPECT_TRUE(has(printNotes(), "Notes of the second user."));
        UserSession().qorcrm.disconnect();
    }
    scope = std::make_unique<web::SessionScope>(session.get());
    std::string first;
    EXPECT_NO_THROW(first = printNotes());
    EXPECT_TRUE(has(first, "Notes of the first user.")) << first;

    OpenCRMConnection();
    data::Query stored{UserSession().qorcrm, "SELECT JOBDETAILS FROM OPPNOTES WHERE ID = :ID", UserSession().TransDefault};
    std::vector<std::string> rows;
    for (stored.param("ID", key).open(); !stored.eof(); stored.next()) rows.push_back(stored["JOBDETAILS"].asString());
    EXPECT_EQ(rows, std::vector<std::string>{"Notes of the first user."});
}

// A save writes only this user's change; the quote then holds the opportunity as stored, with the
// title and notes another user saved after this session read it, and the session shows them too.
TEST_F(QuotePrint, QuoteHoldsWhatAnotherUserSavedMeanwhile) {
    const std::string key = "D2000000-0000-4000-8000-0000000000F2";
    login("admin");
    auto& s = UserSession();
    OpenCRMConnection();
    const auto write = [&](const std::string& sql) { data::Query{s.qorcrm, sql, s.TransWriteSep}.param("ID", key).execute(); };
    write("INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, TITLE, THEIRREF, CURRCODE, EXCHRATE, "
          "OPPFORM) VALUES (:ID, 'MEANWHILE', 1, 1, 'BRI001', ' ', 'Title as first read', 'Ref as first read', 0, 1, 1)");
    write("INSERT INTO OPPNOTES (ID, JOBDETAILS) VALUES (:ID, 'Notes as first read')");
    s.AssignSalesID(key);
    ASSERT_EQ(s.tblOppHeader["TITLE"].asString(), "Title as first read");

    write("UPDATE OPPHEADER SET TITLE = 'Title saved by another user' WHERE ID = :ID");
    write("UPDATE OPPNOTES SET JOBDETAILS = 'Notes saved by another user' WHERE ID = :ID");
    s.tblOppHeader.edit();
    s.tblOppHeader["THEIRREF"] = "Ref of this user";
    const std::string text = reporttest::pdfText(PrintOpportunityQuote(s, [&s] { s.tblOppHeader.post(); }, "").file);
    for (const char* shown : {"Title saved by another user", "Notes saved by another user", "Ref of this user"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    for (const char* gone : {"Title as first read", "Notes as first read", "Ref as first read"})
        EXPECT_FALSE(has(text, gone)) << gone << "\n" << text;
    EXPECT_EQ(s.tblOppHeader["TITLE"].asString(), "Title saved by another user");
    EXPECT_EQ(s.tblOppNotes["JOBDETAILS"].asString(), "Notes saved by another user");

    // A save that failed leaves its row unposted: the quote prints what the session holds.
    write("UPDATE OPPHEADER SET TITLE = 'Title saved later' WHERE ID = :ID");
    s.tblOppHeader.edit();
    s.tblOppHeader["THEIRREF"] = "Ref not saved";
    const std::string held = reporttest::pdfText(PrintOpportunityQuote(s, [] {}, "").file);
    EXPECT_TRUE(has(held, "Ref not saved")) << held;
    EXPECT_TRUE(has(held, "Title saved by another user")) << held;
    s.tblOppHeader.cancel();

    // Deleted by another user meanwhile: the user is told, and nothing is printed.
    write("DELETE FROM OPPNOTES WHERE ID = :ID");
    write("DELETE FROM OPPHEADER WHERE ID = :ID");
    try {
        PrintOpportunityQuote(s, [] {}, "");
        ADD_FAILURE() << "a deleted opportunity prints";
    } catch (const web::UserError& e) {
        EXPECT_STREQ(e.what(), "The sales opportunity could not be read again: another user may have deleted it.");
    }
}

TEST_F(QuotePrint, LayoutOfTheFormOrOfTheReportSection) {
    login("admin");
    OpenCRMConnection();
    const std::pair<int, const char*> cases[] = {
        {1, "SalesOppQte.fr3"},   // the form's own layout
        {2, "ServiceQuote.fr3"},
        {7, "AdminQuote.fr3"},    // a blank QFILENAME: the admin's row of the section
        {99, "AdminQuote.fr3"},   // no such form
    };
    for (const auto& [form, name] : cases) EXPECT_EQ(QuoteLayoutName(form), name) << form;
    login("sales1");   // the user's row of every language
    EXPECT_EQ(QuoteLayoutName(7), "SalesOppQte.fr3");
}

TEST_F(QuotePrint, LayoutFileIsLookedForInTheContentFolderThenAsNamedThenInTheReportFolder) {
    const fs::path dir = kDir / "choice";
    fs::create_directories(dir / "content" / "files" / "reports");
    fs::create_directories(dir / "reports");
    fs::create_directories(dir / "elsewhere");
    for (const fs::path& f : {dir / "content" / "files" / "reports" / "Both.fr3", dir / "reports" / "Both.fr3",
                              dir / "reports" / "User.fr3", dir / "elsewhere" / "Full.fr3"})
        std::ofstream(f) << "x";
    const std::string content = (dir / "content").string(), reports = (dir / "reports").string();
    const std::pair<std::string, fs::path> cases[] = {
        {"Both.fr3", dir / "content" / "files" / "reports" / "Both.fr3"},   // the content folder wins
        {"User.fr3", dir / "reports" / "User.fr3"},
        {(dir / "elsewhere" / "Full.fr3").string(), dir / "elsewhere" / "Full.fr3"},   // a full path as it is
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(QuoteLayoutPath(name, content, reports), path) << name;
    // Folders written with back slashes, as the databases may hold them.
    EXPECT_EQ(QuoteLayoutPath("User.fr3", content, reports + "\\"), dir / "reports" / "User.fr3");
    try {
        QuoteLayoutPath("Missing.fr3", content, reports);
        ADD_FAILURE() << "no error for a missing layout";
    } catch (const web::UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Report does not exist " + reports + "/Missing.fr3");
    }
}

TEST_F(QuotePrint, FailuresAreToldAndLeaveNoFile) {
    login("sales1");
    const std::string reportFolder = (kDir / "docs" / "qorreports").string() + "/";
    // A form whose layout is not installed.
    setForm(kNorthProspect, 3);
    EXPECT_EQ(failure(kNorthProspect), "Report does not exist " + reportFolder + "OldQuote.fr3");
    setForm(kNorthProspect, 2);

    setForm(kBrightStar, 8);
    EXPECT_EQ(failure(kBrightStar), "The report layout Broken.fr3 could not be read.");
    setForm(kBrightStar, 1);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(UserSession().getUserCacheDir(), ec))
        EXPECT_NE(e.path().extension(), ".pdf") << e.path();
}

}  // namespace
