// The install procedure: the checks before any traffic, the answer head, the body counted and
// hashed chunk by chunk, unpacking, signature and activation with the real stand-ins, clean-up
// on every failure, the lock between two processes, and an install from the local service.
#include "install/download/download.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/client/transport.hpp"
#include "api/session_rules.hpp"
#include "build_settings.hpp"
#include "bundle_tools.hpp"
#include "install/activation.hpp"
#include "install/package_rules.hpp"
#include "install/program_layout.hpp"
#include "support/local_service.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

extern char** environ;

namespace quenlari {
namespace {

namespace fs = std::filesystem;
namespace qt = quenlari::testing;
using namespace std::chrono_literals;
using qt::Reply;
using qt::TlsServer;

const std::string refused(texts::build_refused);
const std::string mismatch(texts::package_mismatch);

using qt::stand_in_tools;
const fs::path stand_ins = qt::stand_in_folder();

// A package file and the record that lists it.
struct Made {
  Package record;
  std::string bytes;
};

Made describe(const fs::path& file, std::string product, std::string version) {
  Made made;
  made.bytes = qt::read_file(file);
  auto described = bundle::describe_file(file);
  EXPECT_TRUE(described.has_value());
  made.record.product = std::move(product);
  made.record.platform = "macos";
  made.record.architecture = "arm64";
  made.record.version = std::move(version);
  made.record.sha256 = described->sha256;
  made.record.size = described->size;
  made.record.url = package_path(made.record);
  made.record.filename =
      made.record.product + "-" + made.record.version + std::string(expected_suffix(made.record.product));
  return made;
}

// A record for arbitrary bytes, with their true digest.
Made describe_bytes(std::string product, std::string bytes, const fs::path& scratch) {
  const fs::path file = scratch / "bytes";
  qt::write_file(file, bytes);
  return describe(file, std::move(product), "1.0.0");
}

// Signed packages made once for the whole program: two versions of a zip program, the photo
// editor's disk image, and packages that pass the digest but not what follows.
struct Packages {
  qt::TempDir dir;
  Made video_1, video_2, photo, foreign_video, foreign_photo, not_zip, no_bundle;
};

const Packages& packages() {
  static const std::unique_ptr<Packages> made = [] {
    auto p = std::make_unique<Packages>();
    const std::string key = qt::read_file(fs::path(build::dev_pki_dir) / "signing.key");
    const std::string other_key = bundle::generate_key_pair()->private_pem;
    auto make = [&](const std::string& product, const std::string& version, const std::string& signer,
                    const std::string& name) {
      bundle::BundleRecipe recipe;
      recipe.product = product;
      recipe.version = version;
      recipe.bulk = {.count = 3, .bytes_each = 200000, .content = bundle::BulkContent::random};
      const fs::path file = p->dir.path() / (name + std::string(expected_suffix(product)));
      EXPECT_TRUE(bundle::make_package(recipe, signer, file).has_value()) << name;
      return describe(file, product, version);
    };
    p->video_1 = make("video", "1.0.0", key, "video-1");
    p->video_2 = make("video", "1.1.0-beta.1", key, "video-2");
    p->photo = make("photo", "2.4.1", key, "photo");
    p->foreign_video = make("video", "1.2.0", other_key, "foreign-video");
    p->foreign_photo = make("photo", "2.5.0", other_key, "foreign-photo");
    p->not_zip = describe_bytes("video", std::string(5000, 'z'), p->dir.path());
    // A zip archive whose only folder is no bundle.
    fs::create_directories(p->dir.path() / "Stuff/Contents");
    qt::write_file(p->dir.path() / "Stuff/Contents/readme.txt", "no program here");
    EXPECT_TRUE(bundle::pack_zip(p->dir.path() / "Stuff", p->dir.path() / "stuff.zip").has_value());
    p->no_bundle = describe(p->dir.path() / "stuff.zip", "video", "1.0.0");
    return p;
  }();
  return *made;
}

// Every path under a folder, with the bytes of its files: what "as it was" means.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  if (!fs::exists(folder)) return seen;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const auto relative = fs::relative(it->path(), folder).string();
    seen[relative] = it->is_regular_file() && !it->is_symlink() ? qt::read_file(it->path()) : "<other>";
  }
  return seen;
}

// The program folder as before, except that it and its lock file may be new.
void expect_as_before(const std::map<std::string, std::string>& before, const fs::path& folder) {
  auto after = snapshot(folder);
  if (!before.contains("install.lock")) after.erase("install.lock");
  EXPECT_EQ(after, before);
}

class InstallPackage : public ::testing::Test {
 protected:
  // Made before any test changes TMPDIR.
  static void SetUpTestSuite() { (void)packages(); }

  void SetUp() override {
    for (const char* program : {"codesign", "hdiutil", "ditto"}) {
      if (!fs::exists(stand_ins / program)) GTEST_SKIP() << "no stand-in " << program;
    }
  }

  static Client client_for(const TlsServer& server, TransportLimits limits = {}) {
    auto client = build_client(true, qt::settings_for(server, limits));
    if (!client) throw std::runtime_error("build_client failed: " + client.error());
    return *std::move(client);
  }

  static Saved session_for(const Client& client) {
    return Saved{"reader", "qn_" + std::string(43, 'A'), client.origin(), unix_now() + 3600};
  }

  fs::path folder(const std::string& product = "video") const { return *program_directory(product); }

  // One install against a server that answers once with `reply`.
  Outcome<void> install(const Package& package, Reply reply, TransportLimits limits = {}) {
    TlsServer server({std::move(reply)});
    auto client = client_for(server, limits);
    progress_ = 0;
    return install_package(package, client, session_for(client), progress_, stand_in_tools());
  }

  Outcome<void> install(const Made& made) { return install(made.record, Reply::http(200, made.bytes)); }

  qt::TempHome home_;
  qt::TempDir tmp_;
  qt::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  std::atomic<std::uint64_t> progress_{0};
};

// ---- Before any traffic ------------------------------------------------------------------

TEST(PackageRules, KnowTheLimitsOfAWellFormedRecord) {
  Package p{"video", "macos", "arm64", "1.0.0", std::string(64, 'a'), 1, "", "video.zip"};
  p.url = package_path(p);
  EXPECT_EQ(p.url, "/v2/packages/video/macos/" + std::string(64, 'a'));
  EXPECT_TRUE(package_well_formed(p));
  p.size = largest_package;
  EXPECT_TRUE(package_well_formed(p));
  p.size = largest_package + 1;
  EXPECT_FALSE(package_well_formed(p));
  p.size = 1;
  p.version = "0.9.0-beta.2+build.7";
  EXPECT_TRUE(package_well_formed(p));
}

struct EarlyCase {
  const char* what;
  std::function<void(Package&, Saved&)> change;
  std::string_view text;
};

TEST_F(InstallPackage, RefusesBadRecordsAndSessionsWithoutSendingAnything) {
  const std::vector<EarlyCase> cases{
      {"unknown product",
       [](Package& p, Saved&) {
         p.product = "Video";
         p.url = package_path(p);
       },
       refused},
      {"bundle id",
       [](Package& p, Saved&) {
         p.product = "all";
         p.url = package_path(p);
       },
       refused},
      {"platform", [](Package& p, Saved&) { p.platform = "macOS"; }, refused},
      {"architecture", [](Package& p, Saved&) { p.architecture = "x86_64"; }, refused},
      {"suffix", [](Package& p, Saved&) { p.filename = "video.dmg"; }, refused},
      {"suffix case", [](Package& p, Saved&) { p.filename = "video.ZIP"; }, refused},
      {"photo as zip",
       [](Package& p, Saved&) {
         p.product = "photo";
         p.url = package_path(p);
       },
       refused},
      {"upper-case digest",
       [](Package& p, Saved&) {
         for (auto& c : p.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         p.url = package_path(p);
       },
       refused},
      {"short digest",
       [](Package& p, Saved&) {
         p.sha256.pop_back();
         p.url = package_path(p);
       },
       refused},
      {"size 0", [](Package& p, Saved&) { p.size = 0; }, refused},
      {"size over 2^31", [](Package& p, Saved&) { p.size = largest_package + 1; }, refused},
      {"version", [](Package& p, Saved&) { p.version = "1.0"; }, refused},
      {"version prefix", [](Package& p, Saved&) { p.version = "v1.0.0"; }, refused},
      {"url slash", [](Package& p, Saved&) { p.url += "/"; }, refused},
      {"url query", [](Package& p, Saved&) { p.url += "?x"; }, refused},
      {"url other origin", [](Package& p, Saved&) { p.url = "https://127.0.0.1:1" + p.url; }, refused},
      {"url platform", [](Package& p, Saved&) { p.url.replace(p.url.find("macos"), 5, "MACOS"); }, refused},
      {"session elsewhere", [](Package&, Saved& s) { s.origin = "https://127.0.0.1:1/"; },
       texts::service_address_refused},
      {"session origin without slash", [](Package&, Saved& s) { s.origin.pop_back(); },
       texts::service_address_refused},
      {"token prefix", [](Package&, Saved& s) { s.token[0] = 'x'; }, texts::service_address_refused},
      {"token length", [](Package&, Saved& s) { s.token += "A"; }, texts::service_address_refused},
      {"token character", [](Package&, Saved& s) { s.token.back() = '.'; }, texts::service_address_refused},
  };
  TlsServer server({Reply::http(200, packages().video_1.bytes)});
  auto client = client_for(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Package package = packages().video_1.record;
    Saved session = session_for(client);
    c.change(package, session);
    const auto result = install_package(package, client, session, progress_, stand_in_tools());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_FALSE(fs::exists(folder("photo")));
  }
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_EQ(progress_.load(), 0u);
}

// ---- The answer head ---------------------------------------------------------------------

TEST_F(InstallPackage, MapsStatusesAndTakesNothingOnDisk) {
  const std::vector<std::pair<Reply, std::string_view>> cases{
      {Reply::http(401, R"({"error":"unauthorized"})"), texts::expiry},
      {Reply::http(403, R"({"error":"no_entitlement"})"), texts::subscription_required},
      {Reply::http(404, R"({"error":"not_found"})"), texts::build_unavailable},
      {Reply::http(302, "", "Location: https://127.0.0.1:1/elsewhere\r\n"), texts::download_failed},
      {Reply::http(500, "oops"), texts::download_failed},
      {Reply::http(206, packages().video_1.bytes), texts::download_failed},
      {Reply::raw(""), texts::download_unreachable},
  };
  for (const auto& [reply, text] : cases) {
    SCOPED_TRACE(text);
    const auto result = install(packages().video_1.record, reply);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), text);
    EXPECT_FALSE(fs::exists(folder()));
  }
}

TEST_F(InstallPackage, HoldsTheContentLengthToTheSize) {
  const auto& made = packages().video_1;
  const std::string size = std::to_string(made.record.size);
  auto with_length = [&](const std::string& header) {
    return Reply::raw("HTTP/1.1 200 OK\r\n" + header + "Connection: close\r\n\r\n" + made.bytes);
  };
  const std::vector<std::string> refused_headers{
      "Content-Length: " + std::to_string(made.record.size - 1) + "\r\n",
      "Content-Length: " + std::to_string(made.record.size + 1) + "\r\n",
      "Content-Length: " + size + "\r\nContent-Length: 7\r\n",
      "Content-Length: " + size + "x\r\n",
      "Content-Length: -" + size + "\r\n",  // curl refuses these itself
      "Content-Length: abc\r\n",
      "Content-Length: \r\n",
  };
  for (const auto& header : refused_headers) {
    SCOPED_TRACE(header);
    const auto result = install(made.record, with_length(header));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), refused);
    EXPECT_FALSE(fs::exists(folder()));
  }
  // A leading "+" and an answer without the header are accepted.
  for (const std::string& header : {"Content-Length: +" + size + "\r\n", std::string()}) {
    SCOPED_TRACE(header);
    const auto result = install(made.record, with_length(header));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(progress_.load(), made.record.size);
  }
}

// ---- The body ----------------------------------------------------------------------------

TEST_F(InstallPackage, RefusesBodiesOfTheWrongLengthOrDigestAndLeavesTheFolderAsItWas) {
  ASSERT_TRUE(install(packages().video_1));
  const auto before = snapshot(folder());
  ASSERT_TRUE(before.contains("active.json"));

  // Big enough for several chunks: the refusal comes at the chunk that crosses the size.
  const Made big = describe_bytes("video", std::string(300000, 'b'), tmp_.path());
  auto no_length = [](const std::string& body) {
    return Reply::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
  };
  Package wrong_digest = big.record;
  wrong_digest.sha256[0] = wrong_digest.sha256[0] == 'a' ? 'b' : 'a';
  wrong_digest.url = package_path(wrong_digest);

  struct Case {
    const char* what;
    Package record;
    Reply reply;
    std::string_view text;
  };
  const std::vector<Case> cases{
      {"one byte too long", big.record, no_length(big.bytes + "x"), refused},
      {"one byte too short", big.record, no_length(big.bytes.substr(1)), mismatch},
      {"empty", big.record, no_length(""), mismatch},
      {"wrong digest", wrong_digest, Reply::http(200, big.bytes), mismatch},
      {"closed before the declared end", big.record,
       Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.record.size) + "\r\n\r\n" +
                  big.bytes.substr(0, 200000)),
       texts::download_interrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = install(c.record, c.reply);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
    EXPECT_LE(progress_.load(), big.record.size);
    expect_as_before(before, folder());
  }
  EXPECT_EQ(usable_build(folder(), "video")->build.version, "1.0.0");
}

TEST_F(InstallPackage, AStalledBodyEndsAsAnInterruptedDownload) {
  const auto& made = packages().video_1;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(made.record.size) + "\r\n\r\n";
  const auto result =
      install(made.record, Reply::raw(head + made.bytes.substr(0, 1000)).stall(), TransportLimits{.per_read = 500ms});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), texts::download_interrupted);
  EXPECT_EQ(progress_.load(), 1000u);
  expect_as_before({}, folder());
}

// ---- Installing --------------------------------------------------------------------------

TEST_F(InstallPackage, InstallsSignedPackagesAndKeepsTheOlderBuild) {
  const auto& first = packages().video_1;
  TlsServer server({Reply::http(200, first.bytes)});
  auto client = client_for(server);
  const auto session = session_for(client);
  ASSERT_TRUE(install_package(first.record, client, session, progress_, stand_in_tools()));
  EXPECT_EQ(progress_.load(), first.record.size);

  const std::string request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("GET " + first.record.url + " HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nAuthorization: Bearer " + session.token + "\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos);

  const auto installed = usable_build(folder(), "video");
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->build.version, "1.0.0");
  EXPECT_EQ(installed->bundle.filename(), "quenlari-video.app");
  EXPECT_TRUE(is_build_directory_name(installed->build.directory));
  EXPECT_EQ(installed->build.directory.size(), 12u);

  ASSERT_TRUE(install(packages().video_2));
  const auto selection = read_selection(folder());
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(selection->current.version, "1.1.0-beta.1");
  EXPECT_EQ(selection->previous, installed->build);
  // Nothing but the two builds, the record and the lock.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{selection->current.directory, selection->previous->directory, "active.json",
                                    "install.lock"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

// Under the program lock, whatever temporary file, unrecorded build or mount folder is there was
// left by a killed install or launch: the next install removes it.
TEST_F(InstallPackage, RemovesWhatAKilledInstallLeft) {
  ASSERT_TRUE(install(packages().video_1));
  const std::vector<std::string> left = {".download-Ab3dE9.zip", ".download-Zz00Yy.dmg", ".active.json.Qq11Ww"};
  for (const auto& name : left) qt::write_file(folder() / name, std::string(4096, 'x'));
  const std::vector<std::string> kept = {".download-Ab3dE9.zip.keep", ".active.json.short", "notes.txt"};
  for (const auto& name : kept) qt::write_file(folder() / name, "");
  fs::create_directories(folder() / "build-Left01" / "quenlari-video.app");
  fs::create_directory(folder() / ".mount-Left01");
  fs::create_directory(folder() / ".download-Folder.zip");

  ASSERT_TRUE(install(packages().video_2));
  for (const auto& name : left) EXPECT_FALSE(fs::exists(folder() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder() / name)) << name;
  EXPECT_FALSE(fs::exists(folder() / "build-Left01"));
  EXPECT_FALSE(fs::exists(folder() / ".mount-Left01"));
  EXPECT_TRUE(fs::is_directory(folder() / ".download-Folder.zip"));
  const auto selection = read_selection(folder());
  ASSERT_TRUE(selection && selection->previous);
  EXPECT_TRUE(fs::is_directory(folder() / selection->current.directory));
  EXPECT_TRUE(fs::is_directory(folder() / selection->previous->directory));
}

TEST_F(InstallPackage, InstallsThePhotoEditorFromItsDiskImage) {
  ASSERT_TRUE(install(packages().photo));
  const auto installed = usable_build(folder("photo"), "photo");
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->build.version, "2.4.1");
  EXPECT_EQ(installed->bundle.filename(), "Quenlari.app");
  // The image was attached in the program folder, not the temporary folder, and that mount point
  // is gone again.
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  for (const auto& entry : fs::directory_iterator(folder("photo")))
    EXPECT_FALSE(is_mount_folder_name(entry.path().filename().string())) << entry.path();
}

TEST_F(InstallPackage, RemovesTheNewBuildWhenUnpackingOrTheSignatureFails) {
  ASSERT_TRUE(install(packages().video_1));
  ASSERT_TRUE(install(packages().photo));
  struct Case {
    const char* what;
    const Made& made;
  };
  const std::vector<Case> cases{{"not a zip archive", packages().not_zip},
                                {"no bundle", packages().no_bundle},
                                {"foreign signature", packages().foreign_video},
                                {"foreign signature on the disk image", packages().foreign_photo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot(folder(c.made.record.product));
    const auto result = install(c.made);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), refused);
    EXPECT_EQ(progress_.load(), c.made.record.size);
    expect_as_before(before, folder(c.made.record.product));
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
  }
}

// Two processes install the same program: the later one finds the lock taken once its answer
// head has arrived and gives up at once; the first one finishes.
TEST_F(InstallPackage, ASecondInstallOfTheSameProgramFailsAtOnce) {
  const auto& made = packages().video_1;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(made.record.size) + "\r\n\r\n";
  TlsServer slow({Reply::raw(head + made.bytes.substr(0, 1000)).then(made.bytes.substr(1000), 3000ms)});
  TlsServer fast({Reply::http(200, made.bytes)});

  // The first install runs on a thread of its own: the program lock is taken on an open file
  // description, so two installs in one process exclude each other as two processes do (the
  // lock's own tests cover separate processes). A forked child would be no better here: it
  // inherits the test server's threads' locks, which deadlocks under the address sanitizer.
  std::atomic<bool> first_done{false};
  std::atomic<bool> first_ok{false};
  std::thread first([&] {
    auto client = build_client(true, qt::settings_for(slow));
    std::atomic<std::uint64_t> progress{0};
    first_ok = client && install_package(made.record, *client, session_for(*client), progress, stand_in_tools());
    first_done = true;
  });
  // The first install holds the lock once its download file exists.
  auto downloading = [&] {
    if (!fs::exists(folder())) return false;
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().filename().string().starts_with(".download-")) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!downloading() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(downloading());

  auto client = client_for(fast);
  const auto second = install_package(made.record, client, session_for(client), progress_, stand_in_tools());
  EXPECT_FALSE(first_done.load());  // it did not wait for the first one to end
  first.join();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), texts::install_busy);
  EXPECT_EQ(fast.connections(), 1u);  // its request went out before the lock
  EXPECT_EQ(progress_.load(), 0u);
  EXPECT_TRUE(first_ok.load());
  EXPECT_EQ(usable_build(folder(), "video")->build.version, "1.0.0");
}

// ---- Against the local service -----------------------------------------------------------

TEST_F(InstallPackage, InstallsFromTheLocalService) {
  if (!qt::LocalService::available()) GTEST_SKIP() << "no local service";
  qt::LocalService service(home_.path() / "service");
  ASSERT_TRUE(service.running());

  const std::string login = "installer";
  const std::string password = "correct horse battery";
  {
    qt::ScopedEnv password_env("QUENLARI_SERVICE_PASSWORD", password);
    ASSERT_TRUE(service.admin({"add-account", login}).ok);
  }
  auto client = build_client(true, service.settings());
  ASSERT_TRUE(client.has_value()) << client.error();

  const auto identity =
      post_json<Identity>(*client, "login", write_body(Credentials{login, password}), nullptr, read_identity);
  ASSERT_TRUE(identity.has_value()) << identity.error();
  const Saved session{identity->login, identity->token, client->origin(), identity->expires_at};

  // The whole suite, confirmed by the administrator, entitles the account to every program.
  const auto catalog = get_json<Catalog>(*client, "catalog", nullptr, read_catalog);
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  const auto order =
      post_order(*client, write_body(OfferOrderBody{catalog->bundle.price, "all", std::string(32, 'c')}), session);
  ASSERT_TRUE(order.has_value()) << order.error();
  ASSERT_TRUE(service.admin({"confirm-order", order->id}).ok);

  const auto releases = get_json<Releases>(*client, "releases", &session, read_releases);
  ASSERT_TRUE(releases.has_value()) << releases.error();
  for (const std::string product : {"video", "photo"}) {
    SCOPED_TRACE(product);
    const Package* listed = nullptr;
    for (const auto& p : releases->packages) {
      if (p.product == product && p.architecture == "arm64") listed = &p;
    }
    ASSERT_NE(listed, nullptr);
    const auto installed = install_package(*listed, *client, session, progress_, stand_in_tools());
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(progress_.load(), listed->size);
    const auto usable = usable_build(folder(product), product);
    ASSERT_TRUE(usable.has_value());
    EXPECT_EQ(usable->build.version, listed->version);
    EXPECT_EQ(installed_version(product), listed->version);
  }
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

}  // namespace
}  // namespace quenlari
