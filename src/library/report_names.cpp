#include "library/report_names.h"

#include "library/record_keys.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {
constexpr int kAny = -99;
}

std::string GetOppFormFile(int formId) {
    OpenCRMConnection();
    auto& s = CurrentSession();
    data::Query q{s.qorcrm, "SELECT QFILENAME FROM OPPFORM WHERE ID = :ID", s.TransDefault};
    q.param("ID", formId).open();
    return q.eof() || q["QFILENAME"].isNull() ? std::string() : q["QFILENAME"].asString();
}

bool ReportNameExists(const std::string& section, int userId, bool withLanguage, int language) {
    OpenCRMConnection();
    auto& s = CurrentSession();
    data::Query q{s.qorcrm,
                  withLanguage ? "SELECT ID FROM REPORTNAME WHERE UPPER(REPORTSECTION) = :REPORTSECTION AND "
                                 "USERID = :USERID AND LANGID = :LANGID"
                               : "SELECT ID FROM REPORTNAME WHERE UPPER(REPORTSECTION) = :REPORTSECTION AND "
                                 "USERID = :USERID",
                  s.TransDefault};
    q.param("REPORTSECTION", Poco::toUpper(section)).param("USERID", userId);
    if (withLanguage) q.param("LANGID", language);
    q.open();
    return !q.eof();
}

std::string FindReportName(const std::string& section, const std::string& defaultName, int userId, int language) {
    OpenCRMConnection();
    auto& s = CurrentSession();
    data::Query q{s.qorcrm,
                  "SELECT * FROM REPORTNAME WHERE UPPER(REPORTSECTION) = :REPORTSECTION AND USERID = :USERID AND "
                  "LANGID = :LANGID",
                  s.TransWriteSep};
    q.setUpdateTransaction(&s.TransWriteSep);
    q.setUpdateTable("REPORTNAME", "ID");
    q.setAutoCommit(true);
    q.param("REPORTSECTION", Poco::toUpper(section)).param("USERID", userId).param("LANGID", language).open();
    std::string result;
    if (!q.eof()) {
        result = Poco::trim(q["REPORTNAME"].asString());
    } else {
        try {
            q.append();
            q["ID"] = NewGuidString();
            q["REPORTSECTION"] = section;
            q["REPORTNAME"] = defaultName;
            q["USERID"] = userId;
            q["LANGID"] = language;
            q.post();
        } catch (const std::exception& e) {
            Poco::Logger::get("reports").warning("A report name row could not be stored: %s", std::string(e.what()));
            try {
                q.cancel();
            } catch (const std::exception&) {
            }
        }
    }
    q.close();
    return result.empty() ? Poco::trim(defaultName) : result;
}

std::string GetReportName(const std::string& section, const std::string& defaultName) {
    const int user = CurrentSession().CRMUser;
    if (ReportNameExists(section, user, true, 0)) return FindReportName(section, defaultName, user, 0);
    if (ReportNameExists(section, user, false, 0)) return FindReportName(section, defaultName, user, kAny);
    if (ReportNameExists(section, kAny, true, 0)) return FindReportName(section, defaultName, kAny, 0);
    return FindReportName(section, defaultName, kAny, kAny);
}
