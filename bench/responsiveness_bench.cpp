// The window's frames while every operation meets a hostile service. A HubApp with the real
// dispatcher, worker thread and procedures talks to a scripted HTTPS server on 127.0.0.1 that
// stalls, cuts connections with a reset mid-answer, sends oversized bodies slowly, answers an
// order with a 409 and a huge body, and answers garbage. Frames are drawn headless at a steady
// cadence, each one what the window shell does: the results step, the drawing step and the
// dispatch of the frame's action (credentials are typed into the fields, the other actions are
// raised in the frame as their controls would). Every program is installed in the temporary
// home, so the window's rescans of what is installed cost what they would for a customer with
// the whole suite. The wall time of every frame while an operation runs is measured, and the UI
// thread's own read and write calls are taken from the kernel's per-thread counters, so any I/O
// there shows.
//
// Prints "max_frame_ms_during_operations: X" and its companions on stdout, one line per
// operation on stderr. Exits 1 when an operation did not end with the failure notice it should.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "api/client/operations_fixture.hpp"
#include "api/records.hpp"
#include "cpu_clock.hpp"
#include "api/session_rules.hpp"
#include "install/activation.hpp"
#include "install/download/download.hpp"
#include "install/package_rules.hpp"
#include "install/program_layout.hpp"
#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"
#include "session_store/session_store.hpp"
#include "stats.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "support/ui_harness.hpp"
#include "ui/screens/screens.hpp"

namespace {

using namespace quenlari;
using namespace quenlari::bench;
using namespace quenlari::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto frame_interval = 16ms;
constexpr auto operation_deadline = 30s;  // far above the transport limits below
constexpr int frames_between_operations = 5;
constexpr std::uint64_t package_size = 1000000;

// Short enough that a stalled answer ends within seconds.
TransportLimits hostile_limits() {
  TransportLimits limits;
  limits.per_read = 2000ms;
  limits.overall = 5000ms;
  limits.overall_long = 5000ms;
  limits.connect = 2000ms;
  return limits;
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// ---- The UI thread's I/O counters -------------------------------------------------------------

// The kernel's read and write counters of the calling thread. The values a sample shows are
// those from before its own reads; `own_calls` and `own_bytes` are what the sample itself read,
// so the I/O between two samples is exact.
struct IoSample {
  std::uint64_t read_calls = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t write_calls = 0;
  std::uint64_t write_bytes = 0;
  std::uint64_t own_calls = 0;
  std::uint64_t own_bytes = 0;
};

std::optional<IoSample> sample_thread_io() {
  const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  IoSample sample;
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ++sample.own_calls;
    if (n <= 0) break;
    sample.own_bytes += static_cast<std::uint64_t>(n);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto field = [&](const char* name) -> std::uint64_t {
    const auto at = text.find(name);
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + std::char_traits<char>::length(name)));
  };
  sample.read_bytes = field("rchar: ");
  sample.write_bytes = field("wchar: ");
  sample.read_calls = field("syscr: ");
  sample.write_calls = field("syscw: ");
  return sample;
}

struct IoDelta {
  std::uint64_t read_calls = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t write_calls = 0;
  std::uint64_t write_bytes = 0;
  IoDelta& operator+=(const IoDelta& other) {
    read_calls += other.read_calls;
    read_bytes += other.read_bytes;
    write_calls += other.write_calls;
    write_bytes += other.write_bytes;
    return *this;
  }
  bool any() const { return read_calls + write_calls > 0; }
};

IoDelta io_between(const IoSample& before, const IoSample& after) {
  return {after.read_calls - before.read_calls - before.own_calls,
          after.read_bytes - before.read_bytes - before.own_bytes, after.write_calls - before.write_calls,
          after.write_bytes - before.write_bytes};
}

// ---- A relay that can reset ---------------------------------------------------------------------

// Close-on-exec from creation where the system offers SOCK_CLOEXEC, right after it elsewhere
// (macOS).
int close_on_exec(int fd) {
#if !defined(SOCK_CLOEXEC)
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  return fd;
}
#if defined(SOCK_CLOEXEC)
constexpr int socket_close_on_exec = SOCK_CLOEXEC;
#else
constexpr int socket_close_on_exec = 0;
#endif

int accept_close_on_exec(int listen_fd) {
#if defined(__linux__)
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
#else
  return close_on_exec(::accept(listen_fd, nullptr, nullptr));
#endif
}

// A TCP relay in front of the scripted server, one connection at a time in arrival order (the
// server serves them in that order too). Connection i passes through byte for byte, or, when
// reset_after[i] is set, is cut with a reset (not a clean close) once that many bytes of the
// answer, TLS records included, have gone through.
class ResettingRelay {
 public:
  ResettingRelay(std::uint16_t upstream, std::vector<std::optional<std::size_t>> reset_after)
      : upstream_(upstream), reset_after_(std::move(reset_after)) {
    listen_fd_ = close_on_exec(::socket(AF_INET, SOCK_STREAM | socket_close_on_exec, 0));
    sockaddr_in addr = loopback(0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
      throw std::runtime_error("relay: cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~ResettingRelay() {
    stop_.store(true);
    thread_.join();
    ::close(listen_fd_);
  }
  ResettingRelay(const ResettingRelay&) = delete;
  ResettingRelay& operator=(const ResettingRelay&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::size_t resets() const { return resets_.load(); }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
  }

  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void run() {
    std::size_t accepted = 0;
    while (!stop_.load()) {
      pollfd pfd{listen_fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) continue;
      const int client = accept_close_on_exec(listen_fd_);
      if (client < 0) continue;
      // A plain count (none: the largest), which g++ 12 follows better than an optional here.
      std::size_t reset_after = never;
      if (accepted < reset_after_.size() && reset_after_[accepted]) reset_after = *reset_after_[accepted];
      ++accepted;
      relay(client, reset_after);
    }
  }

  static constexpr std::size_t never = static_cast<std::size_t>(-1);

  void relay(int client, std::size_t reset_after) {
    const int server = close_on_exec(::socket(AF_INET, SOCK_STREAM | socket_close_on_exec, 0));
    sockaddr_in addr = loopback(upstream_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      return;
    }
    std::size_t answered = 0;
    char buffer[16384];
    bool open = true;
    while (open && !stop_.load()) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents != 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        open = n > 0 && send_all(server, buffer, static_cast<std::size_t>(n));
      }
      if (open && fds[1].revents != 0) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        const std::size_t passed = std::min(static_cast<std::size_t>(n), reset_after - answered);
        open = send_all(client, buffer, passed);
        answered += passed;
        if (answered >= reset_after) {
          // A zero linger time: close sends a reset instead of the orderly end.
          linger hard{1, 0};
          ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          resets_.fetch_add(1);
          open = false;
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  std::uint16_t upstream_;
  std::vector<std::optional<std::size_t>> reset_after_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> resets_{0};
  std::thread thread_;
};

// ---- Hostile answers ----------------------------------------------------------------------------

std::string head(int status, std::optional<std::size_t> content_length) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  if (content_length) text += "Content-Length: " + std::to_string(*content_length) + "\r\n";
  return text + "Connection: close\r\n\r\n";
}

// The head (with the body's length when `declared`) at once, then `body` in pieces of `piece`
// bytes, each after `pause`.
Reply slowly(int status, const std::string& body, bool declared, std::size_t piece, std::chrono::milliseconds pause) {
  Reply reply = Reply::raw(head(status, declared ? std::optional(body.size()) : std::nullopt));
  for (std::size_t at = 0; at < body.size(); at += piece) reply.then(body.substr(at, piece), pause);
  return reply;
}

// Bytes that are not an HTTP answer at all.
std::string garbage(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  std::uint32_t state = 2463534242u;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes.push_back(static_cast<char>(state & 0xff));
  }
  bytes[0] = '\x16';  // a TLS-looking first byte, so it is not even an HTTP/0.9 answer
  return bytes;
}

// ---- The run ------------------------------------------------------------------------------------

struct Exchange {
  Reply reply;
  std::optional<std::size_t> reset_after;  // answer bytes before the relay resets
};

// Text typed into the field with this label: a click on it, then the characters, a frame each.
struct Typing {
  std::string field;
  std::string text;
};
using Step = std::variant<Action, Typing>;

struct Operation {
  std::string name;
  std::vector<Exchange> exchanges;  // the connections it makes, in order
  // The state before the actions: what an earlier sign-in or a stored session left.
  std::function<void(HubApp&)> before = [](HubApp&) {};
  // What the customer does, an action per frame; the last starts the operation.
  std::function<std::vector<Step>(const HubApp&)> steps;
  std::string expected_notice;
};

struct Hub {
  std::string origin;
  Saved session() const { return Saved{"bench.user", valid_token(), origin, unix_now() + 3600}; }

  Package package() const {
    Package package{"video", "macos", "arm64", "1.2.0", std::string(64, 'a'), package_size, {}, "video.zip"};
    package.url = package_path(package);
    return package;
  }

  // Signed in as a customer with a subscription to video and its build listed.
  void sign_in(HubApp& app) const {
    if (app.signed_in()) return;
    LibrarySnapshot snapshot;
    snapshot.catalog = builtin();
    snapshot.catalog_live = true;
    snapshot.session = session();
    snapshot.account.login = snapshot.session.login;
    snapshot.account.entitlements.push_back(Grant{"video", "subscription", unix_now() + 30 * 86400});
    snapshot.packages.push_back(package());
    app.sign_in.login_text = snapshot.session.login;
    app.snapshot = std::move(snapshot);
    app.focus.login_pending = false;
    app.notice = Notice{};
  }
};

const Product& product_named(const HubApp& app, std::string_view id) {
  for (const auto& product : app.snapshot->catalog.products) {
    if (product.id == id) return product;
  }
  throw std::runtime_error("no product " + std::string(id) + " in the catalogue");
}

std::vector<Operation> hostile_operations(const Hub& hub) {
  const std::string connection(texts::connection);
  const std::string malformed(texts::malformed_data);
  // Typed as a customer would: a field with the focus keeps its own copy of the text.
  auto signed_out = [](HubApp&) {};
  auto submit = [](const HubApp& app) {
    std::vector<Step> steps;
    if (app.sign_in.login_text.empty()) steps.emplace_back(Typing{"Логин", "bench.user"});
    steps.emplace_back(Typing{"Пароль", "correct horse battery"});
    steps.emplace_back(Action{SubmitCredentials{}});
    return steps;
  };
  auto refresh = [](const HubApp&) { return std::vector<Step>{Action{Refresh{}}}; };
  auto order = [](const HubApp& app) {
    std::vector<Step> actions;
    if (!app.request_form) actions.emplace_back(Action{OpenOfferRequest{product_named(app, "video")}});
    actions.emplace_back(Action{SendRequest{}});
    return actions;
  };
  auto install = [&hub](const HubApp& app) {
    std::vector<Step> actions;
    if (app.request_form) actions.emplace_back(Action{CloseRequest{}});
    actions.emplace_back(Action{Install{hub.package()}});
    return actions;
  };
  auto signed_in = [&hub](HubApp& app) { hub.sign_in(app); };
  const Exchange catalog{ok(catalog_json(builtin())), std::nullopt};

  std::vector<Operation> operations;
  // Signed out with a stored session: the retry reads it on the UI thread, as the window does.
  operations.push_back({"refresh_oversized_slow_body",
                        {{slowly(200, std::string(600000, ' '), true, 16384, 60ms), std::nullopt}},
                        [&hub](HubApp&) {
                          if (!save_session(hub.session())) throw std::runtime_error("session not stored");
                        },
                        refresh,
                        malformed});
  operations.push_back({"sign_in_stall",
                        {{Reply::raw(head(200, 400) + "{\"login\":\"bench.user\",").stall(), std::nullopt}},
                        signed_out,
                        submit,
                        connection});
  operations.push_back(
      {"sign_in_garbage", {{Reply::raw(garbage(300000)), std::nullopt}}, signed_out, submit, connection});
  operations.push_back({"sign_in_reset_mid_answer",
                        {{slowly(200, std::string(200000, 'x'), true, 8192, 20ms), 40000}},
                        signed_out,
                        submit,
                        connection});
  operations.push_back(
      {"refresh_stall_before_answer", {{Reply{}.stall(), std::nullopt}}, signed_in, refresh, connection});
  operations.push_back({"refresh_garbage_json",
                        {{ok(std::string(100000, '[') + std::string(100000, ']')), std::nullopt}},
                        signed_in,
                        refresh,
                        malformed});
  operations.push_back({"refresh_reset_mid_answer",
                        {{slowly(200, std::string(250000, ' '), true, 8192, 20ms), 60000}},
                        signed_in,
                        refresh,
                        connection});
  // A conflict body is read up to 4096 bytes: a readable start chooses the text, a cut
  // document is unreadable.
  operations.push_back(
      {"order_409_huge_body_readable",
       {catalog,
        {slowly(409, "{\"error\":\"order_already_pending\"}" + std::string(2000000, ' '), true, 65536, 50ms),
         std::nullopt}},
       signed_in,
       order,
       "Заявка на одну из программ уже отправлена. Обновите список."});
  operations.push_back(
      {"order_409_huge_body_cut",
       {catalog,
        {slowly(409, "{\"error\":\"price_changed\",\"detail\":\"" + std::string(2000000, 'x') + "\"}", true, 65536,
                50ms),
         std::nullopt}},
       signed_in,
       order,
       malformed});
  operations.push_back({"order_garbage", {{Reply::raw(garbage(5000)), std::nullopt}}, signed_in, order, connection});
  operations.push_back({"order_stall_mid_answer",
                        {catalog, {Reply::raw(head(200, 300) + "{\"id\":").stall(), std::nullopt}},
                        signed_in,
                        order,
                        connection});
  operations.push_back({"install_reset_mid_download",
                        {{slowly(200, std::string(package_size, 'z'), true, 32768, 40ms), 300000}},
                        signed_in,
                        install,
                        std::string(texts::download_interrupted)});
  operations.push_back({"install_oversized_body",
                        {{slowly(200, std::string(2 * package_size, 'z'), false, 65536, 30ms), std::nullopt}},
                        signed_in,
                        install,
                        std::string(texts::build_refused)});
  operations.push_back({"install_stall_mid_download",
                        {{Reply::raw(head(200, package_size) + std::string(100000, 'z')).stall(), std::nullopt}},
                        signed_in,
                        install,
                        std::string(texts::download_interrupted)});
  operations.push_back({"install_503_huge_body",
                        {{slowly(503, std::string(3000000, '<'), true, 65536, 30ms), std::nullopt}},
                        signed_in,
                        install,
                        std::string(texts::download_failed)});
  operations.push_back({"install_garbage",
                        {{Reply::raw(garbage(100000)), std::nullopt}},
                        signed_in,
                        install,
                        std::string(texts::download_unreachable)});
  return operations;
}

// Every program installed, as for a customer with the whole suite: the window looks at each
// program's folder whenever it rescans what is installed.
std::size_t install_every_program() {
  std::size_t installed = 0;
  for (const auto id : program_ids) {
    const auto folder = program_directory(id);
    if (!folder) continue;
    const auto contents = *folder / "build-seed" / (std::string(id) + ".app") / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::ofstream(contents / "MacOS" / executable_name(id)) << "#!/bin/sh\n";
    std::ofstream(contents / "Info.plist") << "<plist/>\n";
    if (activate_build(*folder, id, "build-seed", "1.0.0") && installed_version(id)) ++installed;
  }
  return installed;
}

struct FrameTimes {
  double wall_ms = 0;
  double cpu_ms = 0;
  double results_ms = 0;
  double draw_ms = 0;
  double dispatch_ms = 0;
  IoDelta io;
};

}  // namespace

int main() {
  TempHome home;
  Hub hub;
  const std::size_t installed = install_every_program();
  if (installed != program_ids.size()) {
    std::fprintf(stderr, "only %zu of %zu programs could be installed in the temporary home\n", installed,
                 program_ids.size());
    return 1;
  }

  // The script needs the answers only; the origin (the relay's port) comes after.
  const auto draft = hostile_operations(hub);
  std::vector<Reply> replies;
  std::vector<std::optional<std::size_t>> resets;
  for (const auto& operation : draft) {
    for (const auto& exchange : operation.exchanges) {
      replies.push_back(exchange.reply);
      resets.push_back(exchange.reset_after);
    }
  }
  TlsServer server(replies, ServerLimits{replies.size() + 4, std::chrono::milliseconds(600000)});
  ResettingRelay relay(server.port(), resets);
  hub.origin = relay.origin();
  const auto operations = hostile_operations(hub);

  Environment env;
  env.services.service = settings_for(server, hostile_limits());
  // The client talks to the relay, which passes everything on to the server.
  const std::string relay_origin = relay.origin();
  env.services.service.config_document = R"({"origin":")" + relay_origin.substr(0, relay_origin.size() - 1) + R"("})";
  env.services.service.expected_origin = relay_origin;

  UiHarness ui(1110.0f, 750.0f);
  const Rect window{0, 0, 1110, 750};
  HubApp app;

  std::optional<Action> injected;
  FrameTimes current;
  auto draw = [&] {
    const double t0 = thread_cpu_ms();
    results_step(app, env);
    const double t1 = thread_cpu_ms();
    double drawn = 0;
    const double d0 = thread_cpu_ms();
    auto raised = screens::draw_frame(app, window);
    drawn = thread_cpu_ms() - d0;
    if (injected) {
      raised = std::move(*injected);
      injected.reset();
    }
    if (raised) dispatch(app, std::move(*raised), env);
    current.results_ms = t1 - t0;
    current.draw_ms = drawn;
    current.dispatch_ms = thread_cpu_ms() - t1 - drawn;
  };

  // The pointer and keyboard for the next frame; by default the pointer wanders over the window.
  struct Input {
    std::optional<Point> pointer;
    bool button_down = false;
    std::string typed;
  };

  // One frame at the next tick of the cadence; true when it ran while an operation did.
  std::vector<FrameTimes> during;
  std::size_t frame_index = 0;
  auto next_tick = Clock::now();
  auto frame = [&](const Input& input = {}) {
    std::this_thread::sleep_until(next_tick);
    next_tick += frame_interval;
    if (next_tick < Clock::now()) next_tick = Clock::now();
    const Point wandering{static_cast<float>((frame_index * 37) % 1110),
                          static_cast<float>((frame_index * 23) % 750)};
    ++frame_index;

    const bool busy_before = app.busy();
    const auto io_before = sample_thread_io();
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    ImGuiIO& io = ImGui::GetIO();
    const Point pointer = input.pointer.value_or(wandering);
    io.MousePos = ImVec2(pointer.x, pointer.y);
    io.MouseDown[0] = input.button_down;
    if (!input.typed.empty()) io.AddInputCharactersUTF8(input.typed.c_str());
    ui.frame(draw);
    current.cpu_ms = thread_cpu_ms() - cpu_start;
    current.wall_ms = ms_between(start, Clock::now());
    const auto io_after = sample_thread_io();
    current.io = io_before && io_after ? io_between(*io_before, *io_after) : IoDelta{};
    const bool counted = busy_before || app.busy();
    if (counted) during.push_back(current);
    return counted;
  };

  if (!sample_thread_io()) std::fprintf(stderr, "note: /proc/thread-self/io is not readable; I/O not counted\n");
  for (int i = 0; i < 30; ++i) frame();  // warm-up: fonts, layout caches

  std::size_t as_expected = 0;
  std::size_t run = 0;
  double slowest = -1;
  std::string slowest_where;
  for (const auto& operation : operations) {
    operation.before(app);
    const std::size_t first = during.size();
    const auto started = Clock::now();
    for (auto& step : operation.steps(app)) {
      if (auto* action = std::get_if<Action>(&step)) {
        injected = std::move(*action);
        frame();
      } else {
        const auto& typing = std::get<Typing>(step);
        const Point at = ui.node(typing.field, Role::text_field).rect.centre();
        for (const bool down : {false, true, false}) frame(Input{at, down, {}});
        frame(Input{at, false, typing.text});
      }
    }
    ++run;
    const bool began = app.busy();
    while (app.busy() && Clock::now() - started < operation_deadline) frame();
    const double took = ms_between(started, Clock::now());
    const bool ended = !app.busy();
    const bool ok = began && ended && app.notice.error && app.notice.text == operation.expected_notice;
    if (ok) ++as_expected;

    double worst = 0;
    IoDelta io;
    for (std::size_t i = first; i < during.size(); ++i) {
      worst = std::max(worst, during[i].wall_ms);
      io += during[i].io;
      if (during[i].wall_ms > slowest) {
        slowest = during[i].wall_ms;
        slowest_where = operation.name + " (frame " + std::to_string(i - first + 1) + ": wall " +
                        fmt::format("{:.3f}", during[i].wall_ms) + " ms, cpu " +
                        fmt::format("{:.3f}", during[i].cpu_ms) + " ms, results step " +
                        fmt::format("{:.3f}", during[i].results_ms) + " ms, drawing " +
                        fmt::format("{:.3f}", during[i].draw_ms) + " ms, dispatch " +
                        fmt::format("{:.3f}", during[i].dispatch_ms) + " ms)";
      }
    }
    std::string verdict = "failed as expected";
    if (!began)
      verdict = "DID NOT START";
    else if (!ended)
      verdict = "DID NOT END";
    else if (!ok)
      verdict = "UNEXPECTED NOTICE: " + app.notice.text;
    std::fprintf(stderr, "%-30s %6.0f ms  %4zu frames  max %.3f ms  ui reads %llu (%llu B) writes %llu  %s\n",
                 operation.name.c_str(), took, during.size() - first, worst,
                 static_cast<unsigned long long>(io.read_calls), static_cast<unsigned long long>(io.read_bytes),
                 static_cast<unsigned long long>(io.write_calls), verdict.c_str());
    for (int i = 0; i < frames_between_operations; ++i) frame();
    if (!ended) break;  // a worker still runs; the rest would be dropped by the dispatcher
  }

  std::vector<double> walls;
  double max_results = 0;
  double max_draw = 0;
  double max_dispatch = 0;
  double max_cpu = 0;
  IoDelta io;
  for (const auto& times : during) {
    walls.push_back(times.wall_ms);
    max_results = std::max(max_results, times.results_ms);
    max_draw = std::max(max_draw, times.draw_ms);
    max_dispatch = std::max(max_dispatch, times.dispatch_ms);
    max_cpu = std::max(max_cpu, times.cpu_ms);
    io += times.io;
  }
  std::fprintf(stderr, "slowest frame: %s\n", slowest_where.c_str());
  std::fprintf(stderr, "relay resets: %zu, server connections: %zu\n", relay.resets(), server.connections());

  std::printf("max_frame_ms_during_operations: %.3f\n", percentile(walls, 1.0));
  std::printf("median_frame_ms_during_operations: %.3f\n", percentile(walls, 0.5));
  std::printf("p99_frame_ms_during_operations: %.3f\n", percentile(walls, 0.99));
  std::printf("max_frame_cpu_ms_during_operations: %.3f\n", max_cpu);
  std::printf("max_results_step_cpu_ms: %.3f\n", max_results);
  std::printf("max_drawing_cpu_ms: %.3f\n", max_draw);
  std::printf("max_dispatch_cpu_ms: %.3f\n", max_dispatch);
  std::printf("frames_during_operations: %zu\n", during.size());
  std::printf("operations_run: %zu\n", run);
  std::printf("operations_failed_as_expected: %zu/%zu\n", as_expected, operations.size());
  std::printf("ui_thread_read_calls_during_operations: %llu\n", static_cast<unsigned long long>(io.read_calls));
  std::printf("ui_thread_bytes_read_during_operations: %llu\n", static_cast<unsigned long long>(io.read_bytes));
  std::printf("ui_thread_write_calls_during_operations: %llu\n", static_cast<unsigned long long>(io.write_calls));
  std::fflush(nullptr);
  return as_expected == operations.size() ? 0 : 1;
}
