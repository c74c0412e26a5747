#pragma once
// The one way the hub talks to the Quenlari service: HTTPS to the single built-in origin,
// trusting the single built-in root, every failure turned into one ready Russian sentence.
//
// A Client is built at the start of a background operation, used on that thread only, and
// dropped at its end. It holds no session: authorised calls take the session each time and
// refuse to send anything when it is not usable for this client.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "api/client/content_length.hpp"
#include "api/client/transfer.hpp"
#include "api/records.hpp"
#include "api/service_text.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view releases_forbidden = "Сборки недоступны для этой подписки.";
inline constexpr std::string_view download_unreachable = "Не удалось подключиться к серверу загрузки.";
}  // namespace texts

// What a client depends on. The build constants by default; tests use a root made at test
// time and a server on 127.0.0.1.
struct ServiceSettings {
  std::string config_document;  // the built-in configuration document
  std::string expected_origin;  // with its trailing "/"
  std::string root_pem;         // PEM text of the one trusted root
  std::string token_prefix;
  TransportLimits limits;
};

ServiceSettings default_service_settings();

namespace detail {
class CurlAgent;
}

class Client {
 public:
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // The checked origin, scheme and host with one trailing "/".
  const std::string& origin() const { return origin_; }
  const std::string& token_prefix() const { return token_prefix_; }
  const TransportLimits& limits() const { return limits_; }

  // For the transport's own functions.
  detail::CurlAgent& agent() { return *agent_; }

 private:
  friend Outcome<Client> build_client(bool long_transfers, const ServiceSettings& settings);
  Client(std::string origin, std::string token_prefix, TransportLimits limits,
         std::unique_ptr<detail::CurlAgent> agent);

  std::string origin_;
  std::string token_prefix_;
  TransportLimits limits_;
  std::unique_ptr<detail::CurlAgent> agent_;
};

// Sets up the HTTPS library for the whole process. A program with threads calls it at start,
// before any other thread runs: the set-up hides SSLKEYLOGFILE from the library for a moment,
// so that no TLS secrets are ever written, and changing the environment is safe only then.
// build_client does the same on first use.
void prepare_transport();

// Reads the configuration, checks its origin against the expected one and sets up the
// HTTPS agent. Every failure gives the malformed-data text. `long_transfers` is for the
// installation operation only.
Outcome<Client> build_client(bool long_transfers, const ServiceSettings& settings = default_service_settings());

// The opening of every operation: builds its client and hands it to `use`. When the build
// fails, `use` is not called and `on_failure` gets the text; both give the operation's result.
template <class Use, class OnFailure>
auto with_client(bool long_transfers, const ServiceSettings& settings, Use&& use, OnFailure&& on_failure) {
  auto client = build_client(long_transfers, settings);
  if (!client) return std::forward<OnFailure>(on_failure)(std::move(client.error()));
  return std::forward<Use>(use)(*client);
}

// origin + "v2/" + path; paths never start with "/".
std::string service_url(const Client& client, std::string_view path);

// The answer body after every transport rule (status mapping, 2xx required, ceiling).
// With a session, the call is authorised; a session that is not usable for this client
// gives the expiry text and nothing is sent. GET `releases` answered 403 gives
// texts::releases_forbidden. `orders` goes through post_order: post_body refuses it with
// the malformed-data text, sending nothing.
Outcome<std::string> get_body(Client& client, std::string_view path, const Saved* session);
Outcome<std::string> post_body(Client& client, std::string_view path, std::string_view json_body,
                               const Saved* session);

template <class T>
Outcome<T> get_json(Client& client, std::string_view path, const Saved* session,
                    std::optional<T> (*read)(std::string_view)) {
  auto body = get_body(client, path, session);
  if (!body) return std::unexpected(std::move(body.error()));
  return read_answer(*body, read);
}

template <class T>
Outcome<T> post_json(Client& client, std::string_view path, std::string_view json_body, const Saved* session,
                     std::optional<T> (*read)(std::string_view)) {
  auto body = post_body(client, path, json_body, session);
  if (!body) return std::unexpected(std::move(body.error()));
  return read_answer(*body, read);
}

// POST orders: a 409 answer is read (at most the conflict ceiling) and its `error` code
// chooses the text; other statuses as for post_body; a 2xx answer is read as an Order.
Outcome<Order> post_order(Client& client, std::string_view json_body, const Saved& session);

// The text for a failed call: an answer status of 400 or above, or 0 for a transport
// failure (which gives the connection text).
ServiceText status_text(long http_status);

// ---- Package download ------------------------------------------------------------------

struct DownloadSink {
  // Once, when the final answer head (status 200 or above) has ended and before any body
  // byte. A redirect is a final answer and is not followed. Answering stop drops the body.
  std::function<Flow(long status, DeclaredLength length)> on_headers;
  // Each piece of the body in order, at most 131072 bytes. Answering stop ends the transfer.
  std::function<Flow(std::span<const std::byte> chunk)> on_chunk;
};

enum class DownloadEnd {
  complete,  // the head was accepted and the body ended where the answer said it ends
  stopped,   // on_headers or on_chunk answered stop
  broken,    // the head was accepted, then a read failed or a time limit ran out
};

// GET of `package_url` (the package's own path, "/v2/packages/…", with its leading "/")
// under the client's origin, with `token` as the bearer token and "Accept-Encoding: identity",
// so the bytes received are the bytes sent. An address without its leading "/" fails with the
// malformed-data text and nothing is sent. Whether the session may be used, and whether its
// token belongs to this origin, the caller has checked. Fails with
// texts::download_unreachable when no answer head arrives (name resolution, connection, TLS,
// time limits).
Outcome<DownloadEnd> download_stream(Client& client, std::string_view package_url, std::string_view token,
                                     const DownloadSink& sink);

}  // namespace quenlari
