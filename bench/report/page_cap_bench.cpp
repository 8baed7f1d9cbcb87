// How many pages of the customer order regularity report one print holds within the memory cap
// of a print (Report_Max_MB, 256 MB by default) and within the cap of prepared objects
// (Report_Max_Objects), so that the page cap can stand where that report passes: the documents of
// the accounting history (invoices and credit notes, about three a customer, five categories)
// printed with the system's own layout.
//
//   page_cap_bench [MB [OBJECTS]]   pages and documents that fit in MB (256 by default) with no
//                                   cap on objects, and in OBJECTS (the default cap) with no cap
//                                   on memory
#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

constexpr int kDocumentsPerCustomer = 3;   // as the demo's 637 documents of 219 customers

report::MemoryDataSet documents(long count) {
    report::MemoryDataSet d({"DocumentType", "DocumentNumber", "CustomerCode", "DocumentDate", "Total", "SalesmanCode",
                             "CustomerDesc", "Category", "Blocked", "CCDesc", "Description"});
    for (long i = 0; i < count; ++i) {
        const long customer = i / kDocumentsPerCustomer;
        const long category = customer * 5 / (count / kDocumentsPerCustomer + 1);
        char code[32], number[32];
        std::snprintf(code, sizeof code, "C%06ld", customer);
        std::snprintf(number, sizeof number, "IN%07ld", i);
        d.addRow({report::Value::number(i % 7 == 6 ? 4 : 3), report::Value::text(number), report::Value::text(code),
                  report::Value::date(45000 + static_cast<double>(i % kDocumentsPerCustomer) * 23),
                  report::Value::number(1234.56 + static_cast<double>(i % 997)), report::Value::text("S0" + std::to_string(i % 4)),
                  report::Value::text("Customer " + std::string(code) + " Trading (Pty) Ltd"),
                  report::Value::number(static_cast<double>(category)), report::Value::number(0),
                  report::Value::text("Category " + std::to_string(category)), report::Value::text("Sales rep")});
    }
    return d;
}

struct Print {
    bool fits = false;
    int pages = 0;
    double seconds = 0, exportSeconds = 0;
};

// Prepares the report of `count` documents within `limits`; exports it into `pdf` when one is named.
Print prepare(long count, const report::Limits& limits, const std::filesystem::path& pdf = {}) {
    report::MemoryDataSet rows = documents(count);
    report::Report r;
    r.loadFromFile(std::filesystem::path(CRM_SOURCE_DIR) / "wwwroot/files/reports/OrderRegularity.fr3");
    r.setVariable("_CoName", "'Bench Trading'");
    r.setVariable("_ReportOrder", "1");
    r.setVariable("oldCustomer", "365");
    r.setLimits(limits);
    auto bound = r.bindDataSet("qryLocal", rows);
    Print p;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        p.fits = r.prepare();
        p.pages = r.preparedPageCount();
    } catch (const report::Error&) {
        p.fits = false;
    }
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (p.fits && !pdf.empty()) {
        const auto t1 = std::chrono::steady_clock::now();
        r.exportToPdf(pdf);
        p.exportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        std::filesystem::remove(pdf);
    }
    return p;
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The most documents that fit, found by halving the step.
long mostDocuments(const report::Limits& limits) {
    long low = 0, high = 1000;
    while (prepare(high, limits).fits) {
        low = high;
        high *= 2;
    }
    while (high - low > std::max(50L, low / 200)) {
        const long mid = (low + high) / 2;
        (prepare(mid, limits).fits ? low : high) = mid;
    }
    return low;
}

}  // namespace

int main(int argc, char** argv) {
    report::Limits memory;
    memory.maxPages = std::numeric_limits<int>::max();
    memory.maxObjects = std::numeric_limits<size_t>::max();
    if (argc > 1) memory.maxMegabytes = std::strtoul(argv[1], nullptr, 10);
    report::Limits objects = memory;
    objects.maxMegabytes = std::numeric_limits<size_t>::max() >> 21;
    objects.maxObjects = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : report::Limits{}.maxObjects;
    // A small firm's few years: 40,000 documents within the default limits.
    const auto pdf = std::filesystem::temp_directory_path() / ("page_cap_bench_" + std::to_string(getpid()) + ".pdf");
    const Print firm = prepare(40000, report::Limits{}, pdf);
    std::printf("40000 documents: %d pages within the default limits (%s), prepared in %.1f s, exported in %.1f s\n",
                firm.pages, firm.fits ? "printed" : "refused", firm.seconds, firm.exportSeconds);
    const long byMemory = mostDocuments(memory);
    const Print m = prepare(byMemory, memory);
    std::printf("%zu MB hold %d pages of the order regularity report (%ld documents, %.0f a page; prepared in %.1f s)\n",
                memory.maxMegabytes, m.pages, byMemory, static_cast<double>(byMemory) / m.pages, m.seconds);
    const long byObjects = mostDocuments(objects);
    const Print o = prepare(byObjects, objects);
    std::printf("%zu prepared objects hold %d pages (%ld documents)\npeak memory of the process %.0f MB\n", objects.maxObjects,
                o.pages, byObjects, peakKilobytes() / 1024.0);
    return m.fits && o.fits ? 0 : 1;
}
