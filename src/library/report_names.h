#pragma once
// Layout file names of the report sections, per user and language, with rows for every user
// (-99) and every language (-99) as fall-backs (CRM tables REPORTNAME and OPPFORM).
//
// A section is matched as a whole, without regard to letter case, by both the test for a row and
// the look-up of its name, so the fall-back that the test chooses is the one the look-up reads.
#include <string>

// OPPFORM QFILENAME of the form; "" when there is no such form.
std::string GetOppFormFile(int formId);

// The layout file of the section for the logged-in user (CRMUser): the user's row of language 0;
// else, when the user has a row of the section in any language, the user's row of language -99;
// else the row (-99, 0); else the row (-99, -99). The row finally sought is created with the
// default when it is missing. A blank or missing name gives the default, trimmed.
std::string GetReportName(const std::string& section, const std::string& defaultName);

// True when REPORTNAME has a row of the section and user (and, withLanguage, the language).
bool ReportNameExists(const std::string& section, int userId, bool withLanguage, int language);

// The trimmed REPORTNAME of the row (section, user, language), or the trimmed default. A missing
// row is created with the default (a failed write is logged and ignored).
std::string FindReportName(const std::string& section, const std::string& defaultName, int userId, int language);
