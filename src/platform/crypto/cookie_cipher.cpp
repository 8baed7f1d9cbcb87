/*
 * Encrypts and decrypts cookie values with a Blowfish CFB-8 stream and wraps them in a salted,
 * length-prefixed envelope. Text becomes UTF-16LE, runs through a fresh Cfb8 whose register starts
 * at the initial vector, and is Base64-encoded; decryption reverses each step. sealCookieValue
 * builds the envelope (marker, salt, hex length, text, filler) before encrypting. openCookieValue
 * decrypts, checks marker and length, and returns empty instead of throwing on any failure.
 */
#include "platform/crypto/cookie_cipher.h"

#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level Blowfish calls are the portable way to run CFB-8
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/UnicodeConverter.h>

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace crypto {
namespace {

// Each UTF-16 unit is written low byte first. A character outside the basic plane takes two units,
// so four bytes.
std::string toUtf16le(std::string_view utf8) {
    Poco::UTF16String wide;
    Poco::UnicodeConverter::convert(std::string(utf8), wide);
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    for (auto ch : wide) {
        bytes.push_back(static_cast<char>(ch & 0xFF));
        bytes.push_back(static_cast<char>((ch >> 8) & 0xFF));
    }
    return bytes;
}

std::string fromUtf16le(const std::string& bytes) {
    Poco::UTF16String wide;
    wide.reserve(bytes.size() / 2);
    // Bytes are read in pairs, low byte first; an odd trailing byte has no partner and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<Poco::UTF16Char>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    std::string utf8;
    Poco::UnicodeConverter::convert(wide, utf8);
    return utf8;
}

// Blowfish keyed with MD5(UTF-16LE pass phrase), run as an 8-bit feedback stream.
class Cfb8 {
public:
    explicit Cfb8(std::string_view passPhrase) {
        const std::string phrase = toUtf16le(passPhrase);
        std::array<unsigned char, 16> digest{};
        unsigned int len = 0;
        // The 16-byte MD5 digest becomes the whole Blowfish key.
        EVP_Digest(phrase.data(), phrase.size(), digest.data(), &len, EVP_md5(), nullptr);
        BF_set_key(&key_, static_cast<int>(digest.size()), digest.data());
        std::array<unsigned char, 8> zero{};
        // The register starts as the encryption of eight zero bytes. Because each run advances it,
        // encrypt and decrypt each build a new Cfb8, so both start from this same register.
        BF_ecb_encrypt(zero.data(), reg_.data(), &key_, BF_ENCRYPT);
    }
    ~Cfb8() { OPENSSL_cleanse(&key_, sizeof key_); }
    Cfb8(const Cfb8&) = delete;
    Cfb8& operator=(const Cfb8&) = delete;

    std::string run(const std::string& in, bool encrypt) {
        std::string out(in.size(), '\0');
        std::array<unsigned char, 8> block{};
        for (size_t i = 0; i < in.size(); ++i) {
            // The whole 8-byte register is encrypted for every byte, and only its first byte is
            // used as key stream: one Blowfish call per data byte.
            BF_ecb_encrypt(reg_.data(), block.data(), &key_, BF_ENCRYPT);
            const auto inByte = static_cast<unsigned char>(in[i]);
            const auto outByte = static_cast<unsigned char>(inByte ^ block[0]);
            out[i] = static_cast<char>(outByte);
            // The register shifts left by one byte. Its new last byte is the output when
            // encrypting and the input when decrypting.
            std::memmove(reg_.data(), reg_.data() + 1, reg_.size() - 1);
            reg_.back() = encrypt ? outByte : inByte;  // feedback is always the cipher byte
        }
        return out;
    }

private:
    BF_KEY key_{};
    std::array<unsigned char, 8> reg_{};
};

std::string base64Encode(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out);
    // Line length 0 keeps the Base64 on one line, with no breaks inside the cookie.
    enc.rdbuf()->setLineLength(0);
    enc << bytes;
    enc.close();
    return out.str();
}

std::string base64Decode(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || c == '=';
        // Characters and length are checked before Poco decodes, so a malformed value fails with
        // one exception type. An empty value passes and decodes to no bytes.
        if (!ok) throw std::invalid_argument("cookie value is not Base64");
    }
    if (text.size() % 4 != 0) throw std::invalid_argument("cookie value is not Base64");
    std::istringstream in{std::string(text)};
    Poco::Base64Decoder dec(in);
    std::string bytes((std::istreambuf_iterator<char>(dec)), std::istreambuf_iterator<char>());
    return bytes;
}

}  // namespace

std::string encryptCookieValue(std::string_view passPhrase, std::string_view text) {
    Cfb8 cipher(passPhrase);
    return base64Encode(cipher.run(toUtf16le(text), true));
}

std::string decryptCookieValue(std::string_view passPhrase, std::string_view base64) {
    Cfb8 cipher(passPhrase);
    return fromUtf16le(cipher.run(base64Decode(base64), false));
}

namespace {

constexpr char kSealMarker = '\x01';
constexpr std::size_t kSaltLength = 12;
constexpr std::size_t kPadUnit = 32;

// Printable random characters (the envelope stays valid UTF-8 text).
std::string randomText(std::size_t n) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string raw(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes for the cookie");
    for (auto& c : raw) c = alphabet[static_cast<unsigned char>(c) % 62];
    return raw;
}

}  // namespace

std::string sealCookieValue(std::string_view passPhrase, std::string_view text) {
    if (text.size() > 0xFFFF) throw std::invalid_argument("cookie text too long");
    char length[5];
    // The length is written as four lowercase hex digits, a 40-byte text as "0028";
    // openCookieValue accepts only lowercase digits.
    std::snprintf(length, sizeof length, "%04zx", text.size());
    // Text plus filler is rounded up to a multiple of 32 bytes, at least 32. A 40-byte text gets
    // 24 filler characters; an empty one gets 32.
    const std::size_t padded = std::max<std::size_t>(kPadUnit, (text.size() + kPadUnit - 1) / kPadUnit * kPadUnit);
    std::string envelope = std::string(1, kSealMarker) + randomText(kSaltLength) + length;
    envelope.append(text);
    envelope += randomText(padded - text.size());
    return encryptCookieValue(passPhrase, envelope);
}

std::string openCookieValue(std::string_view passPhrase, std::string_view base64) {
    std::string envelope;
    try {
        envelope = decryptCookieValue(passPhrase, base64);
    } catch (const std::exception&) {
        return {};
    }
    // The header is the marker, 12 salt characters and 4 length digits: 17 bytes before the text.
    const std::size_t head = 1 + kSaltLength + 4;
    if (envelope.size() < head || envelope[0] != kSealMarker) return {};
    std::size_t length = 0;
    for (std::size_t i = 1 + kSaltLength; i < head; ++i) {
        const char c = envelope[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return {};
        length = length * 16 + static_cast<std::size_t>(digit);
    }
    // A declared length beyond the bytes present rejects the value, and the filler after the text
    // is ignored. The length counts UTF-8 bytes, which matches because the envelope comes back
    // from UTF-16LE as UTF-8.
    if (envelope.size() - head < length) return {};
    return envelope.substr(head, length);
}

}  // namespace crypto
