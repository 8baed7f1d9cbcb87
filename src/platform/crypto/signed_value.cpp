/*
 * Signs a text with HMAC-SHA256 and checks such signatures. signValue joins the URL-safe, unpadded
 * Base64 of the text and of its HMAC with a dot. verifySignedValue splits at that dot, decodes
 * both halves, recomputes the HMAC and returns the text only on an exact match.
 */
#include "platform/crypto/signed_value.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace crypto {

namespace {

constexpr int kBase64Url = Poco::BASE64_URL_ENCODING | Poco::BASE64_NO_PADDING;

std::string encode(std::string_view bytes) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out, kBase64Url);
    enc.rdbuf()->setLineLength(0);
    enc.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    enc.close();
    return out.str();
}

// Decoding errors become nullopt, so a malformed half rejects the value instead of throwing.
std::optional<std::string> decode(std::string_view text) {
    try {
        std::istringstream in{std::string(text)};
        Poco::Base64Decoder dec(in, kBase64Url);
        return std::string((std::istreambuf_iterator<char>(dec)), std::istreambuf_iterator<char>());
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string hmacSha256(std::string_view key, std::string_view text) {
    if (key.empty()) throw std::invalid_argument("a signature needs a key");
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), out.data(), &size))
        throw std::runtime_error("HMAC-SHA256 failed");
    // For SHA-256 the size is 32 bytes, which encode to 43 Base64 characters without padding.
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string signValue(std::string_view key, std::string_view text) {
    return encode(text) + "." + encode(hmacSha256(key, text));
}

std::optional<std::string> verifySignedValue(std::string_view key, std::string_view value) {
    // The first dot is the separator. The URL-safe Base64 alphabet has no dot, so a value
    // signValue made has exactly one.
    const auto dot = value.find('.');
    // An empty key gives nullopt here, where hmacSha256 would throw.
    if (dot == std::string_view::npos || key.empty()) return std::nullopt;
    auto text = decode(value.substr(0, dot));
    const auto given = decode(value.substr(dot + 1));
    if (!text || !given) return std::nullopt;
    const std::string expected = hmacSha256(key, *text);
    // Lengths are compared first because CRYPTO_memcmp compares a fixed count. It takes the same
    // time wherever the bytes differ.
    if (given->size() != expected.size() || CRYPTO_memcmp(given->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    return text;
}

}  // namespace crypto
