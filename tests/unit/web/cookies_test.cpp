/*
 * Checks the cookie layer. formatSetCookie builds one Set-Cookie line from a name, a value,
 * options, a secure flag and a clock. parseCookieHeader splits a request's Cookie header, and a
 * Cookies object holds the incoming values, queues outgoing lines and answers reads.
 */
#include <gtest/gtest.h>

#include "platform/web/http/cookies.h"

using namespace web;
using namespace std::chrono;

TEST(Cookies, AttributesOfSetCookie) {
    auto now = system_clock::from_time_t(0);
    CookieOptions year;
    year.maxAge = hours(24 * 365);
    // Max-Age is 24*365 hours, which is 31536000 seconds. Expires is that many seconds after the
    // epoch clock passed in, giving 1 Jan 1971. The space and plus in the value are
    // percent-encoded.
    EXPECT_EQ(formatSetCookie("vostrumname", "a b+c", year, false, now),
              "vostrumname=a%20b%2Bc; Path=/; Max-Age=31536000; Expires=Fri, 01 Jan 1971 00:00:00 GMT; HttpOnly; "
              "SameSite=Lax");
    CookieOptions script;
    script.httpOnly = false;
    script.path = "/app";
    EXPECT_EQ(formatSetCookie("layout", "x", script, true, now), "layout=x; Path=/app; Secure; SameSite=Lax");
    EXPECT_THROW(formatSetCookie("bad name", "x", {}, false), std::invalid_argument);
    EXPECT_THROW(formatSetCookie("n;x", "x", {}, false), std::invalid_argument);
}

TEST(Cookies, RemovalSendsEmptyValueInThePast) {
    Cookies c({{"vostrumpwd", "secret"}}, true);
    c.remove("vostrumpwd");
    ASSERT_EQ(c.outgoing().size(), 1u);
    EXPECT_EQ(c.outgoing()[0],
              "vostrumpwd=; Path=/; Max-Age=0; Expires=Fri, 02 Jan 1970 00:00:00 GMT; HttpOnly; Secure; SameSite=Lax");
    EXPECT_FALSE(c.has("vostrumpwd"));
    EXPECT_EQ(c.get("vostrumpwd"), "");
}

TEST(Cookies, ParsingDecodesValuesAndKeepsFirstOfEqualNames) {
    // The test expects the first "a" to win and "junk", which has no "=", to be dropped. Quotes
    // around a value are stripped, and "+" stays a plus, unlike decodeUrl, which reads it as a
    // space.
    auto m = parseCookieHeader("a=1; CRMCompany=%2D1;  b=\"q\"; a=2; junk; pwd=ab+c%3D");
    EXPECT_EQ(m["a"], "1");
    EXPECT_EQ(m["CRMCompany"], "-1");
    EXPECT_EQ(m["b"], "q");
    EXPECT_EQ(m["pwd"], "ab+c=");
    EXPECT_EQ(m.count("junk"), 0u);
}

TEST(Cookies, ValueSetInThisRequestIsReadBack) {
    Cookies c({{"x", "old"}}, false);
    c.set("x", "new");
    EXPECT_EQ(c.get("x"), "new");
    EXPECT_EQ(c.get("missing"), "");
}
