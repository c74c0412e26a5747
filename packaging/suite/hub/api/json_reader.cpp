#include "api/json_reader.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace quenlari {
namespace {

using Json = nlohmann::json;

// Builds the value on nlohmann's SAX interface, refusing what the DOM parser would let
// through: a repeated key and excessive nesting.
//
// A repeated key is refused in every object, whether or not a record knows the key: one
// rule for all keys, and the general value could not be built unambiguously otherwise.
class StrictBuilder {
 public:
  Json take() { return std::move(root_); }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
  bool string(Json::string_t& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }  // never produced by the JSON format

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // nlohmann hands over the key already unescaped, so "a" and "\u0061" meet here as equals.
  bool key(Json::string_t& name) {
    if (open_.back()->contains(name)) return false;
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Places a complete value (or a freshly opened container) and returns it.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    return &members.emplace(std::move(key_), std::move(value)).first->second;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (open_.size() >= max_json_depth) return false;
    // The parent never grows while a child is open, so the pointer stays valid.
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  Json::string_t key_;
};

bool starts_with_bom(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

}  // namespace

std::optional<nlohmann::json> read_json(std::string_view bytes) {
  // nlohmann skips a byte-order mark silently and may take a NUL byte for the end of input.
  if (bytes.find('\0') != std::string_view::npos || starts_with_bom(bytes)) return std::nullopt;
  try {
    StrictBuilder builder;
    const char* first = bytes.data();
    const char* last = first + bytes.size();
    if (!Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
    return builder.take();
  } catch (const std::exception&) {
    return std::nullopt;  // out of memory building the value
  }
}

}  // namespace quenlari
