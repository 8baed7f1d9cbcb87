#!/usr/bin/env python3
"""Nobody outside keeps a user from logging in (started by logins.sh). A probe user, logged in from an
address of its own (127.0.0.2), fetches a static file and its main menu every 200 ms for the whole run
(probe.py's probe). After 20 s of nothing else (the probe's idle figures), each shape asked for runs for
`--seconds`:

  S1  300 addresses (127.2.x.y) fail logins without pause, each attempt with a new made-up name;
  S2  every attempt from an address never used before (127.16.0.0 on), with a new made-up name;
  S3  every attempt from an address never used before, failing the names admin, sales1 and service1;
  S4  one valid account (service1) holds 24 device cookies, each failing twice, then logging in;
  S5  20,000 addresses (127.1.x.y) each open new sessions (GET /) as fast as the clients can.

Meanwhile (a) admin, with the device cookie of an earlier login, logs in every 5 s (goal: within 2 s);
(b) a user without a device cookie, at a clean address, whose name is not attacked, every 5 s (service1;
sales1 in S4; none in S3, where every user's name is attacked) (within 2 s); (c) sales1, with his device
cookie and from a new browser, every 5 s (within 2 s and 10 s: the owner of an attacked name in S3);
(d) in S5, a user at another address opens the login page, waits 60 s, then logs in. Each login is
timed from the login page's request to the main menu, and checked: the menu must be the one asked for.
Addresses stay inside 127.0.0.0/8; the attackers post from the login page they fetched once, as a
script would."""
import argparse
import multiprocessing
import os
import random
import re
import subprocess
import sys
import threading
import time

from probe import Visit, open_session, percentile, report


def log_in(port, source, user, password, cookie="", patience=30.0):
    """(seconds from the first login page to the main menu, tries, last refusal); None as seconds when
    the user was not in within `patience`. Waits as a refusal asks, else 1 s, between tries."""
    t0 = time.time()
    tries, last = 0, ""
    while time.time() - t0 < patience:
        tries += 1
        v = Visit(port, source, timeout=60)
        v.cookie = cookie
        try:
            v.start()
            kind, what = v.try_login(user, password)
            if kind == "in":
                status, _, menu = v.request("GET", what)
                if status == 200 and "Tolvane Main Menu" in menu:
                    return time.time() - t0, tries, "", v.cookie
                what = f"no main menu after the login: {status}"
            last = what
            m = re.search(r"wait (\d+) second", what)
            time.sleep(int(m.group(1)) if m else 1)
        except Exception as e:  # noqa: BLE001 - a failure is a figure here
            last = str(e)[:160]
            time.sleep(1)
        finally:
            v.close()
    return None, tries, last, cookie


def device_cookie(cookie):
    """Only the device cookie of a browser's cookies (a new browser session keeps nothing else)."""
    return "; ".join(p for p in cookie.split("; ") if p.startswith("websession_device="))


def classify(kind, what):
    return ("logged in" if kind == "in" else
            "slowed" if "Too many failed logins" in what else
            "busy" if "busy with other logins" in what else
            "refused as a wrong login" if "Failed to log in" in what else "other")


def fresh_address(n):
    """The n-th address of the range no other client uses (127.16.0.1 on)."""
    rest, last = divmod(n, 254)
    return f"127.{16 + rest // 256}.{rest % 256}.{1 + last}"


def attack_process(port, shape, seconds, worker, threads, clients, password_of, queue):
    """One process of an attack: `threads` clients until the time is up; puts the outcome counts."""
    stop = time.time() + seconds
    counts, lock = {}, threading.Lock()
    rnd = random.Random(worker)
    names = ["admin", "sales1", "service1"]

    def note(key):
        with lock:
            counts[key] = counts.get(key, 0) + 1

    def client(t):
        me = worker * threads + t
        n = me + (5_000_000 if shape == "S3" else 0)   # every `clients`-th address, from its own on
        page = None
        while time.time() < stop:
            try:
                if shape == "S1":
                    source = f"127.2.{me // 250}.{1 + me % 250}"
                else:
                    source = fresh_address(n)
                    n += clients
                if page is None or shape == "S1" and page.source != source:
                    page = Visit(port, source, timeout=60)
                    page.start()
                    page.close()
                user = rnd.choice(names) if shape == "S3" else f"nobody{rnd.randrange(10**9)}"
                page.source = source
                kind, what = page.try_login(user, "wrong-password")
                if shape != "S1":
                    page.close()   # the next attempt comes from another address
                key = classify(kind, what)
                if key == "other":
                    page = None
                note(key)
            except Exception:  # noqa: BLE001 - a failure is a figure here
                note("error")
                page = None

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
                    note(classify(kind, what) + (" (right password)" if password == password_of else ""))
                    v.close()
                except Exception:  # noqa: BLE001
                    note("error")

    target = holder if shape == "S4" else client
    pool = [threading.Thread(target=target, args=(t,)) for t in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    queue.put(counts)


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

    threads = [threading.Thread(target=run, args=(t,)) for t in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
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
            return "logged in" if status == 200 and "Tolvane Main Menu" in menu else f"no menu: {status}"
        return "NOT logged in: " + re.sub(r"\s+", " ", what)[:200]
    except Exception as e:  # noqa: BLE001
        return f"NOT logged in: {e}"[:200]
    finally:
        v.close()


def shape_run(args, users, cookies, shape):
    seconds = args.seconds
    stop = time.time() + seconds
    queue = multiprocessing.Queue()
    if shape == "S5":
        procs = [multiprocessing.Process(target=opener, args=(args.port, 20000, seconds, w, args.processes, queue))
                 for w in range(args.processes)]
    else:
        threads = {"S1": 300, "S2": 40, "S3": 40, "S4": 24}[shape]
        per = max(1, threads // args.processes) if shape != "S4" else 6
        count = args.processes if shape != "S4" else 4
        procs = [multiprocessing.Process(target=attack_process,
                                         args=(args.port, shape, seconds, w, per, per * count, users["service1"],
                                               queue))
                 for w in range(count)]
    for p in procs:
        p.start()

    results = {}

    def user_loop(key, source, user, cookie, patience, every=5):
        results[key] = []
        time.sleep(3)
        while time.time() < stop - patience:
            began = time.time()
            took, tries, last, _ = log_in(args.port, source, user, users[user], cookie, patience)
            results[key].append((took, tries, last))
            time.sleep(max(0.0, every - (time.time() - began)))

    b_user = None if shape == "S3" else "sales1" if shape == "S4" else "service1"
    loops = [("a", "127.0.0.5", "admin", cookies["admin"], 2)]
    if b_user:
        loops.append(("b", "127.0.0.6", b_user, "", 2))
    if shape != "S4":
        loops += [("c", "127.0.0.8", "sales1", cookies["sales1"], 2), ("c new browser", "127.0.0.9", "sales1", "", 10)]
    pool = [threading.Thread(target=user_loop, args=loop) for loop in loops]
    for t in pool:
        t.start()
    d = waiter(args, users) if shape == "S5" else None
    for t in pool:
        t.join()
    counts = {}
    for _ in procs:
        for k, n in queue.get().items():
            counts[k] = counts.get(k, 0) + n
    for p in procs:
        p.join()
    notes = [("sessions opened: " if shape == "S5" else "attempts: ")
             + ", ".join(f"{k} {n}" for k, n in sorted(counts.items()))
             + f" ({sum(counts.values()) / seconds:.0f} a second)"]
    for key, source, user, cookie, goal in loops:
        tries = results.get(key, [])
        times = [t for t, _, _ in tries if t is not None]
        missed = [last for t, _, last in tries if t is None or t > goal]
        notes.append(f"({key}) {user}{' with his device cookie' if cookie else ' without a device cookie'}: "
                     f"{len(tries) - len(missed)}/{len(tries)} within {goal} s, "
                     f"max {max(times) if times else float('nan'):.2f} s, p50 {percentile(times, 50):.2f} s"
                     + (f"; e.g. {missed[0][:140]}" if missed else ""))
    if d is not None:
        notes.append(f"(d) a user who waited 60 s on the login page: {d}")
    return notes


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--users", required=True, help="demo-users.txt")
    p.add_argument("--seconds", type=int, default=120)
    p.add_argument("--shapes", default="S1,S2,S3,S4,S5", help="which shapes to run, in order")
    p.add_argument("--processes", type=int, default=4)
    args = p.parse_args()
    users = dict(line.strip().split("=", 1) for line in open(args.users) if "=" in line)

    # The device cookies of earlier logins (none where the server gives none).
    cookies = {}
    for user, source in (("admin", "127.0.0.5"), ("sales1", "127.0.0.8"), ("service1", "127.0.0.6")):
        took, _, last, cookie = log_in(args.port, source, user, users[user])
        if took is None:
            raise SystemExit(f"{user} could not log in before the run: {last}")
        cookies[user] = device_cookie(cookie)
    print("device cookies: " + ", ".join(f"{u} {'yes' if c else 'none'}" for u, c in cookies.items()))

    out = f"/tmp/logins-{os.getpid()}.jsonl"
    stop_file = out + ".stop"
    probe = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "probe.py"), "--role", "probe",
                              "--port", str(args.port), "--users", args.users, "--out", out, "--stop", stop_file])
    runs = []
    try:
        time.sleep(3)

        def run(name, fn):
            t0 = time.time()
            try:
                notes = fn()
            except Exception as e:  # noqa: BLE001 - a run that cannot go on is a result too
                notes = [f"the run stopped: {e}"]
            notes.append("load average %.1f %.1f %.1f" % os.getloadavg())
            runs.append((name, t0, time.time(), notes))

        run("idle", lambda: time.sleep(20) or [])
        for shape in args.shapes.split(","):
            run(shape, lambda shape=shape: shape_run(args, users, cookies, shape))
            time.sleep(5)
    finally:
        open(stop_file, "w").close()
        probe.wait(timeout=120)
        os.unlink(stop_file)
    report(runs, out)


if __name__ == "__main__":
    main()
