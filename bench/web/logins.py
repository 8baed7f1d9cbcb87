#!/usr/bin/env python3
"""Nobody outside keeps a user from logging in (started by logins.sh). A probe user, logged in from an
address of its own (127.0.0.2), fetches a static file and its main menu every 200 ms for the whole run
(probe.py's probe). Then:

  idle     nothing else, for the probe's idle figures;
  flood    100 clients at 100 addresses (127.0.2.1 to .100) fail logins without pause for `--seconds`:
           80 of them with a new made-up user name at every attempt, 20 with the name sales1. Meanwhile
           (a) admin, with the device cookie of an earlier login at 127.0.0.5, logs in every 5 s;
           (b) service1, without a device cookie, at an address that is not failing (127.0.0.6), logs
               in every 10 s, waiting as each refusal asks;
           (c) sales1, the real user of the name the flood fails, with his device cookie at 127.0.0.8,
               logs in every 5 s;
  crowd    30 addresses (127.1.0.1 to .30) open new sessions as fast as they can for 75 s; a user at
           127.0.0.7 (d) opens the login page when it begins, waits 60 s, then logs in as service1.

Each login is timed from the login page's request to the main menu, and checked: the menu must be the
one asked for. Goals: (a) and (c) every try within 2 s, (b) within 10 s, (d) in; the probe's p99 near
its idle figure. Addresses stay inside 127.0.0.0/8."""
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


def flood(args, users, cookies):
    stop = time.time() + args.seconds
    outcomes, lock = {}, threading.Lock()

    def attacker(i):
        source = f"127.0.2.{i + 1}"
        rnd = random.Random(i)
        v = Visit(args.port, source, timeout=60)
        while time.time() < stop:
            try:
                if not v.base:
                    v.start()
                name = "sales1" if i < 20 else f"nobody{rnd.randrange(10**9)}"
                kind, what = v.try_login(name, "wrong-password")
                key = ("logged in (!)" if kind == "in" else
                       "slowed" if "Too many failed logins" in what else
                       "busy" if "busy with other logins" in what else
                       "failed at the database" if "Failed to log in" in what else "other")
                if key == "other":
                    v.base = ""
            except Exception:  # noqa: BLE001
                key = "error"
                v.base = ""
                v.close()
            with lock:
                outcomes[key] = outcomes.get(key, 0) + 1

    results = {"a": [], "b": [], "c": []}

    def user_loop(key, source, user, cookie, every, patience):
        time.sleep(3)
        while time.time() < stop - patience:
            began = time.time()
            took, tries, last, _ = log_in(args.port, source, user, users[user], cookie, patience)
            results[key].append((took, tries, last))
            time.sleep(max(0.0, every - (time.time() - began)))

    threads = [threading.Thread(target=attacker, args=(i,)) for i in range(100)]
    threads += [threading.Thread(target=user_loop, args=("a", "127.0.0.5", "admin", cookies["admin"], 5, 2)),
                threading.Thread(target=user_loop, args=("b", "127.0.0.6", "service1", "", 10, 10)),
                threading.Thread(target=user_loop, args=("c", "127.0.0.8", "sales1", cookies["sales1"], 5, 2))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    notes = ["attempts: " + ", ".join(f"{k} {n}" for k, n in sorted(outcomes.items())) +
             f" ({sum(outcomes.values()) / args.seconds:.0f} a second)"]
    goals = {"a": ("admin with his device cookie", 2), "b": ("service1 without one, at a clean address", 10),
             "c": ("sales1, the name the flood fails, with his device cookie", 2)}
    for key, (who, goal) in goals.items():
        tries = results[key]
        times = [t for t, _, _ in tries if t is not None]
        missed = [last for t, _, last in tries if t is None or t > goal]
        notes.append(f"({key}) {who}: {len(times)}/{len(tries)} logins in, "
                     f"max {max(times) if times else float('nan'):.2f} s, p50 {percentile(times, 50):.2f} s; "
                     f"{len(tries) - len(missed)}/{len(tries)} within {goal} s; "
                     + "tries " + " ".join(f"{t:.1f}s/{n}" if t is not None else f"-/{n}" for t, n, _ in tries)
                     + (f"; e.g. {missed[0][:140]}" if missed else ""))
    return notes


def opener(port, addresses, seconds, worker, workers, queue):
    """One process of the crowd: threads that open sessions from the addresses until the time is up."""
    stop = time.time() + seconds
    counts, lock = {}, threading.Lock()

    def run(t):
        i = worker * 64 + t
        while time.time() < stop:
            kind = open_session(port, f"127.1.0.{1 + i % addresses}")
            i += workers * 64
            with lock:
                counts[kind] = counts.get(kind, 0) + 1

    threads = [threading.Thread(target=run, args=(t,)) for t in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    queue.put(counts)


def crowd(args, users, seconds=75, addresses=30, wait=60):
    queue = multiprocessing.Queue()
    workers = args.crowd_processes
    procs = [multiprocessing.Process(target=opener, args=(args.port, addresses, seconds, w, workers, queue))
             for w in range(workers)]
    t0 = time.time()
    for p in procs:
        p.start()
    # (d) opens the login page as the crowd begins, reads it for a minute, then logs in.
    time.sleep(2)
    v = Visit(args.port, "127.0.0.7", timeout=60)
    outcome = ""
    try:
        v.start()
        time.sleep(wait)
        kind, what = v.try_login("service1", users["service1"])
        if kind == "in":
            status, _, menu = v.request("GET", what)
            outcome = "logged in" if status == 200 and "Tolvane Main Menu" in menu else f"no menu: {status}"
        else:
            outcome = "NOT logged in: " + re.sub(r"\s+", " ", what)[:200]
    except Exception as e:  # noqa: BLE001
        outcome = f"NOT logged in: {e}"[:200]
    finally:
        v.close()
    counts = {}
    for _ in procs:
        for k, n in queue.get().items():
            counts[k] = counts.get(k, 0) + n
    for p in procs:
        p.join()
    elapsed = time.time() - t0
    total = sum(counts.values())
    return [f"new sessions from {addresses} addresses: {total / elapsed:.0f} a second ("
            + ", ".join(f"{k} {n}" for k, n in sorted(counts.items())) + ")",
            f"(d) a user at another address who waited {wait} s on the login page: {outcome}"]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--users", required=True, help="demo-users.txt")
    p.add_argument("--seconds", type=int, default=120)
    p.add_argument("--crowd-processes", type=int, default=4)
    args = p.parse_args()
    users = dict(line.strip().split("=", 1) for line in open(args.users) if "=" in line)

    # The device cookies of earlier logins (none where the server gives none).
    cookies = {}
    for user, source in (("admin", "127.0.0.5"), ("sales1", "127.0.0.8")):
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
            runs.append((name, t0, time.time(), notes))

        run("idle", lambda: time.sleep(20) or [])
        run("flood", lambda: flood(args, users, cookies))
        time.sleep(5)
        run("crowd", lambda: crowd(args, users))
    finally:
        open(stop_file, "w").close()
        probe.wait(timeout=120)
        os.unlink(stop_file)
    report(runs, out)


if __name__ == "__main__":
    main()
