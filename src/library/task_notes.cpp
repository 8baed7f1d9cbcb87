/*
 * Reads task notes in two steps. Statements read a bounded prefix of each note. TaskNotes collects
 * the keys whose prefix was cut and fetches their whole notes in batches of kKeys through one
 * prepared statement. It then gives back either the whole note or the prefix for each row.
 */
#include "library/task_notes.h"

#include "library/text_cut.h"
#include "platform/data/query.h"
#include "session/session_state.h"

namespace {

// The whole notes of up to kKeys tasks; keys not needed are bound as null, so the statement stays
// the same and prepared.
constexpr std::size_t kKeys = 16;

std::string wholeNotes() {
    std::string keys;
    // Builds ":K1, :K2, …, :K16"; fetch binds its parameters by these same names.
    for (std::size_t i = 1; i <= kKeys; ++i) keys += (i > 1 ? ", :K" : ":K") + std::to_string(i);
    return "SELECT NOTEID, NOTES FROM TASKS WHERE NOTEID IN (" + keys + ")";
}

// True only when the preview has more than kTaskNotesPreview characters. A 257-character preview
// is cut; a 256-character one is the whole note.
bool cut(const std::string& preview) { return LeftChars(preview, kTaskNotesPreview).size() < preview.size(); }

}  // namespace

std::string TaskNotesPreview(const std::string& alias) {
    const std::string n = std::to_string(kTaskNotesPreview + 1);
    return "CAST(SUBSTRING(" + alias + ".NOTES FROM 1 FOR " + n + ") AS VARCHAR(" + n + "))";
}

void TaskNotes::want(const std::string& key, const std::string& preview) {
    if (cut(preview) && !whole_.contains(key)) wanted_.push_back(key);
}

void TaskNotes::fetch() {
    if (wanted_.empty()) return;
    auto& s = CurrentSession();
    static const std::string statement = wholeNotes();
    data::Query q{s.qorcrm, statement, s.TransDefault};
    for (std::size_t from = 0; from < wanted_.size(); from += kKeys) {
        q.close();
        for (std::size_t i = 0; i < kKeys; ++i) {
            const std::size_t k = from + i;
            // With 20 wanted keys, the first pass binds keys 1–16. The second binds keys 17–20 and
            // null for K5 to K16; a null in the IN list matches no row.
            q.param("K" + std::to_string(i + 1), k < wanted_.size() ? data::Value(wanted_[k]) : data::Value());
        }
        for (q.open(); !q.eof(); q.next()) whole_[q.field(0).asString()] = q.field(1).asString();
    }
    wanted_.clear();
}

const std::string& TaskNotes::whole(const std::string& key, const std::string& preview) const {
    const auto it = whole_.find(key);
    // The result may be `preview` itself, so it stays valid only as long as the caller's argument
    // does.
    return it != whole_.end() && cut(preview) ? it->second : preview;
}
