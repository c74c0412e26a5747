// The accessibility tree on Linux: AT-SPI 2 through ATK and the ATK bridge.
//
// The ATK objects live on a thread of their own that runs GLib's default main loop (the ATK
// bridge attaches its D-Bus connection to that context). After each frame the UI thread
// publishes the frame's tree as an immutable snapshot; a source of the loop carries it over to
// long-lived accessible objects (matched by node_keys) and emits the events a screen reader
// listens to. What a screen reader asks for (an action, the focus, a text edit) is queued back
// to the UI thread and fed to the toolkit as input before the next frame.
//
// Frames are published whenever a bus is there: a screen reader may start at any time, and
// reads whatever it finds at once. The bridge registers with the bus only once the first frame's
// tree is in place, so even the first read finds the window filled.
//
// Keys go to the ATK key-event listeners first (the bridge's own asks the AT-SPI registry, which
// asks the screen reader) on the bridge thread, while the UI thread waits for the answer a
// bounded time.
#include <glib.h>
#include <glib-object.h>

#include <atk-bridge.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "main/shell/accessibility/access_input.hpp"
#include "main/shell/accessibility/atk/atk_tree.hpp"
#include "main/shell/accessibility/platform_accessibility.hpp"
#include "platform/platform.hpp"

namespace quenlari {

namespace {

// How long the UI thread waits for the screen reader's verdict on a key. The ATK bridge gives
// the registry 500 ms; past this the key goes to the toolkit.
constexpr std::chrono::milliseconds key_answer_wait{700};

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
    if (stopped_.load(std::memory_order_relaxed)) return;
    auto snapshot = std::make_shared<AccessSnapshot>();
    snapshot->nodes = frame_accessibility().take_nodes();
    snapshot->window = window;
    snapshot->placement = placement;
    snapshot->window_active = window_active;
    exchange_.publish(std::move(snapshot));
    // One write to the loop's wake-up descriptor; the snapshot source below does the rest.
    if (!apply_pending_.exchange(true)) g_main_context_wakeup(nullptr);
  }

  bool offer_key(const KeyOffer& key) override {
    if (!live_.load()) return false;
    auto offered = std::make_unique<OfferedKey>(OfferedKey{key, {}});
    std::future<bool> answer = offered->taken.get_future();
    // Always through the loop (never called here): the listeners belong to the bridge thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, hand_key_to_listeners, offered.release(), forget_key);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return answer.wait_for(key_answer_wait) == std::future_status::ready && answer.valid() && take(answer);
  }

 private:
  struct OfferedKey {
    KeyOffer key;
    std::promise<bool> taken;
  };
  static gboolean hand_key_to_listeners(gpointer data) {
    auto* offered = static_cast<OfferedKey*>(data);
    offered->taken.set_value(offer_key_to_listeners(offered->key));
    return G_SOURCE_REMOVE;
  }
  static void forget_key(gpointer data) { delete static_cast<OfferedKey*>(data); }
  // A key the loop dropped on the way out has no verdict: not taken.
  static bool take(std::future<bool>& answer) {
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return false;
    }
  }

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
    auto snapshot = self->exchange_.latest();
    if (!snapshot) return G_SOURCE_CONTINUE;
    self->tree_->apply(snapshot);
    if (!self->registered_) {
      // The first tree is in place: now clients may come and read it.
      self->registered_ = true;
      if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        self->stopped_.store(true);
        g_main_loop_quit(self->loop_.load());
        return G_SOURCE_REMOVE;
      }
      self->live_.store(true);
    }
    return G_SOURCE_CONTINUE;
  }
  static inline GSourceFuncs snapshot_funcs{snapshot_waiting, snapshot_ready, apply_latest,
                                            nullptr,          nullptr,        nullptr};

  void run() {
    platform::set_thread_name("quenlari-a11y");
    tree_ = std::make_unique<AtkTree>([this](AccessRequest request) {
      requests_.push(std::move(request));
      drawing_->request_repaint();
    });
    tree_->install_as_root();
    GSource* source = g_source_new(&snapshot_funcs, sizeof(SnapshotSource));
    reinterpret_cast<SnapshotSource*>(source)->bridge = this;
    g_source_attach(source, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    loop_.store(loop);
    if (!stopping_.load()) {
      drawing_->request_repaint();  // the first snapshot
      g_main_loop_run(loop);
    }
    live_.store(false);
    stopped_.store(true);
    if (registered_) atk_bridge_adaptor_cleanup();
    if (!g_source_is_destroyed(source)) g_source_destroy(source);
    g_source_unref(source);
    g_main_loop_unref(loop);
  }

  std::shared_ptr<DrawingContext> drawing_;
  SnapshotExchange exchange_;
  AccessRequestQueue requests_;
  AccessInput input_;                 // UI thread
  std::unique_ptr<AtkTree> tree_;     // bridge thread
  std::atomic<bool> live_{false};     // registered with the bus: keys are offered
  std::atomic<bool> stopped_{false};  // no more snapshots wanted
  bool registered_ = false;           // bridge thread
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