#pragma once
// What the prospect pages do with the session's current prospect (tblProspects) and its contacts
// (tblProspectContact) beyond the queries' own events.
//
// A prospect started on the new prospect page and its main contact stay pending in the session
// until they are saved; saving writes both rows in one transaction, so a failure or a Cancel
// leaves neither behind. Contacts stored earlier under the code of a new prospect (left by a
// prospect that was never stored) become its contacts: an edit of the one shown is stored with the
// prospect in the same transaction. Edits of a stored prospect and its contact are posted one after the
// other. Every failure reaches the caller as a web::UserError with a plain text (the database's
// own text is logged), and the pending rows keep the user's input.
#include <string>

// Whether the current prospect is new: appended and not stored yet.
bool ProspectIsNew();

// Stores the pending edits of the current prospect and contact (nothing to do when none).
void SaveCurrentProspect();

// Stores a pending edit of the current contact alone.
void SaveCurrentContact();

// Drops the pending edits of the current prospect and contact, new rows included.
void CancelCurrentProspect();

// Saves what is pending, then makes the prospect of `code` current (its contacts opened with it).
// Returns whether such a prospect exists.
bool OpenProspect(const std::string& code);
