#pragma once
// Record keys and running numbers.
//
// Keys are GUID texts: upper-case hexadecimal digits, no braces. Running numbers are texts made of
// a prefix and a number: the decimal digits of the text, wherever they stand, form the number and
// every other character, in its order, belongs to the prefix (see IncrementCode).
//
// The two counters of the CRM database (DEFAULTNUMBERS OPPNO, TASKCODES TASKREFNO) are taken
// atomically: each call reads the stored value and replaces it only where it still holds that
// value, in a short transaction of its own that commits before the number is returned, and tries
// again when another session got there first. So no number is handed out twice, also when the
// record that uses it is never stored (the number is then skipped). Failures reach the caller.
#include <string>

// A new GUID in registry form without braces: 36 characters, groups 8-4-4-4-12 joined by "-".
std::string NewGuidString();

// A new GUID as 32 hexadecimal digits, without hyphens.
std::string NewGuidKey();

// The successor of a running number: "ABC001" -> "ABC002", "ABC999" -> "ABD001", "AZ99" -> "BA01",
// "" -> "1". At most 9 digits count for the width; when the number overflows its width it restarts
// at 1 and the prefix advances like an odometer ("Z" -> "A" with a carry; a character that is no
// upper-case letter becomes "A"; a carry out of the first character is dropped).
std::string IncrementCode(const std::string& code);

// The opportunity number to use now; the stored counter moves on to its successor. An empty
// DEFAULTNUMBERS gives "000000001" and stores "000000002".
std::string GetNextOppNo();

// The reference number that the next task of this code pair receives; blank when the pair has no
// TASKCODES row or its TASKREFNO is blank (not numbered; nothing is written).
std::string GetNextTaskRefNo(int mainId, int subId);

// Proposals of free codes: up to three characters of the name, upper-cased, then "001" to "999"
// (contacts: the three digits alone). Blank when all 999 are taken.
// A prospect code is free when neither PROSPECTS nor the accounting customers hold it (a failing
// accounting read counts as taken). When the accounting customers cannot be read at all, the
// proposal is blank at once and `accountingUnreadable` (when given) says so.
std::string NewProspectCode(const std::string& name, bool* accountingUnreadable = nullptr);
// A customer code (blanks of the name removed first) is free when the accounting customers do not
// hold it; prospects are not consulted.
std::string NewCustomerCode(const std::string& name);
// The first contact code that the prospect has no PROSPECTCONTACT row for. Uses the CRM connection
// as it is.
std::string NewProspectContactCode(const std::string& prospectCode);

// The text trimmed of blanks, with `count` copies of `pad` before it (left) or after it.
std::string PadStr(const std::string& pad, const std::string& text, int count, bool left);
// The text repeated `count` times; empty for a count of 0 or less.
std::string ReplicateStr(const std::string& text, int count);
// True when the text converts to a 32-bit signed integer (leading blanks, an optional sign, digits).
bool IsInteger(const std::string& text);
