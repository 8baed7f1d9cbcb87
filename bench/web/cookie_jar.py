"""The cookies a benchmark's browser stand-in keeps, as the value of its Cookie header."""


def with_cookies_set(cookie, response):
    """`cookie` with each cookie that the http.client `response` sets added or replaced."""
    for k, v in response.getheaders():
        if k.lower() == "set-cookie":
            name, value = v.split(";", 1)[0].split("=", 1)
            jar = dict(p.split("=", 1) for p in cookie.split("; ") if "=" in p)
            jar[name] = value
            cookie = "; ".join(f"{k2}={v2}" for k2, v2 in jar.items())
    return cookie
