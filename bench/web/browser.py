"""The web benchmarks' browser stand-in: one browser's cookies, the base address of its session, the
page it shows and the address it comes from. Every page it is asked for is checked to be that page
(status 200 and the page's own mark); anything else raises."""
import gzip
import http.client
import json
import re
import urllib.parse

FORM = "application/x-www-form-urlencoded"

# What marks each page as the one asked for.
MARKS = {
    "login page": 'data-v="edtpassword"',
    "main menu": 'id="btngodesktop"',
    "task list": 'data-filter-placeholder="Filter Tasks..."',
    "task grid": '"rows":[{"key":',
    "task edit page": 'data-v="tasksubject"',
}

# What a refused login answers.
WAIT_TEXT = "Too many failed logins"
BUSY_TEXT = "busy with other logins"
WRONG_TEXT = "Invalid login details captured"
EXPIRED_TEXT = "The login page had expired."


def with_cookies_set(cookie, response):
    """`cookie` (a Cookie header's value) with each cookie that the http.client `response` sets
    added or replaced."""
    for k, v in response.getheaders():
        if k.lower() == "set-cookie":
            name, value = v.split(";", 1)[0].split("=", 1)
            jar = dict(p.split("=", 1) for p in cookie.split("; ") if "=" in p)
            jar[name] = value
            cookie = "; ".join(f"{k2}={v2}" for k2, v2 in jar.items())
    return cookie


def device_cookie(cookie):
    """Only the device cookie of a browser's cookies (what a new browser session of it keeps)."""
    return "; ".join(p for p in cookie.split("; ") if p.startswith("websession_device="))


class Visit:
    """One browser. `keep_alive` keeps its connection between requests (a lost one is made again
    once); otherwise each request has a connection of its own. `compressed` asks for gzip answers."""

    def __init__(self, port, source="127.0.0.1", timeout=120, keep_alive=False, compressed=False):
        self.port, self.source, self.timeout = port, source, timeout
        self.keep_alive, self.compressed = keep_alive, compressed
        self.cookie, self.base = "", ""
        self.conn = None
        self.page = ""

    @property
    def page(self):
        """The page shown last; its form's token and fields go with it."""
        return self._page

    @page.setter
    def page(self, html):
        self._page = html
        m = re.search(r'"token":"([0-9a-f]+)"', html)
        self.token = m.group(1) if m else ""
        self.fields = re.findall(r'data-v="([^"]+)"', html)

    def request(self, method, path, body=None, content_type=FORM):
        headers = {"Cookie": self.cookie} if self.cookie else {}
        if self.compressed:
            headers["Accept-Encoding"] = "gzip"
        if body is not None:
            headers["Content-Type"] = content_type
        for attempt in (0, 1):
            reused = self.conn is not None
            if not reused:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout,
                                                       source_address=(self.source, 0))
            try:
                self.conn.request(method, path, body=body, headers=headers)
                r = self.conn.getresponse()
                data = r.read()
                break
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                self.close()
                if attempt or not reused:   # only a kept connection the server let go of is made again
                    raise
            except BaseException:
                self.close()   # a connection left half way through a request is never used again
                raise
        if r.getheader("Content-Encoding", "") == "gzip":
            data = gzip.decompress(data)
        self.cookie = with_cookies_set(self.cookie, r)
        if not self.keep_alive or r.getheader("Connection", "").lower() == "close":
            self.close()
        return r.status, r.getheader("Location"), data.decode("utf-8", "replace")

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def show(self, what):
        """The session's page, which must be `what` (a key of MARKS)."""
        status, _, page = self.request("GET", self.base)
        if status != 200 or MARKS[what] not in page:
            raise RuntimeError(f"the {what} was not shown: {status} {page[:200]}")
        self.page = page
        return page

    def start(self):
        """The login page of a new visit: GET / answers it, or sends the browser to a session of its own
        (`login_path`: where the page was shown)."""
        status, location, page = self.request("GET", "/")
        if status in (302, 303):
            self.base = self.login_path = location
            return self.show("login page")
        self.login_path = "/"
        m = re.search(r'"base":"([^"]+)"', page)
        if status != 200 or not m or MARKS["login page"] not in page:
            raise RuntimeError(f"GET / answered {status} without a login page: {page[:100]}")
        self.base = m.group(1)
        self.page = page
        return page

    def form(self, target, values=None, event="click", arg=""):
        """The page's form as posted: every field of the page, `values` where given."""
        form = {"__token": self.token, "__target": target, "__event": event, "__arg": arg}
        for name in self.fields:
            form["v." + name] = (values or {}).get(name, "")
        return urllib.parse.urlencode(form)

    def event(self, target, values=None):
        return self.request("POST", self.base + "event", self.form(target, values))

    def try_login(self, user, password):
        """Posts the login page shown: ("in", the menu's base) or ("refused", the answer)."""
        status, _, answer = self.event("btnlogin", {"edtuser": user, "edtpassword": password})
        m = re.search(r'"(/_s/[0-9a-f]{40}/)"', answer)
        if status == 200 and m:
            return "in", m.group(1)
        return "refused", f"{status} {answer[:400]}"

    def login(self, user, password):
        """A new visit's login; the main menu."""
        self.start()
        kind, what = self.try_login(user, password)
        if kind != "in":
            raise RuntimeError(f"the login of {user} was not accepted: {what[:200]}")
        self.base = what
        return self.show("main menu")

    def go(self, button, what):
        status, _, answer = self.event(button)
        if status != 200:
            raise RuntimeError(f"{button} answered {status}: {answer[:200]}")
        return self.show(what)

    def click_task(self):
        """Clicks the first task of the task list shown; the title of the page that answered."""
        key = re.search(r"SubmitClickConfirm\(&#39;TASKLIST&#39;,&#39;0_([^&]+)&#39;", self.page).group(1)
        body = urllib.parse.urlencode({"__token": self.token, "__target": "TASKLIST", "__event": "click",
                                       "__arg": "0_" + key})
        self.request("POST", self.base + "submit", body)
        status, _, self.page = self.request("GET", self.base)
        if status == 200 and MARKS["task edit page"] in self.page:
            return "task edit page"
        title = re.search(r"<title>([^<]*)</title>", self.page)
        return f"{status} {title.group(1) if title else self.page[:80]!r}"

    def grid_request(self, control, limit):
        return f"{self.base}data?t={self.token}&c={control}", json.dumps({"offset": 0, "limit": limit})


def refusal(kind, what):
    """What a login's answer was: logged in, slowed (the wait text), busy, wrong password, expired
    login page, or other."""
    return ("logged in" if kind == "in" else
            "slowed" if WAIT_TEXT in what else
            "busy" if BUSY_TEXT in what else
            "wrong password" if WRONG_TEXT in what else
            "page expired" if EXPIRED_TEXT in what else "other")
