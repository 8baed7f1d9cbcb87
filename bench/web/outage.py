#!/usr/bin/env python3
"""A database outage under load (run by outage.sh): sessions that keep loading the classic task list
while Firebird is stopped for a while and started again.

Logs in one session per bench user, opens the task list in each, then every session loads its page
in a loop: before the stop, while Firebird is stopped, and after it is started again. Each answer
is counted by phase as the task list, 503 with the outage text, the main menu (the session moved
on), or anything else. At the end every session loads its page once more: it must be its task
list. Bounded: the phases' seconds, 127.0.0.1 only."""
import argparse
import collections
import os
import subprocess
import threading
import time

from browser import MARKS, Visit
from load import LOGINS_AT_ONCE, in_pool

OUTAGE_TEXT = "The database cannot be reached."


def kind(status, page):
    if status == 200 and MARKS["task list"] in page:
        return "task list"
    if status == 503 and OUTAGE_TEXT in page:
        return "503 outage"
    if status == 200 and MARKS["main menu"] in page:
        return "main menu"
    return f"other {status}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--sessions", type=int, default=200)
    p.add_argument("--before", type=float, default=5)
    p.add_argument("--down", type=float, default=10)
    p.add_argument("--after", type=float, default=25)
    p.add_argument("--user-prefix", default="outage")
    args = p.parse_args()
    password = os.environ["LOAD_PASSWORD"]
    visits = [Visit(args.port) for _ in range(args.sessions)]
    in_pool(lambda i: visits[i].login(f"{args.user_prefix}{i + 1:04d}", password), range(args.sessions), LOGINS_AT_ONCE)
    in_pool(lambda v: v.go("btntasks", "task list"), visits)
    print(f"{args.sessions} sessions logged in and showing their task list", flush=True)

    phase = ["before"]
    counts = collections.Counter()
    first_good_after = {}
    lock = threading.Lock()
    stop = threading.Event()
    t0 = time.monotonic()
    started = [0.0]

    def loop(i, v):
        while not stop.is_set():
            try:
                status, _, page = v.request("GET", v.base)
                k = kind(status, page)
            except OSError as e:
                k = f"error {type(e).__name__}"
            with lock:
                counts[(phase[0], k)] += 1
                if phase[0] == "after" and k == "task list" and i not in first_good_after:
                    first_good_after[i] = time.monotonic() - started[0]
            time.sleep(0.05)

    threads = [threading.Thread(target=loop, args=(i, v), daemon=True) for i, v in enumerate(visits)]
    for t in threads:
        t.start()
    def enter(name):
        with lock:
            phase[0] = name
            started[0] = time.monotonic()

    time.sleep(args.before)
    enter("stopping")
    subprocess.run(["scripts/firebird.sh", "stop"], check=True, stdout=subprocess.DEVNULL)
    enter("down")
    time.sleep(args.down)
    enter("starting")
    subprocess.run(["scripts/firebird.sh", "start"], check=True, stdout=subprocess.DEVNULL)
    enter("after")
    time.sleep(args.after)
    stop.set()
    for t in threads:
        t.join(timeout=130)

    for ph in ("before", "stopping", "down", "starting", "after"):
        row = {k: n for (p_, k), n in counts.items() if p_ == ph}
        print(f"  {ph}: " + ", ".join(f"{k} {n}" for k, n in sorted(row.items())), flush=True)
    if first_good_after:
        waits = sorted(first_good_after.values())
        print(f"  after the start: {len(waits)} of {args.sessions} sessions showed their task list again, the first "
              f"after {waits[0]:.1f} s, all after {waits[-1]:.1f} s")
    final = collections.Counter(in_pool(lambda v: kind(*v.request("GET", v.base)[::2]), visits))
    print(f"  finally: " + ", ".join(f"{k} {n}" for k, n in sorted(final.items())))
    print(f"  total {time.monotonic() - t0:.0f} s")


if __name__ == "__main__":
    main()
