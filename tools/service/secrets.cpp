#include "secrets.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "account_rules.hpp"

namespace quenlari::service {

namespace {

// OWASP's figure for PBKDF2-HMAC-SHA-256.
constexpr int kIterations = 600000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kDigestBytes = 32;

Result<std::vector<unsigned char>> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return failure("the random source failed");
  return bytes;
}

std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 0x0F]);
  }
  return text;
}

std::optional<std::vector<unsigned char>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    const char* first = text.data() + 2 * i;
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    if (error != std::errc{} || end != first + 2) return std::nullopt;
    bytes[i] = static_cast<unsigned char>(value);
  }
  return bytes;
}

Result<std::vector<unsigned char>> pbkdf2(std::string_view password, const std::vector<unsigned char>& salt,
                                          int iterations) {
  std::vector<unsigned char> digest(kDigestBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(digest.size()),
                        digest.data()) != 1) {
    return failure("password hashing failed");
  }
  return digest;
}

}  // namespace

Result<std::string> new_token(std::string_view prefix) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  auto bytes = random_bytes(32);
  if (!bytes) return failure(bytes.error());
  std::string token(prefix);
  // base64url without padding: 32 bytes = 10 groups of 3 (40 characters) + 2 bytes (3 characters).
  std::size_t i = 0;
  for (; i + 3 <= bytes->size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{(*bytes)[i]} << 16) | (std::uint32_t{(*bytes)[i + 1]} << 8) | (*bytes)[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) token.push_back(alphabet[(group >> shift) & 0x3F]);
  }
  const std::uint32_t rest = (std::uint32_t{(*bytes)[i]} << 16) | (std::uint32_t{(*bytes)[i + 1]} << 8);
  for (int shift = 18; shift >= 6; shift -= 6) token.push_back(alphabet[(rest >> shift) & 0x3F]);
  return token;
}

Result<std::string> new_recovery_code() {
  static constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  auto bytes = random_bytes(16);
  if (!bytes) return failure(bytes.error());
  std::string code;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i > 0 && i % 4 == 0) code.push_back('-');
    code.push_back(alphabet[(*bytes)[i] & 0x1F]);  // 256 is a multiple of 32: no bias
  }
  return code;
}

std::string normalise_recovery_code(std::string_view code) {
  std::string text(trim_ascii(code));
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

Result<std::string> random_hex(std::size_t count) {
  auto bytes = random_bytes(count);
  if (!bytes) return failure(bytes.error());
  return to_hex(bytes->data(), bytes->size());
}

std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  const bool done = EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1;
  // A failing SHA-256 means a broken OpenSSL installation; nothing sensible can follow.
  if (!done) std::abort();
  return to_hex(digest.data(), size);
}

Result<std::string> hash_password(std::string_view password) {
  auto salt = random_bytes(kSaltBytes);
  if (!salt) return failure(salt.error());
  auto digest = pbkdf2(password, *salt, kIterations);
  if (!digest) return failure(digest.error());
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + to_hex(salt->data(), salt->size()) + "$" +
         to_hex(digest->data(), digest->size());
}

bool verify_password(std::string_view password, std::string_view stored) {
  constexpr std::string_view scheme = "pbkdf2-sha256$";
  if (!stored.starts_with(scheme)) return false;
  stored.remove_prefix(scheme.size());
  const auto first = stored.find('$');
  const auto second = first == std::string_view::npos ? first : stored.find('$', first + 1);
  if (second == std::string_view::npos) return false;
  int iterations = 0;
  const auto count = stored.substr(0, first);
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  if (error != std::errc{} || end != count.data() + count.size() || iterations < 1) return false;
  const auto salt = from_hex(stored.substr(first + 1, second - first - 1));
  const auto expected = from_hex(stored.substr(second + 1));
  if (!salt || !expected || expected->size() != kDigestBytes) return false;
  const auto digest = pbkdf2(password, *salt, iterations);
  return digest && CRYPTO_memcmp(digest->data(), expected->data(), kDigestBytes) == 0;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quenlari::service
