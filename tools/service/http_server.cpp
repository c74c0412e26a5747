#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>

#include <fmt/format.h>
#include <microhttpd.h>

#include "request_log.hpp"

namespace quenlari::service {

struct HttpServer::State {
  ServerLimits limits;
  RequestHandler handler;
  MHD_Daemon* daemon = nullptr;
};

namespace {

// What is known of one request between the calls libmicrohttpd makes for it.
struct Pending {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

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

MHD_Result send(MHD_Connection* connection, const char* method, const char* path, HttpReply reply) {
  MHD_Response* response = nullptr;
  if (reply.file.valid()) {
    // libmicrohttpd closes the descriptor it is given with the response: give it a copy.
    const int fd = ::fcntl(reply.file.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return MHD_NO;
    response = MHD_create_response_from_fd64(reply.file_size, fd);
    if (response == nullptr) ::close(fd);
  } else {
    response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  const std::string line = request_log_line(method, path, reply.status);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return queued;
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
    // The headers are in: check them before any body is read.
    pending = new Pending;
    *request_state = pending;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, pending);
    if (pending->headers.size() > state.limits.header_count) {
      return send(connection, method, url, refusal_reply({431, "too_many_headers"}));
    }
    if (const auto length = declared_length(*pending); length && *length > state.limits.body_bytes) {
      return send(connection, method, url, refusal_reply({413, "body_too_large"}));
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
  HttpRequest request{method, url, std::move(pending->headers), std::move(pending->body), client_address(connection)};
  return send(connection, method, url, state.handler(request));
}

void on_completed(void*, MHD_Connection*, void** request_state, MHD_RequestTerminationCode) {
  delete static_cast<Pending*>(*request_state);
  *request_state = nullptr;
}

}  // namespace

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
  if (state_ && state_->daemon != nullptr) MHD_stop_daemon(state_->daemon);
}

int HttpServer::port() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(state_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  return info == nullptr ? -1 : info->port;
}

Result<std::unique_ptr<HttpServer>> HttpServer::start(int port, const TlsIdentity& identity,
                                                      const ServerLimits& limits, RequestHandler handler) {
  auto state = std::make_unique<State>();
  state->limits = limits;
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
                                   MHD_OPTION_CONNECTION_LIMIT, limits.connections,                     //
                                   MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connections_per_address,  //
                                   MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds,                  //
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.header_memory,            //
                                   MHD_OPTION_STRICT_FOR_CLIENT, 1,                                     //
                                   MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr,                  //
                                   MHD_OPTION_END);
  if (state->daemon == nullptr) return failure(fmt::format("cannot bind to 127.0.0.1:{}", port));
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

}  // namespace quenlari::service
