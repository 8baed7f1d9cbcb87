#!/usr/bin/env python3
"""Nobody outside keeps a user from logging in (started by logins.sh). A probe user, logged in from an
address of its own (127.0.0.2), fetches a static file and its main menu every 200 ms for the whole run
(probe.py's probe), and in each round also times a bare TCP echo on the server's cores: the machine's own
latency, with no server code (on a virtual machine an idle core's wake-up alone can take milliseconds).
After `--seconds` of nothing else (the probe's idle figures, as many answers as a shape's, so that their
p99 are alike), each shape asked for runs for `--seconds`:

  S1  300 addresses (127.2.x.y) fail logins without pause, each attempt with a new made-up name;
  S2  every attempt from an address never used before (127.16.0.0 on), with a new made-up name;
  S3  every attempt from an address never used before, failing the names admin, sales1 and service1;
  S4  one valid account (service1) holds 24 device cookies, each failing twice, then logging in;
  S5  20,000 addresses (127.1.x.y) each open new sessions (GET /) as fast as the clients can;
  G1  1,000 connections guess the password of sales1 (who logged in), each attempt from an address
      never used before; a new browser tries sales1's right password every 5 s;
  G2  100 such connections guess sales1's password; after a few seconds his password is changed in
      Firebird (ALTER USER), and he logs in with the new one, with his device cookie and from a new
      browser (his password is changed back afterwards);
  G3  100 such connections guess sales1's password, and the server is stopped and started again
      during it; sales1 tries a retired device cookie (one that his next login replaced) every 3 s;
  G4  two tabs of one browser (one cookie jar): the login page in tab A, then in tab B, then A logs
      in, then B (5 rounds, each a new browser);
  G5  20,000 connections (127.4.x.y) each post a failed login and never read the answer;
  G6  S1 and S5 by clients that never wait for an answer (each request on a new connection closed
      once sent), `--flood-rate` requests a second.

Meanwhile (a) admin, with the device cookie of his last login, logs in every 5 s (goal: within 2 s);
(b) a user without a device cookie, at a clean address, whose name no shape attacks, every 5 s (a bench
user of the database logins.sh makes, `--quiet-user`) (within 2 s; 10 s in G5 and G6); (c)
sales1, with his device cookie and from a new browser, every 5 s (within 2 s and 10 s: the owner of an
attacked name in S3; in G1-G3, whose guessing hits sales1, only with his device cookie); (d) in S5, a
user at another address opens the login page, waits 60 s, then logs in. Each login is timed from the
login page's request to the main menu, and checked: the menu must be the one asked for. A user with a
device cookie keeps the one his last login left, as a browser does. Where sales1's password is guessed,
the run counts his password tests by clients without his device cookie (answers "Invalid login
details captured" and the right password's logins; the wait text is no test) and gives them per hour.
Addresses stay inside 127.0.0.0/8; the attackers post from the login page they fetched once, as a
script would; every loop ends with its shape's time."""
import argparse
import multiprocessing
import os
import random
import re
import secrets
import signal
import subprocess
import sys
import threading
import time

from browser import MARKS, Visit, device_cookie, refusal
from floods import holders, in_threads, raise_file_limit, senders, spread, started
from probe import STATIC, open_session, percentile, report

GUESSED = "sales1"


def log_in(port, source, user, password, cookie="", patience=30.0):
    """(seconds from the first login page to the main menu, tries, last refusal, the browser's cookies);
    None as seconds when the user was not in within `patience`. Waits as a refusal asks, else 1 s,
    between tries."""
    t0 = time.time()
    tries, last = 0, ""
    while time.time() - t0 < patience:
        tries += 1
        v = Visit(port, source, timeout=60, keep_alive=True)
        v.cookie = cookie
        try:
            v.start()
            kind, what = v.try_login(user, password)
            if kind == "in":
                status, _, menu = v.request("GET", what)
                if status == 200 and MARKS["main menu"] in menu:
                    return time.time() - t0, tries, "", v.cookie
                what = f"no main menu after the login: {status}"
            last = what
            m = re.search(r"wait (\d+) second", what)
            time.sleep(min(int(m.group(1)), max(0.0, patience - (time.time() - t0))) if m else 1)
        except Exception as e:  # noqa: BLE001 - a failure is a figure here
            last = str(e)[:160]
            time.sleep(1)
        finally:
            v.close()
    return None, tries, last, cookie


def fresh_address(n):
    """The n-th address of the range no other client uses (127.16.0.1 on)."""
    rest, last = divmod(n, 254)
    return f"127.{16 + rest // 256}.{rest % 256}.{1 + last}"


# Where each shape's fresh addresses start, so that no two shapes share one.
FIRST_ADDRESS = {"S2": 0, "S3": 5_000_000, "G1": 10_000_000, "G2": 12_000_000, "G3": 13_000_000}


def attack_process(port, shape, seconds, worker, threads, clients, password_of, queue):
    """One process of an attack: `threads` clients until the time is up; puts the outcome counts."""
    stop = time.time() + seconds
    counts, lock = {}, threading.Lock()
    rnd = random.Random(worker)
    names = ["admin", "sales1", "service1"]

    late = time.time() + seconds / 2

    def note(key):
        with lock:
            counts[key] = counts.get(key, 0) + 1
            # The tests of the shape's second half: the name's wait has grown to its cap by then
            # (in a run of 120 s or more), so their rate is the one an attack of hours gets.
            if key == "wrong password" and time.time() >= late:
                counts[LATE] = counts.get(LATE, 0) + 1

    def client(t):
        me = worker * threads + t
        n = me + FIRST_ADDRESS.get(shape, 0)   # every `clients`-th address, from its own on
        page = None
        while time.time() < stop:
            try:
                if shape == "S1":
                    source = f"127.2.{me // 250}.{1 + me % 250}"
                else:
                    source = fresh_address(n)
                    n += clients
                if page is None or shape == "S1" and page.source != source:
                    page = Visit(port, source, timeout=60, keep_alive=shape == "S1")
                    page.start()
                    page.close()
                if shape.startswith("G"):
                    user, password = GUESSED, f"guess{rnd.randrange(10**9)}"
                else:
                    user = rnd.choice(names) if shape == "S3" else f"nobody{rnd.randrange(10**9)}"
                    password = "wrong-password"
                page.source = source
                kind, what = page.try_login(user, password)
                key = refusal(kind, what)
                if key in ("other", "page expired"):
                    page = None
                note(key)
            except Exception:  # noqa: BLE001 - a failure is a figure here
                note("error")
                page = None
                time.sleep(0.1)   # a server that is not there is not asked again at once

    def holder(t):
        """S4: one device cookie of the account: two wrong passwords, then the right one."""
        source = f"127.3.{worker}.{1 + t}"
        user, cookie = "service1", ""
        while time.time() < stop:
            for password in ("wrong-1", "wrong-2", password_of):
                try:
                    v = Visit(port, source, timeout=60)
                    v.cookie = cookie
                    v.start()
                    kind, what = v.try_login(user, password)
                    if kind == "in":
                        cookie = device_cookie(v.cookie)
                    note(refusal(kind, what) + (" (right password)" if password == password_of else ""))
                except Exception:  # noqa: BLE001
                    note("error")

    in_threads(holder if shape == "S4" else client, threads)
    queue.put(counts)


def attack(args, shape, seconds, clients):
    """Starts `clients` attack clients over `args.processes` processes; a function that waits for them
    and answers their counts summed."""
    queue = multiprocessing.Queue()
    per = max(1, clients // args.processes)
    procs = [multiprocessing.Process(target=attack_process,
                                     args=(args.port, shape, seconds, w, per, per * args.processes, "", queue))
             for w in range(args.processes)]
    return started(procs, queue, seconds)


def opener(port, addresses, seconds, worker, workers, queue):
    """One process of the crowd (S5): threads that open sessions from the addresses until the time is up."""
    stop = time.time() + seconds
    counts, lock = {}, threading.Lock()

    def run(t):
        i = worker * 64 + t
        while time.time() < stop:
            a = i % addresses
            kind = open_session(port, f"127.1.{a // 250}.{1 + a % 250}")
            i += workers * 64
            with lock:
                counts[kind] = counts.get(kind, 0) + 1

    in_threads(run, 64)
    queue.put(counts)


def waiter(args, users, wait=60):
    """(d): opens the login page, reads it for `wait` seconds, then logs in as service1."""
    v = Visit(args.port, "127.0.0.7", timeout=60)
    try:
        v.start()
        time.sleep(wait)
        kind, what = v.try_login("service1", users["service1"])
        if kind == "in":
            status, _, menu = v.request("GET", what)
            return "logged in" if status == 200 and MARKS["main menu"] in menu else f"no menu: {status}"
        return "NOT logged in: " + re.sub(r"\s+", " ", what)[:200]
    except Exception as e:  # noqa: BLE001
        return f"NOT logged in: {e}"[:200]
    finally:
        v.close()


class Users:
    """The users who log in during a shape, each in a thread of its own: (key, source, user, with his
    device cookie, goal in seconds). Each logs in every 5 s from `start` until `stop` (the first
    within the patience of his goal)."""

    def __init__(self, args, users, cookies, loops):
        self.args, self.users, self.cookies, self.loops = args, users, cookies, loops
        self.results = {key: [] for key, *_ in loops}

    def run(self, start, stop, every=5):
        def loop(key, source, user, with_cookie, goal):
            time.sleep(max(0.0, start - time.time()))
            while time.time() < stop - goal:
                began = time.time()
                cookie = self.cookies[user] if with_cookie else ""
                took, tries, last, jar = log_in(self.args.port, source, user, self.users[user], cookie, goal)
                if took is not None and with_cookie and device_cookie(jar):
                    self.cookies[user] = device_cookie(jar)   # the browser keeps the cookie of its last login
                self.results[key].append((took, tries, last))
                time.sleep(max(0.0, every - (time.time() - began)))

        self.threads = [threading.Thread(target=loop, args=spec) for spec in self.loops]
        for t in self.threads:
            t.start()
        return self

    def notes(self):
        for t in self.threads:
            t.join()
        out = []
        for key, _, user, with_cookie, goal in self.loops:
            tries = self.results[key]
            times = [t for t, _, _ in tries if t is not None]
            missed = [last if t is None else f"in after {t:.2f} s" for t, _, last in tries if t is None or t > goal]
            out.append(f"({key}) {user}{' with his device cookie' if with_cookie else ' without a device cookie'}: "
                       f"{len(tries) - len(missed)}/{len(tries)} within {goal} s, "
                       f"max {max(times) if times else float('nan'):.2f} s, p50 {percentile(times, 50):.2f} s"
                       + (f"; e.g. {plain(missed[0])}" if missed else ""))
        return out


def plain(answer):
    """A refusal's text as a note shows it: without markup, on one line, short."""
    return re.sub(r"<[^>]*>|\s+", " ", answer).strip()[:140]


LATE = "wrong password in the second half"


def summed(counts, what):
    return ", ".join(f"{k} {n}" for k, n in sorted(counts.items()) if k != LATE) + what


def shape_run(args, users, cookies, shape):
    seconds = args.seconds
    stop = time.time() + seconds
    if shape == "S5":
        queue = multiprocessing.Queue()
        done = started([multiprocessing.Process(target=opener, args=(args.port, 20000, seconds, w, args.processes,
                                                                      queue)) for w in range(args.processes)],
                       queue, seconds)
    elif shape == "S4":
        queue = multiprocessing.Queue()
        done = started([multiprocessing.Process(target=attack_process,
                                                args=(args.port, shape, seconds, w, 6, 24, users["service1"], queue))
                        for w in range(4)], queue, seconds)
    else:
        done = attack(args, shape, seconds, {"S1": 300, "S2": 40, "S3": 40}[shape])

    loops = [("a", "127.0.0.5", "admin", True, 2), ("b", "127.0.0.6", args.quiet_user, False, 2)]
    if shape != "S4":
        loops += [("c", "127.0.0.8", "sales1", True, 2), ("c new browser", "127.0.0.9", "sales1", False, 10)]
    meanwhile = Users(args, users, cookies, loops).run(time.time() + 3, stop)
    d = waiter(args, users) if shape == "S5" else None
    notes = meanwhile.notes()
    counts = done()
    notes.insert(0, ("sessions opened: " if shape == "S5" else "attempts: ")
                 + summed(counts, f" ({sum(counts.values()) / seconds:.0f} a second)"))
    if d is not None:
        notes.append(f"(d) a user who waited 60 s on the login page: {d}")
    return notes


# --- G1-G3: guessing one name's password ---------------------------------------------------------

def tests_per_hour(counts, right_logins, seconds):
    """The password tests of the guessed name by clients without its device cookie, per hour."""
    tests = counts.get("wrong password", 0) + right_logins
    late = counts.get(LATE, 0)
    return (f"password tests of {GUESSED} without his device cookie: {tests} in {seconds:.0f} s, "
            f"{tests * 3600 / seconds:.0f} per hour from the start; in the second half {late}, "
            f"{late * 7200 / seconds:.0f} per hour (goal: at most about 100)")


def right_password_tries(args, user, password, cookie, source, start, stop, every):
    """Single logins with the right password every `every` seconds from `start` until `stop`, each in a
    new browser (with `cookie` only): the counts of their answers."""
    counts = {}
    time.sleep(max(0.0, start - time.time()))
    while time.time() < stop - 2:
        began = time.time()
        v = Visit(args.port, source, timeout=60)
        v.cookie = cookie
        try:
            v.start()
            kind, what = v.try_login(user, password)
            if kind == "in" and MARKS["main menu"] not in v.request("GET", what)[2]:
                kind, what = "refused", "no main menu"
            key = refusal(kind, what)
        except Exception:  # noqa: BLE001
            key = "error"
        counts[key] = counts.get(key, 0) + 1
        time.sleep(max(0.0, every - (time.time() - began)))
    return counts


def in_thread(fn, *a):
    """Runs fn(*a) in a thread; a function that waits for it and answers its result."""
    result = []
    t = threading.Thread(target=lambda: result.append(fn(*a)))
    t.start()
    return lambda: (t.join(), result[0] if result else None)[1]


def guessing_g1(args, users, cookies):
    seconds, began = args.seconds, time.time()
    stop = began + seconds
    done = attack(args, "G1", seconds, args.guessers)
    meanwhile = Users(args, users, cookies, [("a", "127.0.0.5", "admin", True, 2),
                                             ("b", "127.0.0.6", args.quiet_user, False, 2),
                                             ("c", "127.0.0.8", GUESSED, True, 2)]).run(began + 3, stop)
    right = right_password_tries(args, GUESSED, users[GUESSED], "", "127.0.0.9", began + 5, stop, 5)
    notes = meanwhile.notes()
    counts = done()
    return ([f"guesses from {args.guessers} connections: " + summed(counts, f" ({sum(counts.values()) / seconds:.0f} a second)"),
             tests_per_hour(counts, right.get("logged in", 0), seconds),
             "the right password from a new browser every 5 s during it: " + summed(right, "")] + notes)


def alter_password(args, user, password):
    sysdba = open(args.sysdba_file).readline().strip()
    subprocess.run(["isql-fb", "-q", "-bail", args.database], check=True, capture_output=True, text=True,
                   input=f"ALTER USER \"{user.upper()}\" PASSWORD '{password}' USING PLUGIN Srp;\nCOMMIT;\n",
                   env=dict(os.environ, ISC_USER="SYSDBA", ISC_PASSWORD=sysdba))


def guessing_g2(args, users, cookies):
    seconds, began = args.seconds, time.time()
    stop = began + seconds
    done = attack(args, "G2", seconds, 100)
    meanwhile = Users(args, users, cookies, [("a", "127.0.0.5", "admin", True, 2),
                                             ("b", "127.0.0.6", args.quiet_user, False, 2)]).run(began + 3, stop)
    old, new = users[GUESSED], "Changed" + secrets.token_hex(6)
    time.sleep(min(5, seconds / 4))
    try:
        alter_password(args, GUESSED, new)
        changed = time.time()
        patience = max(2.0, stop - changed - 1)
        owner = in_thread(log_in, args.port, "127.0.0.8", GUESSED, new, cookies[GUESSED], patience)
        fresh = in_thread(log_in, args.port, "127.0.0.9", GUESSED, new, "", patience)
        notes = []
        for who, result in (("with his device cookie (goal: within 2 s)", owner()), ("from a new browser", fresh())):
            took, tries, last, jar = result
            if took is not None and who.startswith("with") and device_cookie(jar):
                cookies[GUESSED] = device_cookie(jar)
            notes.append(f"{GUESSED} with the changed password {who}: " +
                         (f"in after {took:.2f} s, {tries} tries" if took is not None else
                          f"NOT in after {patience:.0f} s, {tries} tries: {plain(last)}"))
    finally:
        alter_password(args, GUESSED, old)
    notes += meanwhile.notes()
    counts = done()
    return (["guesses from 100 connections: " + summed(counts, f" ({sum(counts.values()) / seconds:.0f} a second)"),
             tests_per_hour(counts, 0, seconds)] + notes)


def restart_server(args):
    """Stops the server and starts it again as logins.sh did; the seconds it took."""
    t0 = time.time()
    pid = int(open(args.pid_file).read())
    os.kill(pid, signal.SIGTERM)
    while os.path.exists(f"/proc/{pid}") and time.time() - t0 < 30:
        time.sleep(0.05)
    if os.path.exists(f"/proc/{pid}"):
        os.kill(pid, signal.SIGKILL)
    log = os.path.join(args.home, "server.log")
    os.replace(log, log + ".before-restart")
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = subprocess.run(["bash", "-c", 'source bench/web/server.sh; start_server "$1" "$2"; trap - EXIT; '
                          'echo "$server"', "restart", args.home, args.program],
                         cwd=root, check=True, capture_output=True, text=True, timeout=60).stdout
    pid = int(out.split()[-1])
    with open(args.pid_file, "w") as f:
        f.write(str(pid))
    if args.server_cores:
        subprocess.run(["taskset", "-a", "-cp", args.server_cores, str(pid)], check=True, capture_output=True)
    return time.time() - t0


def guessing_g3(args, users, cookies):
    # A retired device cookie: the one sales1's next login replaces.
    retired = cookies[GUESSED]
    took, _, last, jar = log_in(args.port, "127.0.0.8", GUESSED, users[GUESSED], retired, 10)
    if took is None:
        return [f"{GUESSED} could not log in before the shape: {last[:160]}"]
    cookies[GUESSED] = device_cookie(jar) or retired
    seconds, began = args.seconds, time.time()
    stop = began + seconds
    done = attack(args, "G3", seconds, 100)
    time.sleep(min(8, seconds / 4))
    took = restart_server(args)
    after = time.time()
    meanwhile = Users(args, users, cookies, [("a", "127.0.0.5", "admin", True, 2),
                                             ("b", "127.0.0.6", args.quiet_user, False, 2),
                                             ("c", "127.0.0.8", GUESSED, True, 2)]).run(after, stop)
    stale = right_password_tries(args, GUESSED, users[GUESSED], retired, "127.0.0.10", after + 3, stop, 3)
    notes = meanwhile.notes()
    counts = done()
    return (["guesses from 100 connections: " + summed(counts, f" ({sum(counts.values()) / seconds:.0f} a second)"),
             tests_per_hour(counts, stale.get("logged in", 0), seconds),
             f"the server stopped and serving again in {took:.1f} s, {after - began:.0f} s into the shape; "
             "the logins below are after it",
             f"{GUESSED}'s retired device cookie with the right password every 3 s after it (goal: no login while "
             f"his name is guessed): " + (summed(stale, "") if retired != cookies[GUESSED] else
                                           "none: his login did not replace the cookie")] + notes)


# --- G4: two tabs of one browser -----------------------------------------------------------------

def two_tabs(args, users, rounds=5):
    """Tab A's login page, tab B's, then A logs in, then B: the same browser's cookies in both."""
    both, failures = 0, []
    for _ in range(rounds):
        a, b = Visit(args.port, "127.0.0.11"), Visit(args.port, "127.0.0.11")
        outcome = []
        try:
            a.start()
            b.cookie = a.cookie
            b.start()
            for tab, other in ((a, b), (b, a)):
                tab.cookie = other.cookie
                kind, what = tab.try_login("service1", users["service1"])
                if kind == "in":
                    tab.base = what
                    tab.show("main menu")
                other.cookie = tab.cookie
                outcome.append(kind == "in")
                if kind != "in":
                    failures.append(f"tab {'A' if tab is a else 'B'}: {plain(what)}")
        except Exception as e:  # noqa: BLE001 - a failure is a figure here
            failures.append(str(e)[:140])
        both += outcome == [True, True]
        time.sleep(1)
    return [f"both tabs logged in: {both}/{rounds} (goal: all)" + (f"; e.g. {failures[0]}" if failures else "")]


# --- G5, G6: clients that never read -------------------------------------------------------------

def rss_mb(args):
    try:
        pid = open(args.pid_file).read().strip()
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) // 1024 for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration, ValueError):
        return -1


def held(args, users, cookies):
    seconds, began = args.seconds, time.time()
    stop = began + seconds
    before = rss_mb(args)
    addresses = [f"127.4.{i // 250}.{1 + i % 250}" for i in range(args.held)]
    done = spread(args.port, holders, addresses, seconds, args.processes)
    meanwhile = Users(args, users, cookies, [("a", "127.0.0.5", "admin", True, 2),
                                             ("b", "127.0.0.6", args.quiet_user, False, 10),
                                             ("c", "127.0.0.8", "sales1", True, 2)]).run(began + 5, stop)
    peak = before
    while time.time() < stop:
        peak = max(peak, rss_mb(args))
        time.sleep(1)
    notes = meanwhile.notes()
    counts = done()
    time.sleep(3)
    return [f"{args.held} connections that post a failed login and never read: " + summed(counts, ""),
            f"server resident memory {before} MB before, {peak} MB at most, {rss_mb(args)} MB 3 s after"] + notes


def unread(args, users, cookies, like):
    seconds, began = args.seconds, time.time()
    stop = began + seconds
    if like == "S1":
        addresses = [f"127.2.{i // 250}.{1 + i % 250}" for i in range(300)]
    else:
        addresses = [f"127.1.{i // 250}.{1 + i % 250}" for i in range(20000)]
    done = spread(args.port, senders, addresses, seconds, args.processes,
                  what="post" if like == "S1" else "page", rate=args.flood_rate)
    meanwhile = Users(args, users, cookies, [("a", "127.0.0.5", "admin", True, 2),
                                             ("b", "127.0.0.6", args.quiet_user, False, 10),
                                             ("c", "127.0.0.8", "sales1", True, 2),
                                             ("c new browser", "127.0.0.9", "sales1", False, 10)]).run(began + 3, stop)
    notes = meanwhile.notes()
    counts = done()
    what = "failed logins posted" if like == "S1" else "login pages asked for"
    return [f"{what} by clients that never read, from {len(addresses)} addresses: "
            + summed(counts, f" ({counts.get('sent', 0) / seconds:.0f} sent a second; asked for {args.flood_rate})")] + notes


def settled(args, most=180):
    """Waits until the server answers the static file within 0.5 s three times in a row (at most
    `most` seconds), then 5 s more; what it took, as a note of the shape before."""
    t0, good = time.time(), 0
    while good < 3 and time.time() - t0 < most:
        began = time.time()
        try:
            status, _, body = Visit(args.port, "127.0.0.12", timeout=10).request("GET", STATIC)
            good = good + 1 if status == 200 and ".web-" in body and time.time() - began < 0.5 else 0
        except OSError:
            good = 0
        time.sleep(0.2)
    time.sleep(5)
    return (f"the server answered at once again {time.time() - t0 - 5:.1f} s after the shape" if good >= 3 else
            f"the server did NOT answer at once again within {most} s after the shape")


def cpu_times():
    """Each core's (busy, all) jiffies from /proc/stat."""
    out = {}
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                ticks = [int(x) for x in fields[:8]]
                out[int(name[3:])] = (sum(ticks) - ticks[3] - ticks[4], sum(ticks))
    return out


def busy(before, after, server_cores):
    """How busy the server's cores (those of the server and Firebird) were between two cpu_times(),
    as a note's ending: where they were near 100 %, the attack saturated the machine's share of the
    server, and its latency says that rather than anything of the server's."""
    if not server_cores:
        return ""
    mine = cores(server_cores)
    done = sum(after[c][0] - before[c][0] for c in mine if c in after and c in before)
    all_ = sum(after[c][1] - before[c][1] for c in mine if c in after and c in before)
    return f"; the server's cores {server_cores} busy {100 * done / max(all_, 1):.0f} %"


def cores(text):
    """The cores of a list like "4-6,7"."""
    out = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        out.update(range(int(first), int(last or first) + 1))
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--users", required=True, help="the users' passwords, name=password a line")
    p.add_argument("--quiet-user", required=True, help="(b): a user whose name no shape attacks")
    p.add_argument("--probe-cores", default="", help="cores of the probe alone, e.g. 7; the users (a)-(d) and the "
                   "attack keep the others this process may use")
    p.add_argument("--seconds", type=int, default=120)
    p.add_argument("--shapes", default="S1,S2,S3,S4,S5,G1,G2,G4,G5,G6,G3", help="which shapes to run, in order")
    p.add_argument("--processes", type=int, default=4)
    p.add_argument("--guessers", type=int, default=1000, help="G1's connections")
    p.add_argument("--held", type=int, default=20000, help="G5's connections")
    p.add_argument("--flood-rate", type=int, default=5000, help="G6's requests a second")
    p.add_argument("--database", help="G2: the server's database, host/port:path")
    p.add_argument("--sysdba-file", help="G2: the file of the Firebird administrator's password")
    p.add_argument("--home", help="G3: the installation")
    p.add_argument("--program", help="G3: the server program")
    p.add_argument("--pid-file", help="G3, G5: the file holding the server's process id")
    p.add_argument("--server-cores", default="", help="G3: the cores of the server started again")
    args = p.parse_args()
    users = dict(line.strip().split("=", 1) for line in open(args.users) if "=" in line)
    raise_file_limit()
    probe_pin = []
    if args.probe_cores:
        # The probe on cores of its own, so that its milliseconds are the server's and not a wait for
        # a core beside the attack's clients and the users' logins, which keep the rest.
        rest = os.sched_getaffinity(0) - cores(args.probe_cores)
        if not rest:
            raise SystemExit("--probe-cores leaves no core for the others")
        os.sched_setaffinity(0, rest)
        probe_pin = ["taskset", "-c", args.probe_cores]

    # The device cookies of earlier logins (none where the server gives none).
    cookies = {}
    for user, source in (("admin", "127.0.0.5"), ("sales1", "127.0.0.8"), ("service1", "127.0.0.6")):
        took, _, last, cookie = log_in(args.port, source, user, users[user])
        if took is None:
            raise SystemExit(f"{user} could not log in before the run: {last}")
        cookies[user] = device_cookie(cookie)
    print("device cookies: " + ", ".join(f"{u} {'yes' if c else 'none'}" for u, c in cookies.items()), flush=True)

    shapes = {
        "G1": lambda: guessing_g1(args, users, cookies),
        "G2": lambda: guessing_g2(args, users, cookies),
        "G3": lambda: guessing_g3(args, users, cookies),
        "G4": lambda: two_tabs(args, users),
        "G5": lambda: held(args, users, cookies),
        "G6 (S1)": lambda: unread(args, users, cookies, "S1"),
        "G6 (S5)": lambda: unread(args, users, cookies, "S5"),
    }
    out = f"/tmp/logins-{os.getpid()}.jsonl"
    stop_file = out + ".stop"
    here = os.path.join(os.path.dirname(__file__), "probe.py")
    # The machine's own latency beside the probe's: a bare echo on the server's cores, timed by the
    # probe in each round. On a virtual machine an idle core's wake-up alone can take milliseconds.
    port_file = out + ".echo"
    echo = subprocess.Popen((["taskset", "-c", args.server_cores] if args.server_cores else []) +
                            [sys.executable, here, "--role", "echo", "--port", "0", "--users", args.users,
                             "--port-file", port_file])
    for _ in range(100):
        if os.path.exists(port_file) or echo.poll() is not None:
            break
        time.sleep(0.05)
    if not os.path.exists(port_file):
        echo.kill()
        raise SystemExit("the bare echo beside the probe did not start")
    echo_port = int(open(port_file).read())
    os.unlink(port_file)
    probe = subprocess.Popen(probe_pin + [sys.executable, here, "--role", "probe", "--port", str(args.port),
                                          "--users", args.users, "--out", out, "--stop", stop_file,
                                          "--echo-port", str(echo_port)])
    runs = []
    try:
        time.sleep(3)

        def run(name, fn):
            t0 = time.time()
            before = cpu_times()
            try:
                notes = fn()
            except Exception as e:  # noqa: BLE001 - a run that cannot go on is a result too
                notes = [f"the run stopped: {e}"]
            notes.append("load average %.1f %.1f %.1f" % os.getloadavg() + busy(before, cpu_times(), args.server_cores))
            runs.append((name, t0, time.time(), notes))
            print(f"{name} done", flush=True)
            if name != "idle":
                notes.append(settled(args))

        run("idle", lambda: time.sleep(args.seconds) or [])
        for shape in args.shapes.split(","):
            for name in ([shape] if shape != "G6" else ["G6 (S1)", "G6 (S5)"]):
                run(name, shapes.get(name, lambda name=name: shape_run(args, users, cookies, name)))
    finally:
        open(stop_file, "w").close()
        probe.wait(timeout=120)
        echo.kill()
        echo.wait()
        os.unlink(stop_file)
    report(runs, out)


if __name__ == "__main__":
    main()
