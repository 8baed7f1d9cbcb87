#pragma once
// A task's notes read with its row: the notes are a text blob, which the database hands out in
// round trips of their own for every row, so a statement over many tasks reads them as text of a
// bounded length in the statement itself, and only a note longer than that is read whole, the
// long notes of the rows in one statement.
//
//   "SELECT A.NOTEID, A.SUBJECT, " + TaskNotesPreview("A") + " AS NOTES FROM TASKS A WHERE ..."
//   TaskNotes notes;
//   for (q.first(); !q.eof(); q.next()) notes.want(q["NOTEID"].asString(), q["NOTES"].asString());
//   notes.fetch();                                   // one statement per 16 long notes, none when all are short
//   for (...) show(notes.whole(q["NOTEID"].asString(), q["NOTES"].asString()));
#include <map>
#include <string>
#include <vector>

// The characters of the notes that a statement reads with the row.
inline constexpr std::size_t kTaskNotesPreview = 256;

// The notes of the task table's alias as text: the first kTaskNotesPreview characters and one more,
// which tells that the note goes on.
std::string TaskNotesPreview(const std::string& alias);

class TaskNotes {
public:
    // A row's key and the notes the statement read; a note cut there is fetched whole.
    void want(const std::string& key, const std::string& preview);
    // Reads the whole notes of the rows whose preview was cut, on the session's CRM connection (the
    // keys are of rows the caller has read under the task rule).
    void fetch();
    // The row's whole notes: the preview itself when it was not cut.
    const std::string& whole(const std::string& key, const std::string& preview) const;

private:
    std::vector<std::string> wanted_;
    std::map<std::string, std::string> whole_;
};
