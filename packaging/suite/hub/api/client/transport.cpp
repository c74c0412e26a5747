#include "api/client/transport.hpp"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cassert>
#include <utility>

#include "api/client/curl_agent.hpp"
#include "api/session_rules.hpp"
#include "build_settings.hpp"
#include "embedded_files.hpp"

namespace quenlari {
namespace {

constexpr std::string_view client_header = "X-Quenlari-Client: launcher";
constexpr long download_buffer = 131072;

// ---- Origin ------------------------------------------------------------------------------

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part of curl_url_get that tells "absent" from "present": nullopt when the part is
// missing, the text otherwise.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, bool& failed) {
  char* text = nullptr;
  const CURLUcode rc = curl_url_get(url, part, &text, 0);
  if (rc != CURLUE_OK) {
    if (rc != CURLUE_NO_USER && rc != CURLUE_NO_PASSWORD && rc != CURLUE_NO_OPTIONS && rc != CURLUE_NO_QUERY &&
        rc != CURLUE_NO_FRAGMENT)
      failed = true;
    return std::nullopt;
  }
  std::string value(text);
  curl_free(text);
  return value;
}

// The origin rendered back with its trailing "/", or nullopt when it is not a plain https
// origin: no user part, path empty or "/", no query, no fragment.
std::optional<std::string> render_origin(std::string_view origin) {
  if (origin.find('\0') != std::string_view::npos) return std::nullopt;
  // Read the authority off the text as written too: a user part must not slip through
  // whatever the parser makes of it.
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const auto authority = origin.substr(scheme_end + 3, origin.find_first_of("/?#", scheme_end + 3) - scheme_end - 3);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (origin.find_first_of("?#") != std::string_view::npos) return std::nullopt;

  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return std::nullopt;
  const std::string text(origin);
  // As written: no dot-segment removal, so "/a/.." is a path and not "/".
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return std::nullopt;
  bool failed = false;
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME, failed);
  const auto user = url_part(url.get(), CURLUPART_USER, failed);
  const auto password = url_part(url.get(), CURLUPART_PASSWORD, failed);
  const auto options = url_part(url.get(), CURLUPART_OPTIONS, failed);
  const auto path = url_part(url.get(), CURLUPART_PATH, failed);
  const auto query = url_part(url.get(), CURLUPART_QUERY, failed);
  const auto fragment = url_part(url.get(), CURLUPART_FRAGMENT, failed);
  auto rendered = url_part(url.get(), CURLUPART_URL, failed);
  if (failed || scheme != "https" || user || password || options || query || fragment || !rendered)
    return std::nullopt;
  if (path && !path->empty() && *path != "/") return std::nullopt;
  if (!rendered->ends_with('/')) return std::nullopt;
  return rendered;
}

// True when the PEM text holds exactly one certificate and nothing else readable as one.
bool one_certificate(std::string_view pem) {
  if (pem.empty()) return false;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return false;
  int count = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_free(cert);
    ++count;
  }
  BIO_free(bio);
  ERR_clear_error();  // the read that ends the loop leaves an error behind
  return count == 1;
}

// ---- Service calls -----------------------------------------------------------------------

enum class Rules { plain, releases, orders };

struct Answer {
  long status = 0;
  std::string body;
};

// Decides on the head, then collects the body within its ceiling.
class ServiceExchange final : public detail::Exchange {
 public:
  ServiceExchange(Rules rules, const TransportLimits& limits) : rules_(rules), limits_(limits) {}

  Flow on_head(const detail::Head& head) override {
    answer_.status = head.status;
    if (rules_ == Rules::orders && head.status == 409) {
      cut_at_ceiling_ = true;
      ceiling_ = limits_.conflict_ceiling;
      return Flow::proceed;
    }
    if (head.status >= 400) {
      verdict_ = rules_ == Rules::releases && head.status == 403 ? ServiceText(texts::releases_forbidden)
                                                                 : status_text(head.status);
      return Flow::stop;
    }
    if (head.status < 200 || head.status > 299) {
      verdict_ = ServiceText(texts::malformed_data);
      return Flow::stop;
    }
    ceiling_ = limits_.body_ceiling;
    return Flow::proceed;
  }

  Flow on_body(std::span<const std::byte> bytes) override {
    const std::size_t room = ceiling_ - answer_.body.size();
    if (bytes.size() > room) {
      if (!cut_at_ceiling_) {
        verdict_ = ServiceText(texts::malformed_data);
        return Flow::stop;
      }
      // A conflict body longer than its ceiling is cut there; reading what follows is
      // pointless.
      answer_.body.append(reinterpret_cast<const char*>(bytes.data()), room);
      return Flow::stop;
    }
    answer_.body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Flow::proceed;
  }

  Outcome<Answer> finish(detail::Ending ending) {
    if (verdict_) return fail(*verdict_);
    switch (ending) {
      case detail::Ending::complete:
        return std::move(answer_);
      case detail::Ending::stopped:
        // Only a cut conflict body stops without a verdict.
        assert(cut_at_ceiling_);
        return std::move(answer_);
      case detail::Ending::failed_before_head:
      case detail::Ending::failed_in_body:
        break;
    }
    return fail(texts::connection);
  }

 private:
  Rules rules_;
  TransportLimits limits_;
  Answer answer_;
  std::size_t ceiling_ = 0;
  bool cut_at_ceiling_ = false;
  std::optional<ServiceText> verdict_;
};

// The headers of a service call, in their fixed order (a download adds its Accept-Encoding
// after them). Nothing else of ours is added; libcurl's own (Host, Accept, Content-Length)
// stay as libcurl makes them.
std::vector<std::string> service_headers(bool post, std::optional<std::string_view> token) {
  std::vector<std::string> headers{std::string(client_header)};
  if (post) headers.emplace_back("Content-Type: application/json");
  if (token) headers.push_back("Authorization: Bearer " + std::string(*token));
  return headers;
}

Outcome<Answer> call(Client& client, std::string_view path, std::optional<std::string_view> post_body,
                     const Saved* session, Rules rules) {
  if (session && !session_usable(client.origin(), *session, client.token_prefix())) return fail(texts::expiry);
  // Formed from the checked origin only, so a token never goes anywhere else.
  std::optional<std::string_view> token;
  if (session) token = session->token;
  detail::Request request{service_url(client, path), post_body, service_headers(post_body.has_value(), token)};
  ServiceExchange exchange(rules, client.limits());
  return exchange.finish(client.agent().perform(request, exchange));
}

ServiceText conflict_text(ConflictCode code) {
  switch (code) {
    case ConflictCode::order_already_pending:
      return "Заявка на одну из программ уже отправлена. Обновите список.";
    case ConflictCode::price_changed:
      return "Цена изменилась. Вернитесь к выбору программ и обновите список.";
    case ConflictCode::bundle_better:
      return "За эту сумму доступен весь Quenlari. Обновите список и выберите тариф.";
    case ConflictCode::other:
      break;
  }
  return "Проверьте заявки в личном кабинете и обновите список.";
}

// ---- Download ----------------------------------------------------------------------------

class DownloadExchange final : public detail::Exchange {
 public:
  explicit DownloadExchange(const DownloadSink& sink) : sink_(sink) {}
  Flow on_head(const detail::Head& head) override { return sink_.on_headers(head.status, head.length); }
  Flow on_body(std::span<const std::byte> bytes) override { return sink_.on_chunk(bytes); }

 private:
  const DownloadSink& sink_;
};

}  // namespace

ServiceSettings default_service_settings() {
  ServiceSettings settings;
  settings.config_document = std::string(builtin_config_document());
  settings.expected_origin = std::string(build::expected_origin);
  settings.root_pem.assign(reinterpret_cast<const char*>(embedded::root_pem), embedded::root_pem_size);
  settings.token_prefix = std::string(build::token_prefix);
  return settings;
}

Client::Client(std::string origin, std::string token_prefix, TransportLimits limits,
               std::unique_ptr<detail::CurlAgent> agent)
    : origin_(std::move(origin)), token_prefix_(std::move(token_prefix)), limits_(limits), agent_(std::move(agent)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

void prepare_transport() { (void)detail::global_init(); }

Outcome<Client> build_client(bool long_transfers, const ServiceSettings& settings) {
  const auto config = read_config(settings.config_document);
  if (!config) return fail(texts::malformed_data);
  auto origin = render_origin(config->origin);
  if (!origin || *origin != settings.expected_origin) return fail(texts::malformed_data);
  if (!one_certificate(settings.root_pem)) return fail(texts::malformed_data);
  auto agent = detail::CurlAgent::create(settings.root_pem, settings.limits, long_transfers);
  if (!agent) return fail(texts::malformed_data);
  return Client(*std::move(origin), settings.token_prefix, settings.limits, std::move(agent));
}

std::string service_url(const Client& client, std::string_view path) {
  assert(!path.starts_with('/'));
  std::string url = client.origin();
  url += "v2/";
  url += path;
  return url;
}

Outcome<std::string> get_body(Client& client, std::string_view path, const Saved* session) {
  auto answer = call(client, path, std::nullopt, session, path == "releases" ? Rules::releases : Rules::plain);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->body);
}

Outcome<std::string> post_body(Client& client, std::string_view path, std::string_view json_body,
                               const Saved* session) {
  // An order's answer has its own rules (post_order); read as a plain POST, a 409 would lose
  // its conflict text.
  if (path == "orders") return fail(texts::malformed_data);
  auto answer = call(client, path, json_body, session, Rules::plain);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->body);
}

Outcome<Order> post_order(Client& client, std::string_view json_body, const Saved& session) {
  auto answer = call(client, "orders", json_body, &session, Rules::orders);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status == 409) {
    const auto code = read_conflict(answer->body);
    if (!code) return fail(texts::malformed_data);
    return fail(conflict_text(*code));
  }
  return read_answer(answer->body, read_order);
}

ServiceText status_text(long http_status) {
  switch (http_status) {
    case 400:
    case 422:
      return "Проверьте введённые данные.";
    case 401:
    case 403:
      return ServiceText(texts::expiry);
    case 404:
    case 503:
      return "Служба временно недоступна. Попробуйте позже.";
    case 409:
      return "Заявка на этот тариф уже существует. Обновите библиотеку.";
    case 429:
      return "Слишком много попыток. Попробуйте позже.";
    default:
      return ServiceText(texts::connection);
  }
}

Outcome<DownloadEnd> download_stream(Client& client, std::string_view package_url, std::string_view token,
                                     const DownloadSink& sink) {
  assert(sink.on_headers && sink.on_chunk);
  // The address must be a path: anything else after the origin's host ("@host:port/…", say)
  // would send the token somewhere else.
  if (!package_url.starts_with('/')) return fail(texts::malformed_data);
  // The origin without its trailing "/", then the package's own path.
  std::string url = client.origin();
  while (url.ends_with('/')) url.pop_back();
  url += package_url;
  auto headers = service_headers(false, token);
  headers.emplace_back("Accept-Encoding: identity");
  detail::Request request{std::move(url), std::nullopt, std::move(headers), download_buffer};
  DownloadExchange exchange(sink);
  switch (client.agent().perform(request, exchange)) {
    case detail::Ending::complete:
      return DownloadEnd::complete;
    case detail::Ending::stopped:
      return DownloadEnd::stopped;
    case detail::Ending::failed_in_body:
      return DownloadEnd::broken;
    case detail::Ending::failed_before_head:
      break;
  }
  return fail(texts::download_unreachable);
}

}  // namespace quenlari
