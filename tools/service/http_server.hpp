#pragma once
// HTTPS on 127.0.0.1 with libmicrohttpd, bounded against hostile clients: a thread per
// connection (a slow or idle client holds only its own), a cap on connections in all and a much
// lower one per client address (beyond it a connection is closed at once), a deadline on every
// read, on a whole request (handshake, head and body) and a minimum rate for file answers
// (connection_deadlines.hpp), request line and headers within a fixed memory, a cap on the
// number of headers, and bodies refused as soon as they pass their limit, chunked or not.
// Framing is read strictly: a request whose length two readers could take differently, or whose
// path holds a NUL, gets 400 and its connection is closed. TLS 1.2 and 1.3 with AEAD ciphers only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "connection_deadlines.hpp"
#include "http_exchange.hpp"
#include "service_result.hpp"

namespace quenlari::service {

struct ServerLimits {
  unsigned connections = 512;
  unsigned connections_per_address = 32;
  unsigned idle_seconds = 15;             // the wait for any read
  DeadlineRules deadlines;                // a whole request, and the rate of a file answer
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
