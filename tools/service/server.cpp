#include "server.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "admin.hpp"
#include "http_api.hpp"
#include "publishing.hpp"
#include "store.hpp"

namespace quenlari::service {

namespace {

int fail(const std::string& reason) {
  fmt::print(stderr, "Error: {}\n", reason);
  return 1;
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
    fmt::print(stderr, "made {} packages in {}\n", *made, store->packages_dir().string());
  }

  httplib::SSLServer server(options.cert.c_str(), options.key.c_str());
  if (!server.is_valid()) {
    return fail(fmt::format("cannot use the certificate {} with the key {}", options.cert.string(), options.key.string()));
  }
  // Answers go out in a few small writes; without this, delayed acknowledgements hold each one
  // back for about 40 ms.
  server.set_tcp_nodelay(true);
  install_routes(server, {options.data_dir, options.token_prefix, options.token_lifetime});
  // Method, path and status only: headers carry tokens and bodies carry passwords.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    fmt::print(stderr, "{} {} {}\n", req.method, req.path, res.status);
  });

  // Signals are taken by one thread with sigtimedwait; every other thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the service

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) return fail("cannot bind to 127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    return fail(fmt::format("cannot bind to 127.0.0.1:{}", port));
  }
  fmt::print("listening on https://127.0.0.1:{}/\n", port);
  std::fflush(stdout);

  std::atomic<bool> finished{false};
  std::atomic<bool> stopped_by_signal{false};
  std::thread watcher([&] {
    const timespec tick{0, 100'000'000};
    while (!finished.load()) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
        stopped_by_signal = true;
        // stop() does nothing until the accept loop runs: repeat until it has ended.
        while (!finished.load()) {
          server.stop();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    }
  });
  const bool listened = server.listen_after_bind();
  finished = true;
  watcher.join();
  if (!stopped_by_signal && !listened) return fail("the server stopped unexpectedly");
  fmt::print(stderr, "stopped\n");
  return 0;
}

}  // namespace quenlari::service
