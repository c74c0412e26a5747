#pragma once
// The HTTPS agent behind Client: one libcurl easy handle, configured once, that performs one
// request at a time and hands the answer head and body to an Exchange as they arrive.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/client/content_length.hpp"
#include "api/client/transfer.hpp"

namespace quenlari::detail {

// Sets libcurl up for the process, once; later calls only report how that went. It briefly
// changes the environment, so the first call belongs before any other thread starts.
bool global_init();

struct Head {
  long status = 0;
  DeclaredLength length;
};

// The caller's side of one request.
class Exchange {
 public:
  virtual ~Exchange() = default;
  // At the end of the final head (status 200 or above), before the body.
  virtual Flow on_head(const Head& head) = 0;
  virtual Flow on_body(std::span<const std::byte> bytes) = 0;
};

struct Request {
  std::string url;
  std::optional<std::string_view> post_body;  // POST when present, else GET
  std::vector<std::string> headers;           // in the order they are sent
  long buffer_size = 16384;                   // largest piece handed to on_body
};

enum class Ending {
  complete,            // the answer ended normally
  stopped,             // on_head or on_body answered stop
  failed_before_head,  // no final head: name, connection, TLS, time limit, unreadable head
  failed_in_body,      // the head was accepted, then reading failed or a limit ran out
};

class CurlAgent {
 public:
  // nullptr when libcurl cannot be set up as required.
  static std::unique_ptr<CurlAgent> create(std::string_view root_pem, const TransportLimits& limits,
                                           bool long_transfers);
  ~CurlAgent();
  CurlAgent(const CurlAgent&) = delete;
  CurlAgent& operator=(const CurlAgent&) = delete;

  Ending perform(const Request& request, Exchange& exchange);

 private:
  CurlAgent(void* handle, const TransportLimits& limits) : handle_(handle), limits_(limits) {}
  void* handle_;
  TransportLimits limits_;
};

}  // namespace quenlari::detail
