#pragma once
// Cipher of the remembered-password cookie: Blowfish in 8-bit cipher-feedback mode, keyed with the
// MD5 digest of the pass phrase's UTF-16LE bytes, the initial vector being the encryption of eight
// zero bytes under that key. The plain text is taken as UTF-16LE; the cipher bytes travel as
// standard Base64 with padding. Other programs read and write the same format.
#include <string>
#include <string_view>

namespace crypto {

// Text in and out is UTF-8.
std::string encryptCookieValue(std::string_view passPhrase, std::string_view text);

// Throws std::invalid_argument when the value is not Base64.
std::string decryptCookieValue(std::string_view passPhrase, std::string_view base64);

// The remembered-password cookie in this cipher: the text travels behind a marker, a random salt
// and its length, and is followed by random filler up to a multiple of 32 bytes, so that equal
// texts give different values and the value does not tell the text's length.
std::string sealCookieValue(std::string_view passPhrase, std::string_view text);
// The text of a sealed value; empty when the value is not one sealCookieValue made with this
// pass phrase (another key, a value of the plain format, a broken value).
std::string openCookieValue(std::string_view passPhrase, std::string_view base64);

}  // namespace crypto
