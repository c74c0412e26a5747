// The real quenlari-service, started on a free port in a temporary folder and spoken to over
// HTTPS the way the hub speaks to it; administrator commands run as separate processes on the
// same folder while it serves.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bundle_tools.hpp"
#include "publishing.hpp"
#include "secrets.hpp"
#include "service_fixture.hpp"

namespace quenlari::service {
namespace {

using nlohmann::json;
using testing::Ran;
using testing::Reply;
using testing::run_service;
using testing::ServiceHttp;

TEST_F(ServiceHttp, AccountsRegisterSignInAndSignOut) {
  const std::string token = sign_up("anna.k");
  EXPECT_TRUE(std::regex_match(token, std::regex(std::string(SERVICE_TOKEN_PREFIX) + "[A-Za-z0-9_-]{43}")));

  const json credentials = {{"login", "anna.k"}, {"password", "correct horse battery"}};
  // A taken login is accepted like a new one but changes nothing: the old password still holds.
  const json takeover = {{"login", "anna.k"}, {"password", "a brand new password"}};
  EXPECT_EQ(post("/v2/register", takeover).status, 201);
  EXPECT_EQ(post("/v2/register", json{{"login", "ANNA.K"}, {"password", "a brand new password"}}).status, 201);
  EXPECT_EQ(post("/v2/login", takeover).status, 401);
  EXPECT_EQ(post("/v2/login", credentials).status, 200);
  EXPECT_EQ(post("/v2/register", json{{"login", "qn-anna"}, {"password", "correct horse battery"}}).status, 400);
  EXPECT_EQ(post("/v2/register", json{{"login", "boris"}, {"password", "short"}}).status, 400);
  EXPECT_EQ(call("POST", "/v2/register", std::string("{not json")).status, 400);
  EXPECT_EQ(post("/v2/login", json{{"login", "anna.k"}, {"password", "wrong horse battery"}}).status, 401);
  EXPECT_EQ(post("/v2/login", json{{"login", "nobody"}, {"password", "correct horse battery"}}).status, 401);

  const Reply identity = post("/v2/login", credentials);
  ASSERT_EQ(identity.status, 200);
  EXPECT_EQ(identity.doc()["login"], "anna.k");
  EXPECT_GT(
      identity.doc()["expires_at"].get<std::int64_t>(),
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());

  const Reply account = call("GET", "/v2/account", {}, token);
  ASSERT_EQ(account.status, 200);
  EXPECT_EQ(account.doc(), (json{{"login", "anna.k"},
                                 {"entitlements", json::array()},
                                 {"subscriptions", json::array()},
                                 {"orders", json::array()}}));
  EXPECT_EQ(call("GET", "/v2/account", {}, "").status, 401);
  EXPECT_EQ(call("GET", "/v2/account", {}, std::string(SERVICE_TOKEN_PREFIX) + std::string(43, 'x')).status, 401);
  EXPECT_EQ(call("GET", "/v2/account", {}, token, false).status, 400);  // no client header

  const Reply out = post("/v2/logout", json::object(), token);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.doc()["logged_out"], true);
  EXPECT_EQ(call("GET", "/v2/account", {}, token).status, 401);
  EXPECT_EQ(post("/v2/logout", json::object(), token).status, 401);
  // The second session is untouched by the first one's sign-out.
  EXPECT_EQ(call("GET", "/v2/account", {}, identity.doc()["token"].get<std::string>()).status, 200);
}

TEST_F(ServiceHttp, RecoveryCodesAreSingleUseAndEndOldSessions) {
  const std::string token = sign_up("vera");
  const std::string issued = admin({"issue-recovery-code", "vera"});
  std::smatch match;
  ASSERT_TRUE(std::regex_search(issued, match, std::regex(R"(([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}))")))
      << issued;
  const std::string code = match[1];

  json reset = {{"code", "WRONG-CODE"}, {"login", "vera"}, {"new_password", "a brand new password"}};
  EXPECT_EQ(post("/v2/password/reset", reset).status, 401);
  reset["code"] = code;
  reset["new_password"] = "too short";
  EXPECT_EQ(post("/v2/password/reset", reset).status, 400);
  reset["new_password"] = "a brand new password";
  const Reply done = post("/v2/password/reset", reset);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.doc()["reset"], true);
  EXPECT_EQ(post("/v2/password/reset", reset).status, 401);  // used up

  EXPECT_EQ(call("GET", "/v2/account", {}, token).status, 401);
  EXPECT_EQ(post("/v2/login", json{{"login", "vera"}, {"password", "correct horse battery"}}).status, 401);
  EXPECT_EQ(post("/v2/login", json{{"login", "vera"}, {"password", "a brand new password"}}).status, 200);

  admin({"issue-recovery-code", "nobody"}, 1);
}

TEST_F(ServiceHttp, CatalogueIsPublicWithSixteenProductsAndFullDiscounts) {
  const Reply reply = call("GET", "/v2/catalog");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-type"), "application/json");
  const json catalog = reply.doc();
  ASSERT_EQ(catalog["products"].size(), 16u);
  EXPECT_EQ(catalog["products"][0]["id"], "photo");
  EXPECT_EQ(catalog["bundle"]["id"], "all");
  for (int count = 2; count <= 16; ++count)
    EXPECT_TRUE(catalog["discounts"].contains(std::to_string(count))) << count;
  EXPECT_FALSE(catalog["offers"].empty());
  EXPECT_EQ(call("GET", "/v2/nothing-here").status, 404);
}

TEST_F(ServiceHttp, OrdersArePricedDeduplicatedAndConfirmed) {
  const std::string token = sign_up("oleg");
  EXPECT_EQ(call("GET", "/v2/releases", {}, token).status, 403);  // nothing granted yet

  // A request for photo and vector at the price of the live catalogue.
  const json set_body = {
      {"expected_price", 1501}, {"products", {"photo", "vector"}}, {"request_id", request_id('a')}};
  const Reply placed = post("/v2/orders", set_body, token);
  ASSERT_EQ(placed.status, 201) << placed.body;
  const json order = placed.doc();
  EXPECT_EQ(order["product"], "photo+vector");
  EXPECT_EQ(order["products"], (json{"photo", "vector"}));
  EXPECT_EQ(order["price"], 1501);
  EXPECT_EQ(order["status"], "pending");

  // Sent again with the same number: the same request, not a conflict.
  const Reply again = post("/v2/orders", set_body, token);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.doc(), order);
  // The same number for something else is refused.
  EXPECT_EQ(post("/v2/orders", json{{"product", "pdf"}, {"request_id", request_id('a')}}, token).doc()["error"],
            "request_id_reused");

  struct Conflict {
    json body;
    std::string error;
  };
  const std::vector<Conflict> conflicts = {
      {{{"expected_price", 791}, {"product", "photo"}, {"request_id", request_id('b')}}, "price_changed"},
      {{{"expected_price", 790}, {"product", "photo"}, {"request_id", request_id('b')}}, "order_already_pending"},
      {{{"expected_price", 7490}, {"product", "all"}, {"request_id", request_id('b')}}, "order_already_pending"},
      {{{"expected_price", 7679},
        {"products",
         {"animation", "audio", "cad", "effects", "interface", "layout", "library", "materials", "sheets", "textures",
          "vector", "video", "photo"}},
        {"request_id", request_id('b')}},
       ""},  // unsorted: a 400, below
  };
  for (const auto& c : conflicts) {
    const Reply reply = post("/v2/orders", c.body, token);
    if (c.error.empty()) {
      EXPECT_EQ(reply.status, 400) << reply.body;
    } else {
      EXPECT_EQ(reply.status, 409) << c.body.dump();
      EXPECT_EQ(reply.doc()["error"], c.error) << c.body.dump();
    }
  }
  json dear = {{"expected_price", 7679},
               {"products",
                {"animation", "audio", "cad", "effects", "interface", "layout", "library", "materials", "sheets",
                 "textures", "video", "x"}},
               {"request_id", request_id('c')}};
  EXPECT_EQ(post("/v2/orders", dear, token).status, 400);  // unknown program
  dear["products"] = {"animation", "audio",     "cad",    "effects",  "interface", "layout",
                      "library",   "materials", "sheets", "textures", "video"};
  dear["expected_price"] = 7043;  // 11 programs, 25 %: cheaper than the suite
  EXPECT_EQ(post("/v2/orders", dear, token).status, 201);

  const std::string confirmed = admin({"confirm-order", order["id"].get<std::string>(), "--days", "10"});
  EXPECT_NE(confirmed.find("paid"), std::string::npos);
  admin({"confirm-order", order["id"].get<std::string>()}, 1);  // no longer pending

  const json account = call("GET", "/v2/account", {}, token).doc();
  ASSERT_EQ(account["entitlements"].size(), 2u);
  EXPECT_EQ(account["entitlements"][0]["product"], "photo");
  EXPECT_EQ(account["entitlements"][0]["source"], "set");
  EXPECT_TRUE(account["entitlements"][0]["expires_at"].is_number_integer());
  EXPECT_EQ(account["subscriptions"].size(), 2u);
  ASSERT_EQ(account["orders"].size(), 2u);
  EXPECT_EQ(account["orders"][1]["status"], "paid");  // newest first
  EXPECT_EQ(account["orders"][0]["status"], "pending");

  // Photo is no longer pending, so it can be requested again (a renewal).
  EXPECT_EQ(
      post("/v2/orders", json{{"expected_price", 790}, {"product", "photo"}, {"request_id", request_id('d')}}, token)
          .status,
      201);
}

TEST_F(ServiceHttp, ReleasesAndPackagesFollowTheGrants) {
  const std::string token = sign_up("pavel");
  const std::string other = sign_up("galina");
  const Reply placed =
      post("/v2/orders", json{{"expected_price", 7490}, {"product", "all"}, {"request_id", request_id('e')}}, token);
  ASSERT_EQ(placed.status, 201) << placed.body;
  admin({"confirm-order", placed.doc()["id"].get<std::string>()});

  const Reply releases = call("GET", "/v2/releases", {}, token);
  ASSERT_EQ(releases.status, 200) << releases.body;
  const json packages = releases.doc()["packages"];
  std::map<std::string, json> apple;
  int others = 0;
  for (const auto& p : packages) {
    if (p["platform"] == "macos" && p["architecture"] == "arm64") {
      apple[p["product"].get<std::string>()] = p;
    } else {
      ++others;
    }
  }
  EXPECT_EQ(apple.size(), 16u);
  EXPECT_EQ(others, 1);  // the Intel build that the hub filters out
  for (const auto& [product, p] : apple) {
    const std::string sha = p["sha256"];
    EXPECT_TRUE(std::regex_match(sha, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(p["url"], "/v2/packages/" + product + "/macos/" + sha);
    const std::string filename = p["filename"];
    EXPECT_TRUE(filename.ends_with(product == "photo" ? ".dmg" : ".zip")) << filename;
  }

  const json& pdf = apple["pdf"];
  const std::string url = pdf["url"];
  const Reply file = call("GET", url, {}, token);
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.headers.at("content-length"), std::to_string(pdf["size"].get<std::uint64_t>()));
  EXPECT_EQ(file.body.size(), pdf["size"].get<std::uint64_t>());
  EXPECT_EQ(sha256_hex(file.body), pdf["sha256"].get<std::string>());
  EXPECT_EQ(file.body.substr(0, 2), "PK");
  // A range is not served: the whole file comes back as it is.
  const Reply ranged = call("GET", url, {}, token, true, {"Range: bytes=0-99"});
  EXPECT_EQ(ranged.status, 200);
  EXPECT_EQ(ranged.body, file.body);

  // The photo editor comes as a disk image whose bundle carries the vendor's signature.
  const Reply image = call("GET", apple["photo"]["url"], {}, token);
  ASSERT_EQ(image.status, 200);
  const auto image_file = data_ / "download.dmg";
  const auto mounted = data_ / "mounted";
  {
    std::ofstream(image_file, std::ios::binary) << image.body;
  }
  std::filesystem::create_directory(mounted);
  ASSERT_TRUE(bundle::unpack_tar(image_file, mounted));
  const auto public_key = read_text_file(SERVICE_SIGNING_PUB);
  ASSERT_TRUE(public_key);
  const auto verified = bundle::verify_bundle(mounted / "Quenlari.app", *public_key);
  EXPECT_TRUE(verified) << (verified ? "" : verified.error());

  EXPECT_EQ(call("GET", url, {}, "").status, 401);
  EXPECT_EQ(call("GET", url, {}, other).status, 403);
  EXPECT_EQ(call("GET", "/v2/packages/pdf/macos/" + std::string(64, '0'), {}, token).status, 404);
  EXPECT_EQ(call("GET", "/v2/packages/nothing/macos/" + std::string(64, '0'), {}, token).status, 404);

  // A newer build replaces the listed one; the old file stays downloadable.
  const std::string published = admin({"publish", "pdf", "1.1.0"});
  EXPECT_NE(published.find("quenlari-pdf-1.1.0.zip"), std::string::npos) << published;
  const json listed = call("GET", "/v2/releases", {}, token).doc()["packages"];
  const auto newer = std::find_if(listed.begin(), listed.end(), [](const json& p) { return p["product"] == "pdf"; });
  ASSERT_NE(newer, listed.end());
  EXPECT_EQ((*newer)["version"], "1.1.0");
  EXPECT_EQ(call("GET", url, {}, token).status, 200);

  // Any file can be served as a build.
  const auto given = data_ / "given.zip";
  {
    std::ofstream(given) << "not really a zip";
  }
  admin({"publish", "text", "2.0.0", "--file", given.string()});
  const json with_given = call("GET", "/v2/releases", {}, token).doc()["packages"];
  const auto text =
      std::find_if(with_given.begin(), with_given.end(), [](const json& p) { return p["product"] == "text"; });
  ASSERT_NE(text, with_given.end());
  EXPECT_EQ(call("GET", (*text)["url"], {}, token).body, "not really a zip");
  admin({"publish", "text", "two", "--file", given.string()}, 1);
}

TEST_F(ServiceHttp, AdministratorChangesShowWhileTheServerRuns) {
  const std::string token = sign_up("irina");
  EXPECT_EQ(admin({"set-catalog", "raised"}), "price list raised\n");
  EXPECT_EQ(call("GET", "/v2/catalog").doc()["products"][0]["price"], 890);
  EXPECT_EQ(
      post("/v2/orders", json{{"expected_price", 790}, {"product", "photo"}, {"request_id", request_id('f')}}, token)
          .doc()["error"],
      "price_changed");
  admin({"set-catalog", "nonexistent"}, 1);
  admin({"set-catalog", "default"});
  EXPECT_EQ(call("GET", "/v2/catalog").doc()["products"][0]["price"], 790);

  admin({"expire-tokens", "irina"});
  EXPECT_EQ(call("GET", "/v2/account", {}, token).status, 401);

  const Ran added = run_service({"add-account", "--data", data_.string(), "leonid"},
                                {"QUENLARI_SERVICE_PASSWORD=a long enough password"});
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(added.out, "account leonid added\n");
  EXPECT_EQ(post("/v2/login", json{{"login", "leonid"}, {"password", "a long enough password"}}).status, 200);
  EXPECT_EQ(
      run_service({"add-account", "--data", data_.string(), "lidia", "--password-env", "QS_UNSET_VARIABLE"}).status,
      1);
}

// A mistyped --data must not become a new, empty service beside the real one: every command but
// serve refuses a folder without service.sqlite, names it, and leaves nothing there.
TEST(ServiceAdmin, CommandsRefuseAFolderWithoutServiceDataAndCreateNothing) {
  char parent_template[] = "/tmp/quenlari-admin-XXXXXX";
  ASSERT_NE(mkdtemp(parent_template), nullptr);
  const std::filesystem::path parent = parent_template;
  const std::filesystem::path empty = parent / "empty";
  std::filesystem::create_directory(empty);
  const std::vector<std::vector<std::string>> commands = {{"list-orders"},
                                                          {"confirm-order", "ord_0"},
                                                          {"cancel-order", "ord_0"},
                                                          {"set-catalog", "raised"},
                                                          {"add-account", "olga"},
                                                          {"expire-tokens", "olga"},
                                                          {"issue-recovery-code", "olga"},
                                                          {"publish", "pdf", "1.1.0"}};
  for (const auto& folder : {parent / "typo", empty}) {
    for (const auto& command : commands) {
      std::vector<std::string> args = {command[0], "--data", folder.string()};
      args.insert(args.end(), command.begin() + 1, command.end());
      const auto errors = parent / "errors.txt";
      const auto child = testing::spawn_service(args, {"QUENLARI_SERVICE_PASSWORD=a long enough password"}, errors);
      ASSERT_TRUE(child);
      char buffer[256];
      while (read(child->out_fd, buffer, sizeof buffer) > 0) {
      }
      close(child->out_fd);
      int status = 0;
      waitpid(child->pid, &status, 0);
      std::stringstream error_text;
      error_text << std::ifstream(errors).rdbuf();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command[0];
      EXPECT_EQ(error_text.str().rfind("Error: " + folder.string() + " holds no service data", 0), 0U)
          << command[0] << ": " << error_text.str();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(parent / "typo"));
  EXPECT_TRUE(std::filesystem::is_empty(empty));
  std::filesystem::remove_all(parent);
}

}  // namespace
}  // namespace quenlari::service
