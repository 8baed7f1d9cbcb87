#include "platform/web/http/connection_cap.h"

#include <sys/resource.h>

#include <algorithm>

namespace web {

ConnectionCap::Member::~Member() {
    std::lock_guard lock(cap_.mutex_);
    if (listed_) cap_.unlist(*this);
}

bool ConnectionCap::admit() {
    std::shared_ptr<Member> chosen;
    {
        std::lock_guard lock(mutex_);
        if (open_ >= cap_) {
            // In the lists' order (connection_cap.h). An entry whose connection is being destroyed
            // is left to its destructor.
            for (auto& from : lists_) {
                for (auto& entry : from)
                    if ((chosen = entry.lock())) break;
                if (chosen) break;
            }
            if (!chosen) return false;
            unlist(*chosen);
            chosen->closing_ = true;
        }
        // The chosen one still counts until it has closed: the count passes the cap by the
        // connections closing, which the room left for files covers.
        ++open_;
    }
    if (chosen) chosen->closeForNewcomer();
    return true;
}

void ConnectionCap::release() {
    std::lock_guard lock(mutex_);
    if (open_ > 0) --open_;
}

bool ConnectionCap::busy(Member& m) {
    std::lock_guard lock(mutex_);
    if (m.closing_) return false;
    if (m.listed_) unlist(m);
    return true;
}

void ConnectionCap::list(const std::shared_ptr<Member>& m, int which) {
    std::lock_guard lock(mutex_);
    if (m->closing_ || m->listed_ == which) return;   // already waiting in that list keeps its place
    if (m->listed_) unlist(*m);
    auto& to = listOf(which);
    m->at_ = to.insert(to.end(), m);
    m->listed_ = which;
}

void ConnectionCap::unlist(Member& m) {
    listOf(m.listed_).erase(m.at_);
    m.listed_ = 0;
}

std::size_t ConnectionCap::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t ConnectionCap::forFileLimit(std::size_t fileLimit) {
    const std::size_t room = std::max<std::size_t>(256, fileLimit / 4);
    return fileLimit > room + 64 ? fileLimit - room : 64;
}

std::size_t openFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    // No limit at all: as many as a large installation could want.
    constexpr rlim_t kUnbounded = 1 << 20;
    return static_cast<std::size_t>(files.rlim_cur == RLIM_INFINITY ? kUnbounded : std::min(files.rlim_cur, kUnbounded));
}

}  // namespace web
