#pragma once
// How a subscription request body is read and priced against the live catalogue. Pure: the
// store decides the conflicts that depend on other requests.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.hpp"
#include "refusal.hpp"

namespace quenlari::service {

struct OrderRequest {
  std::string request_id;
  bool own_set = false;
  std::string product;                // a program or the bundle, when not an own set
  std::vector<std::string> products;  // the own set as sent
  std::optional<std::uint64_t> expected_price;
};

// OfferOrderBody {expected_price?, product, request_id} or SetOrderBody {expected_price,
// products, request_id}; anything else is a 400.
std::expected<OrderRequest, Refusal> parse_order_body(std::string_view body);

struct PricedOrder {
  std::string product;                // the id, "all", or the set's ids joined with "+"
  std::vector<std::string> products;  // the set's ids; empty for a single program or the bundle
  std::uint64_t price = 0;
};

// 400 for unknown or badly listed programs; 409 price_changed when the expected price is not
// the catalogue's (or the set can no longer be priced); 409 bundle_better when an own set costs
// at least the whole suite.
std::expected<PricedOrder, Refusal> price_order(const Catalog& catalog, const OrderRequest& request);

// The programs a request covers: every program for the bundle.
std::set<std::string> covered_programs(std::string_view product, const std::vector<std::string>& products);

}  // namespace quenlari::service
