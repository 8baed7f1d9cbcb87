#pragma once
// Printing the session's current opportunity as a quote: the opportunity entry page's
// "Print Details". The opportunity is saved first (by the page's own Save), its header, lines,
// notes and the related CRM and accounting rows are bound to the quote layout, and the PDF is
// written into the session's cache folder.
//
//   void Tcrmsalesoppent::btnprintAsyncClick() {
//       const auto quote = PrintOpportunityQuote(UserSession(), [this] { btnsaveAsyncClick(); },
//                                                edtuser.text());
//       download.download(quote.file, quote.downloadName, "application/pdf");
//   }
//
// Failures meant for the user (no layout, a layout that cannot be read, nothing to print, an
// accounting database that cannot be reached) are thrown as web::UserError, which an event
// handler shows as its message.
#include <filesystem>
#include <functional>
#include <string>

class TIWUserSession;

struct QuoteFile {
    std::filesystem::path file;   // the PDF in the session's cache folder
    std::string downloadName;     // its file name, offered as the download's name
};

// The layout file name of an opportunity form: the form's QFILENAME, or, when the form has none
// (or there is no such form), the name of the report section "SalesOppQuote_FR" (default
// "SalesOppQte.fr3").
std::string QuoteLayoutName(int formId);

// Where the layout of that name is read from: the content folder's files/reports/ when it holds
// the file; else the name itself when a file of that name exists (a full path); else the user's
// report folder + the name. A file missing at the path chosen throws web::UserError
// "Report does not exist " + the path.
std::filesystem::path QuoteLayoutPath(const std::string& name, const std::string& contentFolder,
                                      const std::string& reportPath);

// Saves the current opportunity through `save` (as the entry page's Save does; its failures are
// the page's business), reads its header, notes and lines again as stored when the save left
// nothing unposted (another user may have saved other fields), then prints it with the layout of
// its form. `responsibleName` is the name the page's user combo shows. The customer's rows ("repCustomer", "repActContact") are filled
// only for a customer's opportunity, the prospect's ("repProspects", "repProspectContact") only
// for a prospect's, each only when the account access rule shows the account to the user;
// otherwise they are bound empty. The file name is the opportunity's reference, its account and
// the time stamp "yyyymmddhhnnss", reduced to safe characters; a second print in the same second
// gets a name of its own.
QuoteFile PrintOpportunityQuote(TIWUserSession& s, const std::function<void()>& save,
                                const std::string& responsibleName);
