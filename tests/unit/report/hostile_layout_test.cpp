// Broken and hostile layouts end in a report::Error or a warning (a hang or crash fails the run)
// and leave no stray files behind.
#include "pdf_tools.h"

#include "platform/report/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

using namespace report;
using namespace reporttest;
namespace fs = std::filesystem;

namespace {

std::string layout(const std::string& bands) {
    return "<TfrxReport><TfrxReportPage Name=\"P\">" + bands + "</TfrxReportPage></TfrxReport>";
}

std::string title(const std::string& objects, const std::string& extra = "") {
    return "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"100\" Width=\"700\"" + extra + ">" +
           "<TfrxMemoView Name=\"Sign\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"Still printed\"/>" +
           objects + "</TfrxReportTitle>";
}

std::string picture(const std::string& link) {
    return "<TfrxPictureView Name=\"Pic\" Left=\"0\" Top=\"20\" Width=\"50\" Height=\"50\" FileLink=\"" + link + "\"/>";
}

std::string warningsOf(const Report& r) {
    std::string all;
    for (const auto& w : r.warnings()) all += w + "\n";
    return all;
}

bool hasPart(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().string().find(".part") != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(ReportHostileLayouts, EachFaultEndsInAWarningAndThePageStillPrints) {
    TempDir dir;
    const fs::path pictures = dir.path / "images";
    fs::create_directories(pictures / "folder.png");
    fs::create_symlink("/dev/zero", pictures / "zero.png");
    ASSERT_EQ(mkfifo((pictures / "pipe.png").c_str(), 0600), 0);
    {
        std::ofstream big(pictures / "big.png", std::ios::binary);
        big.seekp(64 << 20);   // a sparse file past the size limit
        big.put('x');
    }
    struct Fault {
        std::string what, bands, warning;
    };
    const std::vector<Fault> faults = {
        {"child bands naming each other",
         title("", " Child=\"C1\"") +
             "<TfrxChild Name=\"C1\" Top=\"120\" Height=\"20\" Width=\"700\" Child=\"C2\">"
             "<TfrxMemoView Name=\"M1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"[COUNT(MD)]\"/></TfrxChild>"
             "<TfrxChild Name=\"C2\" Top=\"150\" Height=\"20\" Width=\"700\" Child=\"C1\"/>"
             "<TfrxMasterData Name=\"MD\" Top=\"200\" Height=\"20\" Width=\"700\" RowCount=\"2\"/>",
         "leads back"},
        {"an endless device named absolutely", title(picture("/dev/zero")), "outside the picture folders"},
        {"a link to an endless device", title(picture("zero.png")), "outside the picture folders"},
        {"a pipe", title(picture("pipe.png")), "not a regular file"},
        {"a folder", title(picture("folder.png")), "not a regular file"},
        {"a file beyond the size limit", title(picture("big.png")), "larger than 32 MB"},
        {"a path out of the folders", title(picture("../../../etc/passwd")), "outside the picture folders"},
        {"a huge display width",
         title("<TfrxMemoView Name=\"Wide\" Left=\"0\" Top=\"80\" Width=\"300\" Height=\"18\" DisplayFormat.Kind=\"fkNumeric\" "
               "DisplayFormat.FormatStr=\"%999999999.9f\" Text=\"[12.5]\"/>"),
         "width or precision beyond 255"},
        {"a huge display precision",
         title("<TfrxMemoView Name=\"Wide\" Left=\"0\" Top=\"80\" Width=\"300\" Height=\"18\" DisplayFormat.Kind=\"fkNumeric\" "
               "DisplayFormat.FormatStr=\"%.99999999999999999999f\" Text=\"[12.5]\"/>"),
         "width or precision beyond 255"},
        {"a row count beyond the cap",
         title("") + "<TfrxMasterData Name=\"Many\" Top=\"200\" Height=\"0\" Width=\"700\" RowCount=\"2000000000\"/>",
         "RowCount 2000000000 cut to 100000"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        Report r;
        r.setPictureFolders({pictures});
        r.loadFromString(layout(f.bands));
        ASSERT_TRUE(r.prepare());
        const auto pdf = dir.path / "out.pdf";
        r.exportToPdf(pdf);
        EXPECT_NE(warningsOf(r).find(f.warning), std::string::npos) << warningsOf(r);
        EXPECT_NE(pdfText(pdf).find("Still printed"), std::string::npos);
        EXPECT_FALSE(hasPart(dir.path));
    }
}

TEST(ReportHostileLayouts, PicturesAreReadOnlyFromTheAllowedFolders) {
    TempDir dir;
    const fs::path allowed = dir.path / "images", other = dir.path / "other";
    fs::create_directories(allowed);
    fs::create_directories(other);
    // Not a real picture: enough to see which files are read at all.
    for (const auto& f : {allowed / "a.png", other / "b.png"}) std::ofstream(f) << "not a picture";
    const std::string bands = title(picture("a.png") + picture((other / "b.png").string()) + picture((allowed / "a.png").string()));
    Report r;
    r.loadFromString(layout(bands));
    ASSERT_TRUE(r.prepare());
    EXPECT_NE(warningsOf(r).find("no picture folders allowed"), std::string::npos) << warningsOf(r);

    r.setPictureFolders({other / "..", allowed});
    ASSERT_TRUE(r.prepare());
    EXPECT_EQ(warningsOf(r).find("cannot find a.png"), std::string::npos);   // found in the second folder
    r.setPictureFolders({allowed});
    ASSERT_TRUE(r.prepare());
    const std::string w = warningsOf(r);
    EXPECT_NE(w.find(other.string() + "/b.png lies outside the picture folders"), std::string::npos) << w;
    EXPECT_EQ(w.find("a.png lies outside"), std::string::npos) << w;
    // The file found is read at export: it is no picture, which is a warning, not a failure.
    r.exportToPdf(dir.path / "out.pdf");
    EXPECT_TRUE(fs::exists(dir.path / "out.pdf"));
}

TEST(ReportHostileLayouts, ExportFailuresAreReportErrorsAndLeaveNoPartFile) {
    TempDir dir;
    Report r;
    r.loadFromString(layout(title("")));
    ASSERT_TRUE(r.prepare());
    fs::create_directories(dir.path / "taken.pdf");
    EXPECT_THROW(r.exportToPdf(dir.path / "taken.pdf"), Error);             // a folder stands there
    EXPECT_THROW(r.exportToPdf(dir.path / "missing" / "out.pdf"), Error);   // no such folder
    EXPECT_FALSE(hasPart(dir.path));
    Report empty;
    EXPECT_THROW(empty.exportToPdf(dir.path / "none.pdf"), Error);
}
