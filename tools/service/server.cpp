#include "server.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <openssl/ssl.h>

#include "admin.hpp"
#include "http_api.hpp"
#include "http_server.hpp"
#include "publishing.hpp"
#include "store.hpp"

namespace quenlari::service {

namespace {

// Standard error may be unwritable (a full disk): what is said there is best effort, never a
// reason to stop otherwise than asked.
void say(const std::string& text) { (void)std::fwrite(text.data(), 1, text.size(), stderr); }

int fail(const std::string& reason) {
  say(fmt::format("Error: {}\n", reason));
  return 1;
}

// The certificate and key, checked with OpenSSL first so that a bad pair is told apart from a
// port that cannot be bound.
Result<TlsIdentity> tls_identity(const ServeOptions& options) {
  const auto refused = [&] {
    return failure(
        fmt::format("cannot use the certificate {} with the key {}", options.cert.string(), options.key.string()));
  };
  auto certificate = read_text_file(options.cert);
  auto key = read_text_file(options.key);
  if (!certificate || !key) return refused();
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context || SSL_CTX_use_certificate_chain_file(context.get(), options.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), options.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    return refused();
  }
  return TlsIdentity{*std::move(certificate), *std::move(key)};
}

}  // namespace

int serve(const ServeOptions& options) {
  auto store = Store::open(options.data_dir);
  if (!store) return fail(store.error());
  if (options.catalog) {
    if (auto set = set_catalog(*store, *options.catalog); !set) return fail(set.error());
  }
  auto signing_key = read_text_file(options.signing_key);
  if (!signing_key) return fail(signing_key.error());
  if (auto made = publish_first_builds(*store, *signing_key); !made) {
    return fail(made.error());
  } else if (*made > 0) {
    say(fmt::format("made {} packages in {}\n", *made, store->packages_dir().string()));
  }

  auto identity = tls_identity(options);
  if (!identity) return fail(identity.error());
  Api api({options.data_dir, options.token_prefix, options.token_lifetime, options.accounts_per_hour, {}});

  // Signals are taken by this thread with sigwait; every thread started after this inherits
  // the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the service

  ServerLimits limits;
  limits.connections = options.connections;
  limits.file_rate = options.package_rate;
  auto server = HttpServer::start(
      options.port, *identity, limits, [&api](const HttpRequest& request) { return api.answer(request); },
      hashes_password);
  if (!server) return fail(server.error());
  fmt::print("listening on https://127.0.0.1:{}/\n", (*server)->port());
  std::fflush(stdout);

  int taken = 0;
  while (sigwait(&stop_signals, &taken) != 0) {
  }
  server->reset();  // stops accepting and ends every connection
  say("stopped\n");
  return 0;
}

}  // namespace quenlari::service
