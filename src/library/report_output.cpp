#include "library/report_output.h"

#include "settings/paths.h"
#include "library/report_binding.h"
#include "platform/web/pages/page.h"
#include "settings/server_controller.h"
#include "session/session_state.h"

#include <Poco/Logger.h>

#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path ReportLayoutFolder() { return fs::path(ServerController().ContentPath) / "files" / "reports"; }

std::string ReportTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

std::string SafeFileNamePart(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c) || c == '-' || c == '_') out += static_cast<char>(c);
    return out;
}

fs::path NewCacheFile(const std::string& outputName) {
    const fs::path dir = CurrentSession().getUserCacheDir();
    const fs::path name(outputName);
    const std::string stem = name.stem().string(), ext = name.extension().string();
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate = dir / (n == 1 ? outputName : stem + "_" + std::to_string(n) + ext);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) break;
    }
    throw web::UserError("The report file could not be created.");
}

fs::path ProduceReport(const std::string& layoutFile, const std::string& outputName,
                       const std::function<void(report::Report&)>& setVariables) {
    const fs::path layout = ReportLayoutFolder() / layoutFile;
    std::error_code ec;
    if (!fs::is_regular_file(layout, ec)) throw web::UserError("The report layout " + layoutFile + " is missing.");
    return ProduceReportFromFile(layout, outputName, setVariables);
}

fs::path ProduceReportFromFile(const fs::path& layout, const std::string& outputName,
                               const std::function<void(report::Report&)>& setVariables) {
    const std::string layoutFile = layout.filename().string();
    report::Report& r = SessionReport();
    r.clear();
    std::vector<fs::path> pictures;
    const std::string company = GetPastelCompanyPath();
    if (!company.empty()) pictures.push_back(fs::path(NormalisePathSeparators(company)) / "Images");
    pictures.push_back(layout.parent_path());
    r.setPictureFolders(std::move(pictures));
    try {
        r.loadFromFile(layout);
    } catch (const report::Error& e) {
        Poco::Logger::get("reports").error("Layout %s: %s", layout.string(), std::string(e.what()));
        throw web::UserError("The report layout " + layoutFile + " could not be read.");
    }
    SetReportFullName(&r, layoutFile);
    if (setVariables) setVariables(r);
    try {
        if (!r.prepare()) throw web::UserError("The report has nothing to print.");
    } catch (const report::Error& e) {   // beyond the report's limits: "The report is larger than 10000 pages"
        Poco::Logger::get("reports").error("Layout %s: %s", layout.string(), std::string(e.what()));
        throw web::UserError(std::string(e.what()) + ".");
    }
    const fs::path pdf = NewCacheFile(outputName);
    std::error_code ec;
    try {
        r.exportToPdf(pdf, {"Qor Zorvik", "PDF export", {}, {}});
    } catch (const report::Error& e) {
        fs::remove(pdf, ec);
        Poco::Logger::get("reports").error("Export of %s: %s", layoutFile, std::string(e.what()));
        // Beyond the report's limits: "The report is larger than 256 MB (the pictures of page 3)".
        if (dynamic_cast<const report::LimitError*>(&e)) throw web::UserError(std::string(e.what()) + ".");
        throw web::UserError("The report could not be written as a PDF file.");
    }
    return pdf;
}
