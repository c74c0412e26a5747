#pragma once
// The real quenlari-service, started on a free port in a temporary folder and spoken to over
// HTTPS the way the hub speaks to it; administrator commands run as separate processes on the
// same folder while it serves. Its request log (standard error) goes to log_file().
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "raw_clients.hpp"  // collect_body

extern char** environ;

namespace quenlari::service::testing {

using nlohmann::json;

struct Ran {
  int status = -1;
  std::string out;
};

struct Spawned {
  pid_t pid = 0;
  int out_fd = -1;  // the read end of the program's standard output
};

// Starts the service program with these arguments (and extra environment entries), its standard
// output on a pipe and its standard error in `error_file` when one is named; nullopt when it
// cannot be started.
inline std::optional<Spawned> spawn_service(const std::vector<std::string>& args,
                                            const std::vector<std::string>& extra_env = {},
                                            const std::filesystem::path& error_file = {}) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  if (!error_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<std::string> argv_text = {SERVICE_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, SERVICE_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  return Spawned{pid, pipe_fds[0]};
}

// The first line a started service writes ("listening on …"), waited for two minutes at most;
// the pipe is closed after it.
inline std::string first_output_line(const Spawned& child) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{child.out_fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(child.out_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  close(child.out_fd);
  return out;
}

// Runs the service program, waits, and returns its exit status and standard output.
inline Ran run_service(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  const auto child = spawn_service(args, extra_env);
  if (!child) return {};
  Ran ran;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(child->out_fd, buffer, sizeof buffer)) > 0)
    ran.out.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  waitpid(child->pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(child->out_fd);
  return ran;
}

struct Reply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  json doc() const { return json::parse(body, nullptr, false); }
};

inline std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* target) {
  std::string line(data, size * count);
  if (const auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n ") + 1);
    (*static_cast<std::map<std::string, std::string>*>(target))[name] = value;
  }
  return size * count;
}

class ServiceHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_service(); }

  // The service of the suite, with these serve options beside the usual ones.
  static void start_service(const std::vector<std::string>& options = {}) {
    char folder[] = "/tmp/quenlari-service-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    data_ = folder;
    log_ = data_ / "requests.log";
    std::vector<std::string> args = {"serve", "--data", data_.string(), "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    const auto child = spawn_service(args, {}, log_);
    ASSERT_TRUE(child.has_value());
    server_ = child->pid;
    // Wait for the one line that says where it listens.
    const std::string out = first_output_line(*child);
    std::smatch match;
    const std::regex line(R"(listening on https://127\.0\.0\.1:(\d+)/\n)");
    ASSERT_TRUE(std::regex_search(out, match, line)) << out;
    port_ = std::stoi(match[1].str());
    origin_ = "https://127.0.0.1:" + match[1].str();
  }

  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int status = 0;
      waitpid(server_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no clean stop on SIGTERM";
      server_ = 0;
    }
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  // A test may shorten the calls' timeout; the next one starts with the usual one again.
  void SetUp() override {
    call_timeout_seconds_ = kCallTimeoutSeconds;
    source_ = "127.0.0.1";
  }

  static Reply call(const std::string& method, const std::string& path, const std::optional<std::string>& body = {},
                    const std::string& token = {}, bool identify = true,
                    const std::vector<std::string>& extra_headers = {}) {
    Reply reply;
    CURL* curl = curl_easy_init();
    const std::string url = origin_ + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, SERVICE_ROOT_PEM);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, call_timeout_seconds_);
    const std::string from = "host!" + source_;
    curl_easy_setopt(curl, CURLOPT_INTERFACE, from.c_str());
    curl_slist* headers = nullptr;
    if (identify) headers = curl_slist_append(headers, "X-Quenlari-Client: launcher");
    if (body) {
      headers = curl_slist_append(headers, "Content-Type: application/json");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    for (const auto& header : extra_headers) headers = curl_slist_append(headers, header.c_str());
    const std::string authorization = "Authorization: Bearer " + token;
    if (!token.empty()) headers = curl_slist_append(headers, authorization.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    const CURLcode rc = curl_easy_perform(curl);
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc) << " for " << method << " " << path;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
  }

  static Reply post(const std::string& path, const json& body, const std::string& token = {}) {
    return call("POST", path, body.dump(), token);
  }

  // The same from another loopback address; later calls come from 127.0.0.1 again.
  static Reply post_from(const std::string& source, const std::string& path, const json& body) {
    source_ = source;
    Reply reply = post(path, body);
    source_ = "127.0.0.1";
    return reply;
  }

  // Registers and signs in; returns the token.
  static std::string sign_up(const std::string& login, const std::string& password = "correct horse battery") {
    const json credentials = {{"login", login}, {"password", password}};
    const Reply registered = post("/v2/register", credentials);
    EXPECT_EQ(registered.status, 201) << registered.body;
    EXPECT_EQ(registered.doc().value("accepted", false), true);
    const Reply identity = post("/v2/login", credentials);
    EXPECT_EQ(identity.status, 200) << identity.body;
    return identity.doc().value("token", "");
  }

  static std::string request_id(char fill) { return std::string(32, fill); }

  static std::string admin(const std::vector<std::string>& args, int expected_status = 0) {
    std::vector<std::string> full = {args[0], "--data", data_.string()};
    full.insert(full.end(), args.begin() + 1, args.end());
    const Ran ran = run_service(full);
    EXPECT_EQ(ran.status, expected_status) << args[0] << ": " << ran.out;
    return ran.out;
  }

  static inline std::filesystem::path data_;
  static inline pid_t server_ = 0;
  static inline std::string origin_;
  static inline int port_ = 0;
  static constexpr long kCallTimeoutSeconds = 60;
  static inline long call_timeout_seconds_ = kCallTimeoutSeconds;
  static inline std::string source_ = "127.0.0.1";  // the address calls come from
  static inline std::filesystem::path log_;
};

}  // namespace quenlari::service::testing
