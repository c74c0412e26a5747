#pragma once
// HTTPS on 127.0.0.1 with libmicrohttpd, bounded against hostile clients. A few event threads move
// the bytes of every connection (epoll); the work on an answer runs on worker threads while its
// connection is suspended, in two lanes so that requests that hash a password never hold up the
// others. Connections are capped in all and, much lower, per client address (beyond it a
// connection is closed at once); when every place is taken, the connection that has waited
// longest without a request head makes room. Deadlines on the handshake, on every read, on a
// whole request and a minimum rate for file answers (connection_deadlines.hpp); request line and
// headers within a fixed memory, a cap on the number of headers, bodies past their limit refused
// with 413, chunked or not. File answers may be held to a rate (download_pace.hpp). Framing is read strictly
// (request_head.hpp): a request whose length two readers could take differently, whose lines do not end in CRLF,
// whose header names are not tokens or values hold control bytes, or whose path holds a NUL, gets 400 and its
// connection is closed. TLS 1.2 and 1.3 with AEAD ciphers only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "connection_deadlines.hpp"
#include "http_exchange.hpp"
#include "service_result.hpp"

namespace quenlari::service {

struct ServerLimits {
  unsigned connections = 10000;
  unsigned connections_per_address = 32;
  unsigned event_threads = 4;
  unsigned workers = 64;                  // for requests that do not hash a password
  unsigned hashing_workers = 128;         // for those that do; they wait for a hashing turn
  unsigned idle_seconds = 15;             // the wait for any read
  DeadlineRules deadlines;                // a whole request, and the rate of a file answer
  std::size_t header_memory = 32 * 1024;  // request line and headers together: 431 past it
  std::size_t header_count = 64;          // 431 past it
  std::size_t body_bytes = 64 * 1024;     // 413, declared or sent larger
  std::uint64_t file_rate = 0;            // bytes a second for each file answer; 0: as fast as it goes
};

struct TlsIdentity {
  std::string certificate_pem;
  std::string key_pem;
};

using RequestHandler = std::function<HttpReply(const HttpRequest&)>;
// Whether a request hashes a password: it goes to a lane of its own.
using HashingTest = std::function<bool(const HttpRequest&)>;

class HttpServer {
 public:
  // Binds 127.0.0.1:port (0: a free port) and serves until destroyed. Every answer is logged
  // to standard error as one line (request_log.hpp).
  static Result<std::unique_ptr<HttpServer>> start(int port, const TlsIdentity& identity, const ServerLimits& limits,
                                                   RequestHandler handler, HashingTest hashes = {});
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
