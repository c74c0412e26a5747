#include "http_api.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "account_rules.hpp"
#include "catalog.hpp"
#include "credential_throttle.hpp"
#include "hashing_budget.hpp"
#include "json_document.hpp"
#include "order_rules.hpp"
#include "publishing.hpp"
#include "refusal.hpp"
#include "secrets.hpp"
#include "store.hpp"

namespace quenlari::service {

namespace {

using nlohmann::json;
using Request = HttpRequest;
using Response = HttpReply;

template <class T>
using Answer = std::expected<T, Refusal>;

Refusal internal() { return {500, "internal_error"}; }
std::unexpected<Refusal> refuse(int status, std::string code) {
  return std::unexpected(Refusal{status, std::move(code)});
}

// A store failure is logged nowhere and answered as 500; its reason stays inside.
template <class T>
Answer<T> checked(Result<T> result) {
  if (!result) return std::unexpected(internal());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

Answer<Store> connect(const ApiSettings& settings) { return checked(Store::connect(settings.data_dir)); }

Answer<Catalog> live_catalog(Store& store) {
  auto name = checked(store.setting("catalog"));
  if (!name) return std::unexpected(name.error());
  auto catalog = catalog_set(name->value_or(std::string(kDefaultCatalogSet)));
  if (!catalog) return std::unexpected(internal());
  return std::move(*catalog);
}

Answer<json> read_object(const Request& req) {
  auto doc = parse_json_strictly(req.body);
  if (!doc || !doc->is_object()) return refuse(400, "invalid_json");
  return std::move(*doc);
}

Answer<std::string> string_field(const json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return refuse(400, std::string("invalid_") + key);
  return it->get<std::string>();
}

struct Credentials {
  std::string login;
  std::string password;
};

// The body of register and login.
Answer<Credentials> read_credentials(const Request& req) {
  auto body = read_object(req);
  if (!body) return std::unexpected(body.error());
  auto login = string_field(*body, "login");
  if (!login) return std::unexpected(login.error());
  auto password = string_field(*body, "password");
  if (!password) return std::unexpected(password.error());
  return Credentials{*std::move(login), *std::move(password)};
}

// An open store with the account the request's bearer token belongs to.
struct Authorised {
  Store store;
  AccountRecord account;
  std::string digest;  // of the token, which is never kept in the clear
};

// The bearer token of the request, checked for form and looked up; 401 otherwise.
Answer<Authorised> open_authorised(const ApiSettings& settings, const Request& req) {
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  const std::string header(req.header("authorization"));
  constexpr std::string_view scheme = "Bearer ";
  if (!std::string_view(header).starts_with(scheme)) return refuse(401, "unauthorized");
  const std::string token = header.substr(scheme.size());
  if (!valid_token_form(token, settings.token_prefix)) return refuse(401, "unauthorized");
  std::string digest = sha256_hex(token);
  auto account = checked(store->account_for_token(digest, unix_now()));
  if (!account) return std::unexpected(account.error());
  if (!*account) return refuse(401, "unauthorized");
  return Authorised{*std::move(store), std::move(**account), std::move(digest)};
}

json order_json(const OrderRecord& order) {
  return {{"id", order.id},
          {"product", order.product},
          {"products", order.products},
          {"price", order.price},
          {"status", order.status}};
}

// A stand-in hash for unknown logins, so a refused sign-in takes as long either way.
const std::string& decoy_hash() {
  static const std::string hash = hash_password("decoy password for unknown logins").value_or(std::string());
  return hash;
}

// ---- handlers ---------------------------------------------------------------------------------

Answer<void> get_catalog(const ApiSettings& settings, Response& res) {
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  auto catalog = live_catalog(*store);
  if (!catalog) return std::unexpected(catalog.error());
  send_json(res, 200, catalog_json(*catalog));
  return {};
}

// Throttling and the hashing budget, shared by every request.
struct Guards {
  explicit Guards(const ApiSettings& settings)
      : throttle(rules(settings)), clock(settings.clock ? settings.clock : monotonic_seconds) {}
  static ThrottleRules rules(const ApiSettings& settings) {
    ThrottleRules rules;
    rules.registrations = accounts_per_hour(settings.accounts_per_hour);
    return rules;
  }
  CredentialThrottle throttle;
  HashingBudget hashing{std::max(2u, std::thread::hardware_concurrency()), std::chrono::milliseconds(500)};
  std::function<double()> clock;
};

std::unexpected<Refusal> too_many(int seconds) { return std::unexpected(Refusal{429, "too_many_attempts", seconds}); }

// A turn of the hashing budget, or a 429 that asks to come back in a second.
Answer<HashingBudget::Turn> hashing_turn(Guards& guards, Priority priority) {
  auto turn = guards.hashing.enter(priority);
  if (!turn) return too_many(1);
  return std::move(*turn);
}

// The password's hash, made within a turn of the hashing budget (held until the hash is done),
// or that turn's 429.
Answer<std::string> hash_within_budget(Guards& guards, std::string_view password, Priority priority) {
  auto turn = hashing_turn(guards, priority);
  if (!turn) return std::unexpected(turn.error());
  return checked(hash_password(password));
}

// The throttle's allowance for one sign-in or reset, or its 429.
Answer<CredentialThrottle::Reservation> reserve_attempt(Guards& guards, Attempt kind, const Request& req,
                                                        std::string_view login) {
  auto reserved = guards.throttle.reserve(kind, req.client_address, login, guards.clock());
  if (const int* wait = std::get_if<int>(&reserved)) return too_many(*wait);
  return std::move(std::get<CredentialThrottle::Reservation>(reserved));
}

Answer<void> post_register(const ApiSettings& settings, Guards& guards, const Request& req, Response& res) {
  auto credentials = read_credentials(req);
  if (!credentials) return std::unexpected(credentials.error());
  if (!valid_login(credentials->login)) return refuse(400, "invalid_login");
  if (!valid_password(credentials->password)) return refuse(400, "invalid_password");
  if (const auto wait = guards.throttle.take_registration(req.client_address, guards.clock())) return too_many(*wait);
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  // Behind every sign-in and reset: a flood of new accounts must not keep customers out.
  auto hash = hash_within_budget(guards, credentials->password, Priority::lowest);
  if (!hash) {
    guards.throttle.give_back_registration(req.client_address, guards.clock());
    return std::unexpected(hash.error());
  }
  // Whether the login was new or taken is not told: a taken login is answered like a new one
  // and changes nothing, so registration does not reveal which logins exist; the sign-in that
  // follows fails and the hub says the login may be taken.
  auto added = checked(store->add_account(credentials->login, *hash, unix_now()));
  if (!added) return std::unexpected(added.error());
  send_json(res, 201, json{{"accepted", true}});
  return {};
}

Answer<void> post_login(const ApiSettings& settings, Guards& guards, const Request& req, Response& res) {
  auto credentials = read_credentials(req);
  if (!credentials) return std::unexpected(credentials.error());
  const std::string& login = credentials->login;
  const std::string& password = credentials->password;
  // A login that breaks the rules cannot exist: refused without hashing, but counted against
  // the address.
  const std::string_view counted = valid_login(login) ? std::string_view(login) : std::string_view();
  auto reservation = reserve_attempt(guards, Attempt::sign_in, req, counted);
  if (!reservation) return std::unexpected(reservation.error());
  if (counted.empty()) {
    reservation->failed();
    return refuse(401, "invalid_credentials");
  }
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  auto account = checked(store->find_account(login));
  if (!account) return std::unexpected(account.error());
  bool matched = false;
  {
    auto turn = hashing_turn(guards, reservation->priority());
    if (!turn) return std::unexpected(turn.error());
    // An unknown login is checked against a stand-in hash, so a refusal takes as long either way.
    matched = verify_password(password, *account ? (*account)->password_hash : decoy_hash()) && account->has_value();
  }
  if (!matched) {
    reservation->failed();
    return refuse(401, "invalid_credentials");
  }
  reservation->succeeded(guards.clock());
  auto token = checked(new_token(settings.token_prefix));
  if (!token) return std::unexpected(token.error());
  const std::int64_t expires_at = unix_now() + settings.token_lifetime;
  if (auto added = checked(store->add_token((*account)->id, sha256_hex(*token), expires_at)); !added) {
    return std::unexpected(added.error());
  }
  send_json(res, 200, json{{"login", (*account)->login}, {"token", *token}, {"expires_at", expires_at}});
  return {};
}

Answer<void> post_reset(const ApiSettings& settings, Guards& guards, const Request& req, Response& res) {
  auto body = read_object(req);
  if (!body) return std::unexpected(body.error());
  auto login = string_field(*body, "login");
  auto password = string_field(*body, "new_password");
  auto code = string_field(*body, "code");
  if (!login) return std::unexpected(login.error());
  if (!password) return std::unexpected(password.error());
  if (!code) return std::unexpected(code.error());
  if (!valid_login(*login)) return refuse(400, "invalid_login");
  if (!valid_password(*password)) return refuse(400, "invalid_new_password");
  const std::string normalised = normalise_recovery_code(*code);
  if (normalised.empty()) return refuse(400, "invalid_code");
  auto reservation = reserve_attempt(guards, Attempt::reset, req, *login);
  if (!reservation) return std::unexpected(reservation.error());
  const auto refused_code = [&]() -> std::unexpected<Refusal> {
    reservation->failed();
    return refuse(401, "invalid_code");
  };
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  // The new password is hashed whether or not the login exists, so a refusal takes as long
  // either way and does not tell which logins exist.
  auto hash = hash_within_budget(guards, *password, reservation->priority());
  if (!hash) return std::unexpected(hash.error());
  auto transaction = checked(Transaction::begin(store->db()));
  if (!transaction) return std::unexpected(transaction.error());
  auto account = checked(store->find_account(*login));
  if (!account) return std::unexpected(account.error());
  if (!*account) return refused_code();
  auto used = checked(store->use_recovery_code((*account)->id, sha256_hex(normalised), unix_now()));
  if (!used) return std::unexpected(used.error());
  if (!*used) return refused_code();
  if (auto set = checked(store->set_password((*account)->id, *hash)); !set) return std::unexpected(set.error());
  if (auto committed = checked(transaction->commit()); !committed) return std::unexpected(committed.error());
  reservation->succeeded(guards.clock());
  send_json(res, 200, json{{"reset", true}});
  return {};
}

Answer<void> post_logout(const ApiSettings& settings, const Request& req, Response& res) {
  auto authorised = open_authorised(settings, req);
  if (!authorised) return std::unexpected(authorised.error());
  if (auto dropped = checked(authorised->store.drop_token(authorised->digest)); !dropped) {
    return std::unexpected(dropped.error());
  }
  send_json(res, 200, json{{"logged_out", true}});
  return {};
}

Answer<void> get_account(const ApiSettings& settings, const Request& req, Response& res) {
  auto authorised = open_authorised(settings, req);
  if (!authorised) return std::unexpected(authorised.error());
  Store& store = authorised->store;
  const AccountRecord& account = authorised->account;
  auto grants = checked(store.grants(account.id));
  auto subscriptions = checked(store.subscriptions(account.id));
  auto orders = checked(store.orders(account.id));
  if (!grants || !subscriptions || !orders) return std::unexpected(internal());
  json entitlements = json::array();
  for (const auto& grant : *grants) {
    entitlements.push_back({{"product", grant.product},
                            {"source", grant.source},
                            {"expires_at", grant.expires_at ? json(*grant.expires_at) : json(nullptr)}});
  }
  json subscription_list = json::array();
  for (const auto& s : *subscriptions)
    subscription_list.push_back({{"product", s.product}, {"expires_at", s.expires_at}});
  json order_list = json::array();
  for (const auto& order : *orders) order_list.push_back(order_json(order));
  send_json(res, 200,
            json{{"login", account.login},
                 {"entitlements", std::move(entitlements)},
                 {"subscriptions", std::move(subscription_list)},
                 {"orders", std::move(order_list)}});
  return {};
}

Answer<void> get_releases(const ApiSettings& settings, const Request& req, Response& res) {
  auto authorised = open_authorised(settings, req);
  if (!authorised) return std::unexpected(authorised.error());
  Store& store = authorised->store;
  const AccountRecord& account = authorised->account;
  auto entitled = checked(store.entitled_products(account.id, unix_now()));
  if (!entitled) return std::unexpected(entitled.error());
  // An account without any current grant gets no builds at all.
  if (entitled->empty()) return refuse(403, "no_entitlement");
  auto releases = checked(store.current_releases());
  if (!releases) return std::unexpected(releases.error());
  json packages = json::array();
  for (const auto& r : *releases) {
    if (!entitled->contains(r.product)) continue;
    packages.push_back({{"product", r.product},
                        {"platform", r.platform},
                        {"architecture", r.architecture},
                        {"version", r.version},
                        {"sha256", r.sha256},
                        {"size", r.size},
                        {"url", "/v2/packages/" + r.product + "/" + r.platform + "/" + r.sha256},
                        {"filename", r.filename}});
  }
  send_json(res, 200, json{{"packages", std::move(packages)}});
  return {};
}

bool same_request(const OrderRecord& order, const OrderRequest& request) {
  if (request.own_set) return order.products == request.products;
  return order.products.empty() && order.product == request.product;
}

Answer<void> post_orders(const ApiSettings& settings, const Request& req, Response& res) {
  auto authorised = open_authorised(settings, req);
  if (!authorised) return std::unexpected(authorised.error());
  Store& store = authorised->store;
  const AccountRecord& account = authorised->account;
  auto request = parse_order_body(req.body);
  if (!request) return std::unexpected(request.error());

  // One writer at a time: the pending check and the insert must see the same orders.
  auto transaction = checked(Transaction::begin(store.db()));
  if (!transaction) return std::unexpected(transaction.error());
  auto earlier = checked(store.order_by_request(account.id, request->request_id));
  if (!earlier) return std::unexpected(earlier.error());
  if (*earlier) {
    // The same request sent again (a lost answer, say): the same order, whatever the prices now.
    if (!same_request(**earlier, *request)) return refuse(409, "request_id_reused");
    send_json(res, 200, order_json(**earlier));
    return {};
  }
  auto catalog = live_catalog(store);
  if (!catalog) return std::unexpected(catalog.error());
  auto priced = price_order(*catalog, *request);
  if (!priced) return std::unexpected(priced.error());

  auto orders = checked(store.orders(account.id));
  if (!orders) return std::unexpected(orders.error());
  const auto wanted = covered_programs(priced->product, priced->products);
  for (const auto& order : *orders) {
    if (order.status != kPendingStatus) continue;
    const auto covered = covered_programs(order.product, order.products);
    if (std::any_of(wanted.begin(), wanted.end(), [&](const std::string& id) { return covered.contains(id); })) {
      return refuse(409, "order_already_pending");
    }
  }
  auto suffix = checked(random_hex(8));
  if (!suffix) return std::unexpected(suffix.error());
  OrderRecord order;
  order.id = "ord_" + *suffix;
  order.request_id = request->request_id;
  order.product = priced->product;
  order.products = priced->products;
  order.price = priced->price;
  order.status = std::string(kPendingStatus);
  order.created_at = unix_now();
  if (auto added = checked(store.add_order(account.id, order)); !added) return std::unexpected(added.error());
  if (auto committed = checked(transaction->commit()); !committed) return std::unexpected(committed.error());
  send_json(res, 201, order_json(order));
  return {};
}

// The path of a package: /v2/packages/{product}/{platform}/{sha256}.
struct PackagePath {
  std::string product;
  std::string platform;
  std::string sha256;
};

std::optional<PackagePath> package_path(std::string_view path) {
  constexpr std::string_view prefix = "/v2/packages/";
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  std::vector<std::string> parts;
  while (true) {
    const auto slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (parts.back().empty()) return std::nullopt;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (parts.size() != 3) return std::nullopt;
  return PackagePath{parts[0], parts[1], parts[2]};
}

// A Range header is ignored: the answer is always 200 with the whole file.
Answer<void> get_package(const ApiSettings& settings, const PackagePath& wanted, const Request& req, Response& res) {
  auto authorised = open_authorised(settings, req);
  if (!authorised) return std::unexpected(authorised.error());
  Store& store = authorised->store;
  const AccountRecord& account = authorised->account;
  const auto& ids = product_ids();
  if (std::find(ids.begin(), ids.end(), wanted.product) == ids.end()) return refuse(404, "not_found");
  auto entitled = checked(store.entitled_products(account.id, unix_now()));
  if (!entitled) return std::unexpected(entitled.error());
  if (!entitled->contains(wanted.product)) return refuse(403, "no_entitlement");
  auto release = checked(store.find_release(wanted.product, wanted.platform, wanted.sha256));
  if (!release) return std::unexpected(release.error());
  if (!*release) return refuse(404, "not_found");

  // Stored names are "<sha256><suffix>", made by the service itself; nothing from the path
  // reaches the file system.
  const auto path = store.packages_dir() / (*release)->file;
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return refuse(404, "not_found");
  const off_t end = ::lseek(file.get(), 0, SEEK_END);
  if (end < 0 || static_cast<std::uint64_t>(end) != (*release)->size || ::lseek(file.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(internal());
  }
  res.status = 200;
  res.content_type = "application/octet-stream";
  res.file = std::move(file);
  res.file_size = (*release)->size;
  return {};
}

// The handler for a method and path; nullopt for a path the service does not have.
std::optional<std::function<Answer<void>(const Request&, Response&)>> route(const ApiSettings& settings,
                                                                            Guards& guards, const Request& req) {
  using Handler = std::function<Answer<void>(const Request&, Response&)>;
  const std::string_view method = req.method;
  const std::string_view path = req.path;
  const auto is = [&](std::string_view m, std::string_view p) { return method == m && path == p; };
  if (is("GET", "/v2/catalog"))
    return Handler([&](const Request&, Response& res) { return get_catalog(settings, res); });
  if (is("POST", "/v2/register")) {
    return Handler([&](const Request& r, Response& res) { return post_register(settings, guards, r, res); });
  }
  if (is("POST", "/v2/login")) {
    return Handler([&](const Request& r, Response& res) { return post_login(settings, guards, r, res); });
  }
  if (is("POST", "/v2/password/reset")) {
    return Handler([&](const Request& r, Response& res) { return post_reset(settings, guards, r, res); });
  }
  if (is("POST", "/v2/logout"))
    return Handler([&](const Request& r, Response& res) { return post_logout(settings, r, res); });
  if (is("GET", "/v2/account"))
    return Handler([&](const Request& r, Response& res) { return get_account(settings, r, res); });
  if (is("GET", "/v2/releases")) {
    return Handler([&](const Request& r, Response& res) { return get_releases(settings, r, res); });
  }
  if (is("POST", "/v2/orders"))
    return Handler([&](const Request& r, Response& res) { return post_orders(settings, r, res); });
  if (method == "GET") {
    if (auto wanted = package_path(path)) {
      return Handler([&settings, wanted = *std::move(wanted)](const Request& r, Response& res) {
        return get_package(settings, wanted, r, res);
      });
    }
  }
  return std::nullopt;
}

}  // namespace

bool hashes_password(const HttpRequest& request) {
  return request.method == "POST" &&
         (request.path == "/v2/login" || request.path == "/v2/register" || request.path == "/v2/password/reset");
}

struct Api::Shared {
  explicit Shared(ApiSettings given) : settings(std::move(given)), guards(settings) {}
  ApiSettings settings;
  Guards guards;
};

Api::Api(ApiSettings settings) : shared_(std::make_unique<Shared>(std::move(settings))) {}
Api::~Api() = default;

// The client header first, then the work; failures and exceptions become a status with a JSON
// error code, never a dropped connection or a crash.
HttpReply Api::answer(const HttpRequest& req) {
  Response res;
  Answer<void> outcome;
  try {
    const auto handler = route(shared_->settings, shared_->guards, req);
    if (!handler) {
      outcome = refuse(404, "not_found");
    } else if (req.header("x-quenlari-client") != "launcher") {
      outcome = refuse(400, "unknown_client");
    } else {
      outcome = (*handler)(req, res);
    }
  } catch (...) {
    outcome = std::unexpected(internal());
  }
  if (!outcome) return refusal_reply(outcome.error());
  return res;
}

}  // namespace quenlari::service
