#pragma once
// Clients that misbehave on purpose, shared by the service's limits test and the service load
// bench (bench/service_load.cpp): a chunked body that would never end, plain TCP connections
// that never start TLS, and connections that trickle a handshake a byte at a time. No gtest here,
// so the bench can use it too.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace quenlari::service::testing {

inline std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// A loopback address of its own for client number `index` (127.x.y.z all reach the service, which
// counts connections and failures per address).
inline std::string spread_address(int first_octet, int index) {
  return std::to_string(127) + "." + std::to_string(first_octet) + "." + std::to_string(index / 250) + "." +
         std::to_string(index % 250 + 1);
}

// Close-on-exec from creation where the system offers SOCK_CLOEXEC, right after it elsewhere
// (macOS).
inline int close_on_exec(int fd) {
#if !defined(SOCK_CLOEXEC)
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  return fd;
}
#if defined(SOCK_CLOEXEC)
constexpr int socket_close_on_exec = SOCK_CLOEXEC;
#else
constexpr int socket_close_on_exec = 0;
#endif

// A plain TCP connection to the service on loopback, from the source address given, that never
// starts TLS; -1 when refused. A receive buffer size above 0 is set before connecting (a small one
// lets a slow reader take the data in small steps).
inline int open_raw(int port, const std::string& source = "127.0.0.1", int receive_buffer = 0) {
  const int fd = close_on_exec(::socket(AF_INET, SOCK_STREAM | socket_close_on_exec, 0));
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct ChunkedSend {
  CURLcode rc = CURLE_OK;
  long status = 0;  // 0 when no answer came
  std::size_t sent = 0;
};

// POSTs a chunked body of `total` bytes of `fill` to the URL as the hub would (its client header,
// trusting the root PEM), up to `timeout_seconds`. A chunked body announces no length, so the
// service can only cut it off as it reads; `sent` says how far it let the body get.
inline ChunkedSend send_chunked(const std::string& url, const std::string& root_pem, std::size_t total, char fill,
                                long timeout_seconds) {
  struct Feed {
    std::size_t sent = 0;
    std::size_t total = 0;
    char fill = ' ';
  } feed{0, total, fill};
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "X-Quenlari-Client: launcher");
  headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, root_pem.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_READDATA, &feed);
  curl_easy_setopt(
      curl, CURLOPT_READFUNCTION, +[](char* buffer, std::size_t size, std::size_t count, void* target) {
        auto& f = *static_cast<Feed*>(target);
        const std::size_t n = std::min(size * count, f.total - f.sent);
        std::fill_n(buffer, n, f.fill);
        f.sent += n;
        return n;
      });
  std::string ignored;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
  ChunkedSend result;
  result.rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  result.sent = feed.sent;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

// Connections held against the service while it should go on answering others: `idle` ones that
// never send a byte, and `trickling` ones that send the start of a TLS record that never ends, a
// byte every `every` (the record's bytes once, or over and over with `repeat`). Connection i comes
// from spread_address(first_octet, i / per_address), as clients from many addresses would. The
// tricklers stop and their connections close on stop_trickling(); the idle ones close when this
// goes.
class HeldConnections {
 public:
  HeldConnections(int port, int idle, int trickling, std::chrono::milliseconds every, bool repeat,
                  int first_octet = 30, int per_address = 8) {
    for (int i = 0; i < idle; ++i) idle_.push_back(open_raw(port, spread_address(first_octet, i / per_address)));
    const int ticks = static_cast<int>(every / std::chrono::milliseconds(100));
    for (int i = 0; i < trickling; ++i) {
      const std::string source = spread_address(first_octet, (idle + i) / per_address);
      tricklers_.emplace_back([this, port, ticks, repeat, source] {
        const int fd = open_raw(port, source);
        const std::string hello = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
        for (std::size_t k = 0; !done_ && (repeat || k < hello.size()); k = repeat ? (k + 1) % hello.size() : k + 1) {
          (void)::send(fd, &hello[k], 1, MSG_NOSIGNAL);
          // In short naps, so stop_trickling() is not kept waiting.
          for (int t = 0; !done_ && t < ticks; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(fd);
      });
    }
  }
  ~HeldConnections() {
    stop_trickling();
    for (const int fd : idle_) {
      if (fd >= 0) ::close(fd);
    }
  }
  HeldConnections(const HeldConnections&) = delete;
  HeldConnections& operator=(const HeldConnections&) = delete;

  void stop_trickling() {
    done_ = true;
    for (auto& t : tricklers_) {
      if (t.joinable()) t.join();
    }
  }

  const std::vector<int>& idle() const { return idle_; }

 private:
  std::vector<int> idle_;
  std::atomic<bool> done_{false};
  std::vector<std::thread> tricklers_;
};

}  // namespace quenlari::service::testing
