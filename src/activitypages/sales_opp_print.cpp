#include "activitypages/sales_opp_print.h"

#include "accountpages/report_pages.h"
#include "library/crm_lookups.h"
#include "library/data_adapters.h"
#include "library/opportunity_access.h"
#include "settings/paths.h"
#include "library/report_binding.h"
#include "library/report_names.h"
#include "library/report_output.h"
#include "platform/data/error.h"
#include "platform/report/memory_dataset.h"
#include "platform/web/pages/page.h"
#include "settings/server_controller.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The lines with the computed amounts, their matrix rows and matrix.
const char* const kLinesMatrixSql =
    "SELECT A.*, (A.FUNITPRICE * A.QTY ) AS FEXTENDED,  \r(A.UNITPRICE * A.QTY ) AS EXTENDED, \r"
    "(A.COSTPRICE * A.QTY ) AS TOTALCOST, \r((A.UNITPRICE * A.QTY)-A.DISCOUNTAMOUNT )-(A.COSTPRICE * A.QTY )  AS PROFIT, \r"
    "((A.UNITPRICE * A.QTY ) - A.DISCOUNTAMOUNT ) AS DISCVALUE, \r((A.FUNITPRICE * A.QTY ) - A.FDISCOUNTAMOUNT ) AS FDISCVALUE, \r"
    "B.*, C.* \rFROM OPPLINES A \rLEFT OUTER JOIN OPPLINEMATRIX B ON A.ID = B.LINEID \r"
    "left outer join OPPMATRIX C ON C.ID = A.MATRIXID \rWHERE a.PROJECTID = :ID ";

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string text(data::Query& q, const char* field) { return q[field].isNull() ? std::string() : q[field].asString(); }

// A fee list positioned on the opportunity's row; an empty data set when the row is not there,
// so the quote never names another fee.
class FeeRow {
public:
    FeeRow(data::Query& list, const data::Value& id) {
        if (!list.active()) list.open();
        if (!id.isNull() && list.locate("ID", data::Value(static_cast<int64_t>(id.asInteger()))))
            set_ = std::make_unique<QueryReportData>(list);
        else
            set_ = std::make_unique<report::MemoryDataSet>(list.fieldNames());
    }
    report::DataSet& data() { return *set_; }

private:
    std::unique_ptr<report::DataSet> set_;
};

// The item notes of the opportunity's lines in memory, showing only those of the item on the
// current line (a detail of the lines without a statement per line).
class LineItemNotes {
public:
    LineItemNotes(data::Query& notes, data::Query& lines) : set_(notes.fieldNames()) {
        for (notes.first(); !notes.eof(); notes.next()) {
            std::vector<report::Value> row;
            for (size_t i = 0; i < notes.fieldCount(); ++i) row.push_back(toReportValue(notes.field(i).value()));
            products_.push_back(Poco::trim(text(notes, "PRODUCT")));
            set_.addRow(std::move(row));
        }
        set_.setFilter([this, &lines](const report::MemoryDataSet&, size_t row) {
            return lines.active() && !lines.eof() && products_[row] == Poco::trim(text(lines, "PRODUCT"));
        });
    }
    report::DataSet& data() { return set_; }

private:
    report::MemoryDataSet set_;
    std::vector<std::string> products_;
};

}  // namespace

std::string QuoteLayoutName(int formId) {
    std::string name = Poco::trim(GetOppFormFile(formId));
    if (name.empty()) name = GetReportName("SalesOppQuote_FR", "SalesOppQte.fr3");
    return name;
}

fs::path QuoteLayoutPath(const std::string& name, const std::string& contentFolder, const std::string& reportPath) {
    const std::string file = NormalisePathSeparators(name);
    // Composed as text: a full path after the folder names no file, as it should.
    fs::path path = CheckPathDelimiter(NormalisePathSeparators(contentFolder), 0) + "files/reports/" + file;
    if (!fileExists(path)) {
        path = file;
        if (!fileExists(path)) path = CheckPathDelimiter(NormalisePathSeparators(reportPath), 0) + file;
    }
    if (!fileExists(path)) throw web::UserError("Report does not exist " + path.string());
    return path;
}

QuoteFile PrintOpportunityQuote(TIWUserSession& s, const std::function<void()>& save,
                                const std::string& responsibleName) {
    if (save) save();
    data::Query& header = s.tblOppHeader;
    if (!header.active() || header.eof()) throw web::UserError("No opportunity is open.");
    // A save writes only what this user changed: the fields another user saved meanwhile are read
    // again, so that the quote shows the opportunity as stored. A save that failed left a row
    // unposted: then the quote shows what the session holds.
    if (!header.editing() && !s.tblOppNotes.editing() && !s.tblOppLine.editing()) {
        try {
            header.refreshRecord();   // its notes and costs follow it
        } catch (const data::Error& e) {
            if (e.unreachable()) throw;
            throw web::UserError("The sales opportunity could not be read again: another user may have deleted it.");
        }
        if (s.tblOppLine.active()) s.tblOppLine.refresh();
    }
    const std::string id = s.SalesID;
    const std::string account = text(header, "ACCOUNT");
    const std::string contact = text(header, "CONTACTCODE");
    const int accountType = header["OPTYPE"].isNull() ? 0 : header["OPTYPE"].asInteger();

    // The account's rows are those of the opportunity's own kind of account, and only when the
    // user may see that account: a prospect coded like a hidden customer (or the other way round)
    // prints nothing of the other. A data set left out is opened empty, with its fields.
    OpportunityAccess access;
    const bool accountShown =
        (accountType == kAccountCustomer || accountType == kAccountProspect) && access.shows(accountType, account);
    const auto rowsOf = [&](int type) { return accountShown && accountType == type ? "" : " AND 1 = 0"; };
    const std::string customerWhere = rowsOf(kAccountCustomer), prospectWhere = rowsOf(kAccountProspect);

    OpenCRMConnection();
    auto crm = [&](const std::string& sql) { return std::make_unique<data::Query>(s.qorcrm, sql, s.TransDefault); };
    auto costs = crm("SELECT * FROM OPPCOST WHERE OPPID = :ID");
    auto tasks = crm("SELECT * FROM OPPTASK WHERE PROJECTID = :ID ORDER BY DUEDATE");
    auto links = crm("SELECT * FROM OPPLINK WHERE OPPID = :ID");
    auto invoices = crm("SELECT * FROM OPPINVOICE WHERE SALESOPP = :ID order by INVOICENO");
    auto linesMatrix = crm(kLinesMatrixSql);
    auto prospects = crm("SELECT * FROM PROSPECTS WHERE CODE = :CODE" + prospectWhere);
    auto actContact = crm("SELECT * FROM ACTCONTACT WHERE CODE = :CODE AND CONTACTCODE = :CONTACTCODE" + customerWhere);
    auto prospectContact =
        crm("SELECT * FROM PROSPECTCONTACT WHERE CODE = :CODE AND CONTACTCODE = :CONTACTCODE" + prospectWhere);
    // The notes of the items on the lines, read at once; the layout sees those of the current line.
    auto itemNotes = crm("SELECT * FROM ICNOTES WHERE PRODUCT IN (SELECT PRODUCT FROM OPPLINES WHERE PROJECTID = :ID)");

    data::Query salesCode, customer, currency, companyInfo;
    AttachAccountingQueries({&salesCode, &customer, &currency, &companyInfo});
    ReportQueriesCloser closeAll{{costs.get(), tasks.get(), links.get(), invoices.get(), linesMatrix.get(),
                                  prospects.get(), actContact.get(), prospectContact.get(), itemNotes.get(),
                                  &salesCode, &customer, &currency, &companyInfo}};

    for (data::Query* q : {costs.get(), tasks.get(), links.get(), invoices.get(), linesMatrix.get()}) q->param("ID", id).open();
    prospects->param("CODE", account).open();
    for (data::Query* q : {actContact.get(), prospectContact.get()}) q->param("CODE", account).param("CONTACTCODE", contact).open();
    itemNotes->param("ID", id).open();
    LineItemNotes itemNotesData(*itemNotes, s.tblOppLine);
    // The accounting statements take the header's values bound, never pasted into the text.
    salesCode.setSql("SELECT * FROM SALESMANMASTER WHERE Code = :CODE");
    salesCode.param("CODE", text(header, "SALESCODE")).open();
    customer.setSql("SELECT * FROM CUSTOMERMASTER WHERE CustomerCode = :CODE" + customerWhere);
    customer.param("CODE", account).open();
    currency.setSql("SELECT * FROM CURRENCYFILE WHERE currcode = :CODE");
    currency.param("CODE", text(header, "CURRCODE")).open();
    companyInfo.setSql("SELECT * FROM LedgerParameters");
    companyInfo.open();

    FeeRow fee(s.tblOppFee, header["LICFEE"].value()), feeDue(s.tblOppFeeDue, header["LICFEEDUE"].value());

    QueryReportData headerData(header), costData(*costs), notesData(s.tblOppNotes), taskData(*tasks),
        linkData(*links), invoiceData(*invoices), lineData(s.tblOppLine), salesCodeData(salesCode),
        customerData(customer), currencyData(currency), companyData(companyInfo), matrixData(*linesMatrix),
        prospectData(*prospects), actContactData(*actContact), prospectContactData(*prospectContact);
    report::Report& r = SessionReport();
    const std::pair<const char*, report::DataSet*> sets[] = {
        {"repOppHeader", &headerData},       {"repOppCost", &costData},
        {"repoppNotes", &notesData},         {"repOppTask", &taskData},
        {"repOppLink", &linkData},           {"repOppInvoice", &invoiceData},
        {"repOppLines", &lineData},          {"repSalesCode", &salesCodeData},
        {"repCustomer", &customerData},      {"repCurrency", &currencyData},
        {"repCompanyInfo", &companyData},    {"repOppLnesMatrix", &matrixData},
        {"repProspects", &prospectData},     {"repActContact", &actContactData},
        {"repProspectContact", &prospectContactData}, {"repIcNotes", &itemNotesData.data()},
        {"repOppFeeList", &fee.data()},      {"repOppFeeDue", &feeDue.data()}};
    std::vector<report::DataSetBinding> bindings;
    for (const auto& [name, set] : sets) bindings.push_back(r.bindDataSet(name, *set));

    const fs::path layout = QuoteLayoutPath(QuoteLayoutName(header["OPPFORM"].isNull() ? 0 : header["OPPFORM"].asInteger()),
                                            ServerController().ContentPath, s.ReportPath);
    const std::string reference = Poco::trim(text(header, "REFERENCE"));
    // Named after the opportunity's own account, a prospect's as a customer's.
    const std::string name = SafeFileNamePart(reference) + "_" + SafeFileNamePart(Poco::trim(account)) + "_" +
                             ReportTimeStamp() + ".pdf";
    const fs::path pdf = ProduceReportFromFile(layout, name, [&](report::Report& rep) {
        SetReportStrVariable(&rep, "ResponsibleName", Poco::trim(responsibleName));
    });
    // A layout that walks the header leaves it behind its row; the page reads it again.
    if (header.active() && header.state() == data::State::Browse && header.eof()) header.first();
    return {pdf, pdf.filename().string()};
}
