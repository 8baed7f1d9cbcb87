#include "platform/crypto/cookie_cipher.h"

#include <gtest/gtest.h>

namespace {

// Vectors computed outside this code: the openssl command line's Blowfish ECB run byte by byte as
// an 8-bit feedback stream, key MD5 of the UTF-16LE pass phrase, IV the encryption of zero bytes.
struct Vector {
    const char* phrase;
    const char* plain;
    const char* base64;
};
const Vector kVectors[] = {
    {"silverTowns", "secret", "k0g+EO2j7NadiF5d"},
    {"silverTowns", "P@ss w\xC3\xB6rd!", "sDVYRBFRLoE/eYe3deywXAwmoDU="},
    {"silverTowns", "", ""},
    {"another phrase", "silverTowns", "pY1Q7COPK/7ukc4EHD4+qSqhzSXMKQ=="},
    {"silverTowns", "\xE2\x82\xACuro \xE2\x98\x83", "TMUFdoH5fmPHQ5M4"},
};

TEST(CookieCipher, MatchesIndependentVectorsBothWays) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(crypto::encryptCookieValue(v.phrase, v.plain), v.base64) << v.plain;
        EXPECT_EQ(crypto::decryptCookieValue(v.phrase, v.base64), v.plain) << v.base64;
    }
}

TEST(CookieCipher, WrongPhraseDoesNotGiveThePlainText) {
    EXPECT_NE(crypto::decryptCookieValue("silvertowns", "k0g+EO2j7NadiF5d"), "secret");
}

TEST(CookieCipher, RejectsTextThatIsNotBase64) {
    EXPECT_THROW(crypto::decryptCookieValue("silverTowns", "not base64!"), std::invalid_argument);
    EXPECT_THROW(crypto::decryptCookieValue("silverTowns", "abc"), std::invalid_argument);
}

}  // namespace
