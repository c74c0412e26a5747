#pragma once
// Random tokens and codes from the system CSPRNG, and how secrets are kept at rest:
// passwords as salted PBKDF2-HMAC-SHA-256, tokens and recovery codes as SHA-256 digests
// (they carry 256 and 80 random bits, so a fast digest is enough).
#include <cstddef>
#include <string>
#include <string_view>

#include "service_result.hpp"

namespace quenlari::service {

// `prefix` followed by the unpadded base64url form of 32 random bytes (43 characters).
Result<std::string> new_token(std::string_view prefix);

// Sixteen characters of Crockford's base32 (80 bits) in four groups: "7KQ2-M9TX-…".
Result<std::string> new_recovery_code();

// Upper-cases the letters and drops surrounding white space, so a code typed in lower case works.
std::string normalise_recovery_code(std::string_view code);

// `count` random bytes as lower-case hexadecimal.
Result<std::string> random_hex(std::size_t count);

std::string sha256_hex(std::string_view data);

// "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>".
Result<std::string> hash_password(std::string_view password);

// Constant time in the digest comparison; false for a stored text of another form.
bool verify_password(std::string_view password, std::string_view stored);

bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace quenlari::service
