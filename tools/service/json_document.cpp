#include "json_document.hpp"

#include <set>
#include <string>
#include <vector>

namespace quenlari::service {

std::optional<nlohmann::json> parse_json_strictly(std::string_view text) {
  using nlohmann::json;
  // The parser stops at a NUL and skips a byte-order mark silently: both would let a document
  // mean something other than its bytes.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  // Keys arrive unescaped, so "a" and "\u0061" are the same key.
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == json::parse_event_t::key && !open_objects.empty()) {
      if (!open_objects.back().insert(parsed.get<std::string>()).second) repeated = true;
    }
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), watch, false);
  if (doc.is_discarded() || repeated) return std::nullopt;
  return doc;
}

}  // namespace quenlari::service
