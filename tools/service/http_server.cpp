#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <microhttpd.h>

#include "credential_throttle.hpp"  // monotonic_seconds
#include "request_log.hpp"

namespace quenlari::service {

// Cuts the connections the deadlines name: a duplicate of each socket is kept, so a shutdown can
// never reach a descriptor number that has since been reused for another connection.
struct Watchdog {
  explicit Watchdog(DeadlineRules rules) : deadlines(rules) {}
  std::mutex mutex;
  ConnectionDeadlines deadlines;
  std::unordered_map<ConnectionDeadlines::Id, UniqueFd> sockets;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::thread thread;

  template <class Change>
  void update(MHD_Connection* connection, Change change) {
    const std::lock_guard lock(mutex);
    change(deadlines, reinterpret_cast<ConnectionDeadlines::Id>(connection), monotonic_seconds());
  }

  void run() {
    std::unique_lock lock(mutex);
    while (!stop_signal.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; })) {
      for (const auto id : deadlines.overdue(monotonic_seconds())) {
        if (const auto found = sockets.find(id); found != sockets.end()) ::shutdown(found->second.get(), SHUT_RDWR);
      }
    }
  }
};

struct HttpServer::State {
  explicit State(const ServerLimits& given) : limits(given), watchdog(given.deadlines) {}
  ServerLimits limits;
  RequestHandler handler;
  Watchdog watchdog;
  MHD_Daemon* daemon = nullptr;
};

namespace {

// What is known of one request between the calls libmicrohttpd makes for it.
struct Pending {
  std::string raw_path;  // as sent, before any decoding
  bool nul_in_line = false;
  bool head_checked = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Made as soon as the request line is read, with the path as sent: the decoded one stops at an
// encoded NUL. libmicrohttpd hands the path over as a C string within the request line, whose
// space before the version it has made the terminator; when the version does not follow that
// terminator, a NUL sent as is cut the path short.
void* on_request_line(void*, const char* uri, MHD_Connection*) {
  auto* pending = new Pending;
  if (uri != nullptr) {
    pending->raw_path = uri;
    pending->nul_in_line = !std::string_view(uri + pending->raw_path.size() + 1).starts_with("HTTP/");
  }
  return pending;
}

MHD_Result collect_header(void* target, MHD_ValueKind, const char* name, const char* value) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static_cast<Pending*>(target)->headers.emplace_back(std::move(lower), value == nullptr ? "" : value);
  return MHD_YES;
}

std::string client_address(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

// A file answer read as the connection takes it, so the watchdog sees how fast it goes: a block
// of a TLS record's size each time, fine enough for the minimum rate's windows.
constexpr std::size_t kFileBlock = 16 * 1024;

struct FileAnswer {
  UniqueFd file;
  Watchdog* watchdog;
  MHD_Connection* connection;
};

ssize_t read_file_answer(void* context, std::uint64_t position, char* buffer, std::size_t size) {
  auto& answer = *static_cast<FileAnswer*>(context);
  answer.watchdog->update(answer.connection, [&](ConnectionDeadlines& deadlines, auto id, double now) {
    deadlines.sending(id, position, now);
  });
  const ssize_t got = ::pread(answer.file.get(), buffer, size, static_cast<off_t>(position));
  if (got < 0) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (got == 0) return MHD_CONTENT_READER_END_OF_STREAM;
  return got;
}

void free_file_answer(void* context) { delete static_cast<FileAnswer*>(context); }

MHD_Result send(HttpServer::State& state, MHD_Connection* connection, const char* method, const char* path,
                HttpReply reply, bool close = false) {
  MHD_Response* response = nullptr;
  if (reply.file.valid()) {
    auto* answer = new FileAnswer{std::move(reply.file), &state.watchdog, connection};
    response =
        MHD_create_response_from_callback(reply.file_size, kFileBlock, read_file_answer, answer, free_file_answer);
    if (response == nullptr) delete answer;
  } else {
    response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  const std::string line = request_log_line(method, path, reply.status);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return queued;
}

// Whether the request's framing or path could be read two ways: a length given by both
// Content-Length and Transfer-Encoding, Content-Length values that differ, a transfer coding
// other than chunked, or a NUL in the path (sent as is or encoded).
bool ambiguous(const Pending& pending) {
  if (pending.nul_in_line || pending.raw_path.find("%00") != std::string::npos) return true;
  std::optional<std::string_view> length;
  int codings = 0;
  for (const auto& [name, value] : pending.headers) {
    if (name == "content-length") {
      if (length && *length != value) return true;
      length = value;
    } else if (name == "transfer-encoding") {
      std::string lower(value);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != "chunked" || ++codings > 1) return true;
    }
  }
  return length && codings > 0;
}

std::optional<std::uint64_t> declared_length(const Pending& pending) {
  for (const auto& [name, value] : pending.headers) {
    if (name != "content-length") continue;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc{} && end == value.data() + value.size()) return length;
  }
  return std::nullopt;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload, std::size_t* upload_size, void** request_state) {
  auto& state = *static_cast<HttpServer::State*>(cls);
  auto* pending = static_cast<Pending*>(*request_state);
  if (pending == nullptr) {
    pending = new Pending;
    *request_state = pending;
  }
  if (!pending->head_checked) {
    // The headers are in: check them before any body is read.
    pending->head_checked = true;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, pending);
    if (pending->headers.size() > state.limits.header_count) {
      return send(state, connection, method, url, refusal_reply({431, "too_many_headers"}));
    }
    if (ambiguous(*pending)) {
      return send(state, connection, method, pending->raw_path.c_str(), refusal_reply({400, "bad_request"}), true);
    }
    if (const auto length = declared_length(*pending); length && *length > state.limits.body_bytes) {
      return send(state, connection, method, url, refusal_reply({413, "body_too_large"}));
    }
    return MHD_YES;
  }
  if (*upload_size > 0) {
    // A chunked body announces no length: it is counted as it comes, and the connection is
    // closed as soon as it passes the limit (no answer may be queued in the middle of a body).
    if (pending->body.size() + *upload_size > state.limits.body_bytes) return MHD_NO;
    pending->body.append(upload, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  state.watchdog.update(connection,
                        [](ConnectionDeadlines& deadlines, auto id, double now) { deadlines.request_read(id, now); });
  HttpRequest request{method, url, std::move(pending->headers), std::move(pending->body), client_address(connection)};
  return send(state, connection, method, url, state.handler(request));
}

void on_completed(void* cls, MHD_Connection* connection, void** request_state, MHD_RequestTerminationCode) {
  delete static_cast<Pending*>(*request_state);
  *request_state = nullptr;
  static_cast<HttpServer::State*>(cls)->watchdog.update(
      connection, [](ConnectionDeadlines& deadlines, auto id, double now) { deadlines.answered(id, now); });
}

void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  auto& watchdog = static_cast<HttpServer::State*>(cls)->watchdog;
  const auto id = reinterpret_cast<ConnectionDeadlines::Id>(connection);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    UniqueFd socket(info == nullptr ? -1 : ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0));
    const std::lock_guard lock(watchdog.mutex);
    watchdog.deadlines.opened(id, monotonic_seconds());
    if (socket.valid()) watchdog.sockets[id] = std::move(socket);
  } else {
    const std::lock_guard lock(watchdog.mutex);
    watchdog.deadlines.closed(id);
    watchdog.sockets.erase(id);
  }
}

}  // namespace

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
  if (!state_) return;
  if (state_->daemon != nullptr) MHD_stop_daemon(state_->daemon);
  {
    const std::lock_guard lock(state_->watchdog.mutex);
    state_->watchdog.stopping = true;
  }
  state_->watchdog.stop_signal.notify_all();
  if (state_->watchdog.thread.joinable()) state_->watchdog.thread.join();
}

int HttpServer::port() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(state_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  return info == nullptr ? -1 : info->port;
}

// TLS 1.2 and 1.3 with AEAD ciphers only: no CBC suite, no older protocol.
constexpr const char* kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305:+AES-256-GCM:+AES-128-GCM:"
    "-MAC-ALL:+AEAD";

Result<std::unique_ptr<HttpServer>> HttpServer::start(int port, const TlsIdentity& identity,
                                                      const ServerLimits& limits, RequestHandler handler) {
  auto state = std::make_unique<State>(limits);
  state->handler = std::move(handler);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_TLS;
  state->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, on_request, state.get(),                 //
                                   MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),   //
                                   MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u,                              //
                                   MHD_OPTION_HTTPS_MEM_CERT, identity.certificate_pem.c_str(),         //
                                   MHD_OPTION_HTTPS_MEM_KEY, identity.key_pem.c_str(),                  //
                                   MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities,                         //
                                   MHD_OPTION_CONNECTION_LIMIT, limits.connections,                     //
                                   MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connections_per_address,  //
                                   MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds,                  //
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.header_memory,            //
                                   MHD_OPTION_STRICT_FOR_CLIENT, 1,                                     //
                                   MHD_OPTION_URI_LOG_CALLBACK, on_request_line, nullptr,               //
                                   MHD_OPTION_NOTIFY_COMPLETED, on_completed, state.get(),              //
                                   MHD_OPTION_NOTIFY_CONNECTION, on_connection, state.get(),            //
                                   MHD_OPTION_END);
  if (state->daemon == nullptr) return failure(fmt::format("cannot bind to 127.0.0.1:{}", port));
  state->watchdog.thread = std::thread([watchdog = &state->watchdog] { watchdog->run(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

}  // namespace quenlari::service
