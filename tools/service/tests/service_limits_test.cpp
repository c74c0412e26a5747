// The real service against hostile clients: oversized and endless requests, idle and trickling
// connections, more connections than it takes, credential guessing, and paths that try to forge
// log lines. Each limit once.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "service_fixture.hpp"

namespace quenlari::service {
namespace {

using nlohmann::json;
using testing::ChunkedSend;
using testing::HeldConnections;
using testing::open_raw;
using testing::Reply;
using testing::send_chunked;

// Whether the service ends the connection within the time given.
bool closed_by_service(int fd, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char byte = 0;
    if (::recv(fd, &byte, 1, 0) <= 0) return true;
  }
  return false;
}

class ServiceLimits : public testing::ServiceHttp {};

TEST_F(ServiceLimits, OversizedRequestsAreRefusedBeforeTheyAreRead) {
  std::vector<std::string> many;
  for (int i = 0; i < 80; ++i) many.push_back("X-Filler-" + std::to_string(i) + ": v");
  EXPECT_EQ(call("GET", "/v2/catalog", {}, {}, true, many).status, 431);
  EXPECT_EQ(call("GET", "/v2/catalog", {}, {}, true, {"X-Filler: " + std::string(40000, 'a')}).status, 431);
  // A declared length past the limit is answered before the body is sent.
  const Reply declared = call("POST", "/v2/login", std::string(300000, ' '), {}, true, {"Expect: 100-continue"});
  EXPECT_EQ(declared.status, 413);
  EXPECT_EQ(declared.doc()["error"], "body_too_large");

  // A chunked body announces nothing: it is cut off soon after the limit, not read to its end.
  const ChunkedSend sent = send_chunked(origin_ + "/v2/login", SERVICE_ROOT_PEM, 200u << 20, ' ', 120);
  EXPECT_NE(sent.rc, CURLE_OK);
  EXPECT_LT(sent.sent, 32u << 20) << "the service kept reading";

  EXPECT_EQ(call("GET", "/v2/catalog").status, 200);
}

TEST_F(ServiceLimits, IdleAndTricklingClientsHoldOnlyTheirOwnConnection) {
  HeldConnections held(port_, 64, 8, std::chrono::seconds(1), false);
  // Answered while all of them are held, well within the hub's 18 s.
  call_timeout_seconds_ = 10;
  const Reply catalogue = call("GET", "/v2/catalog");
  EXPECT_EQ(catalogue.status, 200);
  held.stop_trickling();
  // A connection that never starts TLS is ended once the handshake deadline passes.
  EXPECT_TRUE(closed_by_service(held.idle().front(), std::chrono::seconds(30)));
}

TEST_F(ServiceLimits, ConnectionsPastTheCapAreClosedAtOnce) {
  std::vector<int> held;
  for (int i = 0; i < 256; ++i) {
    held.push_back(open_raw(port_));
    ASSERT_GE(held.back(), 0);
  }
  const int extra = open_raw(port_);
  // Before the 15-s handshake deadline could end it. The service first accepts the 256 waiting
  // before it, a thread each, which a sanitized build under load takes seconds to do.
  EXPECT_TRUE(extra < 0 || closed_by_service(extra, std::chrono::seconds(10)));
  if (extra >= 0) ::close(extra);
  for (const int fd : held) ::close(fd);
  EXPECT_EQ(call("GET", "/v2/catalog").status, 200);
}

TEST_F(ServiceLimits, CredentialGuessingIsThrottledPerLoginAndPerAddress) {
  const json right = {{"login", "victim"}, {"password", "correct horse battery"}};
  EXPECT_EQ(post("/v2/register", right).status, 201);
  const json wrong = {{"login", "victim"}, {"password", "wrong horse battery"}};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(post("/v2/login", wrong).status, 401) << i;
  const Reply throttled = post("/v2/login", right);  // the right password waits too
  EXPECT_EQ(throttled.status, 429);
  EXPECT_EQ(throttled.doc(), (json{{"error", "too_many_attempts"}}));
  EXPECT_GT(std::stoi(throttled.headers.at("retry-after")), 0);
  EXPECT_EQ(post("/v2/password/reset",
                 json{{"code", "AAAA-BBBB-CCCC-DDDD"}, {"login", "victim"}, {"new_password", "a brand new password"}})
                .status,
            429);

  // Other logins from the same address go on, until the address has failed too often.
  EXPECT_EQ(post("/v2/register", json{{"login", "bystander"}, {"password", "correct horse battery"}}).status, 201);
  EXPECT_EQ(post("/v2/login", json{{"login", "bystander"}, {"password", "correct horse battery"}}).status, 200);
  // Logins that cannot exist cost no hashing but count against the address all the same.
  int refused = 0;
  while (refused < 40 &&
         post("/v2/login", json{{"login", "no such login!"}, {"password", "wrong horse battery"}}).status == 401) {
    ++refused;
  }
  EXPECT_GE(refused, 15);
  EXPECT_LT(refused, 40);
  EXPECT_EQ(post("/v2/login", json{{"login", "bystander"}, {"password", "correct horse battery"}}).status, 429);
}

TEST_F(ServiceLimits, ClientTextStaysOnItsLogLine) {
  EXPECT_EQ(call("GET", "/v2/%0AGET%20/v2/releases%20200").status, 404);
  EXPECT_EQ(call("POST", "/v2/login", std::string(R"({"login":"anna","login":"boris","password":"x"})")).status, 400);
  kill(server_, SIGTERM);  // the log is complete once the service has stopped
  int status = 0;
  waitpid(server_, &status, 0);
  server_ = 0;
  std::ifstream log(log_);
  std::vector<std::string> requests;
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("GET ") || line.starts_with("POST ")) requests.push_back(line);
  }
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /v2/%0AGET%20/v2/releases%20200 404", "POST /v2/login 400"}));
}

}  // namespace
}  // namespace quenlari::service
