#pragma once
// How long a thread waits for a database server, and how many threads may wait at once.
//
// A server that stops answering without closing its connections (a stopped process, a host that
// hangs) would hold every thread that asks it something for as long as the stall lasts. Each call
// that waits for a server is therefore a `Wait`: a watch thread asks the server to cancel a call
// kAbortAfter before the bound (half the bound when that is shorter), and at the bound closes the
// client's side of the connection when even that brought no answer; the call then fails with an
// Error that is unreachable and stalled (Error::stalled: not tried again on a new connection,
// which would wait once more).
//
// The threads of the page workers must not all end up waiting there, or requests that need no
// database would wait behind them. With a limit set (`limitWaiting`), a call beyond it waits for
// one of the others to end; when the oldest of them has waited longer than kStalledAfter, when
// none of them has been answered for kQuietAfter, or when a call was cut off and none has been
// answered quickly since, the database is taken as stalled and the call fails at once as
// unreachable, leaving its thread to other work. A database that answers ends its calls in
// milliseconds, so a full limit of young waits only queues the call briefly; one that stops
// holds the threads beyond the limit for kQuietAfter at most.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace data {

class DatabaseWaits {
public:
    // The longest wait for a server; 0 (as a process starts): none. The web server sets its
    // setting's (Database_Wait_Seconds); tools and their long statements keep none.
    static void setBound(std::chrono::milliseconds bound);
    static std::chrono::milliseconds bound();
    // A connect's time-out in seconds (0 or less: the client's own) kept within the bound, which a
    // connect cannot be cancelled before: the shorter of the two, the bound rounded up to a second.
    static int connectTimeout(int seconds);
    // Threads that may wait for a server at once; 0: no limit.
    static void limitWaiting(std::size_t threads);

    // A unit of work (a request, under its outermost TransactionWatch) begins or ends. A call of
    // a unit whose earlier call was cut off or refused, or whose connect timed out, is refused at
    // once: one request waits for a stalled server once, not once for each statement it has.
    static void beginWork();
    static void endWork();
    static void noteStalled();   // a connect of this thread timed out

    static constexpr std::chrono::milliseconds kStalledAfter{1000};
    static constexpr std::chrono::milliseconds kQuietAfter{250};
    static constexpr std::chrono::milliseconds kAbortAfter{1000};   // asking to cancel, to closing

    // A call that waits for a server, for its lifetime. `cancel(false)` asks the server to cancel
    // the call, `cancel(true)` closes the client's side; both come from the watch thread while the
    // call runs, and must be safe to call then. A call made inside another on the same thread
    // (a blob read while fetching) is the outer call's. `limited`: counted against the limit and
    // refused (data::Error, unreachable and stalled) when the database is taken as stalled; the
    // clean-up of a connection is not refused, only watched.
    class Wait {
    public:
        Wait(std::function<void(bool abort)> cancel, bool limited);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        // Whether the watch cancelled the call (it failed, or may still fail, for that).
        bool cut() const;

        struct Entry;

    private:
        std::shared_ptr<Entry> entry_;   // empty for a call inside another
    };
};

}  // namespace data
