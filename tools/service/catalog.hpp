#pragma once
// The price lists the service can serve: sixteen programs with the hub's product ids, the
// whole-suite bundle, quantity discounts and ready-made sets. Several named sets exist so a
// demo or a test can switch prices under a running hub.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenlari::service {

inline constexpr std::string_view kBundleId = "all";

struct Product {
  std::string id;
  std::string name;
  std::uint64_t price = 0;
  std::string description;
};

enum class PresetMode { percent, price };

struct Preset {
  std::string name;
  std::vector<std::string> products;  // ascending byte order, no repeats
  std::uint64_t price = 0;
  PresetMode mode = PresetMode::percent;
  std::uint64_t value = 0;
};

using Discounts = std::map<std::uint64_t, std::uint64_t>;  // number of programs → percentage

struct Catalog {
  std::vector<Product> products;
  Product bundle;
  std::optional<Discounts> discounts;
  std::vector<Preset> offers;

  const Product* find(std::string_view id) const;
};

// The sixteen product ids in the hub's display order.
const std::vector<std::string>& product_ids();

inline constexpr std::string_view kDefaultCatalogSet = "default";

// Names of the ready-made catalogue sets, the default first.
std::vector<std::string> catalog_set_names();

// The set of that name, or none.
std::optional<Catalog> catalog_set(std::string_view name);

// The catalogue document as clients read it.
nlohmann::json catalog_json(const Catalog& catalog);

}  // namespace quenlari::service
