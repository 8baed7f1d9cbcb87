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

TEST(SealedCookie, OpensWithItsKeyOnlyAndHidesRepeatsAndLength) {
    const std::string key = "4f1c0d2e9a";
    for (const std::string& text : {std::string(), std::string("secret"), std::string("P@ss w\xC3\xB6rd!"), std::string(40, 'x')})
        EXPECT_EQ(crypto::openCookieValue(key, crypto::sealCookieValue(key, text)), text) << text;

    // The same password twice gives two values; a short and a longer password give equal lengths.
    const std::string a = crypto::sealCookieValue(key, "secret");
    EXPECT_NE(a, crypto::sealCookieValue(key, "secret"));
    EXPECT_EQ(a.size(), crypto::sealCookieValue(key, "a much longer password!").size());

    // Another key, the older unsalted form of the same cipher, and junk all open empty.
    EXPECT_EQ(crypto::openCookieValue("another key", a), "");
    EXPECT_EQ(crypto::openCookieValue(key, crypto::encryptCookieValue(key, "secret")), "");
    EXPECT_EQ(crypto::openCookieValue("silverTowns", "k0g+EO2j7NadiF5d"), "");
    EXPECT_EQ(crypto::openCookieValue(key, "not base64!"), "");
}

}  // namespace
