#!/usr/bin/env python3
"""The floors of the pages that read the database (started by floors.sh).

With --capture: one distinct user answers each page twice and the second answer is traced (the
Firebird trace of the bench database and the accounting driver's trace file): what it ran is kept
in <statements>/<page>.json for the measuring run, with the number of transactions and prepares.

Without it, for each page in turn: one logged-in session per connection (a distinct user each)
is brought to the page, and in each of the rounds wrk loads the page (each answer checked to be the
page asked for: status and the page's own mark; a submit answered as a submit), the same bytes as a
static file of the same server, and floor_statements runs the page's statements on as many warm
connections. The floor of an answer is the statements' time plus the static file's; the ratio is
the page's time per answer over its floor (median of the rounds)."""
import argparse
import json
import os
import re
import statistics
import subprocess
import tempfile
import time
import urllib.parse

from browser import Visit

# One wrk thread per connection: a thread walks its own user's steps in turn (a submit, then the
# page), and an answer counts when its last step is the page asked for.
LUA = r"""
local steps = {}
local threads = {}
function setup(thread)
  thread:set("tid", #threads)
  threads[#threads + 1] = thread
end
function init(args)
  local users = tonumber(os.getenv("FLOOR_USERS"))
  for line in io.lines(os.getenv("FLOOR_TARGETS")) do
    local user, method, path, cookie, ctype, status, mark, body =
      line:match("^([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t(.*)$")
    if tonumber(user) == tid % users then
      local headers = { ["Host"] = os.getenv("FLOOR_HOST") }
      if cookie ~= "" then headers["Cookie"] = cookie end
      if ctype ~= "" then headers["Content-Type"] = ctype end
      if body == "" then body = nil end
      steps[#steps + 1] = { req = wrk.format(method, path, headers, body), status = tonumber(status), mark = mark }
    end
  end
  step = 1
  answers = 0
  bad = 0
  first = ""
end
-- The step moves on with its answer, not with the request: wrk asks the first thread for a request
-- it never sends (to check the script), and asks again after a reconnect.
function request()
  return steps[step].req
end
function response(status, headers, body)
  local s = steps[step]
  if status ~= s.status or (s.mark ~= "" and not (body and string.find(body, s.mark, 1, true))) then
    bad = bad + 1
    if first == "" then
      first = string.format("step %d: %d %s", step, status, string.sub(body or "", 1, 120))
      local f = io.open(os.getenv("FLOOR_TARGETS") .. ".wrong" .. tid, "w")
      if f then f:write(body or ""); f:close() end
    end
  elseif step == #steps then
    answers = answers + 1
  end
  step = step % #steps + 1
end
function done(summary, latency, requests)
  local a, b = 0, 0
  for _, t in ipairs(threads) do
    a = a + t:get("answers"); b = b + t:get("bad")
    if t:get("first") ~= "" then io.write("WRONG " .. string.gsub(t:get("first"), "\n", " ") .. "\n") end
  end
  io.write(string.format("RESULT %d %d %d %d %d %d %d %d\n", a, b, summary.requests, summary.duration,
    latency:percentile(50), latency:percentile(99), summary.errors.timeout,
    summary.errors.connect + summary.errors.read + summary.errors.write))
end
"""

PAGES = ("tasks", "search", "home", "customers", "grid")
TITLES = {
    "tasks": "classic task list",
    "search": "customer search (submit and the 50 results)",
    "home": "desktop home page",
    "customers": "desktop customer list, data route with a filter",
    "grid": "task grid window (50 of 500)",
}
SEARCH = "a"           # the customer search's text and the customer list's filter
WINDOW = 50


class Step:
    def __init__(self, method, path, mark, status=200, body="", ctype=""):
        self.method, self.path, self.mark, self.status, self.body, self.ctype = method, path, mark, status, body, ctype


def data_step(v, control, request, mark='"rows":[{"key":'):
    token = re.search(r'"token":"([0-9a-f]+)"', v.page).group(1)
    return Step("POST", f"{v.base}data?t={token}&c={control}", mark, body=json.dumps(request), ctype="application/json")


def to_page(v, page):
    """Brings the logged-in session v (on the main menu) to `page`; the steps of one answer."""
    if page == "tasks":
        v.go("btntasks", "task list")
        return [Step("GET", v.base, 'data-filter-placeholder="Filter Tasks..."')]
    if page == "search":
        status, _, _ = v.event("btncustomers")
        status, _, v.page = v.request("GET", v.base)
        token = re.search(r'"token":"([0-9a-f]+)"', v.page).group(1)
        fields = re.findall(r'data-v="([^"]+)"', v.page)
        form = {"__token": token, "__target": "btnsearch", "__event": "click", "__arg": ""}
        for name in fields:
            form["v." + name] = SEARCH if name == "edtcustomer" else ""
        body = urllib.parse.urlencode(form)
        status, _, _ = v.request("POST", v.base + "submit", body)
        _, _, v.page = v.request("GET", v.base)
        entries = re.findall(r"SubmitClickConfirm\(&#39;CUSTOMERLIST&#39;,&#39;0_([^&]+)&#39;", v.page)
        if len(entries) != WINDOW:
            raise RuntimeError(f"the customer search showed {len(entries)} entries, not {WINDOW}")
        # The answer: the submit, then the page with the 50th customer of the search.
        return [Step("POST", v.base + "submit", "", status=status, body=body,
                     ctype="application/x-www-form-urlencoded"),
                Step("GET", v.base, f"&#39;0_{entries[-1]}&#39;")]
    v.event("btngodesktop")
    status, _, v.page = v.request("GET", v.base)
    if status != 200 or 'id="gridtasks"' not in v.page:
        raise RuntimeError(f"the desktop home page was not shown: {status}")
    if page == "home":
        return [Step("GET", v.base, 'id="gridtasks"')]
    if page == "grid":
        return [data_step(v, "gridtasks", {"offset": 0, "limit": WINDOW})]
    v.event("btncustomer")
    status, _, v.page = v.request("GET", v.base)
    if status != 200 or 'id="qorcustlist"' not in v.page:
        raise RuntimeError(f"the desktop customer page was not shown: {status}")
    return [data_step(v, "qorcustlist", {"offset": 0, "limit": WINDOW, "total": False, "filter": {"TEXT": SEARCH}},
                      '"rows":[{"key":')]


def answer(v, steps):
    """One answer by hand: the text of its last step, checked as wrk checks it."""
    text = ""
    for s in steps:
        status, _, text = v.request(s.method, s.path, s.body or None, s.ctype or "application/x-www-form-urlencoded")
        if status != s.status or (s.mark and s.mark not in text):
            raise RuntimeError(f"{s.method} {s.path} answered {status}: {text[:200]}")
    return text


def wrk(args, per_user, connections):
    """per_user: a list of steps for each user. Good answers per second and the wrk figures."""
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as lua:
        lua.write(LUA)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as t:
        for i, (v, steps) in enumerate(per_user):
            for s in steps:
                t.write("\t".join([str(i), s.method, s.path, v.cookie if v else "", s.ctype, str(s.status), s.mark,
                                   s.body]) + "\n")
    try:
        out = subprocess.run(
            ["wrk", "-t", str(connections), "-c", str(connections), "-d", f"{args.seconds}s", "--timeout", "10s",
             "-s", lua.name, f"http://127.0.0.1:{args.port}"],
            env=dict(os.environ, FLOOR_TARGETS=t.name, FLOOR_USERS=str(len(per_user)),
                     FLOOR_HOST=f"127.0.0.1:{args.port}"), capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(lua.name)
        os.unlink(t.name)
    for i in range(connections):
        wrong = f"{t.name}.wrong{i}"
        if os.path.exists(wrong):
            os.replace(wrong, os.path.join(os.path.dirname(args.statements), f"wrong-answer-{i}.html"))
    good, bad, requests, duration, p50, p99, timeouts, errors = map(int, re.search(r"RESULT (.*)", out).group(1).split())
    for wrong in re.findall(r"^WRONG (.*)$", out, re.M)[:3]:
        print(f"    a wrong answer: {wrong}", flush=True)
    return {"rps": good / (duration / 1e6), "bad": bad + errors, "timeouts": timeouts, "requests": requests,
            "p50": p50 / 1000, "p99": p99 / 1000}


# --- what one answer ran -------------------------------------------------------------------------

TRACE_CONF = """database = %[\\\\/]{name}
{{
  enabled = true
  log_statement_finish = true
  log_statement_prepare = true
  log_transactions = true
  time_threshold = 0
  max_sql_length = 65000
  max_arg_length = 4000
  max_arg_count = 200
}}
"""


def trace_manager(args, *more):
    return ["fbtracemgr", "-se", f"{args.fb_host}/{args.fb_port}:service_mgr", "-user", "SYSDBA", "-password",
            os.environ["FLOOR_SYSDBA"], *more]


def traced(args, fn):
    """Runs fn under a Firebird trace of the bench database; the trace's text."""
    with tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False) as conf:
        conf.write(TRACE_CONF.format(name=os.path.basename(args.database)))
    out = tempfile.NamedTemporaryFile("w+", suffix=".trace", delete=False)
    tracer = subprocess.Popen(trace_manager(args, "-start", "-name", "floors", "-config", conf.name), stdout=out,
                              stderr=subprocess.STDOUT)
    try:
        session = None
        for _ in range(100):
            time.sleep(0.1)
            m = re.search(r"Trace session ID (\d+) started", open(out.name).read())
            if m:
                session = m.group(1)
                break
        if not session:
            raise RuntimeError("the Firebird trace did not start: " + open(out.name).read()[:300])
        time.sleep(0.5)
        fn()
        time.sleep(1.0)
        subprocess.run(trace_manager(args, "-stop", "-id", session), capture_output=True, check=True)
        tracer.wait(timeout=30)
        return open(out.name).read()
    finally:
        if tracer.poll() is None:
            tracer.kill()
        os.unlink(conf.name)
        os.unlink(out.name)


PARAM = re.compile(r"^param(\d+) = ([^,]+), (.*)$")


def param_value(kind, text):
    if text == "<NULL>":
        return {"type": "null"}
    value = text[1:-1] if text.startswith('"') and text.endswith('"') else text
    kind = kind.strip().lower()
    if kind in ("smallint", "integer", "bigint"):
        return {"type": "int", "value": value}
    if kind in ("double precision", "float"):
        return {"type": "float", "value": value}
    if kind in ("date", "time", "timestamp"):
        value = re.sub(r"\.\d+$", "", value.replace("T", " "))
        return {"type": kind, "value": value}
    return {"type": "text", "value": value}


def named(sql):
    """The statement with its ?s as :P1, :P2... (outside quoted texts)."""
    out, n, quote = [], 0, None
    for ch in sql:
        if quote:
            quote = None if ch == quote else quote
        elif ch in "'\"":
            quote = ch
        elif ch == "?":
            n += 1
            out.append(f":P{n}")
            continue
        out.append(ch)
    return "".join(out)


def crm_statements(trace, user):
    """The statements the session's attachment ran (each event of the trace as its own block)."""
    statements, transactions, prepares = [], 0, 0
    for event in re.split(r"\n(?=\d{4}-\d\d-\d\dT)", trace):
        if f"{user.upper()}:" not in event:
            continue
        head = event.split("\n", 1)[0]
        if "START_TRANSACTION" in head:
            transactions += 1
        if "PREPARE_STATEMENT" in head:
            prepares += 1
        if "EXECUTE_STATEMENT_FINISH" not in head:
            continue
        lines = event.split("\n")
        start = next(i for i, line in enumerate(lines) if line.startswith("-----")) + 1
        sql, params = [], []
        for line in lines[start:]:
            m = PARAM.match(line)
            if m:
                params.append({"name": f"P{int(m.group(1)) + 1}", **param_value(m.group(2), m.group(3))})
            elif re.match(r"^\^+$", line) or re.match(r"^\d+ records? fetched", line) or re.match(r"^\s+\d+ ms", line):
                if params or not re.match(r"^\^+$", line):
                    break
            elif not params:
                sql.append(line)
        statements.append({"db": "crm", "sql": named("\n".join(sql).strip()), "params": params})
    return statements, transactions, prepares


def accounting_statements(text):
    """The statements of the accounting driver's trace, with the values bound to them (its
    connection's own set-up left out)."""
    statements, pending, params = [], [], []
    for line in text.split("\n"):
        m = re.match(r"^-- parameter (\d+): (.*)$", line)
        if m:
            value = m.group(2)
            if value == "NULL":
                params.append({"name": f"P{m.group(1)}", "type": "null"})
            elif value.startswith("'"):
                params.append({"name": f"P{m.group(1)}", "type": "text", "value": value[1:-1].replace("''", "'")})
            else:
                params.append({"name": f"P{m.group(1)}", "type": "int" if re.match(r"^-?\d+$", value) else "float",
                               "value": value})
        elif line.startswith("-- took"):
            sql = " ".join(pending).strip().rstrip(";")
            if sql and not re.match(r"(?i)^(PRAGMA|BEGIN|COMMIT|ROLLBACK|END)\b", sql):
                statements.append({"db": "accounting", "sql": named(sql), "params": params})
            pending, params = [], []
        elif line.startswith("-- sqlite3_reset") or line.startswith("-- sqlite3_prepare"):
            pending, params = [], []
        elif line.startswith("--"):
            pending = []
        elif line.strip():
            pending.append(line)
    return statements


def capture(args):
    os.makedirs(args.statements, exist_ok=True)
    password = os.environ["FLOOR_PASSWORD"]
    user = f"{args.user_prefix}0001"
    for page in args.pages:
        v = Visit(args.port)
        v.login(user, password)
        steps = to_page(v, page)
        answer(v, steps)          # the first answer attaches and reads what a session keeps
        size = os.path.getsize(args.accounting_trace) if os.path.exists(args.accounting_trace) else 0
        trace = traced(args, lambda: answer(v, steps))
        crm, transactions, prepares = crm_statements(trace, user)
        acc = []
        if os.path.exists(args.accounting_trace):
            with open(args.accounting_trace) as f:
                f.seek(size)
                acc = accounting_statements(f.read())
        with open(os.path.join(args.statements, page + ".json"), "w") as f:
            json.dump({"statements": crm + acc, "transactions": transactions, "prepares": prepares}, f, indent=1)
        print(f"{TITLES[page]}: one answer ran {len(crm)} CRM statements in {transactions} transactions "
              f"({prepares} prepared), {len(acc)} accounting statements", flush=True)
        for st in crm + acc:
            print(f"    [{st['db']}] {st['sql'][:150]}", flush=True)
        v.event("btnexit")


# --- the measuring run ---------------------------------------------------------------------------

def floor_statements(args, page, connections):
    file = os.path.join(args.statements, page + ".json")
    with open(file) as f:
        statements = json.load(f)["statements"]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as t:
        json.dump(statements, t)
    try:
        out = subprocess.run([args.floor, t.name, str(connections), str(args.seconds)], capture_output=True, text=True,
                             env=dict(os.environ, FLOOR_FB_SERVER=args.fb_host, FLOOR_FB_PORT=str(args.fb_port),
                                      FLOOR_FB_DATABASE=args.database, FLOOR_FB_USER=f"{args.user_prefix}0001",
                                      FLOOR_FB_PASSWORD=os.environ["FLOOR_PASSWORD"], FLOOR_ODBC=args.accounting))
    finally:
        os.unlink(t.name)
    m = re.search(r"FLOOR (\S+) (\d+) (\d+) (\d+)", out.stdout)
    if out.returncode != 0 or not m:
        raise RuntimeError(f"floor_statements failed: {out.stderr[:500]}")
    return float(m.group(1))


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def measure(args):
    password = os.environ["FLOOR_PASSWORD"]
    n = args.users
    print(f"{n} connections, one distinct user each; {args.seconds} s per run, median of {args.rounds} rounds",
          flush=True)
    summary = []
    for page in args.pages:
        visits = [Visit(args.port) for _ in range(n)]
        for i, v in enumerate(visits):
            v.login(f"{args.user_prefix}{i + 1:04d}", password)
        per_user = [(v, to_page(v, page)) for v in visits]
        for v, steps in per_user:
            last = answer(v, steps)
        ext = ".json" if page in ("customers", "grid") else ".html"
        with open(os.path.join(args.wwwroot, f"same-{page}{ext}"), "w") as f:
            f.write(last)
        static = [(None, [Step("GET", f"/same-{page}{ext}", per_user[-1][1][-1].mark)])]
        pages, statics, floors = [], [], []
        for r in range(args.rounds):
            before = load()
            p = wrk(args, per_user, n)
            s = wrk(args, static, n)
            f = floor_statements(args, page, n)
            pages.append(p["rps"])
            statics.append(s["rps"])
            floors.append(f)
            ratio = (1 / p["rps"]) / (1 / f + 1 / s["rps"]) if p["rps"] else float("inf")
            print(f"  {TITLES[page]}, round {r + 1}: page {p['rps']:.0f}/s (p50/p99 {p['p50']:.1f}/{p['p99']:.1f} ms, "
                  f"{p['bad']} wrong or failed of {p['requests']}, {p['timeouts']} time-outs), static "
                  f"{s['rps']:.0f}/s ({s['bad']} wrong), statements {f:.0f} sets/s; page / floor {ratio:.2f}, "
                  f"page / static {p['rps'] / s['rps']:.3f} (load {before} -> {load()})", flush=True)
        page_rps, static_rps, floor_rps = (statistics.median(x) for x in (pages, statics, floors))
        ratio = (1 / page_rps) / (1 / floor_rps + 1 / static_rps)
        summary.append((page, page_rps, static_rps, floor_rps, ratio))
        for v in visits:
            v.event("btnexit")
    print(f"-- median of {args.rounds}, time per answer at {n} connections (ms; throughput's inverse)")
    for page, page_rps, static_rps, floor_rps, ratio in summary:
        print(f"{TITLES[page]:<50} page {1000 / page_rps:7.3f}  statements {1000 / floor_rps:7.3f}  static "
              f"{1000 / static_rps:6.3f}  page / floor {ratio:5.2f} (goal <= 1.5)  page / static "
              f"{static_rps and page_rps / static_rps:.3f}", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--users", type=int, default=16)
    p.add_argument("--user-prefix", default="floor")
    p.add_argument("--seconds", type=int, default=5)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--wwwroot", required=True)
    p.add_argument("--pages", default=",".join(PAGES))
    p.add_argument("--floor", required=True)
    p.add_argument("--fb-host", required=True)
    p.add_argument("--fb-port", type=int, required=True)
    p.add_argument("--database", required=True)
    p.add_argument("--accounting", required=True)
    p.add_argument("--statements", required=True)
    p.add_argument("--capture", action="store_true")
    p.add_argument("--accounting-trace", default="")
    args = p.parse_args()
    args.pages = [x for x in args.pages.split(",") if x]
    for page in args.pages:
        if page not in PAGES:
            raise SystemExit(f"unknown page {page}; one of {', '.join(PAGES)}")
    (capture if args.capture else measure)(args)


if __name__ == "__main__":
    main()
