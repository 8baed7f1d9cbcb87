/*
 * Keeps each worker thread's hold in a thread-local: begin records arrival, holdAnswer only moves
 * the release time later, and end returns it and clears.
 */
#include "platform/web/http/answer_hold.h"

#include <algorithm>

namespace web {

namespace {
struct Hold {
    AnswerClock::time_point arrived{}, until{};
};
thread_local Hold current;
}  // namespace

void holdAnswer(std::chrono::milliseconds atLeast) {
    // An arrival of zero means no begin ran on this thread.
    const auto from = current.arrived == AnswerClock::time_point{} ? AnswerClock::now() : current.arrived;
    current.until = std::max(current.until, from + atLeast);
}

namespace answer_hold {

void begin(AnswerClock::time_point arrived) { current = {arrived, {}}; }

AnswerClock::time_point end() {
    const auto until = current.until;
    current = {};
    return until;
}

}  // namespace answer_hold
}  // namespace web
