#pragma once
// Quick creation of an account from a short form: a customer in the accounting database (its
// CustomerMaster row with the defaults of CustSuppParameters and its own delivery address) with
// its CRM contact row, or a prospect in the CRM database with its main contact. Both propose the
// code themselves from the company name (NewCustomerCode, NewProspectCode) and, when the CRM option
// CUSTBDATE names a column of EXTRADETAILS, store the birth date there.
//
// Both work on the session being served: the accounting rows on its conPastel in Transpastel, the
// CRM rows on qorcrm in TransWriteSep; the transactions are inactive again when a call returns.
//
// A customer's rows are written in both databases first and committed accounting first, CRM
// second: a failure before the accounting commit leaves nothing in either database, and the only
// thing a later failure can leave is an accounting customer with its delivery address but without
// its CRM contact row (logged). A code that another session took between the proposal and the
// insert makes the insert fail on the key; the code is then proposed again (a few times).
//
// The installation may replace the two accounting inserts with "SQL/customermaster.sql" and
// "SQL/contactdefault.sql" of its folder: the file's text is the statement, given the same named
// parameters (the statement must use each of them).
#include <array>
#include <string>

struct QuickAccount {
    std::string firstName, lastName, companyName, contactNumber, email;
    std::string birthDate;                 // in the server's short date format; anything else is left out
    std::array<std::string, 5> address;    // address lines 1 to 5
};

// The new customer code; failure: "" with a plain message for the user in the session's ErrorMsg
// (the database's own text goes to the log). When no code is free the result is "" and ErrorMsg
// is left as it was.
std::string QuickCreateCustomer(const QuickAccount& account);

// The new prospect code; failure as for a customer.
std::string QuickCreateProspect(const QuickAccount& account);
