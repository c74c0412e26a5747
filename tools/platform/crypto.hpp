#pragma once
// SHA-256 and Ed25519 through OpenSSL 3.
#include <cstdint>
#include <string>
#include <string_view>

#include "bundle_tools.hpp"
#include "result.hpp"

namespace quenlari::bundle {

// Reads the open file to its end; `size` receives the number of bytes read.
Result<std::string> sha256_hex(int fd, std::uint64_t& size);

// The raw 64-byte signature of `message`.
Result<std::string> ed25519_sign(std::string_view private_key_pem, std::string_view message);

// Succeeds only when `signature` is a valid Ed25519 signature of `message` by the key.
Result<void> ed25519_verify(std::string_view public_key_pem, std::string_view message, std::string_view signature);

}  // namespace quenlari::bundle
