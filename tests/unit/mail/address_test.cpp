// Address lists as users type them.
#include "platform/mail/address.h"
#include "platform/mail/error.h"

#include <gtest/gtest.h>

namespace {

using mail::Address;

TEST(AddressList, ParsesTheFormsUsersType) {
    EXPECT_EQ(mail::parseAddressList("a@b.co"), (std::vector<Address>{{"", "a@b.co"}}));
    EXPECT_EQ(mail::parseAddressList(" John Smith <john@x.com>, \"Smith, Ann\" <ann@y.org>; bob@z.net ,"),
              (std::vector<Address>{{"John Smith", "john@x.com"}, {"Smith, Ann", "ann@y.org"}, {"", "bob@z.net"}}));
    EXPECT_EQ(mail::parseAddressList("\"Say \\\"hi\\\"\" <q@x.com>"), (std::vector<Address>{{"Say \"hi\"", "q@x.com"}}));
    EXPECT_EQ(mail::parseAddressList("Zo\xC3\xAB <zoe@x.com>"), (std::vector<Address>{{"Zo\xC3\xAB", "zoe@x.com"}}));
    EXPECT_TRUE(mail::parseAddressList("  , ; ").empty());
    EXPECT_TRUE(mail::parseAddressList("").empty());
}

TEST(AddressList, RefusesWhatIsNotAnAddress) {
    for (const char* bad : {"not an address", "a@", "@b.com", "a@b@c.com", "a b@c.com", "<a@b.com",
                            "a@b.com\r\nBcc: evil@x.com", "Name <a@b.com>\r\nBcc: evil@x.com",
                            "Name <a@b.com> trailing", "\xC3\xA4@b.com", "a@.com"}) {
        EXPECT_THROW(mail::parseAddressList(bad), mail::Error) << bad;
    }
}

TEST(AddressList, ErrorNamesTheEntry) {
    try {
        mail::parseAddressList("ok@x.com, wrong");
        FAIL();
    } catch (const mail::Error& e) {
        EXPECT_STREQ(e.what(), "\"wrong\" is not a valid e-mail address");
    }
}

}  // namespace
