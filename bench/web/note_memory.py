#!/usr/bin/env python3
"""Memory of the server around a page with a large formatted note (started by note_memory.sh).

One user (admin) opens the bench opportunity from the desktop home page's opportunity grid, saves
it with a formatted note of --items list items (each save changes the first item, so the note is
converted and stored each time), and closes it back to the home page, --rounds times. Every answer
is checked: the home page and its grid row, the opportunity page with the note the last save
stored (its first and last item), the save's "has been saved", the home page after Close.

Prints the server's resident memory before the first load (logged in, home page shown), its peak,
after the rounds, and after --idle seconds without a request; the goal is the last within 50 MB of
the first. Beside each figure: the machine's load."""
import argparse
import html
import json
import os
import re
import sys
import time
import urllib.parse

from browser import Visit as BaseVisit
from load import rss_kb

HOME = "<title>Qor Zorvik CRM - Home</title>"
OPP = "<title>QorZorvik CRM - Sales Opportunity</title>"
SAVED = "The sales opportunity has been saved."


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def note_html(items, round_no):
    # A bulleted list of numbers as the editor sends it, its first item naming the round that saved
    # it (short items: an event takes at most 1 MB, as sent, in one value).
    parts = ["<ul>"]
    for i in range(1, items + 1):
        parts.append(f"<li>{i}{' round ' + str(round_no) if i == 1 else ''}</li>")
    parts.append("</ul>")
    return "".join(parts)


class Visit(BaseVisit):
    """admin's browser on the desktop pages, taking compressed answers as a browser does."""

    def expect(self, mark, what):
        status, _, self.page = self.request("GET", self.base)
        if status != 200 or mark not in self.page:
            raise RuntimeError(f"the {what} was not shown: {status} {self.page[:200]!r}")
        return self.page

    def post_event(self, target, values):
        token = re.search(r'"token":"([0-9a-f]+)"', self.page).group(1)
        form = {"__token": token, "__target": target, "__event": "click", "__arg": ""}
        form.update({"v." + k: v for k, v in values.items()})
        status, _, answer = self.request("POST", self.base + "event", urllib.parse.urlencode(form))
        if status != 200:
            raise RuntimeError(f"{target} answered {status}: {answer[:200]!r}")
        return answer

    def open_opportunity(self, key):
        token = re.search(r'"token":"([0-9a-f]+)"', self.page).group(1)
        status, _, rows = self.request("POST", f"{self.base}data?t={token}&c=gridSalesOpp",
                                       json.dumps({"offset": 0, "limit": 100}), "application/json")
        if status != 200 or f'"key":"{key}"' not in rows:
            raise RuntimeError(f"the opportunity grid does not list {key}: {status} {rows[:200]!r}")
        self.post_event("btnSalesOpp", {"gridSalesOpp": key})
        return self.expect(OPP, "opportunity page")


def check_note(page, items, round_no):
    m = re.search(r'<textarea hidden data-v="edtRTFDetails">(.*?)</textarea>', page, re.S)
    note = html.unescape(m.group(1)) if m else ""
    first = f"round {round_no}" if round_no else None
    if (first and first + "<" not in note) or f">{items}<" not in note:
        raise RuntimeError(f"the opportunity page does not show the note of round {round_no} "
                           f"({len(note)} characters)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--user", default="admin")
    p.add_argument("--key", required=True)
    p.add_argument("--items", type=int, default=40000)
    p.add_argument("--rounds", type=int, default=100)
    p.add_argument("--idle", type=int, default=60)
    args = p.parse_args()
    mb = lambda: rss_kb(args.pid) / 1024

    v = Visit(args.port, timeout=300, compressed=True)
    v.login(args.user, os.environ["NOTE_PASSWORD"])
    v.post_event("btngodesktop", {})
    v.expect(HOME, "home page")
    time.sleep(6)   # the server trims its allocator when it falls quiet: start from a quiet server
    before = mb()
    print(f"before the first load: {before:.0f} MB (load {load_average()})", flush=True)

    peak, page_size, t0 = before, 0, time.monotonic()
    for r in range(1, args.rounds + 1):
        page = v.open_opportunity(args.key)
        if r > 1:
            check_note(page, args.items, r - 1)
        page_size = len(page.encode())
        answer = v.post_event("btnSave", {"edtRTFDetails": note_html(args.items, r)})
        if SAVED not in answer:
            raise RuntimeError(f"round {r}: the save was not confirmed: {answer[:300]!r}")
        v.post_event("btnClose", {})
        v.expect(HOME, "home page")
        peak = max(peak, mb())
        if r == 1 or r % 10 == 0:
            print(f"round {r}: {mb():.0f} MB, page {page_size / 1e6:.1f} MB (load {load_average()})", flush=True)
    page = v.open_opportunity(args.key)
    check_note(page, args.items, args.rounds)
    v.post_event("btnClose", {})
    v.expect(HOME, "home page")
    seconds = time.monotonic() - t0
    after = mb()
    print(f"after {args.rounds} loads and saves of a {page_size / 1e6:.1f} MB page ({seconds:.0f} s): "
          f"{after:.0f} MB, peak {peak:.0f} MB (load {load_average()})", flush=True)
    time.sleep(args.idle)
    idle = mb()
    print(f"after {args.idle} s idle: {idle:.0f} MB, {idle - before:+.0f} MB against before the first load "
          f"(goal: within 50 MB) (load {load_average()})", flush=True)
    return 0 if idle - before <= 50 else 1


if __name__ == "__main__":
    sys.exit(main())
