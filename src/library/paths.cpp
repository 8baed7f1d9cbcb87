/*
 * Trims trailing blanks and tabs from a path before adding or dropping one trailing separator, and
 * rewrites backslashes as slashes.
 */
#include "library/paths.h"

#include <algorithm>

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::string CheckPathDelimiter(const std::string& path, int mode) {
    std::string p = path;
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
    // A path of only blanks and tabs comes back as given, untrimmed.
    if (p.empty()) return path.empty() ? std::string() : path;
    switch (mode) {
    case 0: return isSeparator(p.back()) ? p : p + "/";
    case 1: return isSeparator(p.back()) ? p.substr(0, p.size() - 1) : p;
    default: return path;
    }
}

std::string NormalisePathSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}
