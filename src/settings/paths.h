#pragma once
// Small path routines the core shares.
#include <string>

// Mode 0 makes sure the path ends with a folder separator, mode 1 removes one trailing separator;
// any other mode, and an empty path, give the path unchanged. Paths read from the databases may
// use "\" or "/": both count as separators, and "/" is the one added. Trailing blanks are dropped
// first, so the test and the result work on the same text.
std::string CheckPathDelimiter(const std::string& path, int mode);

// Turns "\" into "/" in a path that came from settings or the databases.
std::string NormalisePathSeparators(std::string path);

// The regular file `name` inside `folder` (both may use "\" or "/"), or "" when the name is empty,
// the folder cannot be resolved, the file is missing or not a regular file, or the name would
// lead outside the folder ("..", an absolute path, a link that points elsewhere).
std::string FileInsideFolder(const std::string& folder, const std::string& name);
