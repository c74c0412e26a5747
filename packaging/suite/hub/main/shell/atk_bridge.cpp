// The accessibility tree on Linux: AT-SPI 2 through ATK and the ATK bridge.
//
// The ATK objects live on a thread of their own that runs GLib's default main loop (the ATK
// bridge attaches its D-Bus connection to that context). After each frame the UI thread
// publishes the frame's tree as an immutable snapshot and queues one idle call; the idle call
// carries the snapshot over to long-lived accessible objects (matched by node_keys) and emits the
// events a screen reader listens to. What a screen reader asks for (an action, the focus, a text
// edit) is queued back to the UI thread and fed to the toolkit as input before the next frame.
//
// Frames are published only while someone is there to hear: a client registered for events with
// the AT-SPI registry (followed from the registry's signals), or a client that read the tree in
// the last few seconds. Otherwise a frame costs the UI thread two atomic loads.
#include <dbus/dbus.h>
#include <glib.h>
#include <glib-object.h>

#include <atk-bridge.h>
#include <atspi/atspi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "main/shell/access_input.hpp"
#include "main/shell/atk_tree.hpp"
#include "main/shell/platform_accessibility.hpp"
#include "platform/platform.hpp"

namespace quenlari {

namespace {

// When a client last read the tree (steady clock, milliseconds), and whether any client has
// events registered. Written on the bridge thread, read by the UI thread.
std::atomic<std::int64_t> last_read_ms{std::numeric_limits<std::int64_t>::min() / 2};
std::atomic<bool> listeners_present{false};
// Wakes the UI thread for a first snapshot when a client appears (bridge thread).
std::shared_ptr<DrawingContext> wake_ui;

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A client reading the tree keeps frames coming for this long after its last read.
constexpr std::int64_t read_keeps_publishing_ms = 10000;

void note_read() {
  const std::int64_t now = steady_ms();
  const std::int64_t before = last_read_ms.exchange(now);
  if (now - before > read_keeps_publishing_ms && !listeners_present.load() && wake_ui) wake_ui->request_repaint();
}

// --- who listens: the registry's event listeners ---------------------------------------------------------

constexpr const char* registry_interface = "org.a11y.atspi.Registry";

// (listener's bus name, event) pairs the registry reports. Bridge thread only.
std::set<std::pair<std::string, std::string>> registered_events;

void listeners_changed() {
  const bool present = !registered_events.empty();
  if (present && !listeners_present.exchange(true) && wake_ui) wake_ui->request_repaint();
  if (!present) listeners_present.store(false);
}

// Two string arguments in a row, from where `iter` stands.
std::optional<std::pair<std::string, std::string>> two_strings(DBusMessageIter& iter) {
  if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return std::nullopt;
  const char* first = nullptr;
  dbus_message_iter_get_basic(&iter, static_cast<void*>(&first));
  if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING)
    return std::nullopt;
  const char* second = nullptr;
  dbus_message_iter_get_basic(&iter, static_cast<void*>(&second));
  return std::pair<std::string, std::string>(first, second);
}

// The first two string arguments of a message.
std::optional<std::pair<std::string, std::string>> two_strings(DBusMessage* message) {
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter)) return std::nullopt;
  return two_strings(iter);
}

DBusHandlerResult watch_registry(DBusConnection*, DBusMessage* message, void*) {
  if (dbus_message_is_signal(message, registry_interface, "EventListenerRegistered")) {
    if (auto pair = two_strings(message)) registered_events.insert(std::move(*pair));
    listeners_changed();
  } else if (dbus_message_is_signal(message, registry_interface, "EventListenerDeregistered")) {
    if (auto pair = two_strings(message)) {
      std::erase_if(registered_events, [&](const auto& entry) {
        return entry.first == pair->first && (pair->second.empty() || entry.second == pair->second);
      });
    }
    listeners_changed();
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;  // the ATK bridge follows the same signals
}

// The listeners registered before the hub started, then their changes.
void follow_registry() {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr) return;
  dbus_connection_add_filter(bus, watch_registry, nullptr, nullptr);
  DBusMessage* call = dbus_message_new_method_call(registry_interface, "/org/a11y/atspi/registry", registry_interface,
                                                   "GetRegisteredEvents");
  if (call == nullptr) return;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, nullptr);
  dbus_message_unref(call);
  if (reply == nullptr) return;
  DBusMessageIter iter;
  DBusMessageIter array;
  if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
    for (dbus_message_iter_recurse(&iter, &array); dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&array)) {
      DBusMessageIter entry;
      dbus_message_iter_recurse(&array, &entry);
      if (auto pair = two_strings(entry)) registered_events.insert(std::move(*pair));
    }
  }
  dbus_message_unref(reply);
  listeners_changed();
}

// A session or accessibility bus is named in the environment (or the session's socket exists):
// without one, starting the bridge would only make the message library try to launch a bus.
bool bus_in_sight() {
  if (const char* off = std::getenv("NO_AT_BRIDGE"); off != nullptr && std::string_view(off) == "1") return false;
  if (std::getenv("AT_SPI_BUS_ADDRESS") != nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

// --- the bridge -------------------------------------------------------------------------------------------------

class AtkAccessibilityBridge final : public AccessibilityBridge {
 public:
  explicit AtkAccessibilityBridge(std::shared_ptr<DrawingContext> drawing) : drawing_(std::move(drawing)) {
    thread_ = std::thread([this] { run(); });
  }

  ~AtkAccessibilityBridge() override {
    stopping_.store(true);
    if (GMainLoop* loop = loop_.load()) {
      g_idle_add(
          [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
          },
          loop);
    }
    thread_.join();
  }

  void before_frame() override {
    if (!live_.load(std::memory_order_relaxed)) return;
    if (input_.step(requests_)) drawing_->request_repaint();
  }

  void after_frame(Rect window, ScreenPlacement placement, bool window_active) override {
    if (!live_.load(std::memory_order_relaxed)) return;
    if (!listeners_present.load(std::memory_order_relaxed) &&
        steady_ms() - last_read_ms.load(std::memory_order_relaxed) > read_keeps_publishing_ms) {
      return;  // nobody is there to hear
    }
    auto snapshot = std::make_shared<AccessSnapshot>();
    snapshot->nodes = frame_accessibility().take_nodes();
    snapshot->window = window;
    snapshot->placement = placement;
    snapshot->window_active = window_active;
    exchange_.publish(std::move(snapshot));
    // One write to the loop's wake-up descriptor; the snapshot source below does the rest.
    if (!apply_pending_.exchange(true)) g_main_context_wakeup(nullptr);
  }

 private:
  // A source that is ready while a published snapshot waits to be applied.
  struct SnapshotSource {
    GSource source;
    AtkAccessibilityBridge* bridge;
  };

  static gboolean snapshot_waiting(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<SnapshotSource*>(source)->bridge->apply_pending_.load();
  }
  static gboolean snapshot_ready(GSource* source) {
    return reinterpret_cast<SnapshotSource*>(source)->bridge->apply_pending_.load();
  }
  static gboolean apply_latest(GSource* source, GSourceFunc, gpointer) {
    AtkAccessibilityBridge* self = reinterpret_cast<SnapshotSource*>(source)->bridge;
    self->apply_pending_.store(false);
    if (auto snapshot = self->exchange_.latest()) self->tree_->apply(snapshot);
    return G_SOURCE_CONTINUE;
  }
  static inline GSourceFuncs snapshot_funcs{snapshot_waiting, snapshot_ready, apply_latest,
                                            nullptr,          nullptr,        nullptr};

  void run() {
    platform::set_thread_name("quenlari-a11y");
    tree_ = std::make_unique<AtkTree>(
        [this](AccessRequest request) {
          requests_.push(std::move(request));
          drawing_->request_repaint();
        },
        note_read);
    wake_ui = drawing_;
    tree_->install_as_root();
    tree_->set_quiet(true);
    const bool started = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    tree_->set_quiet(false);
    if (!started) {
      wake_ui.reset();
      return;
    }
    follow_registry();
    GSource* source = g_source_new(&snapshot_funcs, sizeof(SnapshotSource));
    reinterpret_cast<SnapshotSource*>(source)->bridge = this;
    g_source_attach(source, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    loop_.store(loop);
    if (!stopping_.load()) {
      live_.store(true);
      drawing_->request_repaint();  // the first snapshot
      g_main_loop_run(loop);
    }
    live_.store(false);
    atk_bridge_adaptor_cleanup();
    wake_ui.reset();
    g_source_destroy(source);
    g_source_unref(source);
    g_main_loop_unref(loop);
  }

  std::shared_ptr<DrawingContext> drawing_;
  SnapshotExchange exchange_;
  AccessRequestQueue requests_;
  AccessInput input_;              // UI thread
  std::unique_ptr<AtkTree> tree_;  // bridge thread
  std::atomic<bool> live_{false};
  std::atomic<bool> apply_pending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<GMainLoop*> loop_{nullptr};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AccessibilityBridge> start_platform_accessibility(std::shared_ptr<DrawingContext> drawing) {
  // No bus, no bridge: no thread is started that an abrupt exit would leave unjoined.
  if (!bus_in_sight()) return nullptr;
  return std::make_unique<AtkAccessibilityBridge>(std::move(drawing));
}

}  // namespace quenlari