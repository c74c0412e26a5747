#include "api/client/curl_agent.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "api/ascii_text.hpp"
#include "api/client/content_length.hpp"

namespace quenlari::detail {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl opens the file named by SSLKEYLOGFILE when it is set up (created readable by all
// under the usual umask) and then writes the secrets of every TLS connection to it, from which
// tokens and passwords can be read off captured traffic. The hub keeps no such file: the
// variable is hidden while libcurl reads the environment and put back for child processes,
// and every handle also switches the logging off in its TLS context (no_key_log).
bool set_up_library() {
  std::optional<std::string> key_log;
  if (const char* value = std::getenv("SSLKEYLOGFILE")) key_log = value;
  if (key_log) ::unsetenv("SSLKEYLOGFILE");
  const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (key_log) ::setenv("SSLKEYLOGFILE", key_log->c_str(), 1);
  return ok;
}

// libcurl calls this with each new TLS context after its own set-up, key logging included.
CURLcode no_key_log(CURL*, void* context, void*) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(context), nullptr);
  return CURLE_OK;
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// "HTTP/1.1 200 OK", "HTTP/2 200": the three digits after the first space; 0 if none.
long parse_status(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// What one transfer has seen so far; the callbacks share it through their user pointer.
struct Transfer {
  Transfer(Exchange& e, std::chrono::milliseconds limit) : exchange(e), per_read(limit) {}

  Exchange& exchange;
  std::chrono::milliseconds per_read;
  Clock::time_point last_activity = Clock::now();
  curl_off_t seen_down = 0;
  curl_off_t seen_up = 0;

  long status = 0;  // of the head block being read
  bool head_done = false;
  bool stopped = false;
  bool idle_expired = false;
  DeclaredLength length;  // absent until a Content-Length line is seen

  void touch() { last_activity = Clock::now(); }

  Flow end_of_head() {
    head_done = true;
    const Flow flow = exchange.on_head({status, length});
    if (flow == Flow::stop) stopped = true;
    return flow;
  }
};

// Every header line of every head block arrives here, the blank line that ends a block
// included. The decision about the answer is taken at the end of the final block, the one
// point that is reached even when no body follows (a 204, an empty body). Lines after it
// are chunked trailers and are ignored.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.touch();
  if (t.head_done) return length;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    t.status = parse_status(line);
    t.length = DeclaredLength{};
    return length;
  }
  const auto content = without_line_end(line);
  if (content.empty()) {
    // 1xx blocks (100 Continue) are followed by the real one.
    if (t.status >= 200 && t.end_of_head() == Flow::stop) return 0;
    return length;
  }
  const auto colon = content.find(':');
  if (colon != std::string_view::npos && ascii_iequals(content.substr(0, colon), "content-length"))
    t.length = add_content_length(t.length, content.substr(colon + 1));
  return length;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.touch();
  if (!t.head_done) return CURL_WRITEFUNC_ERROR;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), length);
  if (t.exchange.on_body(bytes) == Flow::stop) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// The per-read limit. libcurl has no limit on a single read (LOW_SPEED_* averages over a
// window), so this is an idle watchdog: the header and write callbacks and any movement of
// the byte counts mark activity, and this callback, which libcurl calls at least about once
// a second even while nothing arrives, aborts once the quiet time passes the limit.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  if (down != t.seen_down || up != t.seen_up) {
    t.seen_down = down;
    t.seen_up = up;
    t.touch();
  }
  if (Clock::now() - t.last_activity > t.per_read) {
    t.idle_expired = true;
    return 1;
  }
  return 0;
}

// libcurl names the reason for refusing a head only in its message; this one has read the
// same from 7.x to 8.x.
bool refused_content_length(std::string_view reason) { return reason.starts_with("Invalid Content-Length"); }

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

bool global_init() {
  // Done once, never undone (the process may end while a worker still holds a handle).
  static const bool ok = set_up_library();
  return ok;
}

std::unique_ptr<CurlAgent> CurlAgent::create(std::string_view root_pem, const TransportLimits& limits,
                                             bool long_transfers) {
  if (!global_init()) return nullptr;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return nullptr;
  std::unique_ptr<CurlAgent> agent(new CurlAgent(handle, limits));

  curl_blob root{const_cast<char*>(root_pem.data()), root_pem.size(), CURL_BLOB_COPY};
  const auto overall = long_transfers ? limits.overall_long : limits.overall;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK; };
  // Exactly one trusted root: without clearing both defaults the blob joins the system store.
  set(CURLOPT_CAINFO_BLOB, &root);
  set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);  // a redirect comes back as the answer
  set(CURLOPT_FAILONERROR, 0L);     // error statuses are answers the hub reads itself
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(overall.count()));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  set(CURLOPT_NOSIGNAL, 1L);  // no alarm() for name resolution on a worker thread
  // A proxy's CONNECT answer must not be taken for the service's answer head.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_write);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_SSL_CTX_FUNCTION, &no_key_log);
  // CURLOPT_ACCEPT_ENCODING stays unset: nothing is asked for, bytes arrive as sent.
  if (!ok) return nullptr;
  return agent;
}

CurlAgent::~CurlAgent() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

Ending CurlAgent::perform(const Request& request, Exchange& exchange) {
  CURL* handle = static_cast<CURL*>(handle_);
  Transfer t(exchange, limits_.per_read);

  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& header : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), header.c_str());
    if (next == nullptr) return Ending::failed_before_head;
    (void)headers.release();
    headers.reset(next);
  }

  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  if (request.post_body) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
    set(CURLOPT_POSTFIELDS, request.post_body->data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_BUFFERSIZE, request.buffer_size);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
  char reason[CURL_ERROR_SIZE] = {};
  set(CURLOPT_ERRORBUFFER, static_cast<char*>(reason));
  if (!ok) return Ending::failed_before_head;

  t.touch();
  const CURLcode rc = curl_easy_perform(handle);
  // The handle outlives this call: leave it pointing at nothing of ours.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));

  if (t.stopped) return Ending::stopped;
  if (rc == CURLE_OK) return t.head_done ? Ending::complete : Ending::failed_before_head;
  if (!t.head_done && t.status >= 200 && rc == CURLE_WEIRD_SERVER_REPLY && !t.idle_expired &&
      refused_content_length(reason)) {
    // libcurl refused the Content-Length line of a final head it had started to show us (an
    // empty, negative or non-numeric value): an answer arrived, but its length is unreadable.
    // Any other malformed head (a line without a colon, a NUL byte) is a failed transfer.
    t.length = DeclaredLength{DeclaredLength::Kind::malformed, 0};
    if (t.end_of_head() == Flow::stop) return Ending::stopped;
    return Ending::failed_in_body;
  }
  return t.head_done ? Ending::failed_in_body : Ending::failed_before_head;
}

}  // namespace quenlari::detail
