#pragma once
// HTTPS on 127.0.0.1 with libmicrohttpd, bounded against hostile clients: a thread per
// connection (a slow or idle client holds only its own), a cap on connections in all and per
// client address (beyond it a connection is closed at once), a deadline on the TLS handshake
// and on every read, request line and headers within a fixed memory, a cap on the number of
// headers, and bodies refused as soon as they pass their limit, chunked or not.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "http_exchange.hpp"
#include "service_result.hpp"

namespace quenlari::service {

struct ServerLimits {
  unsigned connections = 512;
  unsigned connections_per_address = 256;
  unsigned idle_seconds = 15;             // TLS handshake, and the wait for any read
  std::size_t header_memory = 32 * 1024;  // request line and headers together: 431 past it
  std::size_t header_count = 64;          // 431 past it
  std::size_t body_bytes = 64 * 1024;     // 413 when declared larger; closed when sent larger
};

struct TlsIdentity {
  std::string certificate_pem;
  std::string key_pem;
};

using RequestHandler = std::function<HttpReply(const HttpRequest&)>;

class HttpServer {
 public:
  // Binds 127.0.0.1:port (0: a free port) and serves until destroyed. Every answer is logged
  // to standard error as one line (request_log.hpp).
  static Result<std::unique_ptr<HttpServer>> start(int port, const TlsIdentity& identity, const ServerLimits& limits,
                                                   RequestHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;

  struct State;

 private:
  explicit HttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quenlari::service
