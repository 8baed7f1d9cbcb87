#pragma once
// Reading the PDF files the report engine writes, through poppler's and zbar's tools.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace reporttest {

inline std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

inline std::string quote(const std::filesystem::path& p) {
    std::string s = "'";
    for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// The text of the PDF, pages separated by form feeds.
inline std::string pdfText(const std::filesystem::path& pdf, bool layout = true) {
    return run(std::string("pdftotext ") + (layout ? "-layout " : "") + quote(pdf) + " - 2>/dev/null");
}

// The pages of a text that pdftotext wrote, at its form feeds.
inline std::vector<std::string> pdfPagesOf(const std::string& text) {
    std::vector<std::string> pages;
    size_t start = 0;
    for (size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
        pages.push_back(text.substr(start, ff - start));
        start = ff + 1;
    }
    return pages;
}

inline std::vector<std::string> pdfPages(const std::filesystem::path& pdf) {
    return pdfPagesOf(pdfText(pdf));
}


// The lines of a text (pdftotext's), without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// The first line at or after `from` that holds every part, left to right; -1 when none does.
inline long findLine(const std::vector<std::string>& lines, size_t from, const std::vector<std::string>& parts) {
    for (size_t i = from; i < lines.size(); ++i) {
        size_t at = 0;
        bool all = true;
        for (const auto& p : parts) {
            at = lines[i].find(p, at);
            if (at == std::string::npos) { all = false; break; }
            at += p.size();
        }
        if (all) return static_cast<long>(i);
    }
    return -1;
}

// How often `what` stands in the text.
inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Bytes as the hexadecimal digits a layout stores binary properties in.
inline std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) { out += digits[c >> 4]; out += digits[c & 15]; }
    return out;
}

// An amount as the layouts print it ("%2.2n", "#,##0.00"): thousands separated, two decimals.
inline std::string money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::round(v * 100) / 100);
    std::string digits = buf, out;
    const auto dot = digits.find('.');
    const bool negative = digits[0] == '-';
    const std::string whole = digits.substr(negative ? 1 : 0, dot - (negative ? 1 : 0));
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return (negative ? "-" : "") + out + digits.substr(dot);
}

inline std::string pdfInfo(const std::filesystem::path& pdf) { return run("pdfinfo " + quote(pdf) + " 2>/dev/null"); }

inline int pageCount(const std::filesystem::path& pdf) {
    const std::string info = pdfInfo(pdf);
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Every barcode zbarimg finds on the pages, one "TYPE:data" per line.
inline std::string decodeBarcodes(const std::filesystem::path& pdf, const std::filesystem::path& dir) {
    const auto prefix = dir / "scan";
    run("pdftoppm -r 200 -gray -png " + quote(pdf) + " " + quote(prefix));
    std::string out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("scan", 0) == 0)
            out += run("zbarimg -q " + quote(entry.path()) + " 2>/dev/null");
    return out;
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/reporttest-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        if (std::getenv("REPORT_TEST_KEEP")) return;   // leave the files for a look
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::filesystem::path layoutPath(const std::string& name) {
    return std::filesystem::path(CRM_SOURCE_DIR) / "tests/unit/report/layouts" / name;
}

}  // namespace reporttest
