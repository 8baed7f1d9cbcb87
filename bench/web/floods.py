"""Clients that never read their answers (logins.py's G5 and G6), each in a process of its own: raw
requests on connections from addresses inside 127.0.0.0/8, bounded in count and in time."""
import multiprocessing
import random
import resource
import select
import socket
import threading
import time

from browser import Visit


def raise_file_limit():
    """This process's limit of open files up to its hard limit; the limit now."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def login_post(port, source):
    """A failed login's post as a script sends it, from one login page fetched once: a function of
    the made-up user name that answers the request's bytes."""
    v = Visit(port, source, timeout=60)
    v.start()
    head = (f"POST {v.base}event HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nCookie: {v.cookie}\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n")

    def post(user):
        body = v.form("btnlogin", {"edtuser": user, "edtpassword": "wrong-password"})
        return (head + f"Content-Length: {len(body)}\r\n\r\n{body}").encode()
    return post


def connect(port, source, timeout=2.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
    except OSError:
        s.close()
        raise
    return s


def holders(port, addresses, first, count, seconds, queue, most_opened=200_000):
    """G5: `count` connections from addresses[first:first + count], each posting a failed login and
    never reading; one the server closes is opened again, until `seconds` are up (at most
    `most_opened` connections in all). Puts the counts on `queue`."""
    stop = time.time() + seconds
    raise_file_limit()
    try:
        post = login_post(port, addresses[first])
    except (OSError, RuntimeError):
        queue.put({"no login page to post": 1})
        return
    rnd = random.Random(first)
    counts = {"opened": 0, "connect failed": 0, "closed by the server": 0}
    poller = select.poll()
    held = {}   # fd -> (socket, address)

    def open_one(address):
        counts["opened"] += 1
        try:
            s = connect(port, address)
            s.sendall(post(f"nobody{rnd.randrange(10**9)}"))
        except OSError:
            counts["connect failed"] += 1
            return
        s.setblocking(False)
        held[s.fileno()] = (s, address)
        poller.register(s.fileno(), select.POLLRDHUP | select.POLLHUP | select.POLLERR)

    for i in range(first, first + count):
        if time.time() >= stop:
            break
        open_one(addresses[i])
    counts["held at most"] = len(held)
    while time.time() < stop:
        for fd, _ in poller.poll(1000):
            s, address = held.pop(fd)
            poller.unregister(fd)
            s.close()
            counts["closed by the server"] += 1
            if time.time() < stop and counts["opened"] < most_opened:
                open_one(address)
        counts["held at most"] = max(counts["held at most"], len(held))
    counts["held at the end"] = len(held)
    for s, _ in held.values():
        s.close()
    queue.put(counts)


def senders(port, addresses, what, rate, seconds, worker, queue, threads=32):
    """G6: `rate` requests a second, each on a new connection from the next of `addresses`, closed
    once sent and never read: failed logins with made-up names from one login page (`what` "post")
    or new login pages (`what` "page"). `threads` send in turn, so that a connect the server is slow
    to take holds up only one. Puts the counts on `queue`."""
    stop = time.time() + seconds
    raise_file_limit()
    try:
        post = login_post(port, addresses[0]) if what == "post" else None
    except (OSError, RuntimeError):
        queue.put({"no login page to post": 1})
        return
    page = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    counts = {"sent": 0, "connect failed": 0}
    lock = threading.Lock()

    def send(t):
        rnd = random.Random(worker * threads + t)
        mine = addresses[t::threads]
        began, i, done = time.time(), 0, 0
        while time.time() < stop:
            due = int((time.time() - began) * rate / threads) - done
            if due <= 0:
                time.sleep(0.002)
                continue
            for _ in range(min(due, 100)):
                address = mine[i % len(mine)]
                i += 1
                done += 1
                try:
                    s = connect(port, address, timeout=1.0)
                    s.sendall(post(f"nobody{rnd.randrange(10**9)}") if post else page)
                    s.close()
                    key = "sent"
                except OSError:
                    key = "connect failed"
                with lock:
                    counts[key] += 1

    in_threads(send, threads)
    queue.put(counts)


def in_threads(fn, n):
    """Runs fn(0) ... fn(n - 1), each in a thread of its own, and waits for them."""
    pool = [threading.Thread(target=fn, args=(t,)) for t in range(n)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()


def spread(port, target, addresses, seconds, processes, **kw):
    """Starts `processes` processes of `target` (holders or senders) over `addresses`; a function
    that waits for them and answers their counts summed."""
    queue = multiprocessing.Queue()
    if target is holders:
        per = len(addresses) // processes
        procs = [multiprocessing.Process(target=holders, args=(port, addresses, w * per, per, seconds, queue))
                 for w in range(processes)]
    else:
        procs = [multiprocessing.Process(target=senders,
                                         args=(port, addresses[w::processes], kw["what"], kw["rate"] / processes,
                                               seconds, w, queue))
                 for w in range(processes)]
    return started(procs, queue, seconds)


def started(procs, queue, seconds):
    """Starts `procs`, each of which puts a dict of counts on `queue` within `seconds` and a little
    more; a function that waits for them and answers their counts summed."""
    for p in procs:
        p.start()

    def done():
        counts = {}
        for _ in procs:
            for k, n in queue.get(timeout=seconds + 180).items():
                counts[k] = counts.get(k, 0) + n
        for p in procs:
            p.join(timeout=30)
        return counts
    return done
