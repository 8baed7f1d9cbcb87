#pragma once
// Which attributes of a layout's pages, bands and objects the engine prints or may pass over:
// any other attribute changes what the paper shows in a way the engine does not draw.

#include <string_view>

namespace report {

// True when the attribute of an element with that tag is printed, or has no effect on paper
// (names, hints, designer settings, event handlers: those are reported elsewhere; a value that
// is empty, zero or False).
bool attributeHandled(std::string_view tag, std::string_view attribute, std::string_view value);
// True for child elements (not objects) the loader reads, e.g. a chart's series data or a
// memo's display formats.
bool childHandled(std::string_view tag, std::string_view child);

}  // namespace report
