#pragma once
// The contact of an account of any type: the contact card shown on task and opportunity pages,
// and single columns of the contact row.
//
// Sources by account type: 1 the customer's delivery address (accounting; a blank contact code is
// the account's own address), 2 the prospect contact (CRM), 3 the supplier contact (CRM) or, with a
// blank contact code, the supplier account itself (accounting). Other types read nothing.
#include "platform/web/markup/html.h"

#include <map>
#include <string>
#include <vector>

// The card, one line followed by CR LF:
//   Contact: C<br/>Phone: <a href="tel:T">T</a><br/>Fax: <a href="tel:F">F</a><br/>
//   Cell: <a href="tel:M">M</a><br/>Email: <a href="mailto:E">E</a>
// with the trimmed values of the row (empty without a row), each escaped for its place. Stores the
// account code in the session's TaskAccount and the row's untrimmed Email in TaskEmail; another
// account type gives an empty card and leaves TaskEmail as it was.
web::Html GetContactHTML(const std::string& accountCode, const std::string& contactCode, int accountType);

// The card's markup for values the caller has trimmed, as above but without the closing CR LF.
std::string ContactCardMarkup(const std::string& contact, const std::string& phone, const std::string& fax,
                              const std::string& cell, const std::string& email);

// A link to scheme + value ("tel:", "mailto:") whose text is the value, both escaped for their place.
std::string ContactLink(const char* scheme, const std::string& value);

// Whether the account has the contact row of that code (for a supplier a blank code is the account
// itself); false for another account type and when the row cannot be read (logged).
bool ContactExists(const std::string& accountCode, const std::string& contactCode, int accountType);

// One column of the same row as text; "" without a row or for another account type.
std::string GetContactField(const std::string& accountCode, const std::string& contactCode, int accountType,
                            const std::string& column);

// The same columns of the main contact (blank contact code) of many accounts of one type, in one
// statement per kKeysPerStatement accounts: account code (trailing blanks cut) to the values in
// the order of `columns`; an account without a row is absent, other types give an empty map.
std::map<std::string, std::vector<std::string>> GetMainContactFields(const std::vector<std::string>& accountCodes,
                                                                     int accountType,
                                                                     const std::vector<std::string>& columns);
