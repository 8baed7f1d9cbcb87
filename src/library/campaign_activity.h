#pragma once
// Completing a campaign activity: the activity is closed, the campaign's next activity started and
// the stage the campaign leaves marked complete, all in one transaction of the session's
// TransWriteSep.
#include <string>

// The next activity is the first one, by the stage's STAGE and then the activity's SEQNO, that is
// neither complete nor started. True when every step was committed; `errorText` is then left as it
// was. False, with the reason in `errorText` and nothing stored, when:
//  - no activity has the key,
//  - the activity is already complete (another user or device completed it first: only one of two
//    completions of the same activity succeeds, so only one next activity is started),
//  - a statement fails (a lost connection, a conflict with another session's update).
bool CompleteCampaignActivity(const std::string& activityId, std::string& errorText);

// The text CompleteCampaignActivity gives for an activity that another completion closed first.
inline constexpr const char* kActivityCompletedElsewhere = "This campaign activity has been completed by another user / device";
