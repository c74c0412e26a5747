// Service answers and stored sessions from arbitrary bytes. Every reader must return without
// crashing; a record can only read where the general value reads; a general value written out
// by nlohmann reads back equal; a stored session written back reads back equal. The writers get
// the raw bytes as strings too: whatever they are given, they must write readable JSON that
// holds those strings (invalid UTF-8 aside, which becomes U+FFFD).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/json_reader.hpp"
#include "api/records.hpp"

namespace {

using Json = nlohmann::json;

void require(bool condition) {
  if (!condition) std::abort();
}

// Where a record reads, the general value must read too.
template <class Record>
void require_implies_value(const std::optional<Record>& record, bool value_reads) {
  require(!record || value_reads);
}

bool valid_utf8(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

// The general value of a written body, which must read and be an object.
Json read_written(const std::string& written) {
  auto value = quenlari::read_json(written);
  require(value.has_value() && value->is_object());
  return *std::move(value);
}

void require_member(const Json& body, const char* key, const std::string& expected, bool exact) {
  require(body.contains(key) && body.at(key).is_string());
  if (exact) require(body.at(key).get<std::string>() == expected);
}

void check_writers(std::string_view input) {
  using namespace quenlari;
  const std::string text(input);
  const bool exact = valid_utf8(text);

  std::int64_t expiry = 0;
  std::memcpy(&expiry, input.data(), std::min(input.size(), sizeof expiry));

  const Saved saved{.login = text, .token = text, .origin = text, .expires_at = expiry};
  const auto saved_back = read_saved(write_saved(saved));
  require(saved_back.has_value());
  if (exact) require(*saved_back == saved);

  const Json credentials = read_written(write_body(Credentials{.login = text, .password = text}));
  require(credentials.size() == 2);
  require_member(credentials, "login", text, exact);
  require_member(credentials, "password", text, exact);

  const Json reset = read_written(write_body(ResetBody{.code = text, .login = text, .new_password = text}));
  require(reset.size() == 3);
  require_member(reset, "new_password", text, exact);

  const Json offer = read_written(
      write_body(OfferOrderBody{.expected_price = std::uint64_t(expiry), .product = text, .request_id = text}));
  require(offer.size() == 3 && offer.at("expected_price") == std::uint64_t(expiry));
  require_member(offer, "product", text, exact);

  const Json set =
      read_written(write_body(SetOrderBody{.expected_price = 0, .products = {text, "", text}, .request_id = text}));
  require(set.at("products").is_array() && set.at("products").size() == 3);
  require(set.at("products").at(0) == "");

  require(read_written(write_logout_body()).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenlari;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto value = read_json(bytes);
  if (value) {
    // Strict dump: a value that read holds only valid UTF-8, so this must not throw.
    const auto again = read_json(value->dump());
    require(again.has_value() && *again == *value);
  }
  const bool reads = value.has_value();

  require_implies_value(read_config(bytes), reads);
  require_implies_value(read_catalog(bytes), reads);
  require_implies_value(read_identity(bytes), reads);
  require_implies_value(read_account(bytes), reads);
  require_implies_value(read_releases(bytes), reads);
  require_implies_value(read_order(bytes), reads);

  const auto saved = read_saved(bytes);
  require_implies_value(saved, reads);
  if (saved) require(read_saved(write_saved(*saved)) == saved);

  for (const char* key : {"accepted", "reset", "logged_out"}) {
    require(!read_flag_answer(bytes, key) || reads);
  }
  require(read_conflict(bytes).has_value() == reads);

  check_writers(bytes);
  return 0;
}
