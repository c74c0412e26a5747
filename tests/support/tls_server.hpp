#pragma once
// A scripted HTTPS server on 127.0.0.1 for transport tests. Certificates are made in memory
// at test time: a test root, a server certificate for IP 127.0.0.1 issued by it, and an
// unrelated second root for the "server chain leads elsewhere" case.
//
// Each accepted connection gets the next scripted reply: exact bytes, optionally in pieces
// with delays, then a clean close or a stall that lasts until the server stops. The raw
// request bytes of every connection are recorded. The server is bounded by a connection
// limit and a time limit, runs on its own thread and stops in its destructor. While it
// exists, clients reach it directly whatever proxy the environment names.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client/transport.hpp"
#include "support/temp_home.hpp"

namespace quenlari::testing {

// PEM texts made at test time (EC P-256, signed with SHA-256).
struct TestPki {
  std::string root_pem;         // the root that issued the server certificate
  std::string server_cert_pem;  // subjectAltName IP:127.0.0.1
  std::string server_key_pem;
};

// A fresh root and server certificate.
TestPki make_test_pki();
// A root that has issued nothing this server presents (made once per test program).
const std::string& unrelated_root_pem();

struct Reply {
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds delay_before{0};
  };
  std::vector<Piece> pieces;
  // After the pieces: keep the connection open without a word until the server stops,
  // instead of closing it.
  bool stall_after = false;

  // Exactly these bytes, then close.
  static Reply raw(std::string bytes);
  // "HTTP/1.1 <status> Scripted" with Content-Length and Connection: close, the extra
  // header lines (each ending in "\r\n"), then the body.
  static Reply http(int status, std::string body, std::string extra_headers = {});
  // Append a piece sent after a pause.
  Reply& then(std::string bytes, std::chrono::milliseconds delay);
  Reply& stall();
};

struct ServerLimits {
  std::size_t max_connections = 8;
  std::chrono::milliseconds lifetime{60000};
};

class TlsServer {
 public:
  // Connection i gets script[i]; connections past the script are closed at once.
  explicit TlsServer(std::vector<Reply> script, ServerLimits limits = {});
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>/"
  std::string origin() const;
  const TestPki& pki() const { return pki_; }

  // Raw request bytes, one entry per accepted connection (empty when the handshake failed
  // or the client sent nothing).
  std::vector<std::string> requests() const;
  std::size_t connections() const;

 private:
  void run();
  void serve(int fd, const Reply* reply);
  bool stopping() const;
  void pause_for(std::chrono::milliseconds delay);

  LoopbackBypassesProxy no_proxy_;  // set before the server thread starts, restored after it ends
  TestPki pki_;
  std::vector<Reply> script_;
  ServerLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  void* ssl_ctx_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Settings for a client that talks to `server`: its origin in the configuration and as the
// expected origin, its root as the one trusted root, the build's token prefix "qn_".
ServiceSettings settings_for(const TlsServer& server, TransportLimits limits = {});

}  // namespace quenlari::testing
