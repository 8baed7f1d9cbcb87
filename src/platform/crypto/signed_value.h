#pragma once
// A text that travels through the browser and comes back unchanged or not at all: the text with an
// HMAC-SHA256 of it under a server key, both in URL-safe Base64 without padding ("text.mac").
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

// The HMAC-SHA256 of `text` under `key` (32 raw bytes). Throws std::invalid_argument for an empty key.
std::string hmacSha256(std::string_view key, std::string_view text);

// Throws std::invalid_argument for an empty key.
std::string signValue(std::string_view key, std::string_view text);

// The text of a value signValue made with this key; nothing for any other value (another key, a
// changed text or signature, not the format).
std::optional<std::string> verifySignedValue(std::string_view key, std::string_view value);

}  // namespace crypto
