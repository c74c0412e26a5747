/*
 * Subscription requests are built here and their answers checked. submit_set_request sends the
 * whole suite and one-program quotes to submit_offer_request. That function fetches and merges the
 * service catalogue afresh and sends nothing when the shown price is no longer offered. Sets of
 * two or more programs go as a SetOrderBody carrying the quote's total. Both paths post through
 * post_order with the session and turn any answer that does not echo the request into the
 * malformed-data text.
 */
#include "api/client/requests.hpp"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include <sys/random.h>  // getentropy, on macOS and glibc alike

#include <fmt/format.h>

#include "api/client/library.hpp"

namespace quenlari {
namespace {

// This is true when the bundle, or any product with this id, carries exactly this price.
bool offers_price(const Catalog& catalog, std::string_view product_id, std::uint64_t price) {
  if (catalog.bundle.id == product_id && catalog.bundle.price == price) return true;
  return std::any_of(catalog.products.begin(), catalog.products.end(),
                     [&](const Product& product) { return product.id == product_id && product.price == price; });
}

// For example, {"a", "b"} gives "a+b", and an empty list gives an empty string.
std::string joined_ids(const std::vector<std::string>& ids) {
  std::string joined;
  for (const auto& id : ids) {
    if (!joined.empty()) joined += '+';
    joined += id;
  }
  return joined;
}

}  // namespace

std::string format_request_number(const std::array<std::uint8_t, 16>& bytes) {
  std::string number;
  number.reserve(bytes.size() * 2);
  // Each byte becomes two digits with its leading zero kept, so 0x0a gives "0a" and 16 bytes give
  // 32 characters.
  for (const auto byte : bytes) number += fmt::format("{:02x}", byte);
  return number;
}

Outcome<std::string> new_request_number() {
  std::array<std::uint8_t, 16> bytes{};
  // When getentropy fails, no number is made and only the failure text comes back.
  if (getentropy(bytes.data(), bytes.size()) != 0) return fail(texts::request_number_failed);
  return format_request_number(bytes);
}

Outcome<Order> submit_offer_request(Client& client, const Saved& session, std::string_view product_id,
                                    std::uint64_t expected_price, std::string_view request_id) {
  // No fallback to the built-in prices: a request is priced against the service's only.
  const auto service = fetch_catalog(client);
  if (!service) return std::unexpected(service.error());
  const auto catalog = merge_catalog(*service);
  if (!catalog) return std::unexpected(catalog.error());
  if (!offers_price(*catalog, product_id, expected_price)) return fail(texts::offer_price_changed);

  OfferOrderBody body;
  body.product = std::string(product_id);
  body.request_id = std::string(request_id);
  // The service checks the stated price only when every own-set size has a discount.
  if (discount_reach(*catalog) == catalog->products.size()) body.expected_price = expected_price;

  auto order = post_order(client, write_body(body), session);
  if (!order) return order;
  // The answer must carry an id and name the same product, with status "pending" and the exact
  // price sent. Anything else is treated as malformed.
  if (order->id.empty() || order->product != product_id || order->status != "pending" ||
      order->price != expected_price) {
    return fail(texts::malformed_data);
  }
  return order;
}

Outcome<Order> submit_set_request(Client& client, const Saved& session, const SetQuote& quote,
                                  std::string_view request_id) {
  assert(!quote.lines.empty() && "a quote always holds at least one program");
  // The whole suite is priced at the quote's total under whole_suite_id.
  if (quote.whole_suite) return submit_offer_request(client, session, whole_suite_id, quote.total, request_id);
  if (quote.lines.size() == 1) {
    return submit_offer_request(client, session, quote.lines.front().id, quote.lines.front().price, request_id);
  }

  SetOrderBody body;
  body.expected_price = quote.total;
  body.request_id = std::string(request_id);
  for (const auto& line : quote.lines) body.products.push_back(line.id);

  auto order = post_order(client, write_body(body), session);
  if (!order) return order;
  // The service's product string must be the ids joined by '+' in the order they were sent, and
  // its product list must match that order too.
  if (order->id.empty() || order->status != "pending" || order->price != quote.total ||
      order->product != joined_ids(body.products) || order->products != body.products) {
    return fail(texts::malformed_data);
  }
  return order;
}

}  // namespace quenlari
