#!/usr/bin/env python3
"""One user's failures never slow another (started by probe.sh). A probe user, logged in from an
address of its own (127.0.0.2), fetches a static file and its main menu every 200 ms in a process of
its own for the whole run, and checks that each answer is the one it asked for. Meanwhile, in turn:

  idle            nothing else;
  failing logins  100 clients at 127.0.0.1 repeat logins with unknown user names; a colleague at
                  the same address who logged in from there before, and one who never did, log in
                  with their right passwords;
  grid load       48 logged-in clients page through the customer list and give up after 1 s;
  burst           1,000 addresses (127.1.x.y) open sessions as fast as they can; newcomers at
                  127.0.0.3 ask for a login page twice a second, during the burst and after it.

For each run: the probe's p50/p99 (static file and main menu) beside the idle figures, its wrong
answers, and what the other clients got. Addresses stay inside 127.0.0.0/8."""
import argparse
import json
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time

from browser import Visit

STATIC = "/css/web.css"


def open_session(port, source):
    """A new visitor's first request from `source`: the answer's status as text, or "error"."""
    v = Visit(port, source, timeout=30, keep_alive=True)
    try:
        status, _, _ = v.request("GET", "/")
        return str(status)
    except Exception:  # noqa: BLE001 - a failure is a figure here
        return "error"
    finally:
        v.close()


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


# --- the probe, in a process of its own --------------------------------------------------------

ECHO_BYTES = 2000   # about a compressed static file's answer


def echo_main(port_file):
    """The machine's own share of the probe's figures: a bare TCP echo (no server code) on the server's
    cores, answering each request with ECHO_BYTES bytes. Writes its port to `port_file`."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)

    def serve(c):
        with c:
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while c.recv(4096):
                c.sendall(b"x" * ECHO_BYTES)
    while True:
        c, _ = listener.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()


def echo_once(conn):
    conn.sendall(b"GET / HTTP/1.1\r\n\r\n")
    n = 0
    while n < ECHO_BYTES:
        got = conn.recv(65536)
        if not got:
            raise OSError("the echo closed")
        n += len(got)
    return True


def probe_main(port, user, password, out, stop_file, echo_port=0):
    v = Visit(port, "127.0.0.2", timeout=60, keep_alive=True)
    v.login(user, password)
    menu_base = v.base
    # The static file on a connection of its own, with the browser's cookies, as a browser fetches them.
    static = Visit(port, "127.0.0.2", timeout=60, keep_alive=True)
    static.cookie = v.cookie
    echo = None
    if echo_port:
        echo = socket.create_connection(("127.0.0.1", echo_port), timeout=60)
        echo.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    with open(out, "w") as f:
        while not os.path.exists(stop_file):
            began = time.time()
            for kind in ("static", "menu") + (("echo",) if echo else ()):
                t0 = time.time()
                try:
                    if kind == "echo":
                        status, ok = 200, echo_once(echo)
                    elif kind == "static":
                        status, _, body = static.request("GET", STATIC)
                        ok = status == 200 and ".web-" in body
                    else:
                        status, _, body = v.request("GET", menu_base)
                        ok = status == 200 and "Tolvane Main Menu" in body
                except Exception as e:  # noqa: BLE001 - a failure is a figure here
                    status, ok = str(e)[:40], False
                    v.close()
                    static.close()
                f.write(json.dumps({"t": t0, "kind": kind, "ms": (time.time() - t0) * 1000, "ok": ok,
                                    "status": status}) + "\n")
                f.flush()
                if kind == "menu" and not ok and isinstance(status, int):
                    try:   # a server started again has lost the session: the probe logs in anew
                        v.login(user, password)
                        menu_base = v.base
                        static.cookie = v.cookie
                    except Exception:  # noqa: BLE001 - tried again after the next wrong answer
                        pass
            time.sleep(max(0.0, 0.2 - (time.time() - began)))


# --- the loads ---------------------------------------------------------------------------------

def failing_logins(args, users, seconds, clients=100):
    stop = time.time() + seconds
    outcomes = {}
    lock = threading.Lock()
    durations = []

    def note(kind, ms=None):
        with lock:
            outcomes[kind] = outcomes.get(kind, 0) + 1
            if ms is not None:
                durations.append(ms)

    def attacker(i):
        v = Visit(args.port, "127.0.0.1", timeout=60, keep_alive=True)
        rnd = random.Random(i)
        while time.time() < stop:
            try:
                if not v.base:
                    v.start()
                t0 = time.time()
                kind, what = v.try_login(f"nobody{rnd.randrange(10**9)}", "wrong-password")
                ms = (time.time() - t0) * 1000
                if kind == "in":
                    note("logged in (!)")
                elif "Too many failed logins" in what:
                    note("slowed (wait)", ms)
                elif "busy with other logins" in what:
                    note("busy (try again)", ms)
                elif "Failed to log in" in what:
                    note("failed at the database", ms)
                else:
                    note("other answer")
                    v.base = ""
            except Exception:  # noqa: BLE001
                note("error")
                v.base = ""
                v.close()

    colleagues = {}

    def colleague(name, user, password, delay):
        time.sleep(delay)
        t0 = time.time()
        tries, last = 0, ""
        while time.time() < stop + 30:
            tries += 1
            try:
                v = Visit(args.port, "127.0.0.1", timeout=60, keep_alive=True)
                v.start()
                kind, what = v.try_login(user, password)
                if kind == "in":
                    colleagues[name] = f"logged in after {time.time() - t0:.1f} s, {tries} tries"
                    return
                last = what
                m = re.search(r"wait (\d+) second", what)
                time.sleep(int(m.group(1)) if m else 1)
            except Exception as e:  # noqa: BLE001
                last = str(e)
                time.sleep(1)
        colleagues[name] = f"NOT logged in after {tries} tries: {last[:160]}"

    # The known colleague has logged in from the office before.
    Visit(args.port, "127.0.0.1").login("sales1", users["sales1"])
    threads = [threading.Thread(target=attacker, args=(i,)) for i in range(clients)]
    threads += [threading.Thread(target=colleague, args=("colleague known at the address", "sales1",
                                                          users["sales1"], seconds / 4)),
                threading.Thread(target=colleague, args=("colleague new at the address", "service1",
                                                          users["service1"], seconds / 4))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    attempts = ", ".join(f"{k} {n}" for k, n in sorted(outcomes.items()))
    lat = f"attempt p50/p99 {percentile(durations, 50):.0f}/{percentile(durations, 99):.0f} ms"
    return [f"attempts: {attempts}; {lat}"] + [f"{k}: {v}" for k, v in sorted(colleagues.items())]


def burst(args, seconds, addresses=1000, workers=64):
    stop = time.time() + seconds
    counts = {}
    lock = threading.Lock()
    newcomers = {"during": [0, 0], "after": [0, 0]}

    def opener(w):
        i = w
        while time.time() < stop:
            a = 1 + i % addresses
            i += workers
            kind = open_session(args.port, f"127.1.{a // 250}.{a % 250 + 1}")
            with lock:
                counts[kind] = counts.get(kind, 0) + 1

    def newcomer(until_after):
        while time.time() < until_after:
            phase = "during" if time.time() < stop else "after"
            try:
                Visit(args.port, "127.0.0.3", timeout=30, keep_alive=True).start()
                newcomers[phase][0] += 1
            except Exception:  # noqa: BLE001
                pass
            newcomers[phase][1] += 1
            time.sleep(0.5)

    threads = [threading.Thread(target=opener, args=(w,)) for w in range(workers)]
    threads.append(threading.Thread(target=newcomer, args=(stop + 15,)))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    total = sum(counts.values())
    answers = ", ".join(f"{k} {n}" for k, n in sorted(counts.items()))
    return [f"GET / from {addresses} addresses: {total} requests ({answers})",
            f"newcomers given a login page: {newcomers['during'][0]}/{newcomers['during'][1]} during the burst, "
            f"{newcomers['after'][0]}/{newcomers['after'][1]} in the 15 s after it"]


def grid_load(args, users, seconds, clients=48):
    names = ["admin", "sales1", "service1"]
    visits = []
    for i in range(clients):
        v = Visit(args.port, "127.0.0.1", timeout=60, keep_alive=True)
        v.login(names[i % 3], users[names[i % 3]])
        status, location, _ = v.request("POST", v.base + "submit", v.form("btncustomers", {}))
        status, _, page = v.request("GET", v.base)
        v.page = page
        status, _, _ = v.request("POST", v.base + "submit", v.form("btnsearch", {"edtcustomer": "a"}))
        status, _, page = v.request("GET", v.base)
        v.page = page
        if "customerlistmore" not in page:
            raise RuntimeError("the customer list did not show its pager")
        v.timeout = 1
        v.close()
        visits.append(v)
    stop = time.time() + seconds
    counts = {}
    lock = threading.Lock()

    def client(v):
        rnd = random.Random(id(v))
        while time.time() < stop:
            body = json.dumps({"offset": rnd.randrange(0, 400), "limit": 50})
            try:
                status, _, answer = v.request("POST", f"{v.base}data?t={v.token}&c=customerlistmore", body,
                                              "application/json")
                kind = "rows" if status == 200 and '"rows"' in answer else f"other {status}"
            except Exception:  # noqa: BLE001 - the client gives up after a second
                kind = "gave up"
                v.close()
            with lock:
                counts[kind] = counts.get(kind, 0) + 1

    threads = [threading.Thread(target=client, args=(v,)) for v in visits]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return ["data requests: " + ", ".join(f"{k} {n}" for k, n in sorted(counts.items()))]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--users", required=True, help="demo-users.txt")
    p.add_argument("--seconds", type=int, default=20)
    p.add_argument("--role", default="main")
    p.add_argument("--out")
    p.add_argument("--stop")
    p.add_argument("--echo-port", type=int, default=0, help="the probe: also time the machine's bare echo there")
    p.add_argument("--port-file", help="the echo: where it writes its port")
    args = p.parse_args()
    if args.role == "echo":
        return echo_main(args.port_file)
    users = dict(line.strip().split("=", 1) for line in open(args.users) if "=" in line)
    if args.role == "probe":
        return probe_main(args.port, "admin", users["admin"], args.out, args.stop, args.echo_port)

    out = f"/tmp/probe-{os.getpid()}.jsonl"
    stop_file = out + ".stop"
    probe = subprocess.Popen([sys.executable, __file__, "--role", "probe", "--port", str(args.port), "--users",
                              args.users, "--out", out, "--stop", stop_file])
    try:
        time.sleep(3)
        runs = []

        def run(name, fn):
            t0 = time.time()
            try:
                notes = fn()
            except Exception as e:  # noqa: BLE001 - a run that cannot go on is a result too
                notes = [f"the run stopped: {e}"]
            runs.append((name, t0, time.time(), notes))

        # The burst last: on a server that keeps its sessions it would hold the caps for minutes.
        run("idle", lambda: time.sleep(args.seconds) or [])
        run("failing logins", lambda: failing_logins(args, users, args.seconds))
        time.sleep(5)
        run("grid load", lambda: grid_load(args, users, args.seconds))
        time.sleep(5)
        run("burst", lambda: burst(args, args.seconds))
    finally:
        open(stop_file, "w").close()
        probe.wait(timeout=120)
        os.unlink(stop_file)
    report(runs, out)


def report(runs, out):
    """Prints each run's probe figures beside the idle run's, then the run's own notes; `runs` are
    (name, start, end, notes), `out` the probe's samples (removed here)."""
    samples = [json.loads(line) for line in open(out)]
    os.unlink(out)
    print(f"load average {os.getloadavg()[0]:.1f} ({os.cpu_count()} cores)")
    idle = {}
    for name, t0, t1, notes in runs:
        print(f"-- {name} ({t1 - t0:.0f} s)")
        for kind in ("static", "menu", "echo"):
            inside = [s for s in samples if s["kind"] == kind and t0 <= s["t"] < t1]
            if not inside and kind == "echo":
                continue
            ms = [s["ms"] for s in inside]
            wrong = [s for s in inside if not s["ok"]]
            p50, p99 = percentile(ms, 50), percentile(ms, 99)
            if name == "idle":
                idle[kind] = (p50, p99)
            i50, i99 = idle.get(kind, (p50, p99))
            what = ("machine (a bare TCP echo from the probe's core to one on the server's, no server code)"
                    if kind == "echo" else f"probe {kind}")
            print(f"  {what}: {len(ms)} answers, p50/p99 {p50:.1f}/{p99:.1f} ms (idle {i50:.1f}/{i99:.1f}; "
                  f"p99 ratio {p99 / max(i99, 0.001):.1f}), wrong answers {len(wrong)}"
                  + (f" e.g. {wrong[0]['status']}" if wrong else ""))
        for n in notes:
            print("  " + n)


if __name__ == "__main__":
    main()
