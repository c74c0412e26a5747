// quenlari-service: the local Quenlari service for development, demos and end-to-end tests,
// and the administrator commands that work on its data folder.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "admin.hpp"
#include "command_line.hpp"
#include "publishing.hpp"
#include "server.hpp"
#include "store.hpp"

namespace {

using namespace quenlari::service;

// Build settings, set by CMake.
constexpr const char* kTokenPrefix = QUENLARI_SERVICE_TOKEN_PREFIX;
constexpr const char* kDefaultCert = QUENLARI_SERVICE_CERT;
constexpr const char* kDefaultKey = QUENLARI_SERVICE_KEY;
constexpr const char* kDefaultSigningKey = QUENLARI_SERVICE_SIGNING_KEY;
constexpr const char* kDefaultPasswordVariable = "QUENLARI_SERVICE_PASSWORD";

int fail(const std::string& reason) {
  fmt::print(stderr, "Error: {}\n", reason);
  return 1;
}

Result<std::int64_t> number_option(const CommandLine& line, std::string_view name, std::int64_t fallback,
                                   std::int64_t low, std::int64_t high) {
  if (!line.has(name)) return fallback;
  const std::string text = line.option(name);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return failure(fmt::format("--{} must be a whole number from {} to {}", name, low, high));
  }
  return value;
}

template <class T>
int report(const Result<T>& result) {
  return result ? 0 : fail(result.error());
}

int run(const CommandLine& line) {
  const std::filesystem::path data = line.option("data");
  if (line.command == "serve") {
    auto port = number_option(line, "port", 8443, 0, 65535);
    auto lifetime = number_option(line, "token-lifetime", 7 * kDay, 1, 400 * kDay);
    if (!port) return fail(port.error());
    auto accounts = number_option(line, "accounts-per-hour", 2000, 1, 1000000);
    if (!lifetime) return fail(lifetime.error());
    if (!accounts) return fail(accounts.error());
    auto connections = number_option(line, "connections", 10000, 64, 100000);
    if (!connections) return fail(connections.error());
    // Never below the download rate the deadlines demand.
    auto rate = number_option(line, "package-rate", 0, 0, 1LL << 40);
    if (!rate) return fail(rate.error());
    if (*rate != 0 && *rate < 8192) return fail("--package-rate must be 0 or at least 8192");
    ServeOptions options;
    options.data_dir = data;
    options.port = static_cast<int>(*port);
    options.cert = line.option("cert", kDefaultCert);
    options.key = line.option("key", kDefaultKey);
    options.signing_key = line.option("signing-key", kDefaultSigningKey);
    options.token_prefix = kTokenPrefix;
    options.token_lifetime = *lifetime;
    options.accounts_per_hour = static_cast<unsigned>(*accounts);
    options.connections = static_cast<unsigned>(*connections);
    options.package_rate = static_cast<std::uint64_t>(*rate);
    if (line.has("catalog")) options.catalog = line.option("catalog");
    return serve(options);
  }

  auto store = Store::open_existing(data);
  if (!store) return fail(store.error());
  const auto& args = line.positionals;
  if (line.command == "confirm-order") {
    auto days = number_option(line, "days", 30, 1, 36600);
    if (!days) return fail(days.error());
    auto summary = confirm_order(*store, args[0], *days, unix_now());
    if (summary) fmt::print("{}\n", *summary);
    return report(summary);
  }
  if (line.command == "cancel-order") {
    auto cancelled = cancel_order(*store, args[0]);
    if (cancelled) fmt::print("request {} is cancelled\n", args[0]);
    return report(cancelled);
  }
  if (line.command == "list-orders") {
    auto lines = list_orders(*store);
    if (lines) {
      for (const auto& text : *lines) fmt::print("{}\n", text);
      // Standard output keeps one line per request, for the scripts that read it.
      if (lines->empty()) fmt::print(stderr, "no requests in {}\n", data.string());
    }
    return report(lines);
  }
  if (line.command == "issue-recovery-code") {
    auto valid_for = number_option(line, "valid-for", kDay, 60, 30 * kDay);
    if (!valid_for) return fail(valid_for.error());
    auto issued = issue_recovery_code(*store, args[0], *valid_for, unix_now());
    if (issued) fmt::print("{}  valid until {}\n", issued->code, format_utc(issued->expires_at));
    return report(issued);
  }
  if (line.command == "publish") {
    PublishRequest request{args[0], args[1], std::string(kArchitecture), std::nullopt};
    if (line.has("file")) request.file = line.option("file");
    auto bulk = number_option(line, "bulk-bytes", 0, 0, 1LL << 31);
    if (!bulk) return fail(bulk.error());
    if (*bulk != 0 && request.file) return fail("--bulk-bytes makes a package; it cannot go with --file");
    request.bulk_bytes = static_cast<std::uint64_t>(*bulk);
    std::string key;
    if (!request.file) {
      auto text = read_text_file(line.option("signing-key", kDefaultSigningKey));
      if (!text) return fail(text.error());
      key = std::move(*text);
    }
    auto release = publish(*store, request, key);
    if (release) {
      fmt::print("{} {} {} {} bytes sha256 {}\n", release->product, release->version, release->filename,
                 release->size, release->sha256);
    }
    return report(release);
  }
  if (line.command == "set-catalog") {
    auto set = set_catalog(*store, args[0]);
    if (set) fmt::print("price list {}\n", args[0]);
    return report(set);
  }
  if (line.command == "add-account") {
    // Never from the command line, where other users can read it.
    const std::string variable = line.option("password-env", kDefaultPasswordVariable);
    const char* password = std::getenv(variable.c_str());
    if (password == nullptr) return fail(fmt::format("set the password in the environment variable {}", variable));
    auto added = add_account(*store, args[0], password);
    if (added) fmt::print("account {} added\n", args[0]);
    return report(added);
  }
  if (line.command == "expire-tokens") {
    auto count = expire_tokens(*store, args[0]);
    if (count) fmt::print("{} session(s) ended\n", *count);
    return report(count);
  }
  return fail("unhandled command " + line.command);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "help") {
    fmt::print("{}", usage_text());
    return args.empty() ? 2 : 0;
  }
  auto line = parse_command_line(args);
  if (!line) {
    fmt::print(stderr, "Error: {}\n\n{}", line.error(), usage_text());
    return 2;
  }
  try {
    return run(*line);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}
