#pragma once
// The server-wide cap on open connections, HTTP and HTTPS together, and the connections that hold
// nothing for anyone: idle between requests (kept alive after an answer, or opened and not yet asked
// on), or waiting only for the time to send a held answer (answer_hold.h). At the cap a new
// connection closes one of those, in this order, each the one waiting longest: a kept-alive one (a
// browser sends a request that its kept connection lost again on a new one), a held answer, one
// opened and not yet asked on (its client is about to ask; a browser reports that one's loss
// instead of asking again), and last a kept-alive one of the server's own users (one that carried a
// request of a live session or a trusted device cookie: its browser would have to connect again,
// which under a flood of new connections may wait a second or more for the listen queue). Only
// while every open connection holds a request is a new one refused.
// The count stays below the process's file limit, with room left for the databases and the files
// the server opens.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace web {

class ConnectionCap {
public:
    // A connection the cap can close.
    class Member {
    public:
        virtual ~Member();
        // Closes the connection, on whichever thread its handlers run; called from any thread.
        virtual void closeForNewcomer() = 0;

    protected:
        explicit Member(ConnectionCap& cap) : cap_(cap) {}

    private:
        friend class ConnectionCap;
        ConnectionCap& cap_;
        std::list<std::weak_ptr<Member>>::iterator at_;
        int listed_ = 0;   // 0, or the list it stands in (kKept, kHeld, kFresh, kOwn)
        bool closing_ = false;
    };

    explicit ConnectionCap(std::size_t cap) : cap_(cap) {}
    ConnectionCap(const ConnectionCap&) = delete;
    ConnectionCap& operator=(const ConnectionCap&) = delete;

    // A new connection is to be served: true when it may be, counted from now on. At the cap one
    // that holds nothing is asked to close for it; false (nothing counted) when none is left.
    bool admit();
    // An admitted connection has ended (its socket is closed).
    void release();

    // The connection holds nothing from now on: it waits for a request (`answered`: it has answered
    // one before; `own`: one of the server's own users), or to send a held answer.
    void idle(const std::shared_ptr<Member>& m, bool answered, bool own) {
        list(m, !answered ? kFresh : own ? kOwn : kKept);
    }
    void holding(const std::shared_ptr<Member>& m) { list(m, kHeld); }
    // It holds something again (a request arrived, an answer is written): false when it was chosen
    // to close for a newcomer meanwhile (it is being closed, and must go on with nothing).
    bool busy(Member& m);

    std::size_t open() const;
    std::size_t cap() const { return cap_; }

    // The cap for a process that may open `fileLimit` files: a quarter of them, at least 256, are
    // left to the databases, the session cache, reports and logs.
    static std::size_t forFileLimit(std::size_t fileLimit);

private:
    static constexpr int kKept = 1, kHeld = 2, kFresh = 3, kOwn = 4;   // the order in which they close
    void list(const std::shared_ptr<Member>& m, int which);
    void unlist(Member& m);   // with the lock held
    std::list<std::weak_ptr<Member>>& listOf(int which) { return lists_[which - 1]; }

    const std::size_t cap_;
    mutable std::mutex mutex_;
    std::size_t open_ = 0;
    std::list<std::weak_ptr<Member>> lists_[4];   // kKept, kHeld, kFresh, kOwn; each oldest first
};

// The number of files the process may open, its soft limit first raised to the hard one where the
// system allows it (thousands of open connections need as many descriptors).
std::size_t openFileLimit();

}  // namespace web
