/*
 * Runs a TLS server that answers from an ordered list of replies, and builds a Client pointed at
 * it, so that client operations can be tested end to end. ScriptedService ties the two together.
 * Sessions it mints carry the client's origin and one fixed token, and calls() turns the raw
 * requests the server recorded back into method, target, Authorization and body. The JSON helpers
 * write records in the service's wire shape, so tests can script answers from the same structs
 * they later compare results with.
 */
#pragma once
// A scripted service for the account, refresh and request tests: the TLS server with a client
// built for it, sessions that are usable for that client, the answer documents the service
// sends, and the calls the hub made.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client/transport.hpp"
#include "api/records.hpp"
#include "api/session_rules.hpp"
#include "support/tls_server.hpp"

namespace quenlari::testing {

using Json = nlohmann::json;

// One request as the server received it.
struct ServiceCall {
  std::string method;
  std::string target;
  std::string authorization;  // the Authorization header's value, empty when absent
  std::string body;
};

// Splits at the first blank line. Without one, the whole text is the head and the body stays
// empty. The target is the text between the first two spaces. The header search needs a preceding
// CRLF, so it never matches the request line, and it is case-sensitive, so a lowercase header name
// leaves the field empty.
inline ServiceCall parse_call(const std::string& raw) {
  ServiceCall call;
  const auto head_end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, head_end);
  if (head_end != std::string::npos) call.body = raw.substr(head_end + 4);
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  call.method = head.substr(0, first_space);
  call.target = head.substr(first_space + 1, second_space - first_space - 1);
  const std::string marker = "\r\nAuthorization: ";
  if (const auto at = head.find(marker); at != std::string::npos) {
    const auto value = at + marker.size();
    call.authorization = head.substr(value, head.find("\r\n", value) - value);
  }
  return call;
}

// Built once and shared, so every session and every expected bearer() value use the same token
// text.
inline const std::string& valid_token() {
  static const std::string token = "qn_" + std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z");
  return token;
}

inline std::string bearer() { return "Bearer " + valid_token(); }

class ScriptedService {
 public:
  // server_ is declared before client_, so it is constructed first and make_client can read its
  // settings. Reordering the members would build the client from a server not yet constructed.
  explicit ScriptedService(std::vector<Reply> script) : server_(std::move(script)), client_(make_client(server_)) {}

  Client& client() { return client_; }
  std::string origin() const { return client_.origin(); }

  // A session this client may use for the next `lifetime` seconds.
  Saved session(std::string login = "anna", std::int64_t lifetime = 3600) const {
    // Lifetime counts from now, so session("anna", 0) ends at once and session("anna", 3) ends
    // three seconds after creation.
    return Saved{std::move(login), valid_token(), client_.origin(), unix_now() + lifetime};
  }

  std::vector<ServiceCall> calls() const {
    std::vector<ServiceCall> calls;
    // Parses again on every call from all requests the server has recorded so far.
    for (const auto& raw : server_.requests()) calls.push_back(parse_call(raw));
    return calls;
  }
  std::size_t connections() const { return server_.connections(); }

 private:
  static Client make_client(const TlsServer& server) {
    // A build failure is recorded as a test failure together with the client's error text.
    auto client = build_client(false, settings_for(server));
    if (!client) ADD_FAILURE() << "client not built: " << client.error();
    return std::move(client).value();
  }

  TlsServer server_;
  Client client_;
};

// ---- Answer documents ----------------------------------------------------------------

inline Json product_json(const Product& product) {
  return {{"id", product.id}, {"name", product.name}, {"price", product.price}, {"description", product.description}};
}

// Discounts become an object keyed by the set size in decimal, since JSON keys are strings. The
// key is left out when the catalogue has none. nlohmann sorts object keys, so equal catalogues
// dump to equal text.
inline std::string catalog_json(const Catalog& catalog) {
  Json products = Json::array();
  for (const auto& product : catalog.products) products.push_back(product_json(product));
  Json offers = Json::array();
  for (const auto& offer : catalog.offers) {
    offers.push_back({{"name", offer.name},
                      {"products", offer.products},
                      {"price", offer.price},
                      {"mode", offer.mode == PresetMode::percent ? "percent" : "price"},
                      {"value", offer.value}});
  }
  Json document = {{"products", products}, {"bundle", product_json(catalog.bundle)}, {"offers", offers}};
  if (catalog.discounts) {
    Json discounts = Json::object();
    for (const auto& [count, percent] : *catalog.discounts) discounts[std::to_string(count)] = percent;
    document["discounts"] = discounts;
  }
  return document.dump();
}

// A grant without an end date is written with expires_at set to null.
inline std::string account_json(const Account& account) {
  Json grants = Json::array();
  for (const auto& grant : account.entitlements) {
    grants.push_back({{"product", grant.product},
                      {"source", grant.source},
                      {"expires_at", grant.expires_at ? Json(*grant.expires_at) : Json(nullptr)}});
  }
  Json subscriptions = Json::array();
  for (const auto& subscription : account.subscriptions) {
    subscriptions.push_back({{"product", subscription.product}, {"expires_at", subscription.expires_at}});
  }
  Json orders = Json::array();
  for (const auto& order : account.orders) {
    orders.push_back({{"id", order.id},
                      {"product", order.product},
                      {"products", order.products},
                      {"price", order.price},
                      {"status", order.status}});
  }
  return Json{
      {"login", account.login}, {"entitlements", grants}, {"subscriptions", subscriptions}, {"orders", orders}}
      .dump();
}

inline std::string order_json(const Order& order) {
  return Json{{"id", order.id},
              {"product", order.product},
              {"products", order.products},
              {"price", order.price},
              {"status", order.status}}
      .dump();
}

inline Json package_json(const Package& package) {
  return {{"product", package.product}, {"platform", package.platform}, {"architecture", package.architecture},
          {"version", package.version}, {"sha256", package.sha256},     {"size", package.size},
          {"url", package.url},         {"filename", package.filename}};
}

inline std::string releases_json(const std::vector<Package>& packages) {
  Json list = Json::array();
  for (const auto& package : packages) list.push_back(package_json(package));
  return Json{{"packages", list}}.dump();
}

// An unreadable built-in catalogue marks the test failed and yields an empty Catalog, so the test
// still runs on to its checks.
inline Catalog builtin() {
  auto catalog = builtin_catalog();
  if (!catalog) ADD_FAILURE() << "built-in catalogue unreadable";
  return catalog.value_or(Catalog{});
}

// Names a parameterised case after its `name` field.
struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& tested) const {
    return tested.param.name;
  }
};

// Wraps a body in an HTTP 200 reply.
inline Reply ok(std::string body) { return Reply::http(200, std::move(body)); }

}  // namespace quenlari::testing
