#pragma once
// The structure of a page's bands, read from their positions: which header, footer and group
// bands belong to which data band, which aggregates sum which band's rows.

#include "platform/report/layout.h"

#include <string>
#include <vector>

namespace report {

void arrangeBands(PageLayout& page, std::vector<std::string>& warnings);

}  // namespace report
