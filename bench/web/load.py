#!/usr/bin/env python3
"""Load against a running server (started by load.sh): logs in many sessions and holds them open,
then runs wrk on the login page, the logged-in main menu and static files of the same bytes at
several connection counts, and prints for each: requests per second as a ratio to the static file,
p50/p95/p99, errors and time-outs, and the server's resident memory per logged-in session."""
import argparse
import concurrent.futures
import http.client
import json
import os
import re
import subprocess
import tempfile
import urllib.parse

LUA = r"""
local paths = {}
local cookies = {}
for line in io.lines(os.getenv("LOAD_TARGETS")) do
  local p, c = line:match("^(%S+)%s+(.*)$")
  paths[#paths + 1] = p
  cookies[#cookies + 1] = c
end
local threads = {}
function setup(thread)
  thread:set("tid", #threads)
  threads[#threads + 1] = thread
end
local i = 0
other = 0
function init(args)
  i = (tid * 997) % #paths
end
function response(status, headers, body)
  if status ~= 200 then other = other + 1 end
end
function request()
  i = i % #paths + 1
  return wrk.format("GET", paths[i], { ["Cookie"] = cookies[i] })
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


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Visit:
    """One browser: its cookie and the base address of its session."""

    def __init__(self, port):
        self.port = port
        self.cookie = ""
        self.base = ""

    def request(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        headers = {"Cookie": self.cookie} if self.cookie else {}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        for k, v in r.getheaders():
            if k.lower() == "set-cookie":
                name, value = v.split(";", 1)[0].split("=", 1)
                jar = dict(p.split("=", 1) for p in self.cookie.split("; ") if "=" in p)
                jar[name] = value
                self.cookie = "; ".join(f"{k2}={v2}" for k2, v2 in jar.items())
        c.close()
        return r.status, r.getheader("Location"), data.decode("utf-8", "replace")

    def start(self):
        status, location, _ = self.request("GET", "/")
        if status not in (302, 303):
            raise RuntimeError(f"GET / answered {status}")
        self.base = location
        status, _, page = self.request("GET", self.base)
        if status != 200 or 'data-v="edtpassword"' not in page:
            raise RuntimeError(f"the login page was not shown: {status}")
        return page

    def login(self, user, password):
        page = self.start()
        token = re.search(r'"token":"([0-9a-f]+)"', page).group(1)
        form = {"__token": token, "__target": "btnlogin", "__event": "click", "__arg": ""}
        for name in re.findall(r'data-v="([^"]+)"', page):
            form["v." + name] = {"edtuser": user, "edtpassword": password}.get(name, "")
        status, _, answer = self.request("POST", self.base + "event", urllib.parse.urlencode(form))
        m = re.search(r'"(/_s/[0-9a-f]{40}/)"', answer)
        if status != 200 or not m:
            raise RuntimeError(f"the login was not accepted: {status} {answer[:200]}")
        self.base = m.group(1)
        status, _, menu = self.request("GET", self.base)
        if status != 200 or 'data-v="edtpassword"' in menu:
            raise RuntimeError(f"the main menu was not shown after the login: {status}")
        return menu


def wrk(targets, connections, seconds):
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as lua:
        lua.write(LUA)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as t:
        for path, cookie in targets:
            t.write(f"{path} {cookie}\n")
    try:
        out = subprocess.run(
            ["wrk", "-t", str(min(8, connections)), "-c", str(connections), "-d", f"{seconds}s", "--timeout", "10s",
             "-s", lua.name, "http://127.0.0.1:%d" % args.port],
            env=dict(os.environ, LOAD_TARGETS=t.name), capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(lua.name)
        os.unlink(t.name)
    n, duration, p50, p95, p99, *errors = map(int, re.search(r"RESULT (.*)", out).group(1).split())
    return {"rps": n / (duration / 1e6), "p50": p50 / 1000, "p95": p95 / 1000, "p99": p99 / 1000,
            "errors": sum(errors[:4]) + errors[5], "timeouts": errors[4]}


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--user", default="admin")
    p.add_argument("--password", required=True)
    p.add_argument("--wwwroot", required=True)
    p.add_argument("--sessions", type=int, default=2000)
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--connections", default=os.environ.get("LOAD_CONNECTIONS", "16,500,2000"))
    args = p.parse_args()

    first = Visit(args.port)
    menu = first.login(args.user, args.password)
    before = rss_kb(args.pid)
    with concurrent.futures.ThreadPoolExecutor(32) as pool:
        visits = list(pool.map(lambda _: Visit(args.port), range(args.sessions)))
        list(pool.map(lambda v: v.login(args.user, args.password), visits))
    after = rss_kb(args.pid)
    print(f"{args.sessions} logged-in sessions held open: resident memory {(after - before) / args.sessions:.1f} KB "
          "per session (goal < 100 KB)")

    # The login page of sessions that have not logged in (fewer than the cap of one address).
    fresh = [Visit(args.port) for _ in range(100)]
    login_page = [v.start() for v in fresh][-1]
    with open(os.path.join(args.wwwroot, "same-login.html"), "w") as f:
        f.write(login_page)
    with open(os.path.join(args.wwwroot, "same-menu.html"), "w") as f:
        f.write(menu)
    pages = {
        "login page": ([(v.base, v.cookie) for v in fresh], "/same-login.html"),
        "main menu": ([(v.base, v.cookie) for v in visits], "/same-menu.html"),
    }
    goals = {16: 1.5, 2000: 3.0}
    for connections in map(int, args.connections.split(",")):
        print(f"-- {connections} connections (errors: failed connections and answers other than 200)")
        for name, (targets, static) in pages.items():
            page = wrk(targets, connections, args.seconds)
            same = wrk([(static, "")], connections, args.seconds)
            goal = goals.get(connections)
            print(f"  {name}: {page['rps']:.0f} req/s, ratio {page['rps'] / same['rps']:.2f} of the static file "
                  f"({same['rps']:.0f} req/s); p50/p95/p99 {page['p50']:.1f}/{page['p95']:.1f}/{page['p99']:.1f} ms "
                  f"against {same['p50']:.1f}/{same['p95']:.1f}/{same['p99']:.1f} ms; p95 ratio "
                  f"{page['p95'] / max(same['p95'], 0.001):.2f}" + (f" (goal <= {goal})" if goal else "") +
                  f"; errors {page['errors']}, time-outs {page['timeouts']} (static: {same['errors']}, "
                  f"{same['timeouts']})")


if __name__ == "__main__":
    main()
