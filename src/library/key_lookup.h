#pragma once
// Values of many rows looked up by their keys in one statement per kKeysPerStatement keys, for
// lists that show a looked-up value on every row (a name, a contact's telephone) without a
// statement per row.
//
//   data::Query q{CurrentSession().qorcrm, "", CurrentSession().TransDefault};
//   auto names = LookUpByKeys(q, "SELECT CODE, NAME FROM PROSPECTS WHERE CODE IN (%s)", codes);
//   names[RightTrimmed(code)]   // the row's values after the key column; absent without a row
#include "platform/data/query.h"

#include <map>
#include <string>
#include <vector>

inline constexpr size_t kKeysPerStatement = 100;

// `statement` is code-chosen text whose "%s" becomes the list of key parameters; its first
// column is the key. q is attached to its connection and transaction by the caller. Keys are
// compared with trailing blanks cut; empty and repeated keys are asked once or not at all.
std::map<std::string, std::vector<data::Value>> LookUpByKeys(data::Query& q, const std::string& statement,
                                                             const std::vector<std::string>& keys);

// The text without trailing blanks: the form of a key in LookUpByKeys' answer.
std::string RightTrimmed(const std::string& text);
