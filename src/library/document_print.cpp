#include "library/document_print.h"

#include "library/account_access.h"
#include "library/currencies.h"
#include "library/data_adapters.h"
#include "settings/paths.h"
#include "library/periods_ageing.h"
#include "library/prices_tax.h"
#include "library/record_keys.h"
#include "library/report_binding.h"
#include "library/report_output.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int kAny = -99, kNotPosted = 100;

Poco::Logger& log() { return Poco::Logger::get("reports"); }

// A number as report expression text, with "." as the decimal point whatever the locale.
std::string numberText(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Customer columns for types 1-5 and 100-105, supplier columns for 6-10 and 106-110.
std::string accountColumn(const std::string& name, const std::string& customer, const std::string& supplier) {
    return "CASE WHEN (A.DOCUMENTTYPE >= 1 AND A.DOCUMENTTYPE <= 5) OR (A.DOCUMENTTYPE >= 100 AND A.DOCUMENTTYPE <= "
           "105) THEN " + customer + " WHEN (A.DOCUMENTTYPE >= 6 AND A.DOCUMENTTYPE <= 10) OR (A.DOCUMENTTYPE >= 106 "
           "AND A.DOCUMENTTYPE <= 110) THEN " + supplier + " END AS " + name;
}

int intField(data::Query& q, const char* name) {
    return q.hasField(name) && !q[name].isNull() ? q[name].asInteger() : 0;
}

// The report variables of one document line (each with its own failure value).
void setLineVariables(report::Report& r, data::Query& doc, data::Query& notes) {
    auto& s = CurrentSession();
    try {
        r.setVariable("_TaxPercent", numberText(GetTaxRate(intField(doc, "TaxType"))));
    } catch (const std::exception&) {
        r.setVariable("_TaxPercent", "0");
    }
    double percent = 0;
    try {
        std::string terms;
        const data::Timestamp date = doc["DocumentDate"].isNull() ? data::Timestamp{} : doc["DocumentDate"].asTimestamp();
        PastelSettlementTerms(s.conPastel, intField(doc, "Terms"), percent, date, terms);
        r.setVariable("_SettlementTerms", QuotedReportText(terms));
    } catch (const std::exception&) {
        r.setVariable("_SettlementTerms", "''");
    }
    r.setVariable("_Settlementpercent", numberText(percent));
    try {
        std::string terms;
        PastelPaymentTerms(s.conPastel, intField(doc, "PaymentTerms"), terms);
        r.setVariable("_paymentTerms", QuotedReportText(terms));
    } catch (const std::exception&) {
        r.setVariable("_paymentTerms", "''");
    }
    try {
        std::string symbol;
        PastelCurrencySymbol(s.conPastel, intField(doc, "CurrencyCode"), symbol);
        r.setVariable("_CurrencySymbol", QuotedReportText(symbol));
    } catch (const std::exception&) {
        r.setVariable("_CurrencySymbol", "''");
    }
    try {
        notes.close();
        std::string item = "x";
        try {
            item = doc["ItemCode"].asString();
        } catch (const std::exception&) {
        }
        notes.param("PRODUCT", item).open();
    } catch (const std::exception& e) {
        log().warning("Item notes of a document line: %s", std::string(e.what()));
    }
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::string DocumentPrintSql() {
    std::string accountCols;
    accountCols += accountColumn("ACTNAME", "C.CustomerDesc", "D.SupplDesc");
    for (int i = 1; i <= 5; ++i) {
        const std::string n = "PostAddress0" + std::to_string(i);
        accountCols += ", " + accountColumn(n, "C." + n, "D." + n);
    }
    for (const char* n : {"TaxCode", "ExemptRef", "OverRideTax"})
        accountCols += ", " + accountColumn(n, std::string("C.") + n, std::string("D.") + n);
    accountCols += ", " + accountColumn("IncExc", "Ascii(C.IncExc)", "Ascii(D.IncExc)");
    accountCols += ", " + accountColumn("PaymentTerms", "C.PaymentTerms", "D.PaymentTerms");
    return "SELECT A.DOCUMENTTYPE, A.DOCUMENTNUMBER, A.CUSTOMERCODE, A.DOCUMENTDATE, A.invPrintStatus, A.ORDERNUMBER, "
           "A.SALESMANCODE, A.USERID, A.EXCLINCL, A.MESSAGE01, A.MESSAGE02, A.MESSAGE03, A.DELADDRESS01, A.DELADDRESS02, "
           "A.DELADDRESS03, A.DELADDRESS04, A.DELADDRESS05, A.TERMS, A.EXTRACOSTS, A.PPERIOD, A.COSTCODE, A.CLOSINGDATE, "
           "A.TELEPHONE, A.FAX, A.CONTACT, A.EXCHANGERATE, A.DISCOUNTPERCENT, A.TOTAL, A.FCURRTOTAL, A.TOTALTAX, "
           "A.FCURRTOTALTAX, A.FREIGHT01, A.SHIP, A.CURRENCYCODE, "
           "B.ITEMCODE, B.SEARCHTYPE, B.UNITUSED, B.TAXTYPE, B.DISCOUNTTYPE, B.DISCOUNTPERCENTAGE, B.DESCRIPTION, B.QTY, "
           "B.FCURRUNITPRICE, B.FCURRTAXAMOUNT, B.DISCOUNTAMOUNT, B.FCDISCOUNTAMOUNT, B.LINKNUM, B.INCLUSIVEPRICE, B.FCURRINCLPRICE, B.MULTISTORE, " +
           accountCols +
           ", F.USERDEF01, F.USERDEF02, F.USERDEF03, F.USERDEFDATE01, F.USERDEFDATE02, F.USERDEFDATE03, "
           "E.DESCRIPTION AS HTaxDescription, E.ADDRESS01 AS HTaxAddress01, E.ADDRESS02 AS HTaxAddress02, "
           "E.ADDRESS03 AS HTaxAddress03, E.ADDRESS04 AS HTaxAddress04, E.ADDRESS05 AS HTaxAddress05, "
           "E.EXEMPTREF AS HTaxExemptref "
           "FROM HISTORYHEADER A INNER JOIN HISTORYLINES B ON B.DOCUMENTTYPE = A.DOCUMENTTYPE AND "
           "B.DOCUMENTNUMBER = A.DOCUMENTNUMBER LEFT OUTER JOIN CUSTOMERMASTER C ON C.CustomerCode = A.CustomerCode "
           "LEFT OUTER JOIN SUPPLIERMASTER D ON D.SupplCode = A.CustomerCode "
           "LEFT OUTER JOIN HISTORYTAX E ON E.DOCUMENTTYPE = A.DOCUMENTTYPE AND E.DOCUMENTNUMBER = A.DOCUMENTNUMBER "
           "LEFT OUTER JOIN HISTORYUSERDESC F ON F.DOCUMENTNUMBER = A.DOCUMENTNUMBER AND F.DOCUMENTTYPE = A.DOCUMENTTYPE "
           "WHERE A.DOCUMENTNUMBER >= :DOCSTART AND A.DOCUMENTNUMBER <= :DOCEND AND "
           " A.DOCUMENTTYPE in (:DOCUMENTTYPE01, :DOCUMENTTYPE02 ) AND A.CUSTOMERCODE = :CUSTOMERCODE "
           "ORDER BY A.DOCUMENTNUMBER, B.LINKNUM";
}

bool LoadDocumentReport(TDocumentReport& report, int documentType, int userId) {
    OpenCRMConnection();
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, "SELECT * FROM DOCUMENTREPORT WHERE USERID = :USERID AND DOCUMENTTYPE = :DOCUMENTTYPE",
                  s.TransDefault};
    q.param("USERID", userId).param("DOCUMENTTYPE", documentType).open();
    if (q.eof()) return false;
    const auto text = [&](const char* name) { return q[name].isNull() ? std::string() : q[name].asString(); };
    const auto number = [&](const char* name) { return q[name].isNull() ? 0 : q[name].asInteger(); };
    report.ReportName = text("REPORTNAME");
    report.SupportDoc = text("SUPPORTDOC");
    report.Printer01 = text("PRINTER01");
    report.Printer02 = text("PRINTER02");
    report.PrinterBin01 = text("PRINTERBIN01");
    report.PrinterBin02 = text("PRINTERBIN02");
    report.PrnCopy01 = number("PRNCOPIES01");
    report.PrnCopy02 = number("PRNCOPIES02");
    const auto inReportFolder = [&](std::string& name) {
        std::error_code ec;
        if (!Poco::trim(name).empty() && !fs::exists(NormalisePathSeparators(name), ec))
            name = CheckPathDelimiter(NormalisePathSeparators(s.ReportPath), 0) + name;
    };
    inReportFolder(report.ReportName);
    inReportFolder(report.SupportDoc);
    return true;
}

bool FindDocumentReport(TDocumentReport& report, int documentType) {
    const int user = CurrentSession().CRMUser;
    const std::pair<int, int> tries[] = {{documentType, user}, {documentType, kAny}, {kNotPosted, user},
                                         {kNotPosted, kAny},   {kAny, user},         {kAny, kAny}};
    for (const auto& [type, userId] : tries)
        if (LoadDocumentReport(report, type, userId)) return true;
    return false;
}

std::string PrintDocumentToPDF(const std::string& documentNumber, int documentType1, int documentType2,
                               const std::string& customerCode) {
    auto& s = CurrentSession();
    std::string sql = DocumentPrintSql();
    std::error_code ec;
    const fs::path own = ReportLayoutFolder() / "sql_documentprint_web.sql";
    if (fs::is_regular_file(own, ec)) sql = readFile(own);

    TDocumentReport layout;
    if (!FindDocumentReport(layout, documentType1)) {
        log().warning("No DOCUMENTREPORT row for document type %d", documentType1);
        return {};
    }

    data::Query documents;
    SetPastelConnection(documents);
    documents.setSql(sql);
    OpenCRMConnection();
    data::Query notes{s.qorcrm, "SELECT * FROM ICNOTES WHERE PRODUCT = :PRODUCT", s.TransDefault};
    report::Report& r = SessionReport();
    documents.on.afterScroll = [&](data::Query& q) {
        if (!q.eof()) setLineVariables(r, q, notes);
    };
    documents.param("DOCSTART", documentNumber)
        .param("DOCEND", documentNumber)
        .param("DOCUMENTTYPE01", documentType1)
        .param("DOCUMENTTYPE02", documentType2);
    // Only the customer's own documents: a number is unique within a type, not across the two.
    if (NamesParam(documents, "CUSTOMERCODE")) {
        documents.param("CUSTOMERCODE", customerCode);
    } else {
        documents.on.filterRecord = [&customerCode](data::Query& q) {
            return q.hasField("CUSTOMERCODE") && !q["CUSTOMERCODE"].isNull() &&
                   Poco::trim(q["CUSTOMERCODE"].asString()) == Poco::trim(customerCode);
        };
        documents.setFiltered(true);
    }
    documents.open();   // a failing statement reaches the caller
    if (documents.eof()) return {};

    const fs::path main = NormalisePathSeparators(Poco::trim(layout.ReportName));
    if (main.empty() || !fs::is_regular_file(main, ec)) {
        log().warning("The document layout %s is missing", main.string());
        return {};
    }
    QueryReportData documentData(documents), notesData(notes);
    auto b1 = r.bindDataSet("repDocuments", documentData);
    auto b2 = r.bindDataSet("repICNotes", notesData);
    std::vector<fs::path> pictures;
    const std::string company = GetPastelCompanyPath();
    if (!company.empty()) pictures.push_back(fs::path(NormalisePathSeparators(company)) / "Images");
    pictures.push_back(main.parent_path());
    try {
        r.clear();
        r.setPictureFolders(pictures);
        r.loadFromFile(main);
        r.prepare();
    } catch (const report::Error& e) {
        log().error("Document layout %s: %s", main.string(), std::string(e.what()));
        return {};
    }
    const fs::path support = NormalisePathSeparators(Poco::trim(layout.SupportDoc));
    if (!support.empty()) {
        try {
            r.loadFromFile(support);
            documents.first();
            r.prepare(false);
        } catch (const report::Error& e) {
            log().warning("Supporting layout %s: %s", support.string(), std::string(e.what()));
        }
    }
    if (r.preparedPageCount() == 0) return {};
    const fs::path pdf = fs::path(s.getUserCacheDir()) / (NewGuidKey() + ".pdf");
    try {
        r.exportToPdf(pdf, {"Qor Zorvik", "PDF export", {}, {}});
    } catch (const report::Error& e) {
        log().error("Export of document %s: %s", documentNumber, std::string(e.what()));
        return {};
    }
    return pdf.string();
}

std::string DocumentDownloadName(const std::string& documentNumber) {
    const std::string part = SafeFileNamePart(documentNumber);
    return (part.empty() ? std::string("document") : part) + ".pdf";
}
