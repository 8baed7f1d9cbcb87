/*
 * Creates a customer or a prospect account in one step from a QuickAccount's names, address and
 * contact details. A customer gets CustomerMaster and Deliveryaddresses rows on the accounting
 * connection, whose insert statements an installation file may replace, plus ACTCONTACT and an
 * optional EXTRADETAILS row on the CRM connection. A prospect gets PROSPECTS, PROSPECTCONTACT and
 * the optional EXTRADETAILS row on the CRM connection only. Both run their writes inside
 * CreateWithCode, which tries again with a newly proposed code when a store fails and the proposal
 * has changed. The session's Transpastel and TransWriteSep transactions are shared state: each
 * attempt rolls back what is active, opens scopes on the ones it uses and, for customers, commits
 * accounting before CRM.
 */
#include "library/quick_create.h"

#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "settings/paths.h"
#include "library/record_keys.h"
#include "library/text_cut.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "settings/server_controller.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace sql {
// Read by name in ReadDefaults, so the order of these columns does not matter.
constexpr const char* settings =
    "SELECT DefaultTerms01, DefaultPayTerms01, DefaultDiscount, DefaultOpenItem01, DfltMonthorDay01, "
    "DefaultIncExc01, DefaultCreditLimit, DefaultIntAfter, DefaultPriceRegime, DefaultAgedMess01, "
    "DfltStatPrntE01, DfltDocPrntEm01, Freight01, Ship01 from CustSuppParameters";
// VALUES matches the column list by position: each literal 0, '' or 1 fills the column at the same
// place, so a column added or removed on one side must be matched on the other. Balances, sales,
// currency balances and ageing all start at 0.
constexpr const char* customerMaster =
    "INSERT INTO CustomerMaster ("
    "Category, CustomerCode, CustomerDesc, BalanceThis01, BalanceThis02, BalanceThis03, BalanceThis04, "
    "BalanceThis05, BalanceThis06, BalanceThis07, BalanceThis08, BalanceThis09, BalanceThis10, "
    "BalanceThis11, BalanceThis12, BalanceThis13, BalanceLast01, BalanceLast02, BalanceLast03, "
    "BalanceLast04, BalanceLast05, BalanceLast06, BalanceLast07, BalanceLast08, BalanceLast09, "
    "BalanceLast10, BalanceLast11, BalanceLast12, BalanceLast13, SalesThis01, SalesThis02, SalesThis03, "
    "SalesThis04, SalesThis05, SalesThis06, SalesThis07, SalesThis08, SalesThis09, SalesThis10, "
    "SalesThis11, SalesThis12, SalesThis13, SalesLast01, SalesLast02, SalesLast03, SalesLast04, "
    "SalesLast05, SalesLast06, SalesLast07, SalesLast08, SalesLast09, SalesLast10, SalesLast11, "
    "SalesLast12, SalesLast13, PostAddress01, PostAddress02, PostAddress03, PostAddress04, "
    "PostAddress05, TaxCode, ExemptRef, SettlementTerms, PaymentTerms, Discount, LastCrDate, "
    "LastCrAmount, Blocked, OpenItem, OverrideTax, MonthOrDay, IncExc, CountryCode, CurrencyCode, "
    "CreditLimit, InterestAfter, PriceRegime, UseAgedMessages, CurrBalanceThis01, CurrBalanceThis02, "
    "CurrBalanceThis03, CurrBalanceThis04, CurrBalanceThis05, CurrBalanceThis06, CurrBalanceThis07, "
    "CurrBalanceThis08, CurrBalanceThis09, CurrBalanceThis10, CurrBalanceThis11, CurrBalanceThis12, "
    "CurrBalanceThis13, CurrBalanceLast01, CurrBalanceLast02, CurrBalanceLast03, CurrBalanceLast04, "
    "CurrBalanceLast05, CurrBalanceLast06, CurrBalanceLast07, CurrBalanceLast08, CurrBalanceLast09, "
    "CurrBalanceLast10, CurrBalanceLast11, CurrBalanceLast12, CurrBalanceLast13, UserDefined01, "
    "UserDefined02, Userdefined03, UserDefined04, UserDefined05, Ageing01, Ageing02, Ageing03, Ageing04, "
    "Ageing05, StatPrintorEmail, DocPrintOrEmail, InterestPer, Freight01, Ship, \"Password\", LinkWeb, "
    "LoyaltyProg, LCardNumber, UpdatedOn, CashAccount, AcceptMail, CreateDate, SoleProprietor, CustName, "
    "CustSurname, CustID, BankName, BankType, BankBranch, BankAccNumber, GUID, BankAccRelation, "
    "ThirdPartyID, PassportNumber"
    ") VALUES ("
    "0, :CustomerCode, :CustomerDesc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
    "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
    ":PostAddress01, :PostAddress02, :PostAddress03, :PostAddress04, :PostAddress05, 0, '', "
    ":SettlementTerms, :PaymentTerms, :Discount, :LastCRDate, 0, 0, :OpenItem, 0, :MonthOrDay, :IncExc, "
    "'', 0, :CreditLimit, :InterestAfter, :PriceRegime, :UseAgedMessages, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
    "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', '', '', '', '', 0, 0, 0, 0, 0, "
    ":StatPrintOrEmail, :DocPrintOrEmail, :InterestPer, :Freight01, :Ship, '', :LinkWeb, '', '', "
    ":UpdateOn, :CashAccount, :AcceptMail, :CreateDate, :SoleProprietor, '', '', '', '', 0, '', '', "
    ":GUID, 1, '', ''"
    ")";
// Every bind here is set by InsertDeliveryAddress, with the five delivery address lines as empty
// strings.
constexpr const char* deliveryAddress =
    "INSERT INTO Deliveryaddresses (CustomerCode, CustDelivCode, SalesmanCode, Contact, Telephone, Cell, Fax, "
    "delAddress01, delAddress02, DelAddress03, DelAddress04, DelAddress05, Email, ContactDocs, EmailDocs, "
    "ContactStatement, EmailStatement) VALUES (:CustomerCode, :CustDelivCode, :SalesmanCode, :Contact, :Telephone, "
    ":Cell, :Fax, :DelAddress01, :DelAddress02, :DelAddress03, :DelAddress04, :DelAddress05, :Email, :ContactDocs, "
    ":EmailDocs, :ContactStatement, :EmailStatement)";
// Statements that only give the CRM rows' columns; no row is meant to be found.
constexpr const char* actContact = "SELECT * FROM ACTCONTACT WHERE CODE = 'jjjjj' ";
// AppendBirthDate opens this for appending, and hasField on its columns tells whether the
// CUSTBDATE column exists.
constexpr const char* extraDetails = "SELECT * FROM EXTRADETAILS WHERE CODE = 'jjjjjj' ";
constexpr const char* prospects = "SELECT * FROM PROSPECTS WHERE CODE = 'jjjjjj' ";
constexpr const char* prospectContact = "SELECT * FROM PROSPECTCONTACT WHERE CODE = 'jjjjj' ";
}  // namespace sql

// The files of the installation that replace the two accounting inserts.
constexpr const char* kCustomerMasterFile = "SQL/customermaster.sql";
constexpr const char* kContactDefaultFile = "SQL/contactdefault.sql";

// The contact code of the account's own CRM contact row.
constexpr const char* kOwnContact = "   ";

// How often a creation is tried again when its code was taken meanwhile.
constexpr int kAttempts = 3;

Poco::Logger& log() { return Poco::Logger::get("library"); }

// Both parts are trimmed and joined by one blank, so an empty first name leaves a leading blank.
std::string FullName(const QuickAccount& a) { return Poco::trim(a.firstName) + " " + Poco::trim(a.lastName); }

// Lets every path roll back without knowing whether an earlier step started or already ended the
// transaction.
void RollBackIfActive(data::Transaction& t) {
    if (t.active()) t.rollback();
}

// The statement of the installation's file when it has one, else the built-in statement.
std::string StatementOf(const char* file, const char* builtIn) {
    // An empty path from FileInsideFolder selects the built-in statement.
    const std::string path = FileInsideFolder(ServerController().WebExeFolder, file);
    if (path.empty()) return builtIn;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that cannot be opened throws data::Error here rather than running an empty statement.
    if (!in) throw data::Error(std::string("the statement file ") + file + " cannot be read");
    return text.str();
}

// The one row of CustSuppParameters (all values null when the table is empty).
struct Defaults {
    int terms = 0, payTerms = 0, discount = 0, openItem = 0, monthOrDay = 0, incExc = 0, creditLimit = 0,
        priceRegime = 0, agedMessages = 0, statPrint = 0, docPrint = 0;
    std::string freight, ship;
};

Defaults ReadDefaults(data::Transaction& trans) {
    data::Query q;
    SetPastelConnection(q);
    // Joining the caller's transaction reads the defaults in the same transaction as the inserts
    // that use them.
    q.setTransaction(&trans);
    q.setSql(sql::settings);
    q.open();
    Defaults d;
    d.terms = q["DefaultTerms01"].asInteger();
    d.payTerms = q["DefaultPayTerms01"].asInteger();
    d.discount = q["DefaultDiscount"].asInteger();
    d.openItem = q["DefaultOpenItem01"].asInteger();
    d.monthOrDay = q["DfltMonthorDay01"].asInteger();
    d.incExc = q["DefaultIncExc01"].asInteger();
    d.creditLimit = q["DefaultCreditLimit"].asInteger();
    d.priceRegime = q["DefaultPriceRegime"].asInteger();   // DefaultIntAfter is read, not used
    d.agedMessages = q["DefaultAgedMess01"].asInteger();
    d.statPrint = q["DfltStatPrntE01"].asInteger();
    d.docPrint = q["DfltDocPrntEm01"].asInteger();
    d.freight = q["Freight01"].asString();
    d.ship = q["Ship01"].asString();
    return d;
}

// An accounting statement on the session's accounting connection in the given transaction.
void RunAccounting(const std::string& statement, data::Transaction& trans,
                   const std::function<void(data::Query&)>& setParams) {
    data::Query q;
    SetPastelConnection(q);
    q.setTransaction(&trans);
    q.setSql(statement);
    setParams(q);
    q.execute();
}

void InsertCustomerMaster(const std::string& code, const QuickAccount& a, const Defaults& d, data::Transaction& trans) {
    // today is read once, so UpdatedOn and CreateDate carry the same day.
    const data::Date today = data::Date::today();
    // A one-character string holding a NUL byte, bound to LinkWeb and SoleProprietor.
    const std::string nul(1, '\0');
    // The binds below are set the same way for a statement file as for the built-in statement.
    RunAccounting(StatementOf(kCustomerMasterFile, sql::customerMaster), trans, [&](data::Query& q) {
        q.param("CustomerCode", code).param("CustomerDesc", a.companyName);
        // address[0] to address[4] become PostAddress01 to PostAddress05.
        for (int i = 0; i < 5; ++i) q.param("PostAddress0" + std::to_string(i + 1), a.address[size_t(i)]);
        // LastCRDate and UpdateOn go in as text, UpdateOn as today's date with a midnight time
        // added, and InterestPer as 13 'N' characters.
        q.param("SettlementTerms", d.terms)
            .param("PaymentTerms", d.payTerms)
            .param("Discount", d.discount)
            .param("LastCRDate", "1980-01-01")
            .param("OpenItem", d.openItem)
            .param("MonthOrDay", d.monthOrDay)
            .param("IncExc", d.incExc)
            .param("CreditLimit", d.creditLimit)
            .param("InterestAfter", -1)
            .param("PriceRegime", d.priceRegime)
            .param("UseAgedMessages", d.agedMessages)
            .param("StatPrintOrEmail", d.statPrint)
            .param("DocPrintOrEmail", d.docPrint)
            .param("InterestPer", std::string(13, 'N'))
            .param("Freight01", d.freight)
            .param("Ship", d.ship)
            .param("LinkWeb", nul)
            .param("UpdateOn", data::format::date(today) + " 00:00:00")
            .param("CashAccount", false)
            .param("AcceptMail", true)
            .param("CreateDate", data::format::date(today))
            .param("SoleProprietor", nul)
            .param("GUID", NewGuidKey());
    });
}

void InsertDeliveryAddress(const std::string& code, const QuickAccount& a, const std::string& salesman,
                           data::Transaction& trans) {
    // The contact name is cut to 16 characters here, against 30 in the CRM contact rows, and fills
    // all three contact columns.
    const std::string contact = LeftChars(FullName(a), 16);
    RunAccounting(StatementOf(kContactDefaultFile, sql::deliveryAddress), trans, [&](data::Query& q) {
        q.param("CustomerCode", code)
            .param("CustDelivCode", "")
            .param("SalesmanCode", salesman)
            .param("Contact", contact)
            .param("Telephone", a.contactNumber)
            .param("Cell", "")
            .param("Fax", "")
            .param("Email", a.email)
            .param("ContactDocs", contact)
            .param("EmailDocs", a.email)
            .param("ContactStatement", contact)
            .param("EmailStatement", a.email);
        for (int i = 1; i <= 5; ++i) q.param("DelAddress0" + std::to_string(i), "");
    });
}

// A CRM query that appends rows of `table` in TransWriteSep, left open for the caller's commit.
void AppendCrmRow(const char* statement, const char* table, const char* keys,
                  const std::function<void(data::Query&)>& fill) {
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, statement, s.TransWriteSep};
    // With automatic commit off and updates going through TransWriteSep, nothing is stored until
    // the caller commits that transaction.
    q.setUpdateTransaction(&s.TransWriteSep);
    q.setAutoCommit(false);
    // keys lists the columns that identify the appended row, separated by semicolons.
    q.setUpdateTable(table, keys);
    q.open();
    q.append();
    fill(q);
    q.post();
}

// The account's contact row (ACTCONTACT or PROSPECTCONTACT) with the user's sales code.
void AppendContact(const char* statement, const char* table, const std::string& code, const QuickAccount& a,
                   const std::string& salesman, size_t emailLength) {
    AppendCrmRow(statement, table, "CODE;CONTACTCODE", [&](data::Query& q) {
        q["CODE"] = code;
        q["CONTACTCODE"] = std::string(kOwnContact);
        q["SALESMAN"] = salesman;
        // Contact and telephone are cut to 30 characters and the email to the caller's limit: 255
        // for ACTCONTACT, 80 for PROSPECTCONTACT.
        q["CONTACT"] = LeftChars(FullName(a), 30);
        q["TELEPHONE"] = LeftChars(a.contactNumber, 30);
        q["EMAIL"] = LeftChars(a.email, emailLength);
    });
}

// The birth date in the EXTRADETAILS column that CUSTBDATE names. A date that does not convert, a
// blank date, a column that EXTRADETAILS does not have, or a row that cannot be stored only leave
// the row out.
void AppendBirthDate(const std::string& column, int actType, const std::string& code, const QuickAccount& a) {
    // An empty CUSTBDATE option writes no row at all.
    if (column.empty()) return;
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, sql::extraDetails, s.TransWriteSep};
    q.setUpdateTransaction(&s.TransWriteSep);
    q.setAutoCommit(false);
    q.setUpdateTable("EXTRADETAILS", "ACCOUNT;CODE;ACTTYPE");
    q.open();
    q.append();
    // The key columns are set outside the try: a failure in setting them escapes to CreateWithCode
    // and fails the attempt, while failures inside the try only cancel this row.
    q["ACTTYPE"] = actType;
    q["ACCOUNT"] = code;
    q["CODE"] = std::string(kOwnContact);
    try {
        data::Date date;
        const std::string typed = Poco::trim(a.birthDate);
        // ParseShortDate reads the server's short date form; a blank birth date fails here too and
        // is cancelled quietly below.
        if (!ParseShortDate(typed, date)) throw data::Error("the birth date is not a date");
        // A two-digit year that the server's date form reads as a year to come belongs to the
        // century before: nobody is born in the future.
        if (date > data::Date::today() && typed.find(std::to_string(date.year)) == std::string::npos) date.year -= 100;
        // hasField looks at the empty result's columns, so a misnamed CUSTBDATE option is caught
        // before the post.
        if (!q.hasField(column)) throw data::Error("EXTRADETAILS has no column " + column);
        q[column] = date;
        q.post();
    } catch (const std::exception& e) {
        // cancel drops the appended row so none of it reaches the commit; the warning is skipped
        // for a blank birth date.
        q.cancel();
        if (!Poco::trim(a.birthDate).empty()) log().warning("the birth date of " + code + " is not stored: " + e.what());
    }
}

// Runs `attempt` with a proposed code until it stores the account. When it fails and the code
// proposed now differs (another session took the code meanwhile), it runs again with the new
// code, at most kAttempts times. Returns the code stored, or "" with the failure logged and a
// plain message in ErrorMsg.
std::string CreateWithCode(const char* what, std::string code, const std::function<std::string()>& propose,
                           const std::function<void(const std::string&)>& attempt, const std::string& message) {
    // n counts attempts, and a new code is proposed only while n is below kAttempts, so with 3 the
    // store runs at most three times.
    for (int n = 1;; ++n) {
        try {
            attempt(code);
            return code;
        } catch (const std::exception& e) {
            std::string again;
            try {
                // A proposal that throws is logged and leaves again empty, which ends the retries
                // as an unchanged code would.
                if (n < kAttempts) again = propose();
            } catch (const std::exception& proposal) {
                log().error(std::string("no new ") + what + " code could be proposed: " + proposal.what());
            }
            // An empty or unchanged proposal stops the retries: the failure is logged and the
            // caller's plain message is put in ErrorMsg, with the details only in the log.
            if (!again.empty() && again != code) {
                log().information(std::string("the ") + what + " code " + code + " was taken meanwhile; trying " + again);
                code = again;
                continue;
            }
            log().error(std::string("creating the ") + what + " " + code + " failed: " + e.what());
            CurrentSession().ErrorMsg = message;
            return {};
        }
    }
}

}  // namespace

std::string QuickCreateCustomer(const QuickAccount& a) {
    auto& s = CurrentSession();
    try {
        // Read once before the retries; blank means no birth date row.
        const std::string birthColumn = Poco::trim(GetCRMOption("CUSTBDATE"));
        const auto propose = [&a] { return NewCustomerCode(a.companyName); };
        // The first code is proposed outside the retries; an empty one rolls back both
        // transactions and returns "" without setting ErrorMsg.
        const std::string code = propose();
        if (code.empty()) {
            RollBackIfActive(s.TransWriteSep);
            RollBackIfActive(s.Transpastel);
            return {};
        }
        // The CRM connection is opened once, before the sales code is read and before any attempt.
        OpenCRMConnection();
        const std::string salesman = GetUserDetail(s.CRMUser, "SALESCODE");
        return CreateWithCode("customer", code, propose, [&](const std::string& c) {
            // Each attempt first rolls back whatever an earlier attempt or other work left active
            // on the shared transactions, so none of those rows is committed with this one.
            RollBackIfActive(s.Transpastel);
            RollBackIfActive(s.TransWriteSep);
            data::TransactionScope accounting{s.Transpastel};
            data::TransactionScope crm{s.TransWriteSep};
            // The defaults are read anew in each attempt, inside its accounting transaction.
            const Defaults defaults = ReadDefaults(s.Transpastel);
            InsertCustomerMaster(c, a, defaults, s.Transpastel);
            InsertDeliveryAddress(c, a, salesman, s.Transpastel);
            AppendContact(sql::actContact, "ACTCONTACT", c, a, salesman, 255);
            // ACTTYPE is 1 here and 2 for prospects.
            AppendBirthDate(birthColumn, 1, c, a);
            // The accounting rows first: once they stand, the customer exists. A CRM commit that
            // fails after them leaves the customer without its CRM contact row, never CRM rows
            // without a customer.
            accounting.commit();
            // A failed CRM commit is only logged: the customer already exists, so its code is
            // still returned and no retry follows.
            try {
                crm.commit();
            } catch (const std::exception& e) {
                log().error("customer " + c + " is created, but its CRM contact row could not be stored: " + e.what());
            }
        }, "The customer account could not be created. Check the details and try again.");
    } catch (const std::exception& e) {
        // Reached by failures before the retries start, such as reading the option, proposing the
        // code, opening the CRM connection or reading the sales code; both transactions are rolled
        // back.
        RollBackIfActive(s.TransWriteSep);
        RollBackIfActive(s.Transpastel);
        log().error(std::string("creating a customer failed: ") + e.what());
        s.ErrorMsg = "The customer account could not be created. Check the details and try again.";
        return {};
    }
}

std::string QuickCreateProspect(const QuickAccount& a) {
    auto& s = CurrentSession();
    try {
        const std::string birthColumn = Poco::trim(GetCRMOption("CUSTBDATE"));
        const auto propose = [&a] { return NewProspectCode(a.companyName); };
        bool unreadable = false;
        // Only the first proposal reports whether the accounting database could not be read; the
        // retries use the plain proposal.
        const std::string code = NewProspectCode(a.companyName, &unreadable);
        if (code.empty()) {
            RollBackIfActive(s.TransWriteSep);
            // An empty code without that report returns "" and leaves ErrorMsg as it was.
            if (unreadable)
                s.ErrorMsg = "No account was created: the accounting database could not be read, so no prospect code "
                             "could be proposed. Try again later.";
            return {};
        }
        OpenCRMConnection();
        const std::string salesman = GetUserDetail(s.CRMUser, "SALESCODE");
        return CreateWithCode("prospect", code, propose, [&](const std::string& c) {
            // Only TransWriteSep is used, since a prospect writes no accounting rows.
            RollBackIfActive(s.TransWriteSep);
            data::TransactionScope crm{s.TransWriteSep};
            // PROSPECTS is keyed by CODE alone, and its address lines copy address[0] to
            // address[4].
            AppendCrmRow(sql::prospects, "PROSPECTS", "CODE", [&](data::Query& q) {
                q["CODE"] = c;
                q["NAME"] = a.companyName;
                q["ADDRESS1"] = a.address[0];
                q["ADDRESS2"] = a.address[1];
                q["ADDRESS3"] = a.address[2];
                q["ADDRESS4"] = a.address[3];
                q["ADDRESS5"] = a.address[4];
                for (const char* user : {"USERDEFINED1", "USERDEFINED2", "USERDEFINED3", "USERDEFINED4", "USERDEFINED5"})
                    q[user] = std::string();
                q["BLOCKED"] = false;
                q["PASCATEGORY"] = 0;
            });
            AppendContact(sql::prospectContact, "PROSPECTCONTACT", c, a, salesman, 80);
            AppendBirthDate(birthColumn, 2, c, a);
            // Unlike a customer's, a failed CRM commit here throws into CreateWithCode and can
            // lead to a retry with a new code.
            crm.commit();
        }, "The prospect account could not be created. Check the details and try again.");
    } catch (const std::exception& e) {
        // Only failures before the retries reach here, and Transpastel is left alone.
        RollBackIfActive(s.TransWriteSep);
        log().error(std::string("creating a prospect failed: ") + e.what());
        s.ErrorMsg = "The prospect account could not be created. Check the details and try again.";
        return {};
    }
}
