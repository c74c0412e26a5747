#pragma once
// One request as the endpoints see it and the answer they give, apart from the HTTP server
// that carries them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/unique_fd.hpp"
#include "refusal.hpp"

namespace quenlari::service {

struct HttpRequest {
  std::string method;
  std::string path;                                          // decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string client_address;

  // The first header of that name (lower case), or empty.
  std::string_view header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
      if (name == lower_name) return value;
    }
    return {};
  }
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "application/json";
  std::string body;
  // A file answer: the open file, sent whole with its size as Content-Length.
  UniqueFd file;
  std::uint64_t file_size = 0;
};

// Makes the reply a JSON answer with this status, which no cache may keep.
void send_json(HttpReply& reply, int status, const nlohmann::json& body);

// The answer to a refused request, whether the endpoints or the server itself turn it down:
// {"error": code} with the refusal's status, a Bearer challenge on a 401 and Retry-After when the
// refusal asks for a wait.
HttpReply refusal_reply(const Refusal& refusal);

}  // namespace quenlari::service
