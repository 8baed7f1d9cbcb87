#pragma once
// Draws prepared pages into a PDF file with cairo (font subsets embedded, streams
// compressed, JPEG pictures embedded as they are).

#include "platform/report/prepared.h"
#include "platform/report/report.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace report {

void writePdf(const std::vector<PreparedPage>& pages, const std::filesystem::path& file, const PdfOptions& options,
              const std::function<void(const std::string&)>& warn);

}  // namespace report
