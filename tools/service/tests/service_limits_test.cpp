// The real service against hostile clients: oversized and endless requests, idle and trickling
// connections, more connections than it takes, credential guessing, requests framed to be read two
// ways, old TLS, and paths that try to forge log lines. Each limit once.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "secrets.hpp"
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

// A TLS connection made by hand (the server's certificate is not checked: only the framing or
// the protocol is under test).
struct RawTls {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_client_method()), SSL_CTX_free};
  SSL* ssl = nullptr;
  int fd = -1;

  // Whether the handshake succeeded with at most this protocol version and these TLS 1.2 ciphers.
  bool open(int port, int max_version = TLS1_3_VERSION, const char* ciphers = nullptr, int receive_buffer = 0) {
    SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), max_version);
    // Old protocols and CBC suites are still offered by this client, so that the server is the
    // one to refuse them.
    SSL_CTX_set_security_level(context.get(), 0);
    if (ciphers != nullptr) SSL_CTX_set_cipher_list(context.get(), ciphers);
    fd = open_raw(port, "127.0.0.1", receive_buffer);
    if (fd < 0) return false;
    ssl = SSL_new(context.get());
    SSL_set_fd(ssl, fd);
    return SSL_connect(ssl) == 1;
  }
  ~RawTls() {
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Sends the bytes, then reads until the service closes the connection (or 10 s pass).
  std::string exchange(const std::string& request) {
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buffer[4096];
    int got = 0;
    while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
    return answer;
  }
};

// How many answers the text holds (status lines).
int answers_in(const std::string& text) {
  int count = 0;
  for (std::size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++count;
  return count;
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

  // A chunked body announces nothing: past the limit it is dropped as it comes, and answered.
  const ChunkedSend sent = send_chunked(origin_ + "/v2/login", SERVICE_ROOT_PEM, 16u << 20, ' ', 120);
  EXPECT_EQ(sent.rc, CURLE_OK) << curl_easy_strerror(sent.rc);
  EXPECT_EQ(sent.status, 413);

  EXPECT_EQ(call("GET", "/v2/catalog").status, 200);
}

TEST_F(ServiceLimits, IdleAndTricklingClientsHoldOnlyTheirOwnConnection) {
  HeldConnections held(port_, 64, 8, std::chrono::seconds(1), false);
  // Answered while all of them are held, well within the hub's 18 s.
  call_timeout_seconds_ = 10;
  const Reply catalogue = call("GET", "/v2/catalog");
  EXPECT_EQ(catalogue.status, 200);
  held.stop_trickling();
  // A connection that never starts TLS is ended once the deadline passes.
  EXPECT_TRUE(closed_by_service(held.idle().front(), std::chrono::seconds(30)));
}

TEST_F(ServiceLimits, AWholeRequestHasADeadlineHoweverSlowlyItTrickles) {
  const int fd = open_raw(port_);
  ASSERT_GE(fd, 0);
  // The start of a TLS record, a byte a second: every read is well within its own deadline.
  const std::string hello = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (std::size_t k = 0; !closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(40); ++k) {
    (void)::send(fd, &hello[k % hello.size()], 1, MSG_NOSIGNAL);
    closed = closed_by_service(fd, std::chrono::seconds(1));
  }
  EXPECT_TRUE(closed) << "still open after 40 s";
  ::close(fd);
}

TEST_F(ServiceLimits, ConnectionsPastTheCapsAreClosedAtOnce) {
  // Two addresses try to take every slot; each gets its own share only.
  std::vector<int> held;
  int accepted = 0;
  for (const char* source : {"127.0.3.1", "127.0.3.2"}) {
    for (int i = 0; i < 256; ++i) {
      const int fd = open_raw(port_, source);
      if (fd >= 0) held.push_back(fd);
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the service has seen them all
  for (const int fd : held) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    const bool closed = ::poll(&p, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    if (!closed) ++accepted;
  }
  EXPECT_LE(accepted, 64) << "a share of 32 each";
  const int extra = open_raw(port_, "127.0.3.1");
  // Long before the request deadline could end it. The service first accepts the connections
  // waiting before it, a thread each, which a sanitized build under load takes seconds to do.
  EXPECT_TRUE(extra < 0 || closed_by_service(extra, std::chrono::seconds(8)));
  if (extra >= 0) ::close(extra);
  // A third address is answered at once.
  call_timeout_seconds_ = 5;
  source_ = "127.0.3.3";
  EXPECT_EQ(call("GET", "/v2/catalog").status, 200);
  source_ = "127.0.0.1";
  for (const int fd : held) ::close(fd);
  EXPECT_EQ(call("GET", "/v2/catalog").status, 200);
}

// The service's open descriptors: one per open connection, besides its own few.
// The service's sockets: its listener and its connections. Other descriptors (a worker thread's
// own database connection, opened on its first request) come and go with the work, not the clients.
std::vector<std::string> service_sockets(pid_t pid) {
  std::error_code ignored;
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.starts_with("socket:")) out.push_back(std::move(target));
  }
  return out;
}

std::size_t service_descriptors(pid_t pid) { return service_sockets(pid).size(); }

TEST_F(ServiceLimits, WhenEveryPlaceIsTakenTheLongestWaitingWithoutARequestMakesRoom) {
  // A service with 64 places, all held by connections that never start TLS, from two addresses.
  char folder[] = "/tmp/quenlari-service-full-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const auto child = testing::spawn_service({"serve", "--data", folder, "--port", "0", "--connections", "64"});
  ASSERT_TRUE(child);
  const std::string out = first_output_line(*child);
  const int port = std::stoi(out.substr(out.rfind(':') + 1));
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) held.push_back(open_raw(port, i < 32 ? "127.0.10.1" : "127.0.10.2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the service has taken them all
  // Newcomers are served, each in its handshake's time, and stay: for each, one of the idle ones
  // goes (which one, the service's threads decide: they were opened within a moment).
  std::vector<std::unique_ptr<RawTls>> newcomers;
  for (int k = 0; k < 3; ++k) {
    newcomers.push_back(std::make_unique<RawTls>());
    ASSERT_TRUE(newcomers.back()->open(port)) << k;
    const std::string request = "GET /v2/catalog HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quenlari-Client: launcher\r\n\r\n";
    SSL_write(newcomers.back()->ssl, request.data(), static_cast<int>(request.size()));
    char answer[16] = {};
    EXPECT_EQ(SSL_read(newcomers.back()->ssl, answer, 12), 12) << k;
    EXPECT_EQ(std::string(answer), "HTTP/1.1 200") << k;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Counted at once: the others' handshake deadline (5 s) has not come yet.
  const auto cut = std::count_if(held.begin(), held.end(), [](int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
  });
  EXPECT_EQ(cut, 3);
  for (const int fd : held) ::close(fd);
  kill(child->pid, SIGTERM);
  int status = 0;
  waitpid(child->pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::filesystem::remove_all(folder);
}

TEST_F(ServiceLimits, DownloadsReadTooSlowlyFreeTheirConnection) {
  const std::string token = sign_up("slowpoke");
  const Reply placed =
      post("/v2/orders", json{{"expected_price", 7490}, {"product", "all"}, {"request_id", request_id('d')}}, token);
  ASSERT_EQ(placed.status, 201) << placed.body;
  admin({"confirm-order", placed.doc()["id"].get<std::string>()});
  // Larger than every socket buffer between the two ends, so a reader that stops stalls it.
  const auto big = data_ / "big.zip";
  {
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 48; ++i) out << block;
  }
  const std::string published = admin({"publish", "text", "9.0.0", "--file", big.string()});
  const std::string sha = published.substr(published.rfind(' ') + 1, 64);
  const std::size_t before = service_descriptors(server_);
  std::vector<std::unique_ptr<RawTls>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(std::make_unique<RawTls>());
    ASSERT_TRUE(readers.back()->open(port_, TLS1_3_VERSION, nullptr, 4096));
    const std::string request = "GET /v2/packages/text/macos/" + sha +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quenlari-Client: launcher\r\n"
                                "Authorization: Bearer " +
                                token + "\r\n\r\n";
    SSL_write(readers.back()->ssl, request.data(), static_cast<int>(request.size()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GE(service_descriptors(server_), before + 4);
  // Two kilobytes a second, taken from the socket as they come, keep each connection moving well
  // within the read deadline but far below the minimum rate: cut within two of its windows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (service_descriptors(server_) > before && std::chrono::steady_clock::now() < deadline) {
    for (auto& reader : readers) {
      char bytes[2048];
      (void)::recv(reader->fd, bytes, sizeof bytes, MSG_DONTWAIT);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_LE(service_descriptors(server_), before) << "the slow readers still hold their connections";
}

TEST_F(ServiceLimits, RequestsFramedToBeReadTwoWaysAreRefusedAndTheConnectionClosed) {
  const std::string identify = "Host: 127.0.0.1\r\nX-Quenlari-Client: launcher\r\n";
  const std::string smuggled = "GET /v2/catalog HTTP/1.1\r\n" + identify + "\r\n";
  const std::string login = "POST /v2/login HTTP/1.1\r\n" + identify;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"length and chunked", login + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled},
      {"two lengths", login + "Content-Length: 2\r\nContent-Length: 7\r\n\r\n{}" + smuggled},
      {"unknown coding", login + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + smuggled},
      {"encoded NUL", "GET /v2/catalog%00/x HTTP/1.1\r\n" + identify + "\r\n" + smuggled},
      {"NUL", std::string("GET /v2/catalog") + '\0' + "/x HTTP/1.1\r\n" + identify + "\r\n" + smuggled},
      {"space before the colon",
       login + "Content-Length: 2\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n" + smuggled},
      {"NUL in a value", login + "Content-Length: 2" + '\0' + " 1\r\n\r\n{}" + smuggled},
      {"CR in a value", login + "X-Note: a\rb\r\nContent-Length: 2\r\n\r\n{}" + smuggled},
      {"obs-fold", login + "Transfer-Encoding: x\r\n chunked\r\nContent-Length: 2\r\n\r\n{}" + smuggled},
      {"bare LF in the head",
       "GET /v2/catalog HTTP/1.1\nHost: 127.0.0.1\r\nX-Quenlari-Client: launcher\r\n\r\n" + smuggled},
      {"bare LF ending a header",
       "GET /v2/catalog HTTP/1.1\r\nHost: 127.0.0.1\nX-Quenlari-Client: launcher\r\n\r\n" + smuggled},
      {"bare LF ending the head", "GET /v2/catalog HTTP/1.1\r\n" + identify + "\n" + smuggled},
  };
  for (const auto& [name, request] : cases) {
    RawTls tls;
    ASSERT_TRUE(tls.open(port_)) << name;
    const std::string answer = tls.exchange(request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << name << ": " << answer.substr(0, 80);
    EXPECT_EQ(answers_in(answer), 1) << name << ": the connection went on";
  }
  // The same head, strictly framed, is served.
  RawTls tls;
  ASSERT_TRUE(tls.open(port_));
  EXPECT_TRUE(tls.exchange(smuggled.substr(0, smuggled.size() - 2) + "Connection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 200"));
}

TEST_F(ServiceLimits, OnlyTls12AndNewerWithoutCbcSuites) {
  {
    RawTls tls;
    EXPECT_TRUE(tls.open(port_, TLS1_2_VERSION)) << "TLS 1.2 with its usual suites";
  }
  {
    RawTls tls;
    EXPECT_TRUE(tls.open(port_));
    EXPECT_EQ(SSL_version(tls.ssl), TLS1_3_VERSION);
  }
  for (const int version : {TLS1_VERSION, TLS1_1_VERSION}) {
    RawTls tls;
    EXPECT_FALSE(tls.open(port_, version)) << std::hex << version;
  }
  RawTls cbc;
  EXPECT_FALSE(
      cbc.open(port_, TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:AES128-SHA256:AES256-SHA"));
  ERR_clear_error();
}

TEST_F(ServiceLimits, StopsCleanlyOnSigtermWhenStandardErrorIsUnwritable) {
  char folder[] = "/tmp/quenlari-service-full-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const auto child = testing::spawn_service({"serve", "--data", folder, "--port", "0"}, {}, "/dev/full");
  ASSERT_TRUE(child);
  const std::string out = first_output_line(*child);
  EXPECT_TRUE(out.starts_with("listening on ")) << out;
  kill(child->pid, SIGTERM);
  int status = 0;
  waitpid(child->pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::filesystem::remove_all(folder);
}

TEST_F(ServiceLimits, ClientTextStaysOnItsLogLineAndTheLogShowsWhatCame) {
  EXPECT_EQ(call("GET", "/v2/%0AGET%20/v2/releases%20200").status, 404);
  EXPECT_EQ(call("POST", "/v2/login", std::string(R"({"login":"anna","login":"boris","password":"x"})")).status, 400);
  EXPECT_EQ(call("GET", "/v2/catalog%2500").status, 404);
  {
    RawTls tls;
    ASSERT_TRUE(tls.open(port_));
    EXPECT_TRUE(tls.exchange(std::string("GET /v2/catalog") + '\0' + "/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                    .starts_with("HTTP/1.1 400"));
  }
  kill(server_, SIGTERM);  // the log is complete once the service has stopped
  int status = 0;
  waitpid(server_, &status, 0);
  server_ = 0;
  std::ifstream log(log_);
  std::vector<std::string> requests;
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("GET ") || line.starts_with("POST ")) requests.push_back(line);
  }
  EXPECT_EQ(requests,
            (std::vector<std::string>{
                R"(GET /v2/\x0aGET\x20/v2/releases\x20200 404 (GET /v2/%0AGET%20/v2/releases%20200 HTTP/1.1))",
                "POST /v2/login 400 (POST /v2/login HTTP/1.1)",
                "GET /v2/catalog%00 404 (GET /v2/catalog%2500 HTTP/1.1)",
                R"(GET /v2/catalog\x00/x 400 (GET /v2/catalog\x00/x HTTP/1.1))",
            }));
}

// Packages sent at 256 KiB/s, as the screen reader's journey has them to hear a download's progress.
class ServicePacedDownloads : public testing::ServiceHttp {
 protected:
  static void SetUpTestSuite() { start_service({"--package-rate", "262144"}); }
};

TEST_F(ServicePacedDownloads, APackageComesWholeNoFasterThanTheRateAndAStopDoesNotWaitForIt) {
  const std::string token = sign_up("patient");
  const Reply placed =
      post("/v2/orders", json{{"expected_price", 7490}, {"product", "all"}, {"request_id", request_id('e')}}, token);
  ASSERT_EQ(placed.status, 201) << placed.body;
  admin({"confirm-order", placed.doc()["id"].get<std::string>()});
  // A generated package made large: "text 9.0.0 quenlari-text-9.0.0.zip N bytes sha256 X".
  const std::string published = admin({"publish", "text", "9.0.0", "--bulk-bytes", "700000"});
  std::smatch made;
  ASSERT_TRUE(std::regex_search(published, made, std::regex(R"( (\d+) bytes sha256 ([0-9a-f]{64}))"))) << published;
  const std::uint64_t size = std::stoull(made[1].str());
  const std::string sha = made[2].str();
  EXPECT_GT(size, 700000u);

  const auto started = std::chrono::steady_clock::now();
  const Reply file = call("GET", "/v2/packages/text/macos/" + sha, {}, token);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.body.size(), size);
  EXPECT_EQ(sha256_hex(file.body), sha);
  // The first twentieth of a second's worth goes at once, the rest at the rate.
  EXPECT_GE(took, (static_cast<double>(size) - 262144.0 / 20) / 262144.0);
  // Other calls are answered while a download waits for its turn.
  EXPECT_EQ(call("GET", "/v2/catalog").status, 200);

  // Stopped in the middle of a paced download (its connection asleep between pieces): a clean stop.
  RawTls reader;
  ASSERT_TRUE(reader.open(port_));
  const std::string request = "GET /v2/packages/text/macos/" + sha +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quenlari-Client: launcher\r\n"
                              "Authorization: Bearer " +
                              token + "\r\n\r\n";
  SSL_write(reader.ssl, request.data(), static_cast<int>(request.size()));
  char head[12] = {};
  EXPECT_EQ(SSL_read(reader.ssl, head, sizeof head), 12);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(server_, SIGTERM);
  int status = 0;
  waitpid(server_, &status, 0);
  server_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace quenlari::service
