#pragma once
// Draws prepared pages into a PDF file with cairo (font subsets embedded, streams
// compressed, JPEG pictures embedded as they are).

#include "platform/report/prepared.h"
#include "platform/report/report.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace report {

// The memory the decoded pictures of an export may hold at once, and the most they held.
// Beyond the limit the export ends with report::LimitError: `tooLarge` and the page.
struct PictureMemory {
    size_t limit = SIZE_MAX;
    std::string tooLarge;
    size_t peak = 0;
};

void writePdf(const std::vector<PreparedPage>& pages, const std::filesystem::path& file, const PdfOptions& options,
              const std::function<void(const std::string&)>& warn, PictureMemory& pictures);

}  // namespace report
