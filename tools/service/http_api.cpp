#include "http_api.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account_rules.hpp"
#include "catalog.hpp"
#include "order_rules.hpp"
#include "publishing.hpp"
#include "refusal.hpp"
#include "secrets.hpp"
#include "store.hpp"

namespace quenlari::service {

namespace {

using nlohmann::json;
using Request = httplib::Request;
using Response = httplib::Response;

template <class T>
using Answer = std::expected<T, Refusal>;

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

Refusal internal() { return {500, "internal_error"}; }
std::unexpected<Refusal> refuse(int status, std::string code) { return std::unexpected(Refusal{status, std::move(code)}); }

void send_json(Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json");
}

void send_refusal(Response& res, const Refusal& refusal) {
  if (refusal.status == 401) res.set_header("WWW-Authenticate", "Bearer");
  send_json(res, refusal.status, json{{"error", refusal.error}});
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
  auto doc = json::parse(req.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return refuse(400, "invalid_json");
  return doc;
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
  const std::string header = req.get_header_value("Authorization");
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

Answer<void> post_register(const ApiSettings& settings, const Request& req, Response& res) {
  auto credentials = read_credentials(req);
  if (!credentials) return std::unexpected(credentials.error());
  if (!valid_login(credentials->login)) return refuse(400, "invalid_login");
  if (!valid_password(credentials->password)) return refuse(400, "invalid_password");
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  auto hash = checked(hash_password(credentials->password));
  if (!hash) return std::unexpected(hash.error());
  // Whether the login was new or taken is not told: a taken login is answered like a new one
  // and changes nothing, so registration does not reveal which logins exist; the sign-in that
  // follows fails and the hub says the login may be taken.
  auto added = checked(store->add_account(credentials->login, *hash, unix_now()));
  if (!added) return std::unexpected(added.error());
  send_json(res, 201, json{{"accepted", true}});
  return {};
}

Answer<void> post_login(const ApiSettings& settings, const Request& req, Response& res) {
  auto credentials = read_credentials(req);
  if (!credentials) return std::unexpected(credentials.error());
  const std::string& login = credentials->login;
  const std::string& password = credentials->password;
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  auto account = checked(store->find_account(login));
  if (!account) return std::unexpected(account.error());
  if (!*account) {
    (void)verify_password(password, decoy_hash());
    return refuse(401, "invalid_credentials");
  }
  if (!verify_password(password, (*account)->password_hash)) return refuse(401, "invalid_credentials");
  auto token = checked(new_token(settings.token_prefix));
  if (!token) return std::unexpected(token.error());
  const std::int64_t expires_at = unix_now() + settings.token_lifetime;
  if (auto added = checked(store->add_token((*account)->id, sha256_hex(*token), expires_at)); !added) {
    return std::unexpected(added.error());
  }
  send_json(res, 200, json{{"login", (*account)->login}, {"token", *token}, {"expires_at", expires_at}});
  return {};
}

Answer<void> post_reset(const ApiSettings& settings, const Request& req, Response& res) {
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
  auto hash = checked(hash_password(*password));
  if (!hash) return std::unexpected(hash.error());
  auto store = connect(settings);
  if (!store) return std::unexpected(store.error());
  auto transaction = checked(Transaction::begin(store->db()));
  if (!transaction) return std::unexpected(transaction.error());
  auto account = checked(store->find_account(*login));
  if (!account) return std::unexpected(account.error());
  if (!*account) return refuse(401, "invalid_code");
  auto used = checked(store->use_recovery_code((*account)->id, sha256_hex(normalised), unix_now()));
  if (!used) return std::unexpected(used.error());
  if (!*used) return refuse(401, "invalid_code");
  if (auto set = checked(store->set_password((*account)->id, *hash)); !set) return std::unexpected(set.error());
  if (auto committed = checked(transaction->commit()); !committed) return std::unexpected(committed.error());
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
  for (const auto& s : *subscriptions) subscription_list.push_back({{"product", s.product}, {"expires_at", s.expires_at}});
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

// Owns a descriptor for as long as the answer streams from it.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd); }
  int fd;
};

Answer<void> get_package(const ApiSettings& settings, const Request& req, Response& res) {
  auto authorised = open_authorised(settings, req);
  if (!authorised) return std::unexpected(authorised.error());
  Store& store = authorised->store;
  const AccountRecord& account = authorised->account;
  const std::string product = req.matches[1];
  const std::string platform = req.matches[2];
  const std::string sha256 = req.matches[3];
  const auto& ids = product_ids();
  if (std::find(ids.begin(), ids.end(), product) == ids.end()) return refuse(404, "not_found");
  auto entitled = checked(store.entitled_products(account.id, unix_now()));
  if (!entitled) return std::unexpected(entitled.error());
  if (!entitled->contains(product)) return refuse(403, "no_entitlement");
  auto release = checked(store.find_release(product, platform, sha256));
  if (!release) return std::unexpected(release.error());
  if (!*release) return refuse(404, "not_found");

  // Stored names are "<sha256><suffix>", made by the service itself; nothing from the path
  // reaches the file system.
  const auto path = store.packages_dir() / (*release)->file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return refuse(404, "not_found");
  auto file = std::make_shared<OpenFile>(fd);
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || static_cast<std::uint64_t>(end) != (*release)->size) return std::unexpected(internal());
  res.status = 200;
  res.set_content_provider(static_cast<std::size_t>((*release)->size), "application/octet-stream",
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             std::vector<char> buffer(std::min(length, kChunk));
                             const ssize_t got = ::pread(file->fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                             if (got <= 0) return false;
                             return sink.write(buffer.data(), static_cast<std::size_t>(got));
                           });
  return {};
}

// Every handler: the client header first, then the work; failures and exceptions become a
// status with a JSON error code, never a dropped connection or a crash.
template <class Handler>
httplib::Server::Handler guarded(Handler handler) {
  return [handler](const Request& req, Response& res) {
    Answer<void> outcome;
    try {
      if (req.get_header_value("X-Quenlari-Client") != "launcher") {
        outcome = refuse(400, "unknown_client");
      } else {
        outcome = handler(req, res);
      }
    } catch (...) {
      outcome = std::unexpected(internal());
    }
    if (!outcome) {
      res = Response();
      send_refusal(res, outcome.error());
    }
  };
}

}  // namespace

void install_routes(httplib::Server& server, const ApiSettings& settings) {
  server.set_payload_max_length(kMaxBody);
  server.Get("/v2/catalog", guarded([settings](const Request&, Response& res) { return get_catalog(settings, res); }));
  server.Post("/v2/register",
              guarded([settings](const Request& req, Response& res) { return post_register(settings, req, res); }));
  server.Post("/v2/login", guarded([settings](const Request& req, Response& res) { return post_login(settings, req, res); }));
  server.Post("/v2/password/reset",
              guarded([settings](const Request& req, Response& res) { return post_reset(settings, req, res); }));
  server.Post("/v2/logout", guarded([settings](const Request& req, Response& res) { return post_logout(settings, req, res); }));
  server.Get("/v2/account", guarded([settings](const Request& req, Response& res) { return get_account(settings, req, res); }));
  server.Get("/v2/releases",
             guarded([settings](const Request& req, Response& res) { return get_releases(settings, req, res); }));
  server.Post("/v2/orders", guarded([settings](const Request& req, Response& res) { return post_orders(settings, req, res); }));
  server.Get(R"(/v2/packages/([^/]+)/([^/]+)/([^/]+))",
             guarded([settings](const Request& req, Response& res) { return get_package(settings, req, res); }));
  server.set_error_handler([](const Request&, Response& res) {
    if (res.body.empty() && !res.content_provider_) {
      const int status = res.status;
      send_json(res, status, json{{"error", status == 404 ? "not_found" : "bad_request"}});
    }
  });
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    res = Response();
    send_json(res, 500, json{{"error", "internal_error"}});
  });
}

}  // namespace quenlari::service
