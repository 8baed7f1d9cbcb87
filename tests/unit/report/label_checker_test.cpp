// scripts/check-labels.py reads a layout as the engine does: one that carries Latin-1 bytes under
// an encoding="utf-8" header, or the designer's settings after its closing tag, is checked like any
// other, its turned labels included, and a label cut at its box edge must be named by the engine. A
// control character (mojibake of a Cyrillic letter) prints as a box of hex digits and is no cut. The
// layout is also printed as it stands, and must neither crash nor hang the engine.
#include "pdf_tools.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace reporttest;

TEST(LabelChecker, ReadsLayoutsWithLatin1BytesAsTheEnginePrintsThem) {
    const std::filesystem::path tool = std::filesystem::path(CRM_BINARY_DIR) / "bench/report/print_layout";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "print_layout is built with the benchmarks only";
    TempDir dir;
    const auto label = [](const std::string& name, const std::string& text, const std::string& more) {
        const std::string box = more.find("Width") == std::string::npos ? "Width=\"140\" Height=\"18\" " : "";
        return "<TfrxMemoView Name=\"" + name + "\" Left=\"10\" " + box + "Font.Name=\"Arial\" Font.Height=\"-12\" "
               "Font.Style=\"1\" " + more + " Text=\"" + text + "\"/>";
    };
    std::ofstream(dir.path / "latin1.fr3", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport PrintOptions.Printer=\"Padr\xE3o\">"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">"
           "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"200\" Width=\"718\">" +
               label("Descricao", "DESCRI\xC7\xC3O:", "Top=\"0\"") + label("Plain", "Total:", "Top=\"30\"") +
               label("Estoque", "ESTOQUE:", "Top=\"60\" Width=\"13.2\" Height=\"66.1\" Rotation=\"90\"") +
               label("Narrow", "A caption far too wide", "Top=\"140\" Width=\"60\" Height=\"18\"") +
               label("Control", "Pre\xC2\x98\xC3\xA7o:", "Top=\"170\"") +
               "</TfrxReportTitle></TfrxReportPage></TfrxReport>\r\n[Form5.TfrxDesignerForm]\r\nScale=1\r\n";
    const std::string out = run("python3 " + quote(std::filesystem::path(CRM_SOURCE_DIR) / "scripts/check-labels.py") + " " +
                                quote(dir.path) + " " + quote(tool) + " 2>&1; echo \"exit $?\"");
    EXPECT_EQ(out.find("Traceback"), std::string::npos) << out;
    EXPECT_NE(out.find("layouts 1 (not printed 0, crashed or hung 0), labels 5:"), std::string::npos) << out;
    EXPECT_NE(out.find("cut at the box edge 1 (named 1); cut within the tolerance 0;"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0\n"), std::string::npos) << out;
}
