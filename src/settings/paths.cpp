/*
 * Path text helpers: trailing-separator handling that accepts both slash kinds, slash
 * normalisation, and a containment check that resolves a name under a folder and rejects any
 * result that escapes it.
 */
#include "settings/paths.h"

#include <Poco/String.h>

#include <algorithm>
#include <filesystem>

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::string CheckPathDelimiter(const std::string& path, int mode) {
    std::string p = path;
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
    // A path of only blanks comes back as given, so mode 0 never turns "  " into "/".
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

std::string FileInsideFolder(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    if (name.empty() || Poco::trim(folder).empty()) return {};
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(NormalisePathSeparators(CheckPathDelimiter(folder, 1))), ec);
    if (ec) return {};
    const fs::path relName(NormalisePathSeparators(name));
    if (relName.is_absolute()) return {};
    const fs::path file = fs::weakly_canonical(base / relName, ec);
    if (ec) return {};
    const auto rel = file.lexically_relative(base);
    // Both sides are canonical, so "../x" or a link that points out of the folder yields a
    // relative path starting with "..". For example, base /srv/reps and file /srv/x give "../x".
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) return {};
    if (!fs::is_regular_file(file, ec)) return {};
    return file.string();
}
