#pragma once
// The hub's pricing rules, kept here on their own so the service stands apart from the hub:
// a request is accepted only at the price the hub computes from the same catalogue.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog.hpp"

namespace quenlari::service {

// max(1, (sum × (100 − p) + 50) / 100): p percent off, halves up, never below 1 rouble.
std::uint64_t discount_price(std::uint64_t sum, std::uint64_t percent);

// The largest own set that can be priced: the run of discount keys 2, 3, … cut at the number
// of products; 1 without such a run.
std::uint64_t discount_reach(const Catalog& catalog);

struct SetQuote {
  std::uint64_t separate_total = 0;
  std::uint64_t total = 0;
  bool whole_suite = false;
  std::optional<std::string> offer_name;
};

// The price of a set of ids given in ascending byte order without repeats; none when the set is
// empty, larger than the reach, lacks a discount key for its size or names an unknown product.
std::optional<SetQuote> quote_set(const Catalog& catalog, const std::vector<std::string>& ids);

// The price a ready-made set must carry against the catalogue with the sets accepted before it;
// none when the set cannot be priced or its figure is out of range.
std::optional<std::uint64_t> offer_price(const Catalog& accepted_so_far, const Preset& preset);

}  // namespace quenlari::service
