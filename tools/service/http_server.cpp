#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <microhttpd.h>

#include "credential_throttle.hpp"  // monotonic_seconds
#include "download_pace.hpp"
#include "request_head.hpp"
#include "request_log.hpp"
#include "worker_pool.hpp"

namespace quenlari::service {

// Cuts the connections the deadlines name, and makes room when every place is taken. The socket
// is shut down, never closed: libmicrohttpd closes it only after telling on_connection, which
// takes the same lock, so a descriptor named here is never one reused for another connection.
struct Watchdog {
  Watchdog(DeadlineRules rules, unsigned places) : deadlines(rules), connections(places) {}
  std::mutex mutex;
  ConnectionDeadlines deadlines;
  unsigned connections;
  std::unordered_map<ConnectionDeadlines::Id, int> sockets;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::thread thread;
  // Paced file answers waiting for their next piece, suspended until the time beside them. Once
  // the server stops no answer is held back.
  std::vector<std::pair<MHD_Connection*, double>> sleepers;
  bool pacing_over = false;

  template <class Change>
  void update(MHD_Connection* connection, Change change) {
    const std::lock_guard lock(mutex);
    change(deadlines, reinterpret_cast<ConnectionDeadlines::Id>(connection), monotonic_seconds());
  }

  void cut(ConnectionDeadlines::Id id) {
    if (const auto found = sockets.find(id); found != sockets.end()) ::shutdown(found->second, SHUT_RDWR);
  }

  void opened(MHD_Connection* connection, int socket) {
    const auto id = reinterpret_cast<ConnectionDeadlines::Id>(connection);
    const std::lock_guard lock(mutex);
    deadlines.opened(id, monotonic_seconds());
    sockets[id] = socket;
    if (deadlines.size() > connections) {
      if (const auto room = deadlines.make_room()) cut(*room);
    }
  }

  // Called by a paced answer that has just suspended its connection.
  void sleep_until(MHD_Connection* connection, double wake) {
    {
      const std::lock_guard lock(mutex);
      if (!pacing_over) {
        sleepers.emplace_back(connection, wake);
        stop_signal.notify_all();
        return;
      }
    }
    MHD_resume_connection(connection);
  }

  // The sleepers due by now (all of them once pacing is over), taken off the list. They are woken
  // without the lock: libmicrohttpd takes its own locks to resume.
  std::vector<MHD_Connection*> take_due(double now) {
    std::vector<MHD_Connection*> due;
    std::erase_if(sleepers, [&](const auto& sleeper) {
      if (!pacing_over && sleeper.second > now) return false;
      due.push_back(sleeper.first);
      return true;
    });
    return due;
  }

  void run() {
    std::unique_lock lock(mutex);
    double next_check = 0;
    while (!stopping) {
      const double now = monotonic_seconds();
      if (now >= next_check) {
        for (const auto id : deadlines.overdue(now)) cut(id);
        next_check = now + 0.25;
      }
      if (const auto due = take_due(now); !due.empty()) {
        lock.unlock();
        for (auto* connection : due) MHD_resume_connection(connection);
        lock.lock();
        continue;
      }
      double wake = next_check;
      for (const auto& sleeper : sleepers) wake = std::min(wake, sleeper.second);
      stop_signal.wait_for(lock, std::chrono::duration<double>(std::max(0.0, wake - now)));
    }
  }

  // No answer is held back any more; those waiting are woken now. Called with the thread stopped,
  // before the daemon is, which must not find a connection suspended.
  void end_pacing() {
    std::vector<MHD_Connection*> due;
    {
      const std::lock_guard lock(mutex);
      pacing_over = true;
      due = take_due(0);
    }
    for (auto* connection : due) MHD_resume_connection(connection);
  }
};

struct HttpServer::State {
  explicit State(const ServerLimits& given)
      : limits(given),
        watchdog(given.deadlines, given.connections),
        workers(given.workers),
        hashing_workers(given.hashing_workers) {}
  ServerLimits limits;
  RequestHandler handler;
  HashingTest hashes;
  Watchdog watchdog;
  WorkerPool workers;
  WorkerPool hashing_workers;
  MHD_Daemon* daemon = nullptr;
};

namespace {

// What is known of one request between the calls libmicrohttpd makes for it.
struct Pending {
  const char* target = nullptr;  // where the target starts in libmicrohttpd's buffer
  std::string target_prefix;     // the target as sent, up to a NUL, before it is decoded in place
  RequestLine line;
  bool head_checked = false;
  bool too_large = false;  // a chunked body past the limit: the rest is read and dropped
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<HttpReply> reply;  // made by a worker while the connection was suspended
};

// Made as soon as the request line is read, with the target as sent: the decoded one stops at an
// encoded NUL, and libmicrohttpd decodes it in place afterwards.
void* on_request_line(void* cls, const char* uri, MHD_Connection* connection) {
  auto* pending = new Pending;
  if (uri != nullptr) {
    pending->target = uri;
    pending->target_prefix = uri;
  }
  static_cast<HttpServer::State*>(cls)->watchdog.update(
      connection, [](ConnectionDeadlines& deadlines, auto id, double) { deadlines.request_started(id); });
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
  std::uint64_t rate;  // bytes a second, 0: unpaced
  double started;
};

ssize_t read_file_answer(void* context, std::uint64_t position, char* buffer, std::size_t size) {
  auto& answer = *static_cast<FileAnswer*>(context);
  const double at = monotonic_seconds();
  const PacedPiece piece = paced_piece(answer.rate, answer.started, at, position, size);
  if (piece.bytes == 0) {
    // Not yet: the connection sleeps (a 0 with it awake would spin the event thread), and the
    // watchdog wakes it when the next piece may go.
    MHD_suspend_connection(answer.connection);
    answer.watchdog->sleep_until(answer.connection, at + piece.wait_seconds);
    return 0;
  }
  size = piece.bytes;
  answer.watchdog->update(answer.connection, [&](ConnectionDeadlines& deadlines, auto id, double now) {
    deadlines.sending(id, position, now);
  });
  const ssize_t got = ::pread(answer.file.get(), buffer, size, static_cast<off_t>(position));
  if (got < 0) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (got == 0) return MHD_CONTENT_READER_END_OF_STREAM;
  return got;
}

void free_file_answer(void* context) { delete static_cast<FileAnswer*>(context); }

MHD_Result send(HttpServer::State& state, MHD_Connection* connection, const RequestLine& line, HttpReply reply,
                bool close = false) {
  MHD_Response* response = nullptr;
  if (reply.file.valid()) {
    auto* answer = new FileAnswer{std::move(reply.file), &state.watchdog, connection, state.limits.file_rate,
                                  monotonic_seconds()};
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
  const std::string text = request_log_line(line, reply.status);
  std::fwrite(text.data(), 1, text.size(), stderr);
  return queued;
}

// Whether the request's length or path could be read two ways: a length given by both
// Content-Length and Transfer-Encoding, Content-Length values that differ, a transfer coding
// other than chunked, or a NUL in the path (sent as is or encoded).
bool ambiguous(const Pending& pending) {
  if (decoded_path(pending.line.target).find('\0') != std::string::npos) return true;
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

// The head as it came (request_head.hpp): whether it is framed strictly, and its request line.
HeadReading reread_head(MHD_Connection* connection, const char* method, const Pending& pending) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (info == nullptr || pending.target == nullptr || pending.target < method) return {};
  const std::string_view head(method, info->header_size);
  const auto target_at = static_cast<std::size_t>(pending.target - method);
  return read_head(head, target_at, pending.target_prefix);
}

MHD_Result check_head(HttpServer::State& state, MHD_Connection* connection, const char* method, Pending& pending) {
  pending.head_checked = true;
  const HeadReading reading = reread_head(connection, method, pending);
  pending.line = reading.line;
  if (pending.line.method.empty()) pending.line.method = method;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &pending);
  if (pending.headers.size() > state.limits.header_count) {
    return send(state, connection, pending.line, refusal_reply({431, "too_many_headers"}), true);
  }
  if (!reading.strict || ambiguous(pending)) {
    return send(state, connection, pending.line, refusal_reply({400, "bad_request"}), true);
  }
  if (const auto length = declared_length(pending); length && *length > state.limits.body_bytes) {
    return send(state, connection, pending.line, refusal_reply({413, "body_too_large"}), true);
  }
  state.watchdog.update(connection, [](ConnectionDeadlines& deadlines, auto id, double) { deadlines.head_read(id); });
  return MHD_YES;
}

// Hands the request to a worker while the connection sleeps; the worker wakes it with the reply.
MHD_Result dispatch(HttpServer::State& state, MHD_Connection* connection, const char* url, const char* method,
                    Pending& pending) {
  state.watchdog.update(connection,
                        [](ConnectionDeadlines& deadlines, auto id, double) { deadlines.request_read(id); });
  auto request = std::make_shared<HttpRequest>(
      HttpRequest{method, url, std::move(pending.headers), std::move(pending.body), client_address(connection)});
  WorkerPool& lane = state.hashes && state.hashes(*request) ? state.hashing_workers : state.workers;
  MHD_suspend_connection(connection);
  const bool taken = lane.submit([&state, connection, &pending, request] {
    pending.reply = state.handler(*request);
    MHD_resume_connection(connection);
  });
  if (!taken) {  // stopping
    pending.reply = refusal_reply({503, "unavailable"});
    MHD_resume_connection(connection);
  }
  return MHD_YES;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload, std::size_t* upload_size, void** request_state) {
  auto& state = *static_cast<HttpServer::State*>(cls);
  auto* pending = static_cast<Pending*>(*request_state);
  if (pending == nullptr) {
    pending = new Pending;
    *request_state = pending;
  }
  // The headers are in: check them before any body is read.
  if (!pending->head_checked) return check_head(state, connection, method, *pending);
  if (*upload_size > 0) {
    // A chunked body announces no length: it is counted as it comes. No answer may be queued in
    // the middle of a body, so past the limit the rest is read and dropped, within the request's
    // deadline, and answered 413.
    if (!pending->too_large && pending->body.size() + *upload_size > state.limits.body_bytes) {
      pending->too_large = true;
      pending->body = std::string();
    }
    if (!pending->too_large) pending->body.append(upload, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  if (pending->too_large) return send(state, connection, pending->line, refusal_reply({413, "body_too_large"}), true);
  if (pending->reply) {
    HttpReply reply = std::move(*pending->reply);
    pending->reply.reset();
    return send(state, connection, pending->line, std::move(reply));
  }
  return dispatch(state, connection, url, method, *pending);
}

void on_completed(void* cls, MHD_Connection* connection, void** request_state, MHD_RequestTerminationCode) {
  delete static_cast<Pending*>(*request_state);
  *request_state = nullptr;
  static_cast<HttpServer::State*>(cls)->watchdog.update(
      connection, [](ConnectionDeadlines& deadlines, auto id, double now) { deadlines.answered(id, now); });
}

void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  auto& watchdog = static_cast<HttpServer::State*>(cls)->watchdog;
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    watchdog.opened(connection, info == nullptr ? -1 : info->connect_fd);
  } else {
    const std::lock_guard lock(watchdog.mutex);
    const auto id = reinterpret_cast<ConnectionDeadlines::Id>(connection);
    watchdog.deadlines.closed(id);
    watchdog.sockets.erase(id);
  }
}

// Room for every connection and the descriptors the workers open: the soft limit on open files is
// raised to the hard one, and the connections are capped below what it allows.
unsigned connections_within_open_files(unsigned wanted) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
    (void)::getrlimit(RLIMIT_NOFILE, &files);
  }
  constexpr rlim_t kReserved = 2048;
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted + kReserved) return wanted;
  return files.rlim_cur > kReserved + 64 ? static_cast<unsigned>(files.rlim_cur - kReserved) : 64;
}

}  // namespace

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
  if (!state_) return;
  // No new connections; the workers finish what they hold (each wakes its connection) before the
  // connections go.
  const MHD_socket listening = state_->daemon == nullptr ? MHD_INVALID_SOCKET : MHD_quiesce_daemon(state_->daemon);
  state_->workers.stop();
  state_->hashing_workers.stop();
  {
    const std::lock_guard lock(state_->watchdog.mutex);
    state_->watchdog.stopping = true;
  }
  state_->watchdog.stop_signal.notify_all();
  if (state_->watchdog.thread.joinable()) state_->watchdog.thread.join();
  state_->watchdog.end_pacing();
  if (state_->daemon != nullptr) MHD_stop_daemon(state_->daemon);
  if (listening != MHD_INVALID_SOCKET) ::close(listening);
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
                                                      const ServerLimits& wanted, RequestHandler handler,
                                                      HashingTest hashes) {
  ServerLimits limits = wanted;
  limits.connections = connections_within_open_files(limits.connections);
  auto state = std::make_unique<State>(limits);
  state->handler = std::move(handler);
  state->hashes = std::move(hashes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TLS;
  // libmicrohttpd's own cap stands above ours, with room for the connections being cut to make
  // room; it is shared out among the event threads.
  const unsigned hard_cap = limits.connections + 64 * limits.event_threads;
  state->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, on_request, state.get(),                 //
                                   MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),   //
                                   MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u,                              //
                                   MHD_OPTION_HTTPS_MEM_CERT, identity.certificate_pem.c_str(),         //
                                   MHD_OPTION_HTTPS_MEM_KEY, identity.key_pem.c_str(),                  //
                                   MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities,                         //
                                   MHD_OPTION_THREAD_POOL_SIZE, limits.event_threads,                   //
                                   MHD_OPTION_CONNECTION_LIMIT, hard_cap,                               //
                                   MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connections_per_address,  //
                                   MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds,                  //
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.header_memory,            //
                                   MHD_OPTION_STRICT_FOR_CLIENT, 1,                                     //
                                   MHD_OPTION_URI_LOG_CALLBACK, on_request_line, state.get(),           //
                                   MHD_OPTION_NOTIFY_COMPLETED, on_completed, state.get(),              //
                                   MHD_OPTION_NOTIFY_CONNECTION, on_connection, state.get(),            //
                                   MHD_OPTION_END);
  if (state->daemon == nullptr) return failure(fmt::format("cannot bind to 127.0.0.1:{}", port));
  state->watchdog.thread = std::thread([watchdog = &state->watchdog] { watchdog->run(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

}  // namespace quenlari::service
