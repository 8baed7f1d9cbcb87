#pragma once
// Record keys as GUID texts: upper-case hexadecimal digits, no braces.

#include <string>

// A new GUID in registry form without braces: 36 characters, groups 8-4-4-4-12 joined by "-".
std::string NewGuidString();

// A new GUID as 32 hexadecimal digits, without hyphens.
std::string NewGuidKey();
