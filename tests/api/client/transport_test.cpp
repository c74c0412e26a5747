/*
 * Tests the transport layer of the service client against a scripted local TLS server that plays
 * back its list of Reply values in the order the calls consume them, records the raw requests it
 * received, and counts the connections it accepted. Each test builds a Client from settings
 * derived from that server, drives get_body, post_body, get_json, post_json, post_order or
 * download_stream, and compares the results with the shared service texts. The fixture's
 * client_for and session_for supply a client and a session the client accepts. Recorder captures
 * what download_stream hands to its sink, so heads, bodies and chunk sizes can be checked
 * afterwards.
 */
#include "api/client/transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/session_rules.hpp"
#include "support/tls_server.hpp"

namespace {

namespace qt = quenlari::testing;
using namespace std::chrono_literals;
using qt::Reply;
using qt::TlsServer;
using quenlari::Client;
using quenlari::DeclaredLength;
using quenlari::DownloadEnd;
using quenlari::DownloadSink;
using quenlari::Flow;
using quenlari::Saved;
using quenlari::ServiceSettings;
using quenlari::TransportLimits;
using ::testing::HasSubstr;
using ::testing::Not;

// Held as std::string so they can be concatenated and compared directly with the error texts the
// calls return.
const std::string malformed(quenlari::texts::malformed_data);
const std::string connection(quenlari::texts::connection);
const std::string expiry(quenlari::texts::expiry);

// A minimal identity record that read_identity accepts (login "reader"); other tests also use it
// as a plain successful body.
const std::string identity_json = R"({"login":"reader","token":"t","expires_at":5})";
// An order record that post_order reads from a 201 answer; OrdersReadTheOrderAndMapOtherStatuses
// checks its id "o1".
const std::string order_json = R"({"id":"o1","product":"photo","price":990,"status":"pending"})";

// Fixture shared by every test below; it holds no state, only the two builders.
class Transport : public ::testing::Test {
 protected:
  // Throws instead of asserting, because gtest's ASSERT macros can only be used in functions that
  // return void.
  static Client client_for(const TlsServer& server, TransportLimits limits = {}) {
    auto client = quenlari::build_client(false, qt::settings_for(server, limits));
    if (!client) throw std::runtime_error("build_client failed: " + client.error());
    return *std::move(client);
  }

  static Saved session_for(const Client& client) {
    // A session that passes the client's checks: the "qn_" prefix followed by 43 characters, the
    // client's own origin, and an expiry one hour ahead. UnusableSessionSendsNothing breaks one of
    // these at a time.
    return Saved{"reader", "qn_" + std::string(43, 'A'), client.origin(), quenlari::unix_now() + 3600};
  }
};

// ---- Building the client -----------------------------------------------------------------

struct OriginCase {
  // Written into the configuration document as its "origin" value.
  const char* origin;
  // The expected_origin the settings carry; build_client compares the origin against it.
  const char* expected;
  // Whether build_client must succeed for this row.
  bool accepted;
};

// Parameterised over OriginCase while keeping the Transport fixture.
class OriginRules : public Transport, public ::testing::WithParamInterface<OriginCase> {};

// Each refused origin is given an expected origin equal to what it would render to, so the
// rule itself, not the comparison, is what refuses it.
TEST_P(OriginRules, AcceptsOnlyThePlainHttpsOriginThatIsExpected) {
  const auto& c = GetParam();
  ServiceSettings settings;
  // The table's origins contain no quotes or backslashes, so splicing them into the string still
  // yields valid JSON.
  settings.config_document = std::string(R"({"origin":")") + c.origin + R"("})";
  settings.expected_origin = c.expected;
  // No connection is made here, so any single readable root certificate will do.
  settings.root_pem = qt::unrelated_root_pem();
  settings.token_prefix = "qn_";
  const auto client = quenlari::build_client(false, settings);
  if (c.accepted) {
    ASSERT_TRUE(client.has_value()) << c.origin;
    EXPECT_EQ(client->origin(), c.expected);
    EXPECT_EQ(quenlari::service_url(*client, "catalog"), std::string(c.expected) + "v2/catalog");
  } else {
    ASSERT_FALSE(client.has_value()) << c.origin;
    EXPECT_EQ(client.error(), malformed);
  }
}

// Accepted rows are https with a host, an optional port and at most a bare slash. Refused rows
// have an http scheme, a path, a dot segment, a query (even an empty one), a fragment, user info
// (even empty), a port other than the expected one, an expected origin lacking its slash, no
// scheme, or nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Table, OriginRules,
    ::testing::Values(OriginCase{"https://127.0.0.1:8443", "https://127.0.0.1:8443/", true},
                      OriginCase{"https://127.0.0.1:8443/", "https://127.0.0.1:8443/", true},
                      OriginCase{"https://api.quenlari.com", "https://api.quenlari.com/", true},
                      OriginCase{"http://127.0.0.1:8443", "http://127.0.0.1:8443/", false},
                      OriginCase{"https://127.0.0.1:8443/api", "https://127.0.0.1:8443/api", false},
                      OriginCase{"https://127.0.0.1:8443/api/", "https://127.0.0.1:8443/api/", false},
                      OriginCase{"https://127.0.0.1:8443/a/..", "https://127.0.0.1:8443/", false},
                      OriginCase{"https://127.0.0.1:8443/?x=1", "https://127.0.0.1:8443/?x=1", false},
                      OriginCase{"https://127.0.0.1:8443/?", "https://127.0.0.1:8443/", false},
                      OriginCase{"https://127.0.0.1:8443/#top", "https://127.0.0.1:8443/", false},
                      OriginCase{"https://user@127.0.0.1:8443", "https://user@127.0.0.1:8443/", false},
                      OriginCase{"https://user:pw@127.0.0.1:8443", "https://user:pw@127.0.0.1:8443/", false},
                      OriginCase{"https://@127.0.0.1:8443", "https://127.0.0.1:8443/", false},
                      OriginCase{"https://127.0.0.1:8444", "https://127.0.0.1:8443/", false},
                      OriginCase{"https://127.0.0.1:8443", "https://127.0.0.1:8443", false},
                      OriginCase{"127.0.0.1:8443", "https://127.0.0.1:8443/", false},
                      OriginCase{"", "https://127.0.0.1:8443/", false}));

TEST_F(Transport, RefusesUnreadableConfigurationAndRoot) {
  ServiceSettings good;
  good.config_document = R"({"origin":"https://127.0.0.1:8443"})";
  good.expected_origin = "https://127.0.0.1:8443/";
  good.root_pem = qt::unrelated_root_pem();
  good.token_prefix = "qn_";
  ASSERT_TRUE(quenlari::build_client(false, good).has_value());

  // Five copies of the good settings, each broken in one field: truncated JSON, an origin that is
  // not a string, an empty root, PEM armour with no certificate inside, and two concatenated
  // roots.
  std::vector<ServiceSettings> broken(5, good);
  broken[0].config_document = R"({"origin":)";
  broken[1].config_document = R"({"origin":5})";
  broken[2].root_pem = "";
  broken[3].root_pem = "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n";
  broken[4].root_pem = good.root_pem + qt::make_test_pki().root_pem;  // two roots, not one
  for (const auto& settings : broken) {
    const auto client = quenlari::build_client(false, settings);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(), malformed);
  }

  // An operation opens with its client, or ends with the build's text before doing anything.
  const auto origin_of = [](quenlari::Client& client) { return client.origin(); };
  // with_client returns whatever its callbacks return, so both the success path and the failure
  // path produce a std::string here.
  const auto text_of = [](const quenlari::ServiceText& text) { return "failed: " + text; };
  // Good settings run origin_of and yield the normalised origin. Broken settings skip it, and
  // text_of receives the malformed text.
  EXPECT_EQ(quenlari::with_client(false, good, origin_of, text_of), "https://127.0.0.1:8443/");
  EXPECT_EQ(quenlari::with_client(true, broken[0], origin_of, text_of), "failed: " + malformed);
}

TEST_F(Transport, BuildConstantsMakeAClient) {
  // Built from the compiled-in constants with no settings; the test only checks that the result
  // exists and its origin is normalised.
  const auto client = quenlari::build_client(true);
  ASSERT_TRUE(client.has_value()) << client.error();
  EXPECT_TRUE(client->origin().ends_with("/"));
}

// ---- Trust --------------------------------------------------------------------------------

TEST_F(Transport, ServerUnderAnotherRootGivesTheConnectionText) {
  // The server presents a certificate from the test PKI, but the client trusts an unrelated root,
  // so the handshake fails.
  TlsServer server({Reply::http(200, identity_json)});
  auto settings = qt::settings_for(server);
  settings.root_pem = qt::unrelated_root_pem();
  auto client = quenlari::build_client(false, settings);
  ASSERT_TRUE(client.has_value());
  const auto body = quenlari::get_body(*client, "catalog", nullptr);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error(), connection);
  // The single empty entry is the connection that reached the server but sent no readable request.
  EXPECT_EQ(server.requests(), std::vector<std::string>{""});  // nothing got past the handshake
}

// ---- Statuses -----------------------------------------------------------------------------

struct StatusCase {
  // The answer's HTTP status.
  int status;
  // Sent with post_body when true, with get_body when false.
  bool post;
  // The service path; it decides whether a session is sent and, for 403, which text applies.
  const char* path;
  // The text the call must fail with.
  std::string text;
};

TEST_F(Transport, MapsStatusesToTexts) {
  // 403 maps to the expiry text on account but to its own text on releases, while 401 stays expiry
  // on both, so path and status choose together. 409 outside post_order gets one fixed text, not
  // the conflict-body texts. Other 5xx and unknown 4xx such as 418 give the connection text, and
  // 3xx gives the malformed text.
  const std::vector<StatusCase> cases{
      {400, true, "login", "Проверьте введённые данные."},
      {422, true, "register", "Проверьте введённые данные."},
      {401, false, "account", expiry},
      {403, false, "account", expiry},
      {403, false, "releases", "Сборки недоступны для этой подписки."},
      {401, false, "releases", expiry},
      {404, false, "catalog", "Служба временно недоступна. Попробуйте позже."},
      {503, false, "catalog", "Служба временно недоступна. Попробуйте позже."},
      {409, true, "login", "Заявка на этот тариф уже существует. Обновите библиотеку."},
      {429, true, "login", "Слишком много попыток. Попробуйте позже."},
      {500, false, "catalog", connection},
      {502, false, "catalog", connection},
      {418, false, "catalog", connection},
      {302, false, "catalog", malformed},
      {301, true, "login", malformed},
  };
  std::vector<Reply> script;
  for (const auto& c : cases) script.push_back(Reply::http(c.status, R"({"error":"x"})"));
  // The server is allowed one connection per case, because each call below opens its own.
  TlsServer server(script, {.max_connections = cases.size()});
  auto client = client_for(server);
  const auto session = session_for(client);
  for (const auto& c : cases) {
    // login, register and catalog are sent without a session. The other paths carry one, so that
    // 401 and 403 reach their session texts.
    const Saved* authorised = std::string_view(c.path) == "login" || std::string_view(c.path) == "register" ||
                                      std::string_view(c.path) == "catalog"
                                  ? nullptr
                                  : &session;
    const auto body = c.post ? quenlari::post_body(client, c.path, "{}", authorised)
                             : quenlari::get_body(client, c.path, authorised);
    ASSERT_FALSE(body.has_value()) << c.status << " " << c.path;
    EXPECT_EQ(body.error(), c.text) << c.status << " " << c.path;
  }
  // Status 0, meaning no answer was received, maps to the connection text as well.
  EXPECT_EQ(quenlari::status_text(0), connection);
}

TEST_F(Transport, RedirectIsAnAnswerAndIsNotFollowed) {
  TlsServer server({Reply::http(302, "", "Location: /v2/elsewhere\r\n"), Reply::http(200, identity_json)});
  auto client = client_for(server);
  const auto body = quenlari::get_body(client, "catalog", nullptr);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error(), malformed);
  // One connection proves that the Location was not followed and the second reply was never
  // requested.
  EXPECT_EQ(server.connections(), 1u);
}

TEST_F(Transport, ReadsRecordsFromSuccessfulAnswers) {
  // A readable identity, a 201 whose login is a number so read_identity refuses it, and a 204 with
  // no body.
  TlsServer server({Reply::http(200, identity_json), Reply::http(201, "{\"login\":1}"),
                    Reply::raw("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")});
  auto client = client_for(server);
  const auto identity = quenlari::post_json(client, "login", "{}", nullptr, quenlari::read_identity);
  ASSERT_TRUE(identity.has_value()) << identity.error();
  EXPECT_EQ(identity->login, "reader");
  const auto unreadable = quenlari::post_json(client, "login", "{}", nullptr, quenlari::read_identity);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), malformed);
  // The 204's empty body cannot be read as a record, so it gives the malformed text rather than a
  // default identity.
  const auto empty = quenlari::get_json(client, "catalog", nullptr, quenlari::read_identity);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), malformed);
}

// ---- Body ceiling -------------------------------------------------------------------------

TEST_F(Transport, AcceptsBodiesUpToTheCeilingOnly) {
  // 262144 bytes is the largest body accepted; one more byte must be refused.
  const std::string at_ceiling(262144, 'a');
  // Over the ceiling without a Content-Length: the count, not the header, decides.
  const std::string chunk(262145, 'b');
  // Size line in hex: 262145 is written as "40001", followed by CRLF.
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  // Replies at the ceiling, one byte over with a Content-Length, and one byte over sent chunked
  // with no Content-Length.
  TlsServer server({Reply::http(200, at_ceiling), Reply::http(200, std::string(262145, 'c')),
                    Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                               std::string(size_line) + chunk + "\r\n0\r\n\r\n")});
  auto client = client_for(server);
  const auto whole = quenlari::get_body(client, "catalog", nullptr);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(*whole, at_ceiling);
  // Both over-ceiling replies fail the same way, whether or not a length was declared.
  for (int i = 0; i < 2; ++i) {
    const auto over = quenlari::get_body(client, "catalog", nullptr);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), malformed);
  }
}

TEST_F(Transport, ShortBodyIsAReadFailure) {
  // Declares 100 bytes, sends 8, then closes. A cut-off body is a failed read (connection text),
  // not a malformed answer.
  TlsServer server({Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"login\"")});
  auto client = client_for(server);
  const auto body = quenlari::get_body(client, "catalog", nullptr);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error(), connection);
}

// ---- Per-read limit -----------------------------------------------------------------------

TEST_F(Transport, StalledReadEndsWithTheConnectionText) {
  // Reads may wait 1 s, the whole call 60 s. The first reply sends nothing; the second sends a
  // head and four body bytes, then stalls.
  const TransportLimits limits{.overall = 60s, .per_read = 1000ms};
  TlsServer server(
      {Reply::raw("").stall(), Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"lo").stall()});
  auto client = client_for(server, limits);
  for (int i = 0; i < 2; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const auto body = quenlari::get_body(client, "catalog", nullptr);
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error(), connection);
    // The watchdog, not the overall limit, ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  }
}

TEST_F(Transport, SlowButSteadyAnswerIsNotCutByThePerReadLimit) {
  // Six pieces arrive 400 ms apart (five single characters, then the rest), about 2.4 s in total.
  // That is longer than one per-read wait, yet each gap stays under it.
  const TransportLimits limits{.per_read = 1000ms};
  auto reply = Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(identity_json.size()) + "\r\n\r\n");
  for (char c : identity_json.substr(0, 5)) reply.then(std::string(1, c), 400ms);
  reply.then(identity_json.substr(5), 400ms);
  TlsServer server({reply});
  auto client = client_for(server, limits);
  const auto body = quenlari::get_body(client, "catalog", nullptr);
  ASSERT_TRUE(body.has_value()) << body.error();
  // The body is reassembled whole, so the per-read limit restarts after every piece that arrives.
  EXPECT_EQ(*body, identity_json);
}

// ---- Orders -------------------------------------------------------------------------------

struct ConflictCase {
  // Body of the 409 answer.
  std::string body;
  // Text post_order must fail with.
  std::string text;
};

TEST_F(Transport, ConflictBodiesOfOrdersChooseTheirText) {
  // Used when the error field is unknown, not a string, or missing.
  const std::string generic = "Проверьте заявки в личном кабинете и обновите список.";
  const std::string price = "Цена изменилась. Вернитесь к выбору программ и обновите список.";
  // A 24-character prefix, 4071 spaces and "}" make exactly 4096 bytes, showing that a body of
  // that length is read whole.
  std::string exactly_4096 = R"({"error":"bundle_better")";
  exactly_4096 += std::string(4096 - exactly_4096.size() - 1, ' ') + "}";
  const std::vector<ConflictCase> cases{
      {R"({"error":"order_already_pending"})", "Заявка на одну из программ уже отправлена. Обновите список."},
      {R"({"error":"price_changed"})", price},
      {exactly_4096, "За эту сумму доступен весь Quenlari. Обновите список и выберите тариф."},
      {R"({"error":"something_new"})", generic},
      {R"({"error":7})", generic},
      {R"({})", generic},
      {"", malformed},
      {"not json", malformed},
      // Cut at 4096: what is left is still a whole document, followed by blanks.
      {R"({"error":"price_changed"})" + std::string(10000, ' '), price},
      // Cut at 4096 in the middle of a string: no longer JSON.
      {R"({"error":")" + std::string(5000, 'x') + R"("})", malformed},
  };
  std::vector<Reply> script;
  for (const auto& c : cases) script.push_back(Reply::http(409, c.body));
  TlsServer server(script, {.max_connections = cases.size()});
  auto client = client_for(server);
  const auto session = session_for(client);
  for (const auto& c : cases) {
    // post_order takes the session by reference, so every order request is authorised.
    const auto order = quenlari::post_order(client, "{}", session);
    ASSERT_FALSE(order.has_value()) << c.body.substr(0, 40);
    EXPECT_EQ(order.error(), c.text) << c.body.substr(0, 40);
  }
}

TEST_F(Transport, OrdersReadTheOrderAndMapOtherStatuses) {
  // A 201 order; a 403 whose body is an order but which still maps to expiry; a 500 with no body;
  // and a 409 that declares 300 bytes and breaks off.
  TlsServer server({Reply::http(201, order_json), Reply::http(403, order_json), Reply::http(500, ""),
                    Reply::raw("HTTP/1.1 409 Conflict\r\nContent-Length: 300\r\n\r\n{\"error\":")});
  auto client = client_for(server);
  const auto session = session_for(client);
  const auto order = quenlari::post_order(client, "{}", session);
  ASSERT_TRUE(order.has_value()) << order.error();
  EXPECT_EQ(order->id, "o1");
  EXPECT_EQ(quenlari::post_order(client, "{}", session).error(), expiry);
  EXPECT_EQ(quenlari::post_order(client, "{}", session).error(), connection);
  // A conflict body that breaks off before its end is a read failure.
  EXPECT_EQ(quenlari::post_order(client, "{}", session).error(), connection);
}

// Records what the download hands to its sink.
struct Recorder {
  // One entry for each time the head callback ran: the status and the verdict on the
  // Content-Length.
  std::vector<std::pair<long, DeclaredLength>> heads;
  std::string body;
  // Lets tests bound the size of the chunks the body callback receives.
  std::size_t largest_chunk = 0;
  // Returned from the head callback; Flow::stop ends the download before any body bytes are
  // delivered.
  Flow at_head = Flow::proceed;
  std::size_t stop_after = SIZE_MAX;  // stop once this many body bytes arrived

  // The callbacks capture this, so the Recorder must outlive the download_stream call that uses
  // its sink.
  DownloadSink sink() {
    return {[this](long status, DeclaredLength length) {
              heads.emplace_back(status, length);
              return at_head;
            },
            [this](std::span<const std::byte> chunk) {
              largest_chunk = std::max(largest_chunk, chunk.size());
              body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
              // With the default SIZE_MAX the limit is never reached and every chunk is accepted.
              return body.size() >= stop_after ? Flow::stop : Flow::proceed;
            }};
  }
};

// ---- Headers and sessions -----------------------------------------------------------------

TEST_F(Transport, SendsItsHeadersInOrderAndTheTokenOnlyWhenAuthorised) {
  TlsServer server({Reply::http(200, identity_json), Reply::http(200, identity_json)});
  auto client = client_for(server);
  const auto session = session_for(client);
  ASSERT_TRUE(quenlari::get_body(client, "catalog", nullptr).has_value());
  ASSERT_TRUE(quenlari::post_body(client, "logout", "{}", &session).has_value());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The GET carries the client header only: no token without a session, no Content-Type without a
  // body, and no Accept-Encoding, which downloads add.
  EXPECT_TRUE(requests[0].starts_with("GET /v2/catalog HTTP/1.1\r\n"));
  EXPECT_THAT(requests[0], HasSubstr("\r\nX-Quenlari-Client: launcher\r\n"));
  EXPECT_THAT(requests[0], Not(HasSubstr("Authorization")));
  EXPECT_THAT(requests[0], Not(HasSubstr("Content-Type")));
  EXPECT_THAT(requests[0], Not(HasSubstr("Accept-Encoding")));

  const auto& post = requests[1];
  EXPECT_TRUE(post.starts_with("POST /v2/logout HTTP/1.1\r\n"));
  // The body follows the blank line directly, with nothing after it.
  EXPECT_TRUE(post.ends_with("\r\n\r\n{}"));
  const auto client_at = post.find("\r\nX-Quenlari-Client: launcher\r\n");
  const auto type_at = post.find("\r\nContent-Type: application/json\r\n");
  const auto auth_at = post.find("\r\nAuthorization: Bearer " + session.token + "\r\n");
  ASSERT_NE(client_at, std::string::npos);
  ASSERT_NE(type_at, std::string::npos);
  ASSERT_NE(auth_at, std::string::npos);
  // Required order: client header, then Content-Type, then Authorization.
  EXPECT_LT(client_at, type_at);
  EXPECT_LT(type_at, auth_at);
}

TEST_F(Transport, UnusableSessionSendsNothing) {
  TlsServer server({Reply::http(200, identity_json)});
  auto client = client_for(server);
  auto expired = session_for(client);
  // An expiry equal to the current time already counts as expired.
  expired.expires_at = quenlari::unix_now();
  auto elsewhere = session_for(client);
  elsewhere.origin = "https://127.0.0.1:1/";
  auto bad_token = session_for(client);
  // Only the prefix differs from a valid token; the length is the same.
  bad_token.token = "xx_" + std::string(43, 'A');
  for (const auto& session : {expired, elsewhere, bad_token}) {
    EXPECT_EQ(quenlari::get_body(client, "account", &session).error(), expiry);
    EXPECT_EQ(quenlari::post_order(client, "{}", session).error(), expiry);
  }
  // No connection at all: each session is refused before anything is sent.
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(Transport, GuardsOnCallersStayInEveryBuild) {
  TlsServer server({Reply::http(200, order_json)});
  auto client = client_for(server);
  const auto session = session_for(client);
  // An order read as a plain POST would lose its conflict texts.
  EXPECT_EQ(quenlari::post_body(client, "orders", "{}", &session).error(), malformed);
  // After the origin's host, anything but a path could send the token to another port or host.
  const std::string elsewhere = "@127.0.0.1:" + std::to_string(server.port()) + "/v2/packages/a";
  // A leading "@" would turn the host into user info, a missing leading slash is not a path, and
  // the empty address has nothing to fetch. All three are refused before connecting.
  for (const std::string& address : {elsewhere, std::string("v2/packages/a"), std::string()}) {
    Recorder recorder;
    EXPECT_EQ(quenlari::download_stream(client, address, session.token, recorder.sink()).error(), malformed)
        << address;
  }
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(Transport, WritesNoTlsKeyLogWhateverTheEnvironmentSays) {
  qt::TempDir dir;
  const auto key_log = dir.path() / "keys.log";
  // qt::ScopedEnv sets the variable for the test, pointing at a file inside the temporary
  // directory.
  qt::ScopedEnv env("SSLKEYLOGFILE", key_log.string());
  TlsServer server({Reply::http(200, identity_json), Reply::http(200, identity_json)});
  auto client = client_for(server);
  const auto session = session_for(client);
  ASSERT_TRUE(quenlari::post_body(client, "login", R"({"login":"reader","password":"p"})", nullptr).has_value());
  ASSERT_TRUE(quenlari::get_body(client, "account", &session).has_value());
  // Neither an unauthorised login nor an authorised request created the file.
  EXPECT_FALSE(std::filesystem::exists(key_log));
  // The environment is left as it was, for the programs the hub starts.
  EXPECT_STREQ(std::getenv("SSLKEYLOGFILE"), key_log.c_str());
}

// ---- Download -----------------------------------------------------------------------------

TEST_F(Transport, DownloadStreamsThePackageInChunks) {
  // 300000 bytes of the pattern i*7 modulo 256, so a dropped or reordered chunk changes the
  // content. The size is above the 262144-byte body ceiling, which downloads do not apply.
  std::string package(300000, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7);
  TlsServer server({Reply::http(200, package)});
  auto client = client_for(server);
  const auto session = session_for(client);
  Recorder recorder;
  const auto end = quenlari::download_stream(client, "/v2/packages/vector/macos/abc", session.token, recorder.sink());
  ASSERT_TRUE(end.has_value()) << end.error();
  EXPECT_EQ(*end, DownloadEnd::complete);
  ASSERT_EQ(recorder.heads.size(), 1u);
  EXPECT_EQ(recorder.heads[0].first, 200);
  // The declared length matches the package's exact size.
  EXPECT_EQ(recorder.heads[0].second, (DeclaredLength{DeclaredLength::Kind::number, package.size()}));
  EXPECT_EQ(recorder.body, package);
  // No single chunk passed to the sink exceeds 131072 bytes.
  EXPECT_LE(recorder.largest_chunk, 131072u);

  const auto request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("GET /v2/packages/vector/macos/abc HTTP/1.1\r\n"));
  const auto client_at = request.find("\r\nX-Quenlari-Client: launcher\r\n");
  const auto auth_at = request.find("\r\nAuthorization: Bearer " + session.token + "\r\n");
  const auto encoding_at = request.find("\r\nAccept-Encoding: identity\r\n");
  ASSERT_NE(client_at, std::string::npos);
  ASSERT_NE(auth_at, std::string::npos);
  ASSERT_NE(encoding_at, std::string::npos);
  EXPECT_LT(client_at, auth_at);
  // Required order: client header, then Authorization, then Accept-Encoding: identity.
  EXPECT_LT(auth_at, encoding_at);
}

struct LengthCase {
  // Header lines placed between the status line and the blank line.
  std::string headers;
  // The verdict the head callback must receive.
  DeclaredLength expected;
};

// Whatever libcurl makes of a Content-Length, the sink sees the status and a verdict on it;
// libcurl itself refuses an empty, negative or non-numeric value before showing the line.
TEST_F(Transport, DownloadReportsTheDeclaredLength) {
  using K = DeclaredLength::Kind;
  // A leading plus, a lowercase name with no space, and a repeated equal value are all numbers.
  // Differing repeats, trailing junk, a comma list, an overflowing value, a negative, non-numeric
  // text and an empty value are malformed. No header at all is absent.
  const std::vector<LengthCase> cases{
      {"Content-Length: +5\r\n", {K::number, 5}},
      {"Content-Length: 4\r\n", {K::number, 4}},
      {"content-length:5\r\n", {K::number, 5}},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", {K::number, 5}},
      {"Content-Length: 5\r\nContent-Length: 7\r\n", {K::malformed, 0}},
      {"Content-Length: 5abc\r\n", {K::malformed, 0}},
      {"Content-Length: 5, 5\r\n", {K::malformed, 0}},
      {"Content-Length: 99999999999999999999999\r\n", {K::malformed, 0}},
      {"Content-Length: -5\r\n", {K::malformed, 0}},
      {"Content-Length: abc\r\n", {K::malformed, 0}},
      {"Content-Length: \r\n", {K::malformed, 0}},
      {"", {K::absent, 0}},
  };
  std::vector<Reply> script;
  // Each reply carries five body bytes, "hello", which the stop at the head keeps from being
  // delivered.
  for (const auto& c : cases) script.push_back(Reply::raw("HTTP/1.1 200 OK\r\n" + c.headers + "\r\nhello"));
  TlsServer server(script, {.max_connections = cases.size()});
  auto client = client_for(server);
  const auto session = session_for(client);
  for (const auto& c : cases) {
    Recorder recorder;
    // Stopping at the head makes every case end as stopped with an empty body.
    recorder.at_head = Flow::stop;
    const auto end = quenlari::download_stream(client, "/v2/packages/a", session.token, recorder.sink());
    ASSERT_TRUE(end.has_value()) << c.headers;
    EXPECT_EQ(*end, DownloadEnd::stopped) << c.headers;
    ASSERT_EQ(recorder.heads.size(), 1u) << c.headers;
    EXPECT_EQ(recorder.heads[0].first, 200) << c.headers;
    EXPECT_EQ(recorder.heads[0].second, c.expected) << c.headers;
    EXPECT_TRUE(recorder.body.empty());
  }
}

TEST_F(Transport, DownloadHandsBackErrorStatusesAndRedirects) {
  // The 404 and the 302 go to the sink's head as ordinary statuses, and the third reply would only
  // be used if the redirect were followed.
  TlsServer server({Reply::http(404, "missing"), Reply::http(302, "", "Location: /v2/packages/b\r\n"),
                    Reply::http(200, "followed")});
  auto client = client_for(server);
  const auto session = session_for(client);
  for (long status : {404L, 302L}) {
    Recorder recorder;
    recorder.at_head = Flow::stop;
    const auto end = quenlari::download_stream(client, "/v2/packages/a", session.token, recorder.sink());
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, DownloadEnd::stopped);
    ASSERT_EQ(recorder.heads.size(), 1u);
    EXPECT_EQ(recorder.heads[0].first, status);
  }
  // Two connections show that the 302 was not followed.
  EXPECT_EQ(server.connections(), 2u);
}

TEST_F(Transport, DownloadTellsNoAnswerFromABrokenBody) {
  // The text for a download that got no answer head at all.
  const std::string unreachable(quenlari::texts::download_unreachable);
  const TransportLimits limits{.overall = 60s, .per_read = 1000ms};
  // The script covers four cases: closed before any answer, closed mid-body, stalled mid-body, and
  // a sink that stops mid-body.
  TlsServer server({
      Reply::raw(""),                                                            // closed before any answer
      Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc"),          // closed mid-body
      Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc").stall(),  // stalled mid-body
      Reply::http(200, std::string(1000, 'z')),                                  // sink stops mid-body
  });
  auto client = client_for(server, limits);
  const auto session = session_for(client);

  Recorder none;
  // No head arrived, so this is an error rather than a DownloadEnd value.
  const auto no_answer = quenlari::download_stream(client, "/v2/packages/a", session.token, none.sink());
  ASSERT_FALSE(no_answer.has_value());
  EXPECT_EQ(no_answer.error(), unreachable);
  EXPECT_TRUE(none.heads.empty());

  // Closed and stalled bodies both end as broken, after the three bytes that did arrive were
  // delivered.
  for (int i = 0; i < 2; ++i) {
    Recorder broken;
    const auto end = quenlari::download_stream(client, "/v2/packages/a", session.token, broken.sink());
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, DownloadEnd::broken);
    EXPECT_EQ(broken.body, "abc");
  }

  Recorder stopping;
  // Stop after the first byte; the sink's choice ends the download as stopped, not broken.
  stopping.stop_after = 1;
  const auto stopped = quenlari::download_stream(client, "/v2/packages/a", session.token, stopping.sink());
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(*stopped, DownloadEnd::stopped);
}

// libcurl refuses these heads after showing their status line; only a refused Content-Length
// is the package's fault (DownloadReportsTheDeclaredLength), the rest is a failed transfer.
TEST_F(Transport, MalformedHeadOtherThanItsLengthIsAFailedTransfer) {
  // The second head contains a NUL, so its length of 55 is given explicitly; otherwise the string
  // would end at the NUL.
  const std::vector<std::string> heads{
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nno colon in this line\r\n\r\nhello",
      std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Odd: a\0b\r\n\r\nhello", 55),
  };
  std::vector<Reply> script;
  // Each head appears twice: the first round serves download_stream, the second serves get_body.
  for (int round = 0; round < 2; ++round)
    for (const auto& head : heads) script.push_back(Reply::raw(head));
  TlsServer server(script);
  auto client = client_for(server);
  const auto session = session_for(client);
  for (const auto& head : heads) {
    Recorder recorder;
    const auto end = quenlari::download_stream(client, "/v2/packages/a", session.token, recorder.sink());
    ASSERT_FALSE(end.has_value()) << head;
    EXPECT_EQ(end.error(), quenlari::texts::download_unreachable) << head;
    EXPECT_TRUE(recorder.heads.empty()) << head;
  }
  // Through get_body, the same heads give the connection text.
  for (const auto& head : heads)
    EXPECT_EQ(quenlari::get_body(client, "catalog", nullptr).error(), connection) << head;
}

TEST_F(Transport, DownloadFromAServerUnderAnotherRootFindsNoAnswer) {
  TlsServer server({Reply::http(200, "package")});
  auto settings = qt::settings_for(server);
  settings.root_pem = qt::unrelated_root_pem();
  // Trust fails during the handshake, so no head ever reaches the sink.
  auto client = quenlari::build_client(true, settings);
  ASSERT_TRUE(client.has_value());
  Recorder recorder;
  const auto end = quenlari::download_stream(*client, "/v2/packages/a", session_for(*client).token, recorder.sink());
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error(), quenlari::texts::download_unreachable);
  EXPECT_TRUE(recorder.heads.empty());
}

}  // namespace
