#include "support/tls_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace quenlari::testing {
namespace {

using namespace std::chrono_literals;

// Sockets are close-on-exec and non-blocking: set at creation on Linux (SOCK_CLOEXEC,
// SOCK_NONBLOCK, accept4), right after it elsewhere (macOS has neither).
#if defined(__linux__)
constexpr int socket_flags = SOCK_CLOEXEC | SOCK_NONBLOCK;
int close_on_exec_nonblocking(int fd) { return fd; }
#else
constexpr int socket_flags = 0;
int close_on_exec_nonblocking(int fd) {
  if (fd < 0) return fd;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || status < 0 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
#endif

struct Freer {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(SSL* p) const { SSL_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer>;
using CertPtr = std::unique_ptr<X509, Freer>;
using BioPtr = std::unique_ptr<BIO, Freer>;
using SslPtr = std::unique_ptr<SSL, Freer>;

[[noreturn]] void die(const char* what) { throw std::runtime_error(std::string("tls test server: ") + what); }

void check(bool ok, const char* what) {
  if (!ok) die(what);
}

KeyPtr new_p256_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  check(X509_add_ext(cert, ext, -1) == 1, "add extension");
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`; self-signed when issuer is null.
CertPtr make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool is_ca) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  check(X509_set_version(cert.get(), 2) == 1, "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr, "serial");
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0) == 1,
        "subject");
  X509* signer = issuer ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  if (is_ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string cert_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
  return bio_text(bio.get());
}

SSL_CTX* make_server_context(const TestPki& pki) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(ctx != nullptr, "SSL_CTX_new");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  BioPtr cert_bio(BIO_new_mem_buf(pki.server_cert_pem.data(), static_cast<int>(pki.server_cert_pem.size())));
  CertPtr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  BioPtr key_bio(BIO_new_mem_buf(pki.server_key_pem.data(), static_cast<int>(pki.server_key_pem.size())));
  KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  check(cert && key, "read server credentials");
  check(SSL_CTX_use_certificate(ctx, cert.get()) == 1, "use certificate");
  check(SSL_CTX_use_PrivateKey(ctx, key.get()) == 1, "use key");
  return ctx;
}

// Index of the byte after the request head ("\r\n\r\n"), or npos.
std::size_t head_end(const std::string& data) {
  const auto at = data.find("\r\n\r\n");
  return at == std::string::npos ? at : at + 4;
}

// The request's Content-Length, 0 when absent or unreadable (the client under test sends it).
std::size_t request_body_length(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  std::size_t value = 0;
  for (std::size_t i = at + 17; i < lower.size() && lower[i] != '\r'; ++i) {
    if (lower[i] >= '0' && lower[i] <= '9') value = value * 10 + static_cast<std::size_t>(lower[i] - '0');
  }
  return value;
}

constexpr std::size_t request_cap = 1 << 20;

}  // namespace

TestPki make_test_pki() {
  const KeyPtr root_key = new_p256_key();
  const CertPtr root = make_cert(root_key.get(), "Scripted Test Root", nullptr, root_key.get(), true);
  const KeyPtr server_key = new_p256_key();
  const CertPtr server = make_cert(server_key.get(), "127.0.0.1", root.get(), root_key.get(), false);
  return {cert_pem(root.get()), cert_pem(server.get()), key_pem(server_key.get())};
}

const std::string& unrelated_root_pem() {
  static const std::string pem = make_test_pki().root_pem;
  return pem;
}

Reply Reply::raw(std::string bytes) {
  Reply reply;
  reply.pieces.push_back({std::move(bytes), 0ms});
  return reply;
}

Reply Reply::http(int status, std::string body, std::string extra_headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) +
                     " Scripted\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                     extra_headers + "\r\n";
  return raw(head + body);
}

Reply& Reply::then(std::string bytes, std::chrono::milliseconds delay) {
  pieces.push_back({std::move(bytes), delay});
  return *this;
}

Reply& Reply::stall() {
  stall_after = true;
  return *this;
}

TlsServer::TlsServer(std::vector<Reply> script, ServerLimits limits)
    : pki_(make_test_pki()),
      script_(std::move(script)),
      limits_(limits),
      deadline_(std::chrono::steady_clock::now() + limits.lifetime) {
  // A client that hangs up early must not end the test program through SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  ssl_ctx_ = make_server_context(pki_);
  listen_fd_ = close_on_exec_nonblocking(::socket(AF_INET, SOCK_STREAM | socket_flags, 0));
  check(listen_fd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  check(::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0, "getsockname");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

TlsServer::~TlsServer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string TlsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<std::string> TlsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TlsServer::connections() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool TlsServer::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_ || std::chrono::steady_clock::now() >= deadline_;
}

void TlsServer::pause_for(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, delay, [this] { return stop_; });
}

void TlsServer::run() {
  std::size_t accepted = 0;
  while (!stopping()) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
#if defined(__linux__)
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, socket_flags);
#else
    const int fd = close_on_exec_nonblocking(::accept(listen_fd_, nullptr, nullptr));
#endif
    if (fd < 0) continue;
    if (accepted >= limits_.max_connections) {
      ::close(fd);
      continue;
    }
    const Reply* reply = accepted < script_.size() ? &script_[accepted] : nullptr;
    ++accepted;
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back();
    }
    serve(fd, reply);
    ::close(fd);
  }
}

// One connection, on non-blocking sockets so that every wait can notice the stop.
void TlsServer::serve(int fd, const Reply* reply) {
  if (reply == nullptr) return;
  SslPtr ssl(SSL_new(static_cast<SSL_CTX*>(ssl_ctx_)));
  if (!ssl) return;
  SSL_set_fd(ssl.get(), fd);

  // Runs `step` until it succeeds; false on a hard failure or a stop.
  auto drive = [&](auto step) {
    while (!stopping()) {
      const int rc = step();
      if (rc > 0) return true;
      const int err = SSL_get_error(ssl.get(), rc);
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return false;
      pollfd pfd{fd, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      ::poll(&pfd, 1, 50);
    }
    return false;
  };

  if (!drive([&] { return SSL_accept(ssl.get()); })) {
    ERR_clear_error();
    return;
  }

  std::string request;
  char buffer[16384];
  while (request.size() < request_cap) {
    const auto end = head_end(request);
    if (end != std::string::npos &&
        request.size() >= end + request_body_length(std::string_view(request).substr(0, end)))
      break;
    std::size_t got = 0;
    if (!drive([&] { return SSL_read_ex(ssl.get(), buffer, sizeof buffer, &got); })) break;
    request.append(buffer, got);
  }
  {
    std::lock_guard lock(mutex_);
    requests_.back() = request;
  }

  for (const auto& piece : reply->pieces) {
    if (piece.delay_before.count() > 0) pause_for(piece.delay_before);
    std::size_t sent = 0;
    while (sent < piece.bytes.size()) {
      std::size_t wrote = 0;
      if (!drive([&] {
            return SSL_write_ex(ssl.get(), piece.bytes.data() + sent, piece.bytes.size() - sent, &wrote);
          })) {
        ERR_clear_error();
        return;
      }
      sent += wrote;
    }
  }
  if (reply->stall_after) {
    // Silent until the server stops or the client hangs up (then the next connection is
    // served).
    while (!stopping()) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) continue;
      std::size_t got = 0;
      if (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &got) != 1) {
        const int err = SSL_get_error(ssl.get(), 0);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
      }
    }
    ERR_clear_error();
    return;
  }
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}

ServiceSettings settings_for(const TlsServer& server, TransportLimits limits) {
  ServiceSettings settings;
  std::string origin = server.origin();
  settings.config_document = R"({"origin":")" + origin.substr(0, origin.size() - 1) + R"("})";
  settings.expected_origin = origin;
  settings.root_pem = server.pki().root_pem;
  settings.token_prefix = "qn_";
  settings.limits = limits;
  return settings;
}

}  // namespace quenlari::testing
