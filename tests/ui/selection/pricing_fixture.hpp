#pragma once
// Catalogues for the pricing tests: the built-in prices and discounts, taken as if live.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/records.hpp"

namespace quenlari::testing_pricing {

inline Catalog builtin_prices() {
  const std::vector<std::pair<const char*, std::uint64_t>> programs = {
      {"photo", 761},     {"vector", 761},    {"video", 1068},     {"library", 761},
      {"pdf", 458},       {"effects", 1068},  {"animation", 761},  {"layout", 761},
      {"interface", 761}, {"textures", 1068}, {"materials", 1068}, {"audio", 761},
      {"text", 458},      {"slides", 458},    {"cad", 1068},       {"sheets", 458}};
  Catalog catalog;
  for (const auto& [id, price] : programs) catalog.products.push_back({id, std::string("name-") + id, price, ""});
  catalog.bundle = {"all", "Весь Quenlari", 9999, ""};
  catalog.discounts = std::map<std::uint64_t, std::uint64_t>{{2, 0}, {3, 20}};
  return catalog;
}

// A discount for every count from 2 to 16: all sixteen programs fit an own set.
inline std::map<std::uint64_t, std::uint64_t> full_reach_discounts() {
  std::map<std::uint64_t, std::uint64_t> discounts;
  for (std::uint64_t n = 2; n <= 16; ++n) discounts[n] = n < 4 ? 5 : 10;
  return discounts;
}

// The same products with a discount for every count from 2 to 16.
inline Catalog full_reach_prices() {
  Catalog catalog = builtin_prices();
  catalog.discounts = full_reach_discounts();
  return catalog;
}

inline Preset preset(std::string name, std::vector<std::string> ids, std::uint64_t price, PresetMode mode,
                     std::uint64_t value) {
  return {std::move(name), std::move(ids), price, mode, value};
}

inline Order pending_order(std::string product, std::vector<std::string> products = {}) {
  return {"r-1", std::move(product), std::move(products), 0, "pending"};
}

}  // namespace quenlari::testing_pricing
