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
//
// Every hand-off between the two threads goes through a lock or an atomic of this file: the UI
// thread only sets a flag and wakes the loop (g_main_context_wakeup), and sources made on the
// bridge thread pick up what the flag announces. Nothing is handed over through GLib's own locks,
// which ThreadSanitizer cannot see.
#include <glib.h>
#include <glib-object.h>

#include <atk-bridge.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
    raise(stopping_);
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
    raise(snapshot_waiting_);
  }

  bool offer_key(const KeyOffer& key) override {
    if (!live_.load()) return false;
    auto offered = std::make_shared<OfferedKey>(OfferedKey{key, std::nullopt});
    {
      const std::lock_guard lock(keys_mutex_);
      keys_.push_back(offered);
    }
    raise(keys_waiting_);
    std::unique_lock lock(keys_mutex_);
    keys_answered_.wait_for(lock, key_answer_wait, [&] { return offered->taken.has_value(); });
    return offered->taken.value_or(false);
  }

 private:
  // A key on its way to the listeners; `taken` is their verdict, once they had it.
  struct OfferedKey {
    KeyOffer key;
    std::optional<bool> taken;
  };

  // Any thread: raises a flag that one of the loop's sources waits for, and wakes the loop when
  // the flag was down (the source lowers it before it does the work, so nothing raised is
  // missed). Before the sources exist nothing needs waking: they see the flag on the loop's start.
  void raise(std::atomic<bool>& flag) {
    if (flag.exchange(true)) return;
    if (GMainContext* context = context_.load()) g_main_context_wakeup(context);
  }

  // A source of the loop, made on the bridge thread, that is ready while its flag is raised.
  struct FlagSource {
    GSource source;
    AtkAccessibilityBridge* bridge;
    std::atomic<bool>* flag;
    gboolean (*work)(AtkAccessibilityBridge&);  // G_SOURCE_REMOVE ends the source
  };
  static gboolean flag_raised(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<FlagSource*>(source)->flag->load();
  }
  static gboolean flag_raised_now(GSource* source) { return reinterpret_cast<FlagSource*>(source)->flag->load(); }
  static gboolean lower_and_work(GSource* source, GSourceFunc, gpointer) {
    auto* flagged = reinterpret_cast<FlagSource*>(source);
    flagged->flag->store(false);
    return flagged->work(*flagged->bridge);
  }
  static inline GSourceFuncs flag_funcs{flag_raised, flag_raised_now, lower_and_work, nullptr, nullptr, nullptr};

  GSource* add_flag_source(std::atomic<bool>& flag, gint priority, gboolean (*work)(AtkAccessibilityBridge&)) {
    GSource* source = g_source_new(&flag_funcs, sizeof(FlagSource));
    auto* flagged = reinterpret_cast<FlagSource*>(source);
    flagged->bridge = this;
    flagged->flag = &flag;
    flagged->work = work;
    g_source_set_priority(source, priority);
    g_source_attach(source, nullptr);  // GLib's default context, which the ATK bridge uses too
    return source;
  }

  static gboolean quit(AtkAccessibilityBridge& self) {
    g_main_loop_quit(self.loop_);
    return G_SOURCE_REMOVE;
  }

  static gboolean hand_keys_to_listeners(AtkAccessibilityBridge& self) {
    for (;;) {
      std::shared_ptr<OfferedKey> offered;
      {
        const std::lock_guard lock(self.keys_mutex_);
        if (self.keys_.empty()) break;
        offered = std::move(self.keys_.front());
        self.keys_.pop_front();
      }
      const bool taken = offer_key_to_listeners(offered->key);
      {
        const std::lock_guard lock(self.keys_mutex_);
        offered->taken = taken;
      }
      self.keys_answered_.notify_all();
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean apply_latest(AtkAccessibilityBridge& self) {
    auto snapshot = self.exchange_.latest();
    if (!snapshot) return G_SOURCE_CONTINUE;
    self.tree_->apply(snapshot);
    if (!self.registered_) {
      // The first tree is in place: now clients may come and read it.
      self.registered_ = true;
      if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        self.stopped_.store(true);
        g_main_loop_quit(self.loop_);
        return G_SOURCE_REMOVE;
      }
      self.live_.store(true);
    }
    return G_SOURCE_CONTINUE;
  }

  void run() {
    platform::set_thread_name("quenlari-a11y");
    tree_ = std::make_unique<AtkTree>([this](AccessRequest request) {
      requests_.push(std::move(request));
      drawing_->request_repaint();
    });
    tree_->install_as_root();
    loop_ = g_main_loop_new(nullptr, FALSE);
    GSource* sources[] = {
        add_flag_source(stopping_, G_PRIORITY_HIGH, quit),
        add_flag_source(keys_waiting_, G_PRIORITY_HIGH, hand_keys_to_listeners),
        add_flag_source(snapshot_waiting_, G_PRIORITY_DEFAULT, apply_latest),
    };
    // From here on the UI thread may wake the loop. The context and its wake-up descriptor were
    // made on this thread before this store, which the UI thread's load orders after them.
    context_.store(g_main_context_default());
    drawing_->request_repaint();  // the first snapshot
    g_main_loop_run(loop_);
    live_.store(false);
    stopped_.store(true);
    if (registered_) atk_bridge_adaptor_cleanup();
    for (GSource* source : sources) {
      if (!g_source_is_destroyed(source)) g_source_destroy(source);
      g_source_unref(source);
    }
    g_main_loop_unref(loop_);
  }

  std::shared_ptr<DrawingContext> drawing_;
  SnapshotExchange exchange_;
  AccessRequestQueue requests_;
  AccessInput input_;                            // UI thread
  std::unique_ptr<AtkTree> tree_;                // bridge thread
  std::atomic<bool> live_{false};                // registered with the bus: keys are offered
  std::atomic<bool> stopped_{false};             // no more snapshots wanted
  bool registered_ = false;                      // bridge thread
  GMainLoop* loop_ = nullptr;                    // bridge thread
  std::atomic<GMainContext*> context_{nullptr};  // set once the loop's sources are in place
  // The flags the loop's sources wait for.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> keys_waiting_{false};
  std::atomic<bool> snapshot_waiting_{false};
  // Keys offered to the listeners, oldest first, and their verdicts.
  std::mutex keys_mutex_;
  std::condition_variable keys_answered_;
  std::deque<std::shared_ptr<OfferedKey>> keys_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AccessibilityBridge> start_platform_accessibility(std::shared_ptr<DrawingContext> drawing) {
  // No bus, no bridge: no thread is started that an abrupt exit would leave unjoined.
  if (!bus_in_sight()) return nullptr;
  return std::make_unique<AtkAccessibilityBridge>(std::move(drawing));
}

}  // namespace quenlari