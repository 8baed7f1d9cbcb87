// The device cookie: only a value this server signed, for the user who logs in, before it expires.
#include <gtest/gtest.h>

#include "platform/web/pages/device_cookie.h"

using namespace web;
using namespace std::chrono;

TEST(DeviceCookie, OnlyItsOwnUnexpiredValueForTheSameUserCounts) {
    const DeviceCookie cookie("server-key"), other("another-key"), off;
    const auto now = system_clock::now();
    const std::string value = cookie.issue("sales1", "d1", now + hours(1));
    EXPECT_EQ(cookie.deviceOf(value, "SALES1 ", now), "d1");
    std::string flipped = value;
    flipped[flipped.size() / 3] = flipped[flipped.size() / 3] == 'A' ? 'B' : 'A';
    const struct { const char* why; std::string value, user; system_clock::time_point at; } refused[] = {
        {"another user", value, "sales2", now},
        {"expired", value, "sales1", now + hours(1)},
        {"another server's key", other.issue("sales1", "d1", now + hours(1)), "sales1", now},
        {"changed", flipped, "sales1", now},
        {"signature cut", value.substr(0, value.size() - 1), "sales1", now},
        {"not a signed value", "d1|9999999999|d1|SALES1", "sales1", now},
        {"empty", "", "sales1", now},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(cookie.deviceOf(r.value, r.user, r.at), "") << r.why;
        // Whichever user it names: only this server's own unexpired value has a device.
        EXPECT_EQ(cookie.deviceOfAnyUser(r.value, r.at), r.user == "sales2" ? "d1" : "") << r.why;
    }
    // Without a key none is issued and none believed.
    EXPECT_EQ(off.issue("sales1", "d1", now + hours(1)), "");
    EXPECT_EQ(off.deviceOf(value, "sales1", now), "");
    EXPECT_NE(DeviceCookie::newDeviceId(), DeviceCookie::newDeviceId());
}
