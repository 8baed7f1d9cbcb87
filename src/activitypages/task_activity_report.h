#pragma once
// Printing the session's current task as a PDF: the desktop task page's "Print Activity". The
// layout named by the user's report settings (section "TaskActivity_FR", default
// "TaskActivity.fr3") is read from the user's report folder, else from the system's own layouts,
// and bound to eight data sets of the task:
//   repTasks        the task as it stands on the page, unsaved changes included (never posted),
//                   over the row as stored now: fields another user saved since stand as stored
//   repActContact   the task's contact
//   repDocuments    the task's documents, by entry date
//   repTaskProducts the task's products, with LINETOTAL = quantity x price
//   repTaskSerial   the serial numbers linked to the task, with the unit's item and serial number
//   repActivity     the main task codes
//   repCampaign     the campaign activity of the task (TaskCampaignActivitySql)
//   repBranch       the branches
// and the variables "ReportFullName" and "_Coname" (the accounting company's name).
//
// Failures meant for the user are thrown as web::UserError: a layout that is missing or would lie
// outside its folder ("Report ... does not exist"), one that cannot be read, a report without
// pages, a failed export.
#include <filesystem>
#include <string>

class TIWUserSession;

// Where the layout `name` is read from: inside the user's report folder when it is there, else
// inside the system's layout folder; a name that leads outside its folder is never taken.
// Throws web::UserError "Report " + reportPath + name + " does not exist" when neither holds it.
std::filesystem::path TaskActivityLayoutPath(const std::string& name, const std::string& reportPath);

// The PDF of the current task in the session's cache folder, named "TaskActivity_" + the task key
// (reduced to safe characters) + "_" + "yyyymmddhhnnss" + ".pdf" (a second print in the same second
// gets a name of its own).
std::filesystem::path PrintTaskActivity(TIWUserSession& s);
