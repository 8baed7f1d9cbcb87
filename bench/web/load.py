#!/usr/bin/env python3
"""Load against a running server (started by load.sh), one distinct user per logged-in session.

Logs in one session per bench user and holds them open, then runs wrk on the login page, the
logged-in main menu, the classic task list and the desktop home page's task grid (its data route,
50 rows), each against a static file of the same bytes served by the same server, and prints for
each: good answers per second as a ratio to the static file, p50/p95/p99, errors and time-outs.
An answer counts as good only when it is the page asked for (status 200 and the page's own mark):
a "Session ended" page, a login page in place of the menu or a refusal is an error.

Memory: the server's resident memory per idle logged-in session, the server's and Firebird's per
session after the task list, the server's after the load has ended, and Firebird's (with its
attachments) once the sessions have been idle longer than the server's idle time."""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import tempfile
import threading
import time

from browser import MARKS, Visit

LUA = r"""
local reqs = {}
for line in io.lines(os.getenv("LOAD_TARGETS")) do
  local method, path, cookie, body = line:match("^([^\t]*)\t([^\t]*)\t([^\t]*)\t(.*)$")
  local headers = { ["Host"] = os.getenv("LOAD_HOST") }
  if cookie ~= "" then headers["Cookie"] = cookie end
  if body ~= "" then headers["Content-Type"] = "application/json" else body = nil end
  reqs[#reqs + 1] = wrk.format(method, path, headers, body)
end
local marker = os.getenv("LOAD_MARKER")
local threads = {}
function setup(thread)
  thread:set("tid", #threads)
  threads[#threads + 1] = thread
end
local i = 0
other = 0
function init(args)
  i = (tid * 997) % #reqs
end
function response(status, headers, body)
  if status ~= 200 or not (body and string.find(body, marker, 1, true)) then other = other + 1 end
end
function request()
  i = i % #reqs + 1
  return reqs[i]
end
function done(summary, latency, requests)
  local e = summary.errors
  local others = 0
  for _, t in ipairs(threads) do others = others + t:get("other") end
  io.write(string.format("RESULT %d %d %d %d %d %d %d %d %d %d %d\n", summary.requests, summary.duration,
    latency:percentile(50), latency:percentile(95), latency:percentile(99),
    e.connect, e.read, e.write, e.status, e.timeout, others))
end
"""

# The logins the server checks at once (web::LoginThrottleSettings::maxInFlight).
LOGINS_AT_ONCE = 8

def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def attachments(args):
    """Firebird attachments to the bench database other than the one asking."""
    out = subprocess.run(["isql-fb", "-q", args.database], input="SET HEADING OFF;\n"
                         "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                         "AND MON$SYSTEM_FLAG = 0;\n", capture_output=True, text=True)
    m = re.search(r"(\d+)", out.stdout)
    return int(m.group(1)) if m else -1


def wrk(args, targets, marker, connections, seconds):
    """targets: (method, path, cookie, body) tuples. Good answers per second and latencies."""
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as lua:
        lua.write(LUA)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as t:
        for method, path, cookie, body in targets:
            t.write(f"{method}\t{path}\t{cookie}\t{body}\n")
    try:
        out = subprocess.run(
            ["wrk", "-t", str(min(8, connections)), "-c", str(connections), "-d", f"{seconds}s", "--timeout", "10s",
             "-s", lua.name, "http://127.0.0.1:%d" % args.port],
            env=dict(os.environ, LOAD_TARGETS=t.name, LOAD_MARKER=marker, LOAD_HOST=f"127.0.0.1:{args.port}"), capture_output=True, text=True,
            check=True).stdout
    finally:
        os.unlink(lua.name)
        os.unlink(t.name)
    n, duration, p50, p95, p99, connect, read, write, _status, timeout, other = map(
        int, re.search(r"RESULT (.*)", out).group(1).split())
    errors = connect + read + write + other
    return {"rps": max(0, n - other) / (duration / 1e6), "p50": p50 / 1000, "p95": p95 / 1000, "p99": p99 / 1000,
            "errors": errors, "timeouts": timeout, "requests": n}


def compare(args, name, targets, static, connections, goal=None):
    """Runs the page and its static file; the page's good answers per second."""
    page = wrk(args, targets, MARKS[name], connections, args.seconds)
    same = wrk(args, [("GET", static, "", "")], MARKS[name], connections, args.seconds)
    print(f"  {name}: {page['rps']:.0f} good answers/s, ratio {page['rps'] / max(same['rps'], 0.001):.3f} of the "
          f"static file ({same['rps']:.0f}/s){f' (goal >= {goal})' if goal else ''}; p50/p95/p99 "
          f"{page['p50']:.1f}/{page['p95']:.1f}/{page['p99']:.1f} ms against "
          f"{same['p50']:.1f}/{same['p95']:.1f}/{same['p99']:.1f} ms; errors {page['errors']} of {page['requests']}, "
          f"time-outs {page['timeouts']} (static: {same['errors']}, {same['timeouts']})", flush=True)
    return page["rps"]


def static_copy(args, name, text):
    with open(os.path.join(args.wwwroot, name), "w") as f:
        f.write(text)
    return "/" + name


def in_pool(fn, items, workers=32):
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(fn, items))


def memory(args, label):
    print(f"{label}: server {rss_kb(args.pid) / 1024:.0f} MB, Firebird {rss_kb(args.firebird_pid) / 1024:.0f} MB "
          f"({attachments(args)} attachments)", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--firebird-pid", type=int, required=True)
    p.add_argument("--database", default=os.environ.get("LOAD_DATABASE", ""))
    p.add_argument("--user-prefix", default="load")
    p.add_argument("--grid-users", type=int, default=64)
    p.add_argument("--wwwroot", required=True)
    p.add_argument("--sessions", type=int, default=2000)
    p.add_argument("--active", type=int, default=200)
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--idle-seconds", type=int, default=30)
    p.add_argument("--connections", default=os.environ.get("LOAD_CONNECTIONS", "16,500,2000"))
    p.add_argument("--parts", default="all", choices=("all", "grid", "menu"))
    args = p.parse_args()
    password = os.environ["LOAD_PASSWORD"]
    user = lambda i: f"{args.user_prefix}{i + 1:04d}"

    memory(args, "idle server")
    if args.parts == "grid":
        args.sessions = args.grid_users
    before = rss_kb(args.pid)
    visits = [Visit(args.port) for _ in range(args.sessions)]
    # No more logins at once than the server checks at once: more would wait for a place and, beyond
    # its wait, be refused as "busy" (the login throttle), which counts as an error here.
    menus = in_pool(lambda i: visits[i].login(user(i), password), range(args.sessions), LOGINS_AT_ONCE)
    after = rss_kb(args.pid)
    print(f"{args.sessions} distinct users logged in and held open: resident memory "
          f"{(after - before) / args.sessions:.1f} KB per session (goal < 100 KB)", flush=True)

    if args.parts == "grid":
        grid_windows(args, visits)
        return

    # The login page of sessions that have not logged in (fewer than the cap of one address).
    fresh = [Visit(args.port) for _ in range(100)]
    login_page = in_pool(lambda v: v.start(), fresh)[-1]
    pages = {
        "login page": ([("GET", v.login_path, v.cookie, "") for v in fresh],
                       static_copy(args, "same-login.html", login_page)),
        "main menu": ([("GET", v.base, v.cookie, "") for v in visits], static_copy(args, "same-menu.html", menus[-1])),
    }
    counts = list(map(int, args.connections.split(",")))
    for connections in counts:
        print(f"-- {connections} connections", flush=True)
        for name, (targets, static) in pages.items():
            compare(args, name, targets, static, connections, 0.9 if connections == 16 else None)
    memory(args, "after the login page and main menu runs")
    if args.parts == "menu":
        return

    # The classic task list: every session opens it once (its Firebird attachment with it).
    server0, fb0 = rss_kb(args.pid), rss_kb(args.firebird_pid)
    lists = in_pool(lambda v: v.go("btntasks", "task list"), visits)
    server1, fb1 = rss_kb(args.pid), rss_kb(args.firebird_pid)
    print(f"{args.sessions} sessions opened the task list: per session {(server1 - server0) / args.sessions:.0f} KB "
          f"in the server, {(fb1 - fb0) / args.sessions:.0f} KB in Firebird", flush=True)
    memory(args, "after the task list was opened")
    static = static_copy(args, "same-tasks.html", lists[-1])
    # Users with 5 tasks (those with 500 are the grid's).
    targets = [("GET", v.base, v.cookie, "") for v in visits[args.grid_users:]]
    print("-- 16 connections", flush=True)
    compare(args, "task list", targets, static, 16)

    # Clicks on a task of the task list (each opens the task edit page and goes back to the list)
    # by sessions of their own while the other sessions load the task list at 500 connections.
    clickers = visits[-max(1, min(100, (args.sessions - args.grid_users) // 2)):]
    results, counting = {}, threading.Lock()
    def clicks(v):
        for _ in range(6):
            what = v.click_task()
            with counting:
                results[what] = results.get(what, 0) + 1
            if what == "task edit page":
                v.go("btntasks", "task list")
            else:
                v.show("task list")
    with concurrent.futures.ThreadPoolExecutor(1) as background:
        running = background.submit(wrk, args, [("GET", v.base, v.cookie, "") for v in
                                                 visits[args.grid_users:-len(clickers)]],
                                    MARKS["task list"], 500, args.seconds)
        time.sleep(1)
        in_pool(clicks, clickers)
        under = running.result()
    print(f"clicks on a task during a task list load at 500 connections ({under['errors']} errors of "
          f"{under['requests']} loaded requests): " + ", ".join(f"{n} {k}" for k, n in sorted(results.items())),
          flush=True)

    in_pool(lambda v: v.go("btnhome", "main menu"), visits[:args.grid_users])
    grid_windows(args, visits)
    after_load(args, visits)


def grid_windows(args, visits):
    """The desktop home page's task grid: the first window of 50 rows of users with 500 open tasks."""
    grid = visits[:args.grid_users]
    in_pool(lambda v: v.event("btngodesktop"), grid)
    for v in grid:
        status, _, v.page = v.request("GET", v.base)
        if status != 200 or "gridtasks" not in v.page:
            raise RuntimeError(f"the desktop home page was not shown: {status}")
    targets = []
    for v in grid:
        path, body = v.grid_request("gridtasks", 50)
        targets.append(("POST", path, v.cookie, body))
    status, _, answer = grid[-1].request("POST", targets[-1][1], targets[-1][3], "application/json")
    if status != 200 or len(json.loads(answer).get("rows", [])) != 50:
        raise RuntimeError(f"the task grid did not answer 50 rows: {status} {answer[:200]}")
    static = static_copy(args, "same-grid.json", answer)
    # One distinct user per connection (at least 64 users, so that connections seldom wait for the
    # same session): the users' tasks the database reads grow with the connections. Right before
    # each run, each of its users asks for the first window once, as a user's first view does: that
    # attaches the session to Firebird (a login of that user there, which costs far more than a
    # window) and the run then finds it done, as the runs of the first users find it done by the
    # runs before them (a session lets go of it after the bench's idle time).
    def run(connections):
        users = targets[:max(connections, 64)]
        started = time.monotonic()
        first = in_pool(lambda vt: vt[0].request("POST", vt[1][1], vt[1][3], "application/json")[0],
                        list(zip(grid, users)))
        took = time.monotonic() - started
        print(f"-- {connections} connections ({len(users)} users; their first windows, 32 at once: "
              f"{len(users) / took:.0f} per second, {sum(1 for s in first if s == 200)} answered 200)", flush=True)
        return compare(args, "task grid", users, static, connections)

    for connections in (1, 16):
        run(connections)
    # 64 connections and one per grid user, taking turns three times (the machine's load moves).
    many = {64: [], args.grid_users: []}
    for _ in range(3):
        for connections in many:
            many[connections].append(run(connections))
    median = {c: sorted(v)[len(v) // 2] for c, v in many.items()}
    print(f"task grid at {args.grid_users} connections against 64, median of 3: {median[args.grid_users]:.0f} / "
          f"{median[64]:.0f} good answers/s, ratio {median[args.grid_users] / max(median[64], 0.001):.2f} "
          f"(goal >= 1.0)", flush=True)
    memory(args, "after the task grid runs")


def after_load(args, visits):
    time.sleep(10)
    memory(args, "10 s after the load ended")
    time.sleep(max(0, args.idle_seconds + 15 - 10))
    memory(args, f"every session idle for more than the idle time ({args.idle_seconds} s)")
    active = visits[args.grid_users:args.grid_users + args.active]
    in_pool(lambda v: v.show("task list"), active)
    memory(args, f"{len(active)} of the {args.sessions} sessions working again (task list)")

    # The sessions on the task list end (Exit); what the server keeps once it is quiet again.
    ending = visits[args.grid_users:]
    in_pool(lambda v: v.event("btnexit"), ending)
    time.sleep(15)
    memory(args, f"15 s after {len(ending)} sessions ended")
    time.sleep(int(os.environ.get("LOAD_HOLD_SECONDS", "0")))   # time to look at the server by hand


if __name__ == "__main__":
    main()
