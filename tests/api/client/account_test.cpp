#include "api/client/account.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "operations_fixture.hpp"

namespace quenlari {
namespace {

using namespace quenlari::testing;

// The session store as a recording fake.
struct FakeStore {
  std::vector<Saved> saved;
  std::vector<std::string> removed;
  bool save_fails = false;
  bool remove_fails = false;

  SessionStoreAccess access() {
    return SessionStoreAccess{
        [this](const Saved& session) -> std::expected<void, std::string> {
          if (save_fails) return std::unexpected(std::string("Session directory is accessible to other users"));
          saved.push_back(session);
          return {};
        },
        [this](std::string_view token) -> std::expected<void, std::string> {
          if (remove_fails) return std::unexpected(std::string("Expected a session directory"));
          removed.emplace_back(token);
          return {};
        }};
  }
};

const std::string password = "correct horse battery";  // 21 characters

std::string identity_json(const std::string& login, const std::string& token, std::int64_t expires_at) {
  return Json{{"login", login}, {"token", token}, {"expires_at", expires_at}}.dump();
}

std::string identity_for(const std::string& login) { return identity_json(login, valid_token(), unix_now() + 3600); }

std::string account_of(const std::string& login) {
  Account account;
  account.login = login;
  return account_json(account);
}

// The replies of a refresh that succeeds.
std::vector<Reply> refresh_replies(const std::string& login) {
  return {ok(account_of(login)), ok(catalog_json(builtin())), ok(releases_json({}))};
}

std::vector<Reply> concat(std::vector<Reply> head, const std::vector<Reply>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CheckCredentials, TestsTheLoginFirstThenThePasswordLength) {
  const std::string login_text(texts::login_rule);
  const std::string password_text(texts::password_rule);
  const struct {
    std::string login;
    std::string password;
    std::optional<std::string> text;
  } cases[] = {
      {"anna", password, std::nullopt},
      {"a" + std::string(64, 'b'), password, login_text},  // 65 bytes
      {"qn-anna", password, login_text},
      {"anna", std::string(11, 'x'), password_text},
      {"anna", std::string(12, 'x'), std::nullopt},
      {"anna", repeat("ж", 12), std::nullopt},   // 24 bytes, 12 characters
      {"anna", repeat("ж", 11), password_text},  // 22 bytes, 11 characters
      {"anna", std::string(256, 'x'), std::nullopt},
      {"anna", std::string(257, 'x'), password_text},
      {"1anna", "short", login_text},
      {"anna", " " + std::string(10, 'x') + " ", std::nullopt},  // nothing is trimmed: the spaces count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_credentials(c.login, c.password), c.text) << c.login << " / " << c.password;
  }
}

TEST(SignIn, RefreshesThenSavesTheSession) {
  ScriptedService service_side(concat({ok(identity_for("anna"))}, refresh_replies("anna")));
  FakeStore store;

  const auto snapshot = sign_in(service_side.client(), "anna", password, false, store.access());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->session.login, "anna");
  EXPECT_EQ(snapshot->session.token, valid_token());
  EXPECT_EQ(snapshot->session.origin, service_side.origin());
  EXPECT_TRUE(snapshot->catalog_live);
  ASSERT_EQ(store.saved.size(), 1u);
  EXPECT_EQ(store.saved[0], snapshot->session);

  const auto calls = service_side.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method + " " + calls[0].target, "POST /v2/login");
  EXPECT_EQ(calls[0].body, R"({"login":"anna","password":"correct horse battery"})");
  EXPECT_EQ(calls[0].authorization, "");
  EXPECT_EQ(calls[1].target, "/v2/account");
  EXPECT_EQ(calls[1].authorization, bearer());
}

TEST(SignIn, RegistersFirstWhenAsked) {
  ScriptedService service_side(
      concat({ok(R"({"accepted":true})"), ok(identity_for("anna"))}, refresh_replies("anna")));
  FakeStore store;

  const auto snapshot = sign_in(service_side.client(), "anna", password, true, store.access());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(store.saved.size(), 1u);
  const auto calls = service_side.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].method + " " + calls[0].target, "POST /v2/register");
  EXPECT_EQ(calls[0].body, calls[1].body);
  EXPECT_EQ(calls[1].target, "/v2/login");
}

struct SignInFailure {
  const char* name;
  bool register_first;
  std::vector<Reply> script;
  std::string text;
};

void PrintTo(const SignInFailure& c, std::ostream* os) { *os << c.name; }

class SignInFails : public ::testing::TestWithParam<SignInFailure> {};

TEST_P(SignInFails, WithoutSavingAnything) {
  const auto& param = GetParam();
  ScriptedService service_side(param.script);
  FakeStore store;
  const auto snapshot = sign_in(service_side.client(), "anna", password, param.register_first, store.access());
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error(), param.text);
  EXPECT_TRUE(store.saved.empty());
  EXPECT_EQ(service_side.connections(), param.script.size());
}

const SignInFailure sign_in_failures[] = {
    {"LoginRefused", false, {Reply::http(401, "")}, std::string(texts::sign_in_refused)},
    {"LoginForbidden", false, {Reply::http(403, "")}, std::string(texts::sign_in_refused)},
    {"LoginRefusedAfterRegistering",
     true,
     {ok(R"({"accepted":true})"), Reply::http(403, "")},
     std::string(texts::registered_sign_in_refused)},
    {"TooManyAttempts", false, {Reply::http(429, "")}, "Слишком много попыток. Попробуйте позже."},
    {"LoginConflictKeepsTheGenericText",
     false,
     {Reply::http(409, "")},
     "Заявка на этот тариф уже существует. Обновите библиотеку."},
    {"RegistrationFailureUnchanged", true, {Reply::http(400, R"({"error":"taken"})")}, "Проверьте введённые данные."},
    {"RegistrationNotAccepted", true, {ok(R"({"accepted":false})")}, std::string(texts::malformed_data)},
    {"RegistrationAnswerWithoutFlag", true, {ok(R"({"ok":true})")}, std::string(texts::malformed_data)},
    {"IdentityOfOtherCase", false, {ok(identity_for("Anna"))}, std::string(texts::malformed_data)},
    {"IdentityUnreadable", false, {ok(R"({"login":"anna"})")}, std::string(texts::malformed_data)},
    // A token of the wrong form makes the refresh refuse the session before sending anything.
    {"TokenOfWrongForm",
     false,
     {ok(identity_json("anna", "xx_" + valid_token().substr(3), unix_now() + 3600))},
     std::string(texts::expiry)},
    {"RefreshFails",
     false,
     {ok(identity_for("anna")), ok(account_of("someone"))},
     std::string(texts::malformed_data)},
};

INSTANTIATE_TEST_SUITE_P(Cases, SignInFails, ::testing::ValuesIn(sign_in_failures), CaseName());

TEST(SignIn, BrokenRulesSendNothing) {
  ScriptedService service_side({});
  FakeStore store;
  const auto by_login = sign_in(service_side.client(), "a" + std::string(64, 'b'), "short", true, store.access());
  ASSERT_FALSE(by_login.has_value());
  EXPECT_EQ(by_login.error(), texts::login_rule);
  const auto by_password = sign_in(service_side.client(), "anna", std::string(11, 'x'), false, store.access());
  ASSERT_FALSE(by_password.has_value());
  EXPECT_EQ(by_password.error(), texts::password_rule);
  EXPECT_EQ(service_side.connections(), 0u);
}

// The fresh token, kept nowhere, is signed out at the service; the customer sees the save
// failure, whether or not the service confirms.
TEST(SignIn, FailedSaveDropsTheSnapshotAndSignsTheTokenOut) {
  const std::string identity = identity_for("anna");
  const std::string token = Json::parse(identity).at("token");
  for (const Reply& logout_answer : {ok(R"({"logged_out":true})"), Reply::http(500, "")}) {
    ScriptedService service_side(concat(concat({ok(identity)}, refresh_replies("anna")), {logout_answer}));
    FakeStore store;
    store.save_fails = true;
    const auto snapshot = sign_in(service_side.client(), "anna", password, false, store.access());
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error(), texts::session_not_saved);
    const auto calls = service_side.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back().method, "POST");
    EXPECT_EQ(calls.back().target, "/v2/logout");
    EXPECT_EQ(calls.back().authorization, "Bearer " + token);
  }
}

TEST(ResetPassword, SendsTheTrimmedCode) {
  ScriptedService service_side({ok(R"({"reset":true})")});
  const auto reset = reset_password(service_side.client(), "anna", password, "\u3000 ABC-123\n ");
  ASSERT_TRUE(reset.has_value()) << reset.error();
  const auto calls = service_side.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method + " " + calls[0].target, "POST /v2/password/reset");
  EXPECT_EQ(calls[0].body, R"({"code":"ABC-123","login":"anna","new_password":"correct horse battery"})");
  EXPECT_EQ(calls[0].authorization, "");
}

TEST(ResetPassword, LocalBreachesSendNothing) {
  ScriptedService service_side({});
  const auto blank = reset_password(service_side.client(), "anna", password, " \t\u00a0\u3000");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(), texts::recovery_code_empty);
  const auto weak = reset_password(service_side.client(), "anna", "short", "");
  ASSERT_FALSE(weak.has_value());
  EXPECT_EQ(weak.error(), texts::password_rule);
  EXPECT_EQ(service_side.connections(), 0u);
}

TEST(ResetPassword, MapsTheServiceAnswers) {
  const struct {
    Reply reply;
    std::string text;
  } cases[] = {
      {Reply::http(401, ""), std::string(texts::recovery_code_refused)},
      {Reply::http(403, ""), std::string(texts::recovery_code_refused)},
      {Reply::http(503, ""), "Служба временно недоступна. Попробуйте позже."},
      {ok(R"({"reset":false})"), std::string(texts::malformed_data)},
  };
  for (const auto& c : cases) {
    ScriptedService service_side({c.reply});
    const auto reset = reset_password(service_side.client(), "anna", password, "ABC");
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error(), c.text);
  }
}

TEST(SignOut, RemovesLocallyThenTellsTheService) {
  ScriptedService service_side({ok(R"({"logged_out":true})")});
  FakeStore store;
  const auto session = service_side.session();
  EXPECT_EQ(sign_out(service_side.client(), session, store.access()), std::nullopt);
  EXPECT_EQ(store.removed, std::vector<std::string>{session.token});
  const auto calls = service_side.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method + " " + calls[0].target, "POST /v2/logout");
  EXPECT_EQ(calls[0].body, "{}");
  EXPECT_EQ(calls[0].authorization, bearer());
}

TEST(SignOut, WarnsWhenTheServiceDoesNotConfirm) {
  const std::string warning(texts::sign_out_unconfirmed);
  const struct {
    Reply reply;
    std::optional<std::string> warning;
  } cases[] = {
      {Reply::http(401, ""), std::nullopt},  // the service no longer knows the token
      {Reply::http(403, ""), std::nullopt},     {Reply::http(500, ""), warning},
      {ok(R"({"logged_out":false})"), warning}, {ok("{}"), warning},
  };
  for (const auto& c : cases) {
    ScriptedService service_side({c.reply});
    FakeStore store;
    EXPECT_EQ(sign_out(service_side.client(), service_side.session(), store.access()), c.warning);
    EXPECT_EQ(store.removed.size(), 1u);
  }
}

TEST(SignOut, ExpiredSessionIsRemovedWithoutCallingTheService) {
  ScriptedService service_side({});
  FakeStore store;
  const auto session = service_side.session("anna", 0);
  EXPECT_EQ(sign_out(service_side.client(), session, store.access()), std::nullopt);
  EXPECT_EQ(store.removed, std::vector<std::string>{session.token});
  EXPECT_EQ(service_side.connections(), 0u);
}

TEST(SignOut, FailedLocalRemovalStopsBeforeTheService) {
  ScriptedService service_side({});
  FakeStore store;
  store.remove_fails = true;
  EXPECT_EQ(sign_out(service_side.client(), service_side.session(), store.access()),
            std::string(texts::session_not_saved));
  EXPECT_EQ(service_side.connections(), 0u);
}

}  // namespace
}  // namespace quenlari
