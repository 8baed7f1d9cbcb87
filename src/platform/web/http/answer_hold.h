#pragma once
// An answer held back without a thread. The handler of a request, on the worker that serves it,
// asks that its answer go out no sooner than a time after the request arrived; the front end then
// waits for that time on the connection's timer and writes the answer. A failed login answered
// this way takes the same time however it failed, and a script that waits for its answers
// cannot post faster than once in that time per connection.
#include <chrono>

namespace web {

using AnswerClock = std::chrono::steady_clock;

// The current request's answer goes out no sooner than `atLeast` after the request arrived (a
// second call keeps the later time). Outside a request of the front end: measured from now.
void holdAnswer(std::chrono::milliseconds atLeast);

// For the front end, around a request's handler on its worker.
namespace answer_hold {
void begin(AnswerClock::time_point arrived);
// When the answer may go out: time_point{} for at once. Ends the request's hold.
AnswerClock::time_point end();
}  // namespace answer_hold

}  // namespace web
