#include <cstddef>
#include <string_view>

#include "api/records.hpp"
#include "embedded_files.hpp"

namespace quenlari {

std::string_view builtin_config_document() {
  return {reinterpret_cast<const char*>(embedded::config_json), embedded::config_json_size};
}

std::string_view builtin_catalog_document() {
  return {reinterpret_cast<const char*>(embedded::catalog_json), embedded::catalog_json_size};
}

Outcome<Catalog> builtin_catalog() { return read_answer(builtin_catalog_document(), read_catalog); }

}  // namespace quenlari
