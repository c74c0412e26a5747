#include "http_exchange.hpp"

#include <nlohmann/json.hpp>

namespace quenlari::service {

void send_json(HttpReply& reply, int status, const nlohmann::json& body) {
  reply.status = status;
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.content_type = "application/json";
  reply.body = body.dump();
}

HttpReply refusal_reply(const Refusal& refusal) {
  HttpReply reply;
  if (refusal.status == 401) reply.headers.emplace_back("WWW-Authenticate", "Bearer");
  if (refusal.retry_after > 0) reply.headers.emplace_back("Retry-After", std::to_string(refusal.retry_after));
  send_json(reply, refusal.status, nlohmann::json{{"error", refusal.error}});
  return reply;
}

}  // namespace quenlari::service
