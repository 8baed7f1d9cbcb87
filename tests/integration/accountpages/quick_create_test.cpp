// Quick creation of customers and prospects against both databases: the customer's accounting
// rows with the defaults of CustSuppParameters and its delivery address, the CRM rows beside them,
// the prospect with its contact, the birth date, the installation's statement files, failures
// that leave nothing behind, a code another user takes meanwhile, and the quick creation page
// (derived company name, result, failure with the input kept, a repeated submit, Return).
#include "accountpages/customer_list_page.h"
#include "accountpages/prospect_list_page.h"
#include "accountpages/quick_create_page.h"
#include "library/display_formats.h"
#include "library/quick_create.h"
#include "library/record_keys.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "settings/server_controller.h"
#include "session/session_state.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using testenv::sysdbaExecute;
using Row = std::map<std::string, std::string>;

// An empty page type that SetUp registers as the application's login page; it adds nothing to
// web::Page beyond passing the context on.
struct StandIn : web::Page {
    explicit StandIn(web::PageContext& ctx) : Page(ctx) {}
};

// Defaults that differ from one another, so a value taken from the wrong column shows.
constexpr const char* kDefaults =
    "UPDATE CustSuppParameters SET DefaultTerms01 = 2, DefaultPayTerms01 = 3, DefaultDiscount = 150, "
    "DefaultOpenItem01 = 4, DfltMonthorDay01 = 5, DefaultIncExc01 = 1, DefaultCreditLimit = 7000, "
    "DefaultIntAfter = 9, DefaultPriceRegime = 6, DefaultAgedMess01 = 7, DfltStatPrntE01 = 8, DfltDocPrntEm01 = 10, "
    "Freight01 = 'Rail', Ship01 = 'Own truck'";

// Databases are created once per suite and the accounting defaults written once. Each test gets a
// new application and browser session logged in as admin. TearDown undoes the two settings that
// tests change: the installation folder and the CUSTBDATE option.
class QuickCreate : public testenv::CrmSessionTest {
protected:
    // Runs once before any test, so the kDefaults values hold for every test in the suite. The
    // first test's expected row checks them column by column, for example DefaultCreditLimit 7000
    // becomes CreditLimit 7000.
    static void SetUpTestSuite() {
        CreateDatabases("quick_create");
        accountingExecute(kDefaults);
    }

    // The order matters: the application must exist before a session is created, and the user
    // session is attached and bound by the scope before login("admin"), so the login acts on this
    // session.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        // The process id in the folder name keeps test processes running side by side from sharing
        // one cache folder.
        st.cacheRoot = fs::temp_directory_path() / ("quick-create-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<StandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
    }

    // savedFolder_ was captured when the fixture was built, before any call to installation().
    // CUSTBDATE is reset to 'BIRTHDATE' because the birth-date test leaves it at other values.
    void TearDown() override {
        ServerController().WebExeFolder = savedFolder_;
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTBDATE = 'BIRTHDATE';");
        CrmSessionTest::TearDown();
    }

    static QuickAccount account(const std::string& company, const std::string& birthDate = {}) {
        return {"Maximilian-Alexander", "Featherstonehaugh", company, "021 555 0100", "max@quick.test", birthDate,
                {"1 Long Street", "Gardens", "Cape Town", "", "8001"}};
    }
    // 1990-05-17 in the short date format, as a user would type it; the first test expects it
    // stored as 1990-05-17.
    static std::string birthDate() { return FormatShortDate(data::Date{1990, 5, 17}); }

    // The first row of an accounting statement with :CODE, by column name as selected; empty when none.
    static Row accountingRow(const std::string& sql, const std::string& code) {
        // Each call opens its own connection to the accounting data source, apart from the
        // session's connections, and reads only the first row.
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, sql};
        q.param("CODE", code).open();
        return rowOf(q);
    }
    // Unlike accountingRow, this reads through the session's own CRM connection and its default
    // transaction; OpenCRMConnection makes sure that connection is open first.
    static Row crmRow(const std::string& sql, const std::string& code) {
        auto& s = UserSession();
        OpenCRMConnection();
        data::Query q{s.qorcrm, sql, s.TransDefault};
        q.param("CODE", code).open();
        return rowOf(q);
    }
    // Keys are the column names as the query reports them, so aliases such as StatPrint or v
    // become the keys. Only the first row is read, and the map is empty when there is no row.
    static Row rowOf(data::Query& q) {
        Row out;
        if (q.eof()) return out;
        for (size_t i = 0; i < q.fieldCount(); ++i) out[q.fieldNames()[i]] = q.field(i).asString();
        return out;
    }
    // True if either table holds the code, so a customer left half written still counts as stored.
    static bool customerStored(const std::string& code) {
        return !accountingRow("SELECT CustomerCode FROM CustomerMaster WHERE CustomerCode = :CODE", code).empty() ||
               !accountingRow("SELECT CustomerCode FROM DeliveryAddresses WHERE CustomerCode = :CODE", code).empty();
    }
    // EXTRADETAILS is matched on its ACCOUNT column, not on CODE. A row in any one of the four
    // tables makes this true.
    static bool crmRowsStored(const std::string& code) {
        return !crmRow("SELECT CODE FROM ACTCONTACT WHERE CODE = :CODE", code).empty() ||
               !crmRow("SELECT CODE FROM PROSPECTS WHERE CODE = :CODE", code).empty() ||
               !crmRow("SELECT CODE FROM PROSPECTCONTACT WHERE CODE = :CODE", code).empty() ||
               !crmRow("SELECT ACCOUNT FROM EXTRADETAILS WHERE ACCOUNT = :CODE", code).empty();
    }
    // Both session transactions must be finished after a creation, whether it succeeded or failed.
    static void expectTransactionsEnded() {
        EXPECT_FALSE(UserSession().Transpastel.active());
        EXPECT_FALSE(UserSession().TransWriteSep.active());
    }

    // An installation folder of the test's own with the given statement files under SQL/.
    void installation(const std::map<std::string, std::string>& files) {
        // The folder is named by process id and emptied first, so files from an earlier call do
        // not remain. installation({}) leaves an empty SQL folder.
        const fs::path folder = fs::temp_directory_path() / ("quick-create-home-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "SQL");
        for (const auto& [name, text] : files) std::ofstream(folder / "SQL" / name) << text;
        // A trailing "/" is added to the folder path. TearDown puts the old value back.
        ServerController().WebExeFolder = folder.string() + "/";
    }

private:
    // Initialised when the fixture object is built, which happens before SetUp and before any test
    // changes the folder.
    std::string savedFolder_ = ServerController().WebExeFolder;
};

TEST_F(QuickCreate, ACustomerWithTheAccountingDefaultsItsDeliveryAddressAndItsCrmRows) {
    // The code is the first three letters of the company in capitals plus a running part, six
    // characters in all (for example "QUI" plus three more).
    const std::string code = QuickCreateCustomer(account("Quick Test Traders", birthDate()));
    ASSERT_EQ(code.substr(0, 3), "QUI") << UserSession().ErrorMsg;
    ASSERT_EQ(code.size(), 6u);
    expectTransactionsEnded();

    const Row c = accountingRow(
        "SELECT CustomerDesc, Category, PostAddress01, PostAddress03, PostAddress05, SettlementTerms, PaymentTerms, "
        "Discount, OpenItem, MonthOrDay, IncExc, CreditLimit, InterestAfter, PriceRegime, UseAgedMessages, "
        "StatPrintorEmail AS StatPrint, DocPrintOrEmail, InterestPer, Freight01, Ship, LastCrDate, UpdatedOn, CreateDate, "
        "CashAccount, AcceptMail, ASCII(LinkWeb) AS LinkWeb, ASCII(SoleProprietor) AS SoleProprietor, "
        "length(GUID) AS GuidLength, BankAccRelation, BalanceThis01 + SalesLast13 + CurrBalanceLast13 + Ageing05 AS Sums "
        "FROM CustomerMaster WHERE CustomerCode = :CODE",
        code);
    // UpdatedOn is expected as today at midnight and CreateDate as today's date alone. The other
    // values come from kDefaults or are fixed by the creation.
    const std::string today = data::format::date(data::Date::today());
    const Row expected{{"CustomerDesc", "Quick Test Traders"}, {"Category", "0"}, {"PostAddress01", "1 Long Street"},
                       {"PostAddress03", "Cape Town"}, {"PostAddress05", "8001"}, {"SettlementTerms", "2"},
                       {"PaymentTerms", "3"}, {"Discount", "150"}, {"OpenItem", "4"}, {"MonthOrDay", "5"},
                       {"IncExc", "1"}, {"CreditLimit", "7000"}, {"InterestAfter", "-1"}, {"PriceRegime", "6"},
                       {"UseAgedMessages", "7"}, {"StatPrint", "8"}, {"DocPrintOrEmail", "10"},
                       {"InterestPer", "NNNNNNNNNNNNN"}, {"Freight01", "Rail"}, {"Ship", "Own truck"},
                       {"LastCrDate", "1980-01-01"}, {"UpdatedOn", today + " 00:00:00"}, {"CreateDate", today},
                       {"CashAccount", "False"}, {"AcceptMail", "True"}, {"LinkWeb", "0"}, {"SoleProprietor", "0"},
                       {"GuidLength", "32"}, {"BankAccRelation", "1"}, {"Sums", "0.0"}};
    for (const auto& [column, value] : expected) EXPECT_EQ(c.count(column) ? c.at(column) : "<none>", value) << column;

    // The account's own delivery address: the contact cut to 16 characters, the user's sales code.
    const Row d = accountingRow(
        "SELECT SalesmanCode, Contact, Telephone, Cell, Email, DelAddress01, ContactDocs, ContactStatement, EmailDocs, "
        "EmailStatement FROM DeliveryAddresses WHERE CustomerCode = :CODE AND CustDelivCode = ''",
        code);
    // The delivery address has no address lines of its own (DelAddress01 is empty although a
    // postal address was given), and the contact is cut to 16 characters for all three contact
    // columns.
    EXPECT_EQ(d, (Row{{"SalesmanCode", "S01"}, {"Contact", "Maximilian-Alexa"}, {"Telephone", "021 555 0100"},
                      {"Cell", ""}, {"Email", "max@quick.test"}, {"DelAddress01", ""}, {"ContactDocs", "Maximilian-Alexa"},
                      {"ContactStatement", "Maximilian-Alexa"}, {"EmailDocs", "max@quick.test"},
                      {"EmailStatement", "max@quick.test"}}));

    // The CRM contact keeps 30 characters; the birth date goes into the column CUSTBDATE names.
    EXPECT_EQ(crmRow("SELECT CONTACTCODE, SALESMAN, CONTACT, TELEPHONE, EMAIL FROM ACTCONTACT WHERE CODE = :CODE", code),
              (Row{{"CONTACTCODE", "   "}, {"SALESMAN", "S01"}, {"CONTACT", "Maximilian-Alexander Featherst"},
                   {"TELEPHONE", "021 555 0100"}, {"EMAIL", "max@quick.test"}}));
    // ACTTYPE 1 marks the customer kind here; the prospect test expects 2.
    EXPECT_EQ(crmRow("SELECT CODE, ACTTYPE, BIRTHDATE FROM EXTRADETAILS WHERE ACCOUNT = :CODE", code),
              (Row{{"CODE", "   "}, {"ACTTYPE", "1"}, {"BIRTHDATE", "1990-05-17"}}));

    // The same company name again: a code of its own.
    const std::string second = QuickCreateCustomer(account("Quick Test Traders"));
    // With no birth date this time; the second code shares the prefix but differs, and both
    // databases hold its rows.
    EXPECT_EQ(second.substr(0, 3), "QUI");
    EXPECT_NE(second, code);
    EXPECT_TRUE(customerStored(second));
    EXPECT_TRUE(crmRowsStored(second));
}

TEST_F(QuickCreate, AProspectWithItsContact) {
    // Born 1960: where the server writes years with two digits, "60" is still read as 1960.
    QuickAccount a = account("Quick Prospect Ltd", FormatShortDate(data::Date{1960, 2, 29}));
    // 90 'e' characters plus the domain, so only the first 80 characters are stored, all of them
    // 'e'.
    a.email = std::string(90, 'e') + "@quick.test";
    const std::string code = QuickCreateProspect(a);
    ASSERT_EQ(code.substr(0, 3), "QUI") << UserSession().ErrorMsg;
    expectTransactionsEnded();
    EXPECT_EQ(crmRow("SELECT NAME, ADDRESS1, ADDRESS5, USERDEFINED1, BLOCKED, PASCATEGORY FROM PROSPECTS WHERE CODE = :CODE", code),
              (Row{{"NAME", "Quick Prospect Ltd"}, {"ADDRESS1", "1 Long Street"}, {"ADDRESS5", "8001"},
                   {"USERDEFINED1", ""}, {"BLOCKED", "False"}, {"PASCATEGORY", "0"}}));
    // The e-mail address of a prospect's contact keeps 80 characters.
    EXPECT_EQ(crmRow("SELECT CONTACTCODE, SALESMAN, CONTACT, EMAIL FROM PROSPECTCONTACT WHERE CODE = :CODE", code),
              (Row{{"CONTACTCODE", "   "}, {"SALESMAN", "S01"}, {"CONTACT", "Maximilian-Alexander Featherst"},
                   {"EMAIL", std::string(80, 'e')}}));
    // 29 February 1960 is a leap day, so a wrong century (1860 or 2060 would also need to be a
    // leap year) or a bad parse would show.
    EXPECT_EQ(crmRow("SELECT ACTTYPE, BIRTHDATE FROM EXTRADETAILS WHERE ACCOUNT = :CODE", code),
              (Row{{"ACTTYPE", "2"}, {"BIRTHDATE", "1960-02-29"}}));
    // A prospect lives only in the CRM database: no accounting rows are written.
    EXPECT_FALSE(customerStored(code));
}

TEST_F(QuickCreate, TheBirthDateIsLeftOutWhenItCannotBeStored) {
    // Each case sets the CUSTBDATE option and a date text. In every case both creations must still
    // succeed and no EXTRADETAILS row may exist.
    const struct { const char* option; std::string date; } cases[] = {
        {"BIRTHDATE", ""},                  // no date
        {"BIRTHDATE", "17 May 1990 or so"}, // not a date
        {"BIRTHDATE", "99/99/99"},
        {"NOSUCHCOLUMN", birthDate()},      // a column EXTRADETAILS does not have
        {"", birthDate()},                  // no birth-date column
    };
    for (const auto& c : cases) {
        sysdbaExecute(crmDb, std::string("UPDATE CRMOPT SET CUSTBDATE = '") + c.option + "';");
        const std::string customer = QuickCreateCustomer(account("Birthday Shop", c.date));
        const std::string prospect = QuickCreateProspect(account("Birthday Shop", c.date));
        // ASSERT inside the loop ends the whole test at the first failing case; the message names
        // the option and the date.
        ASSERT_FALSE(customer.empty() || prospect.empty()) << c.option << " " << c.date << UserSession().ErrorMsg;
        EXPECT_TRUE(customerStored(customer));
        EXPECT_FALSE(crmRow("SELECT CODE FROM ACTCONTACT WHERE CODE = :CODE", customer).empty());
        EXPECT_FALSE(crmRow("SELECT CODE FROM PROSPECTCONTACT WHERE CODE = :CODE", prospect).empty());
        // The customer code is bound to :CODE and the prospect code written into the statement, so
        // one query checks both accounts.
        EXPECT_TRUE(crmRow("SELECT ACCOUNT FROM EXTRADETAILS WHERE ACCOUNT IN (:CODE, '" + prospect + "')", customer).empty())
            << c.option << " " << c.date;
        expectTransactionsEnded();
    }
}

TEST_F(QuickCreate, AFailureLeavesNothingInEitherDatabaseAndSaysSoPlainly) {
    // A delivery address insert that fails: the customer row before it goes too, and no CRM row is kept.
    installation({{"contactdefault.sql", "INSERT INTO NoSuchTable (CustomerCode) VALUES (:CustomerCode)"}});
    // The proposal is taken before the creation. Nothing is stored in between, so it is the code
    // the creation would use, and the checks below look under it.
    std::string code = NewCustomerCode("Failing Goods");
    UserSession().ErrorMsg.clear();
    EXPECT_EQ(QuickCreateCustomer(account("Failing Goods", birthDate())), "");
    EXPECT_EQ(UserSession().ErrorMsg, "The customer account could not be created. Check the details and try again.");
    EXPECT_FALSE(customerStored(code));
    EXPECT_FALSE(crmRowsStored(code));
    expectTransactionsEnded();

    // A CRM row that cannot be written (a contact row left behind under the proposed code): the
    // accounting rows are not kept either.
    installation({});
    code = NewCustomerCode("Orphan Goods");
    // A contact row already under the proposed code, written past the session, so the CRM insert
    // for the new account cannot be stored.
    sysdbaExecute(crmDb, "INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('" + code + "', '', 'Left behind');");
    UserSession().ErrorMsg.clear();
    EXPECT_EQ(QuickCreateCustomer(account("Orphan Goods")), "");
    // Only that some message is given is checked here, not its wording.
    EXPECT_FALSE(UserSession().ErrorMsg.empty());
    EXPECT_FALSE(customerStored(code));
    expectTransactionsEnded();

    // A prospect whose contact row cannot be written: no prospect row, and a message as well.
    code = NewProspectCode("Orphan Prospect");
    // The same set-up for prospects: a PROSPECTCONTACT row already under the proposed code.
    sysdbaExecute(crmDb, "INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('" + code + "', '', 'Left');");
    UserSession().ErrorMsg.clear();
    EXPECT_EQ(QuickCreateProspect(account("Orphan Prospect")), "");
    EXPECT_EQ(UserSession().ErrorMsg, "The prospect account could not be created. Check the details and try again.");
    EXPECT_TRUE(crmRow("SELECT CODE FROM PROSPECTS WHERE CODE = :CODE", code).empty());
    expectTransactionsEnded();
}

TEST_F(QuickCreate, AProspectCodeThatCannotBeCheckedAgainstTheAccountingCustomersIsSaidSo) {
    // With the table renamed, the prospect code proposal cannot read the accounting customers.
    accountingExecute("ALTER TABLE CustomerMaster RENAME TO CustomerMasterAway");
    // The destructor renames the table back when the test body ends, also after a failed ASSERT
    // returns early, so later tests find CustomerMaster.
    struct Undo {
        ~Undo() { accountingExecute("ALTER TABLE CustomerMasterAway RENAME TO CustomerMaster"); }
    } undo;
    UserSession().ErrorMsg.clear();
    EXPECT_EQ(QuickCreateProspect(account("Unread Prospect")), "");
    EXPECT_EQ(UserSession().ErrorMsg, "No account was created: the accounting database could not be read, so no "
                                      "prospect code could be proposed. Try again later.");
    expectTransactionsEnded();
}

TEST_F(QuickCreate, ACodeTakenMeanwhileIsNotOverwrittenButProposedAnew) {
    // Another user stores a prospect under the proposed code just before this insert (a trigger
    // that commits on its own, once).
    sysdbaExecute(crmDb,
                  "SET TERM ^ ;\n"
                  "CREATE TRIGGER TAKE_CODE FOR PROSPECTS BEFORE INSERT AS BEGIN "
                  "IF (NEW.NAME = 'Race Winner Ltd' AND NOT EXISTS (SELECT 1 FROM PROSPECTS WHERE NAME = 'Taken meanwhile')) THEN "
                  "IN AUTONOMOUS TRANSACTION DO INSERT INTO PROSPECTS (CODE, NAME) VALUES (NEW.CODE, 'Taken meanwhile'); END^\n"
                  "SET TERM ; ^");
    const std::string code = QuickCreateProspect(account("Race Winner Ltd"));
    // The trigger is dropped before any ASSERT, so a failing check cannot leave it in place for
    // later tests.
    sysdbaExecute(crmDb, "DROP TRIGGER TAKE_CODE;");
    ASSERT_FALSE(code.empty()) << UserSession().ErrorMsg;
    expectTransactionsEnded();
    // The helper's parameter is always named CODE; here it carries a prospect name.
    const Row taken = crmRow("SELECT CODE FROM PROSPECTS WHERE NAME = :CODE", "Taken meanwhile");
    ASSERT_FALSE(taken.empty());
    // The competing row keeps its code and name, the new prospect got a different code, and no
    // contact was written under the taken code.
    EXPECT_NE(taken.at("CODE"), code);
    EXPECT_EQ(crmRow("SELECT NAME FROM PROSPECTS WHERE CODE = :CODE", taken.at("CODE")), (Row{{"NAME", "Taken meanwhile"}}));
    EXPECT_EQ(crmRow("SELECT NAME FROM PROSPECTS WHERE CODE = :CODE", code), (Row{{"NAME", "Race Winner Ltd"}}));
    EXPECT_TRUE(crmRow("SELECT CODE FROM PROSPECTCONTACT WHERE CODE = :CODE", taken.at("CODE")).empty());
}

TEST_F(QuickCreate, TheStatementFilesOfTheInstallationAreUsed) {
    // The two files replace the statements used for the customer row and its delivery address.
    // Each adds a mark of its own: a fixed UserDefined01 and a prefix on Cell.
    installation({{"customermaster.sql",
                   "INSERT INTO CustomerMaster (CustomerCode, CustomerDesc, PostAddress01, PostAddress02, PostAddress03, "
                   "PostAddress04, PostAddress05, SettlementTerms, PaymentTerms, Discount, LastCrDate, OpenItem, "
                   "MonthOrDay, IncExc, CreditLimit, InterestAfter, PriceRegime, UseAgedMessages, StatPrintOrEmail, "
                   "DocPrintOrEmail, InterestPer, Freight01, Ship, LinkWeb, UpdatedOn, CashAccount, AcceptMail, "
                   "CreateDate, SoleProprietor, GUID, UserDefined01) VALUES (:CustomerCode, :CustomerDesc, "
                   ":PostAddress01, :PostAddress02, :PostAddress03, :PostAddress04, :PostAddress05, :SettlementTerms, "
                   ":PaymentTerms, :Discount, :LastCRDate, :OpenItem, :MonthOrDay, :IncExc, :CreditLimit, "
                   ":InterestAfter, :PriceRegime, :UseAgedMessages, :StatPrintOrEmail, :DocPrintOrEmail, "
                   ":InterestPer, :Freight01, :Ship, :LinkWeb, :UpdateOn, :CashAccount, :AcceptMail, :CreateDate, "
                   ":SoleProprietor, :GUID, 'from the file')"},
                  {"contactdefault.sql",
                   "INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode, SalesmanCode, Contact, Telephone, "
                   "Cell, Fax, DelAddress01, DelAddress02, DelAddress03, DelAddress04, DelAddress05, Email, "
                   "ContactDocs, EmailDocs, ContactStatement, EmailStatement) VALUES (:CustomerCode, "
                   ":CustDelivCode, :SalesmanCode, :Contact, :Telephone, 'cell from file' || :Cell, :Fax, :DelAddress01, "
                   ":DelAddress02, :DelAddress03, :DelAddress04, :DelAddress05, :Email, :ContactDocs, :EmailDocs, "
                   ":ContactStatement, :EmailStatement)"}});
    const std::string code = QuickCreateCustomer(account("File Made"));
    ASSERT_FALSE(code.empty()) << UserSession().ErrorMsg;
    // "from the file|3" shows the file's statement ran and still received the default payment
    // terms from CustSuppParameters.
    EXPECT_EQ(accountingRow("SELECT UserDefined01 || '|' || PaymentTerms AS v FROM CustomerMaster WHERE CustomerCode = :CODE",
                            code),
              (Row{{"v", "from the file|3"}}));
    // The contact is still cut to 16 characters when the file supplies the statement.
    EXPECT_EQ(accountingRow("SELECT Cell || '|' || Contact AS v FROM DeliveryAddresses WHERE CustomerCode = :CODE", code),
              (Row{{"v", "cell from file|Maximilian-Alexa"}}));
}

// ---- the page ----

class QuickCreatePage : public QuickCreate {
protected:
    // CreateType is set before the page is built so the page reads it. 1 gives the customer form
    // and 2 the prospect form; 0 and 3 appear in tests below.
    web::Page& open(int createType) {
        UserSession().CreateType = createType;
        session->moveToPage(web::pageClass<Tcrmquickcreate>());
        return active();
    }
    web::Page& active() { return *session->activePage(); }
    // dynamic_cast to a reference throws std::bad_cast when the control is not an Edit, so a wrong
    // control name fails loudly.
    web::Edit& edit(const char* name) { return dynamic_cast<web::Edit&>(*active().findControl(name)); }
    std::string label(const char* name) { return dynamic_cast<web::Label&>(*active().findControl(name)).text(); }
    // The five address edits are filled in order from the address array.
    void fill(const QuickAccount& a) {
        edit("edtfirstname").setText(a.firstName);
        edit("edtlastname").setText(a.lastName);
        edit("edtcompanyname").setText(a.companyName);
        edit("edtcontactnumber").setText(a.contactNumber);
        edit("edtemail").setText(a.email);
        edit("edtbirthdate").setText(a.birthDate);
        const char* lines[] = {"edtaddress01", "edtaddress02", "edtaddress03", "edtaddress04", "edtaddress05"};
        for (size_t i = 0; i < 5; ++i) edit(lines[i]).setText(a.address[i]);
    }
    // "Create account" as the browser sends it: with the creation ticket the page rendered.
    void create(const std::string& ticket) {
        // readValue sets the ticket as a posted form value would, then the click runs the
        // creation.
        active().findControl("createticket")->readValue(ticket);
        active().findControl("btncreate")->handleEvent("click", "");
    }
    // The ticket currently held by the page's CreationTicket control; tests may keep an old one to
    // submit again.
    std::string ticket() { return dynamic_cast<CreationTicket&>(*active().findControl("createticket")).value(); }
    std::string lastAlert() {
        const auto& list = active().pendingActions().list();
        // The text field of the last pending action; empty when there are no actions or the action
        // has no text.
        return list.empty() ? std::string() : list.back().value("text", std::string());
    }
};

TEST_F(QuickCreatePage, ACustomerFromAPersonsNameIsCreatedAndTheFormCleared) {
    auto& page = open(1);
    EXPECT_EQ(label("createheader"), "Create Customer Account");
    // A company of blanks, and names padded with spaces, so the company name must be derived from
    // the trimmed names.
    QuickAccount a = account("   ");
    a.firstName = " Thandiwe ";
    a.lastName = " Nkosi-Abernathy-Vandermeerwe-Smythe ";
    fill(a);
    create(ticket());
    // The company name: the trimmed last name, a comma and the trimmed first name, cut to 40.
    const std::string company = "Nkosi-Abernathy-Vandermeerwe-Smythe,Than";
    const std::string alert = lastAlert();
    ASSERT_EQ(alert.find("Customer Account Nr NKO"), 0u) << alert;
    // "Customer Account Nr " has 20 characters, so the six-character code starts at offset 20.
    const std::string code = alert.substr(20, 6);
    EXPECT_EQ(alert, "Customer Account Nr " + code + " has been created for " + company);
    EXPECT_EQ(label("vwaccountno"), code + "/" + company);
    EXPECT_EQ(accountingRow("SELECT CustomerDesc FROM CustomerMaster WHERE CustomerCode = :CODE", code),
              (Row{{"CustomerDesc", company}}));
    // A sample of the cleared edits, including the first and last address lines.
    for (const char* name : {"edtfirstname", "edtlastname", "edtcompanyname", "edtcontactnumber", "edtemail",
                             "edtbirthdate", "edtaddress01", "edtaddress05"})
        EXPECT_EQ(edit(name).text(), "") << name;
    // A successful creation stays on the same page and leaves no transaction open.
    EXPECT_EQ(&active(), &page);
    EXPECT_EQ(app->transactionsLeftOpen(), 0u);
}

TEST_F(QuickCreatePage, AFormWithoutAnyNameCreatesNothingAndSaysWhatIsMissing) {
    // Counts all customers and all prospects (every code differs from the empty string), as "n/N",
    // to show nothing was added.
    const auto stored = [] {
        return accountingRow("SELECT COUNT(*) AS n FROM CustomerMaster WHERE CustomerCode <> :CODE", "")["n"] + "/" +
               crmRow("SELECT COUNT(*) AS N FROM PROSPECTS WHERE CODE <> :CODE", "")["N"];
    };
    // Both kinds are tried with an empty and an all-blank name. Each round also creates one
    // account at the end, so the count is taken again just before each submit.
    for (int type : {1, 2}) {
        for (const char* blank : {"", "   "}) {
            open(type);
            EXPECT_EQ(label("lblcreated"), "");   // nothing is announced before anything was created
            QuickAccount a = account(blank);
            a.firstName = blank;
            a.lastName = blank;
            fill(a);
            const std::string before = stored();
            create(ticket());
            EXPECT_EQ(stored(), before) << type;
            EXPECT_EQ(edit("edtcompanyname").error(), "Enter a company name or the person's name.") << type;
            EXPECT_EQ(lastAlert(), "") << type;
            EXPECT_EQ(label("lblcreated"), "");
            // A single space is what the account label shows before any account was made.
            EXPECT_EQ(label("vwaccountno"), " ");
            EXPECT_EQ(edit("edtcompanyname").text(), blank);
            EXPECT_EQ(edit("edtemail").text(), "max@quick.test");
            EXPECT_EQ(edit("edtaddress01").text(), "1 Long Street");
            // A name given then creates the account, clears the message and announces the result.
            edit("edtlastname").setText("Mokoena");
            create(ticket());
            EXPECT_EQ(edit("edtcompanyname").error(), "");
            EXPECT_EQ(label("lblcreated"), "Account created");
            EXPECT_EQ(label("vwaccountno").substr(0, 3), "MOK") << lastAlert();
        }
    }
}

TEST_F(QuickCreatePage, ARepeatedSubmitCreatesOneAccount) {
    open(2);
    EXPECT_EQ(label("createheader"), "Create Prospect Account");
    fill(account("Double Click Designs"));
    // The ticket is kept so the second submit sends the same one, as a double click would.
    const std::string sent = ticket();
    create(sent);
    const std::string first = label("vwaccountno");
    ASSERT_EQ(first.substr(0, 3), "DOU") << lastAlert();
    // The same form again, as a second click sends it before the page is drawn anew.
    fill(account("Double Click Designs"));
    create(sent);
    EXPECT_EQ(label("vwaccountno"), first);
    // The first prospect took DOU001; the repeated ticket created nothing, so DOU002 is still
    // free.
    EXPECT_TRUE(crmRow("SELECT CODE FROM PROSPECTS WHERE CODE = :CODE", "DOU002").empty());
    // The page drawn again carries a new ticket that creates the next one.
    create(ticket());
    EXPECT_EQ(label("vwaccountno"), "DOU002/Double Click Designs");
}

TEST_F(QuickCreatePage, AFailedCreationSaysSoAndKeepsTheInput) {
    const struct { int type; std::string company; std::string message; } cases[] = {
        // A message from the creation routine.
        {1, "Broken File Co", "The customer account could not be created. Check the details and try again."},
        // No code and no message: the page says so itself.
        {3, "Nowhere Co", "No account was created: open this page from the customer or prospect list."},
    };
    // The VALUES list has one value more than the column list, so the customer insert fails and
    // the creation reports its own message.
    installation({{"customermaster.sql", "INSERT INTO CustomerMaster (CustomerCode) VALUES (:CustomerCode, 1)"}});
    for (const auto& c : cases) {
        // Type 3 is neither customer nor prospect: the creation gives no code and no message, so
        // the page writes its own.
        open(c.type);
        fill(account(c.company));
        create(ticket());
        EXPECT_EQ(lastAlert(), c.message);
        EXPECT_EQ(edit("edtcompanyname").text(), c.company);
        EXPECT_EQ(edit("edtfirstname").text(), "Maximilian-Alexander");
        EXPECT_EQ(edit("edtaddress05").text(), "8001");
        // After a failure the input stays in the form and no account number is shown.
        EXPECT_EQ(label("vwaccountno"), " ");
    }
}

TEST_F(QuickCreatePage, ReturnGoesToTheListOfTheKindCreated) {
    // Return leads to the list that matches CreateType: 1 to customers, 2 to prospects.
    open(1).findControl("btnreturn")->handleEvent("click", "");
    EXPECT_EQ(active().pageClass(), web::pageClass<TcrmCustomers>());
    open(2).findControl("btnreturn")->handleEvent("click", "");
    EXPECT_EQ(active().pageClass(), web::pageClass<TcrmProspects>());
    // With type 0 the header has no kind after "Account " and Return stays on this page.
    auto& other = open(0);
    EXPECT_EQ(label("createheader"), "Create Account ");
    other.findControl("btnreturn")->handleEvent("click", "");
    EXPECT_EQ(&active(), &other);
}

}  // namespace
