#!/usr/bin/env python3
"""A database outage under load (run by outage.sh): logged-in sessions that keep working while a
database is made unreachable for a while and comes back.

Logs in one session per bench user and gives each one route to work on, a quarter of the sessions
each:
  page   loads the classic task list (CRM and accounting statements);
  event  clicks a task in the desktop home page's task grid, an event that reads its notes (CRM);
  data   asks the classic task list for a window of its entries, the data route (CRM and accounting);
  save   saves a changed subject on the classic task edit page (a submit; after a save the session
         opens the task again from the list, requests not counted).
A few more browsers each load the login page of a new visit, a page that needs no database (login).
Then, for each target in turn (crm: the private Firebird server stopped and started; stall: the
private Firebird server's process stopped with SIGSTOP and continued, so that its connections stay
open and nothing answers; accounting: the SQLite stand-in truncated in place and its bytes written
back), the sessions work for a while
before, during and after the outage. Each answer of a route is counted as good (the page, the rows,
the event's actions, the save's redirect, the login page), 503 with the outage text, moved (the
session was sent to the menu or the login page), or anything else, and timed; after the database is
back, each session's first good answer is its recovery time. At the end every page session loads its page once more: it must
be its task list. Bounded: the phases' seconds, 127.0.0.1 only."""
import argparse
import collections
import http.client
import json
import os
import re
import signal
import subprocess
import threading
import time
import urllib.parse

from browser import MARKS, Visit
from load import LOGINS_AT_ONCE, in_pool

OUTAGE_TEXT = "The database cannot be reached."
ROUTES = ("page", "event", "data", "save")
FREE_ROUTE = "login"   # needs no database


def token_of(page):
    m = re.search(r'"token":"([0-9a-f]+)"', page)
    return m.group(1) if m else None


def kind(route, status, page):
    good = {
        "page": status == 200 and MARKS["task list"] in page,
        "event": status == 200 and page.startswith('{"actions"') and '"navigate"' not in page,
        "data": status == 200 and '"rows":[{"key":' in page,
        "save": status in (302, 303),
        "login": status == 200 and MARKS["login page"] in page,
    }[route]
    if good:
        return "good"
    if status == 503 and OUTAGE_TEXT in page:
        return "503 outage"
    if MARKS["main menu"] in page or MARKS["login page"] in page or '"navigate"' in page or status in (302, 303):
        return "moved"
    return f"other {status}"


class Worker:
    """One session and its route."""

    def __init__(self, visit, route):
        self.v, self.route = visit, route
        self.keys = []         # the tasks the event selects
        self.editing = False   # save: on the task edit page
        self.saves = 0

    def prepare(self):
        v = self.v
        if self.route == FREE_ROUTE:
            pass
        elif self.route == "event":
            v.event("btngodesktop")
            v.page = v.request("GET", v.base)[2]
            if 'id="gridtasks"' not in v.page:
                raise RuntimeError("the desktop home page was not shown")
            status, _, rows = v.request("POST", f"{v.base}data?t={token_of(v.page)}&c=gridtasks",
                                        json.dumps({"offset": 0, "limit": 5}), "application/json")
            self.keys = [r["key"] for r in json.loads(rows)["rows"][:2]]   # selected in turn: each a change
        else:
            v.go("btntasks", "task list")
            if self.route == "save":
                self.open_task()

    def open_task(self):
        v = self.v
        status, _, page = v.request("GET", v.base)
        if status == 200 and MARKS["task edit page"] in page:
            # A click of the list moved the session to the task but its page was answered 503.
            v.page = page
            self.editing = True
            return
        if status != 200 or MARKS["task list"] not in page:
            return
        v.page = page
        self.editing = v.click_task() == "task edit page"

    def step(self):
        """One request of the route (for save: the steps between saves too); its kind, or None when
        it was not the route's own request."""
        v = self.v
        if self.route == "page":
            status, _, page = v.request("GET", v.base)
        elif self.route == FREE_ROUTE:
            # A new visitor's login page: GET / and the session it is sent to.
            v.cookie = ""
            status, location, page = v.request("GET", "/")
            if status in (302, 303):
                status, _, page = v.request("GET", location)
        elif self.route == "event":
            self.keys.reverse()
            form = {"__token": token_of(v.page), "__target": "gridtasks", "__event": "click", "__arg": self.keys[0]}
            status, _, page = v.request("POST", v.base + "event", urllib.parse.urlencode(form))
        elif self.route == "data":
            status, _, page = v.request("POST", f"{v.base}data?t={token_of(v.page)}&c=tasklistmore",
                                        json.dumps({"offset": 0, "limit": 5}), "application/json")
        else:
            if not self.editing:
                self.open_task()
                return None
            self.saves += 1
            form = {"__token": token_of(v.page), "__target": "btnsave", "__event": "click", "__arg": "",
                    "v.tasksubject": f"Outage save {self.saves}"}
            status, _, page = v.request("POST", v.base + "submit", urllib.parse.urlencode(form))
            if status in (302, 303):
                self.editing = False
            elif token_of(page):
                v.page = page
        return kind(self.route, status, page)


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def outage(args, workers, target):
    phase = ["before"]
    back = [0.0]
    counts = collections.Counter()
    recovered = {}
    latencies = collections.defaultdict(list)
    usual = collections.defaultdict(list)   # the answers' times before
    during = collections.defaultdict(list)   # the answers' times while down
    slow = []   # the free route's answers over a second while down: (began, after the outage began; took)
    down_at = [0.0]
    lock = threading.Lock()
    stop = threading.Event()

    def loop(i, w):
        while not stop.is_set():
            t = time.monotonic()
            try:
                k = w.step()
            except (OSError, http.client.HTTPException) as e:
                k = f"error {type(e).__name__}"
            done = time.monotonic()
            if k is not None:
                with lock:
                    counts[(w.route, phase[0], k)] += 1
                    if phase[0] == "down":
                        during[w.route].append(done - t)
                        if w.route == FREE_ROUTE and done - t > 1:
                            slow.append((t - down_at[0], done - t))
                    if phase[0] == "before":
                        usual[w.route].append(done - t)
                    if phase[0] == "after":
                        latencies[w.route].append(done - t)
                        if k == "good" and i not in recovered:
                            recovered[i] = done - back[0]
            time.sleep(args.pause)

    def enter(name):
        with lock:
            phase[0] = name

    threads = [threading.Thread(target=loop, args=(i, w), daemon=True) for i, w in enumerate(workers)]
    for t in threads:
        t.start()
    time.sleep(args.before)
    kept = None
    down_at[0] = time.monotonic()
    enter("down")
    if target == "crm":
        subprocess.run(["scripts/firebird.sh", "stop"], check=True, stdout=subprocess.DEVNULL)
    elif target == "stall":
        with open(args.firebird_pid_file) as f:
            firebird = int(f.read().strip())
        os.kill(firebird, signal.SIGSTOP)
    else:
        with open(args.accounting_db, "r+b") as f:
            kept = f.read()
            f.truncate(0)
    time.sleep(args.down)
    if target == "crm":
        subprocess.run(["scripts/firebird.sh", "start"], check=True, stdout=subprocess.DEVNULL)
    elif target == "stall":
        os.kill(firebird, signal.SIGCONT)
    else:
        with open(args.accounting_db, "r+b") as f:
            f.write(kept)
    with lock:
        back[0] = time.monotonic()
        phase[0] = "after"
    deadline = time.monotonic() + args.after
    while time.monotonic() < deadline and len(recovered) < len(workers):
        time.sleep(0.2)
    time.sleep(1)
    stop.set()
    for t in threads:
        t.join(timeout=130)

    print(f"target {target}: {args.down:.0f} s down, {len(workers)} sessions", flush=True)
    for route in ROUTES + (FREE_ROUTE,):
        members = [i for i, w in enumerate(workers) if w.route == route]
        after = {k: n for (r, p, k), n in counts.items() if r == route and p == "after"}
        waits = [recovered[i] for i in members if i in recovered]
        lat = latencies[route]
        down = {k: n for (r, p, k), n in counts.items() if r == route and p == "down"}
        took = during[route]
        print(f"  {route}: before p50 {percentile(usual[route], 50):.2f} s, p99 {percentile(usual[route], 99):.2f} s, "
              f"max {percentile(usual[route], 100):.2f} s ({len(usual[route])} answers)", flush=True)
        print(f"    during " + (", ".join(f"{k} {n}" for k, n in sorted(down.items())) or "nothing")
              + f" (p50 {percentile(took, 50):.2f} s, p99 {percentile(took, 99):.2f} s, max {percentile(took, 100):.2f} s)"
              + "; after " + ", ".join(f"{k} {n}" for k, n in sorted(after.items())), flush=True)
        if route == FREE_ROUTE and slow:
            print("    answers over 1 s while down (began at, took): "
                  + ", ".join(f"{a:.1f} s {b:.1f} s" for a, b in sorted(slow)), flush=True)
        print(f"    recovered {len(waits)} of {len(members)}: first {percentile(waits, 0):.2f} s, median "
              f"{percentile(waits, 50):.2f} s, p99 {percentile(waits, 99):.2f} s, last {percentile(waits, 100):.2f} s; "
              f"latency after p50 {percentile(lat, 50):.2f} s, p99 {percentile(lat, 99):.2f} s, max "
              f"{percentile(lat, 100):.2f} s", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--sessions", type=int, default=200)
    p.add_argument("--before", type=float, default=5)
    p.add_argument("--down", type=float, default=10)
    p.add_argument("--after", type=float, default=60, help="at most this long for every session to recover")
    p.add_argument("--pause", type=float, default=0.2, help="seconds between a session's requests")
    p.add_argument("--targets", default="accounting,crm")
    p.add_argument("--accounting-db", required=True)
    p.add_argument("--firebird-pid-file", help="the private Firebird server's process id (target stall)")
    p.add_argument("--free", type=int, default=10, help="browsers more, on the login page of a new visit (needs no database)")
    p.add_argument("--user-prefix", default="outage")
    args = p.parse_args()
    password = os.environ["LOAD_PASSWORD"]
    t0 = time.monotonic()
    visits = [Visit(args.port, keep_alive=True) for _ in range(args.sessions)]   # as a browser keeps its connection
    in_pool(lambda i: visits[i].login(f"{args.user_prefix}{i + 1:04d}", password), range(args.sessions), LOGINS_AT_ONCE)
    workers = [Worker(v, ROUTES[i % len(ROUTES)]) for i, v in enumerate(visits)]
    workers += [Worker(Visit(args.port, keep_alive=True), FREE_ROUTE) for _ in range(args.free)]
    in_pool(lambda w: w.prepare(), workers)
    print(f"{args.sessions} sessions logged in, on their routes; {args.free} browsers on the login page", flush=True)
    for target in args.targets.split(","):
        outage(args, workers, target)
    pages = [w.v for w in workers if w.route == "page"]
    final = collections.Counter(in_pool(lambda v: kind("page", *v.request("GET", v.base)[::2]), pages))
    print("  finally, the page sessions: " + ", ".join(f"{k} {n}" for k, n in sorted(final.items())))
    print(f"  total {time.monotonic() - t0:.0f} s")


if __name__ == "__main__":
    main()
