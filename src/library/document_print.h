#pragma once
// Printing accounting documents (invoices, orders, credit notes ...) to PDF with the layout that
// DOCUMENTREPORT configures for the document type and user.
#include <string>

// One DOCUMENTREPORT row. Printing uses ReportName (the main layout) and SupportDoc (a second
// layout whose pages follow); the printer fields are kept for the configuration only.
struct TDocumentReport {
    std::string ReportName, SupportDoc, Printer01, Printer02, PrinterBin01, PrinterBin02;
    int PrnCopy01 = 0, PrnCopy02 = 0;
};

// The row (userId, documentType) into the record; false without one. A layout name without a
// file of that name becomes the user's report folder + the name.
bool LoadDocumentReport(TDocumentReport& report, int documentType, int userId);

// The first row of (type, user), (type, -99), (100, user), (100, -99), (-99, user), (-99, -99)
// for the session's user; the record is untouched when there is none.
bool FindDocumentReport(TDocumentReport& report, int documentType);

// The built-in statement of the document print (parameters DOCSTART, DOCEND, DOCUMENTTYPE01,
// DOCUMENTTYPE02, CUSTOMERCODE): one row per document line with header, account, tax and user fields.
std::string DocumentPrintSql();

// Prints the customer's documents of the number of either type into a PDF file in the session's
// cache folder (a new 32-digit GUID name) and returns its full name. Another account's document
// of the same number and type is never printed. Empty when there is nothing to print: no
// document, no layout row, a layout file that is missing or cannot be read, or a failed export. A
// failing document statement reaches the caller. The statement may be replaced by
// "sql_documentprint_web.sql" of the installation's report folder; one without the parameter
// CUSTOMERCODE prints only its rows whose CUSTOMERCODE column is the customer's.
std::string PrintDocumentToPDF(const std::string& documentNumber, int documentType1, int documentType2,
                               const std::string& customerCode);

// The name a printed document is saved under: its number reduced to what a file name may hold,
// then ".pdf" ("document.pdf" for a number with nothing left).
std::string DocumentDownloadName(const std::string& documentNumber);
