#pragma once
// Attaching work to the session's connections, and the per-user settings of SYSPARAM (the user's
// row, else the fall-back row -99).
#include "platform/data/query.h"

#include <string>

// Opens the CRM connection of the current session when it is not connected.
void OpenCRMConnection();

// Attaches the query to the session's accounting connection and opens that connection when needed.
void SetPastelConnection(data::Query& query);

// The accounting login of the current user (empty texts when neither row exists).
void GetPastelLogin(std::string& server, std::string& user, std::string& password, std::string& dataSource);

// The user's report folder; blank when neither row has one.
std::string GetReportPath();

// The accounting company folder, trimmed and with a trailing separator; empty stays empty.
std::string GetPastelCompanyPath();
