#include "order_rules.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "account_rules.hpp"
#include "json_document.hpp"
#include "pricing.hpp"

namespace quenlari::service {

namespace {

std::unexpected<Refusal> bad(std::string code) { return std::unexpected(Refusal{400, std::move(code)}); }
std::unexpected<Refusal> conflict(std::string code) { return std::unexpected(Refusal{409, std::move(code)}); }

}  // namespace

std::expected<OrderRequest, Refusal> parse_order_body(std::string_view body) {
  const auto parsed = parse_json_strictly(body);
  if (!parsed || !parsed->is_object()) return bad("invalid_json");
  const nlohmann::json& doc = *parsed;
  OrderRequest request;
  const auto id = doc.find("request_id");
  if (id == doc.end() || !id->is_string() || !valid_request_id(id->get_ref<const std::string&>())) {
    return bad("invalid_request_id");
  }
  request.request_id = id->get<std::string>();
  if (const auto price = doc.find("expected_price"); price != doc.end()) {
    if (!price->is_number_unsigned()) return bad("invalid_expected_price");
    request.expected_price = price->get<std::uint64_t>();
  }
  const auto product = doc.find("product");
  const auto products = doc.find("products");
  if ((product == doc.end()) == (products == doc.end())) return bad("product_or_products_required");
  if (products != doc.end()) {
    if (!products->is_array()) return bad("invalid_products");
    for (const auto& item : *products) {
      if (!item.is_string()) return bad("invalid_products");
      request.products.push_back(item.get<std::string>());
    }
    if (!request.expected_price) return bad("invalid_expected_price");
    request.own_set = true;
  } else {
    if (!product->is_string()) return bad("invalid_product");
    request.product = product->get<std::string>();
  }
  return request;
}

std::expected<PricedOrder, Refusal> price_order(const Catalog& catalog, const OrderRequest& request) {
  if (!request.own_set) {
    std::uint64_t price = 0;
    if (request.product == kBundleId) {
      price = catalog.bundle.price;
    } else if (const Product* found = catalog.find(request.product)) {
      price = found->price;
    } else {
      return bad("unknown_product");
    }
    if (request.expected_price && *request.expected_price != price) return conflict("price_changed");
    return PricedOrder{request.product, {}, price};
  }
  const auto& ids = request.products;
  if (ids.size() < 2) return bad("set_too_small");
  if (std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) != ids.end()) {
    return bad("products_not_sorted");
  }
  for (const auto& id : ids) {
    if (catalog.find(id) == nullptr) return bad("unknown_product");
  }
  const auto quote = quote_set(catalog, ids);
  if (!quote || quote->total != *request.expected_price) return conflict("price_changed");
  if (quote->whole_suite || quote->total >= catalog.bundle.price) return conflict("bundle_better");
  return PricedOrder{fmt::format("{}", fmt::join(ids, "+")), ids, quote->total};
}

std::set<std::string> covered_programs(std::string_view product, const std::vector<std::string>& products) {
  if (product == kBundleId) return {product_ids().begin(), product_ids().end()};
  if (!products.empty()) return {products.begin(), products.end()};
  return {std::string(product)};
}

}  // namespace quenlari::service
