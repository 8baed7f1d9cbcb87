#pragma once
// Producing a report of the system's own layouts as a PDF file in the session's cache folder:
// the common steps of the report pages.
//
//   auto tasks = SessionReport().bindDataSet("repTasks", tasksData);   // bound while it lives
//   auto pdf = ProduceReport("calllist.fr3", "calllist_" + ReportTimeStamp() + ".pdf",
//                            [&](report::Report& r) { SetReportStrVariable(&r, "_CoName", name); });
//   download.download(pdf, "calllist_....pdf", "application/pdf");
#include "platform/report/report.h"

#include <filesystem>
#include <functional>
#include <string>

// The folder of the system's own layouts: the content folder + "files/reports/".
std::filesystem::path ReportLayoutFolder();

// The current local time as "yyyymmddhhnnss".
std::string ReportTimeStamp();

// Text of the user's reduced to what a file name may hold: letters, digits, "-" and "_"; every
// other character is dropped.
std::string SafeFileNamePart(const std::string& text);

// A path for the output name in the session's cache folder that no file holds yet: the name
// itself, else the name with "_2", "_3" ... before its extension. The file is created empty
// (exclusively), so two prints in one second never share a file.
std::filesystem::path NewCacheFile(const std::string& outputName);

// Loads the layout of the layout folder into the session's report object (cleared first, with
// the company's pictures and the layout folder as picture folders), sets "ReportFullName" to the
// layout file name, lets setVariables set the report's own variables, prepares and exports it.
// Returns the PDF file in the session's cache folder. A missing layout, a layout that cannot be
// read, a report without pages, a report beyond the print limits of the settings ("The report is
// larger than 10000 pages.") and a failed export throw web::UserError with a message for the
// user; a failing data set reaches the caller as it is.
std::filesystem::path ProduceReport(const std::string& layoutFile, const std::string& outputName,
                                    const std::function<void(report::Report&)>& setVariables);

// As ProduceReport, with the layout given by its path (its folder serves pictures as well). The
// caller has made sure the file exists.
std::filesystem::path ProduceReportFromFile(const std::filesystem::path& layout, const std::string& outputName,
                                            const std::function<void(report::Report&)>& setVariables);
