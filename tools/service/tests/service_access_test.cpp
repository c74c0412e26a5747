// The endpoints in this process on a clock of the test's own: the allowances' windows are
// stepped through by hand, so the answers do not depend on how fast the machine runs.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "admin.hpp"
#include "http_api.hpp"
#include "store.hpp"

namespace quenlari::service {
namespace {

using nlohmann::json;

class ServiceAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quenlari-service-access-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    data_ = folder;
    ASSERT_TRUE(Store::open(data_));
    start(1000);
  }
  void TearDown() override {
    api_.reset();
    std::filesystem::remove_all(data_);
  }
  void start(unsigned accounts_per_hour) {
    api_ = std::make_unique<Api>(
        ApiSettings{data_, SERVICE_TOKEN_PREFIX, 3600, accounts_per_hour, [this] { return now_; }});
  }

  HttpReply post_from(const std::string& address, const std::string& path, const json& body) {
    const HttpRequest request{"POST", path, {{"x-quenlari-client", "launcher"}}, body.dump(), address};
    return api_->answer(request);
  }
  HttpReply post(const std::string& path, const json& body) { return post_from("127.0.0.1", path, body); }

  std::string recovery_code(const std::string& login) {
    auto store = Store::open(data_);
    auto issued = issue_recovery_code(*store, login, 3600, unix_now());
    return issued ? issued->code : std::string();
  }

  static std::string retry_after(const HttpReply& reply) {
    for (const auto& [name, value] : reply.headers) {
      if (name == "Retry-After") return value;
    }
    return {};
  }

  std::filesystem::path data_;
  std::unique_ptr<Api> api_;
  double now_ = 1000;  // seconds; only the test moves it
};

TEST_F(ServiceAccess, CredentialGuessingIsThrottledPerPairAndPerAddress) {
  const json right = {{"login", "victim"}, {"password", "correct horse battery"}};
  EXPECT_EQ(post("/v2/register", right).status, 201);
  const json wrong = {{"login", "victim"}, {"password", "wrong horse battery"}};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(post("/v2/login", wrong).status, 401) << i;
  now_ += 20;                                            // within the 30 s a failure takes to earn back
  const HttpReply throttled = post("/v2/login", right);  // the right password waits too
  EXPECT_EQ(throttled.status, 429);
  EXPECT_EQ(json::parse(throttled.body), (json{{"error", "too_many_attempts"}}));
  // A wait of the 10 s left (rounded up), after which the right password is taken.
  const int wait = std::stoi(retry_after(throttled));
  EXPECT_GE(wait, 10);
  EXPECT_LE(wait, 11);
  now_ += wait;
  EXPECT_EQ(post("/v2/login", right).status, 200);
  // A reset has an allowance of its own: the wrong code is judged.
  EXPECT_EQ(post("/v2/password/reset",
                 json{{"code", "AAAA-BBBB-CCCC-DDDD"}, {"login", "victim"}, {"new_password", "a brand new password"}})
                .status,
            401);

  // Other logins from the same address go on, until the address has failed too often.
  EXPECT_EQ(post("/v2/register", json{{"login", "bystander"}, {"password", "correct horse battery"}}).status, 201);
  EXPECT_EQ(post("/v2/register", json{{"login", "newcomer"}, {"password", "correct horse battery"}}).status, 201);
  EXPECT_EQ(post("/v2/login", json{{"login", "bystander"}, {"password", "correct horse battery"}}).status, 200);
  // Logins that cannot exist cost no hashing but count against the address all the same: its
  // thirty have come back while "victim" waited.
  int refused = 0;
  while (refused < 40 &&
         post("/v2/login", json{{"login", "no such login!"}, {"password", "wrong horse battery"}}).status == 401) {
    ++refused;
  }
  EXPECT_EQ(refused, 30);
  EXPECT_EQ(post("/v2/login", json{{"login", "newcomer"}, {"password", "correct horse battery"}}).status, 429);
  // The address signed in to "bystander" before: other logins' failures do not hold it back.
  EXPECT_EQ(post("/v2/login", json{{"login", "bystander"}, {"password", "correct horse battery"}}).status, 200);
  now_ += 2;  // one each 2 s for the address
  EXPECT_EQ(post("/v2/login", json{{"login", "newcomer"}, {"password", "correct horse battery"}}).status, 200);
}

TEST_F(ServiceAccess, StrangersGuessingFromManyAddressesDoNotLockTheOwnerOut) {
  const json right = {{"login", "owner"}, {"password", "correct horse battery"}};
  EXPECT_EQ(post("/v2/register", right).status, 201);
  EXPECT_EQ(post_from("127.0.4.1", "/v2/login", right).status, 200);  // the owner's own computer
  const json wrong = {{"login", "owner"}, {"password", "wrong horse battery"}};
  std::vector<int> answers;
  for (int i = 0; i < 14; ++i)
    answers.push_back(post_from("127.0.5." + std::to_string(i + 1), "/v2/login", wrong).status);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 401), 10);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 429), 4);
  EXPECT_EQ(post_from("127.0.4.2", "/v2/login", right).status, 429);  // an address new to the login waits
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post_from("127.0.4.1", "/v2/login", right).status, 200) << i;
  now_ += 30;  // one back for addresses new to the login
  EXPECT_EQ(post_from("127.0.4.2", "/v2/login", right).status, 200);
}

TEST_F(ServiceAccess, AValidRecoveryCodeIsAcceptedWhateverStrangersSent) {
  const json right = {{"login", "forgetful"}, {"password", "correct horse battery"}};
  EXPECT_EQ(post("/v2/register", right).status, 201);
  const std::string code = recovery_code("forgetful");
  ASSERT_EQ(code.size(), 19u);
  const auto reset = [&](const std::string& address, const std::string& given) {
    return post_from(address, "/v2/password/reset",
                     json{{"code", given}, {"login", "forgetful"}, {"new_password", "a brand new password"}})
        .status;
  };
  // More strangers than a login's allowance for new addresses, a wrong code each from an address
  // of its own, all in the same second.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(reset("127.0.6." + std::to_string(i + 1), "AAAA-BBBB-CCCC-DDDD"), 401) << i;
  EXPECT_EQ(reset("127.0.7.1", code), 200);  // the customer, from an address never seen before
  EXPECT_EQ(reset("127.0.7.1", code), 401);  // single use
  // Still counted per address: one stranger's address runs out.
  int judged = 0;
  while (judged < 40 && reset("127.0.8.1", "AAAA-BBBB-CCCC-DDDD") == 401) ++judged;
  EXPECT_EQ(judged, 10);
}

TEST_F(ServiceAccess, RegistrationsHaveAnHourlyAllowanceForAllAddresses) {
  start(8);  // two at once, then one each 450 s
  const auto register_from = [&](int address, int serial) {
    return post_from("127.0.9." + std::to_string(address), "/v2/register",
                     json{{"login", "member" + std::to_string(serial)}, {"password", "correct horse battery"}});
  };
  EXPECT_EQ(register_from(1, 1).status, 201);
  EXPECT_EQ(register_from(2, 2).status, 201);
  const HttpReply refused = register_from(3, 3);  // a fresh address does not help
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(json::parse(refused.body), (json{{"error", "too_many_attempts"}}));
  EXPECT_EQ(retry_after(refused), "450");
  now_ += 450;
  EXPECT_EQ(register_from(4, 4).status, 201);
  EXPECT_EQ(register_from(5, 5).status, 429);
  // A customer who has an account signs in all the same.
  EXPECT_EQ(
      post_from("127.0.9.6", "/v2/login", json{{"login", "member1"}, {"password", "correct horse battery"}}).status,
      200);
}

}  // namespace
}  // namespace quenlari::service
