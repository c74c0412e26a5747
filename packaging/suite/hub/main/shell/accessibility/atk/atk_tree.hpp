#pragma once
// Long-lived ATK objects that show the frames' accessibility trees to AT-SPI clients (through the
// ATK bridge). Each published snapshot is carried over to them: nodes are matched to the objects
// of the last frame (node_keys), new ones are made, vanished ones turn defunct, and the events a
// screen reader listens to are emitted (children changed, state, name, text, value, focus, window
// activation, announcements of live regions). GLib's thread of the bridge only.
#include <atk/atk.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "main/shell/accessibility/access_snapshot.hpp"
#include "main/shell/accessibility/accessibility_bridge.hpp"

namespace quenlari {

class AtkTree {
 public:
  using Ask = std::function<void(AccessRequest)>;

  // `ask` receives what a client asks a control to do. One tree at a time.
  explicit AtkTree(Ask ask);
  ~AtkTree();
  AtkTree(const AtkTree&) = delete;
  AtkTree& operator=(const AtkTree&) = delete;

  // The application, "Quenlari", whose one child is the window.
  AtkObject* root();
  AtkObject* window() {
    root();
    return window_;
  }
  const AccessSnapshot* current() const { return current_.get(); }
  void apply(const std::shared_ptr<const AccessSnapshot>& next);

  // Makes this tree ATK's root: the toolkit hooks of AtkUtil (root, toolkit name and version,
  // key-event listeners).
  void install_as_root();

  // For the objects.
  void ask(AccessRequest request) { ask_(std::move(request)); }

 private:
  AtkObject* create(const AccessNode& node);
  void set_children(AtkObject* parent, std::vector<AtkObject*> children);
  void retire(AtkObject* object);

  Ask ask_;
  AtkObject* application_ = nullptr;
  AtkObject* window_ = nullptr;
  std::shared_ptr<const AccessSnapshot> current_;
  std::unordered_map<std::string, AtkObject*> objects_;
  std::string focused_key_;
};

// Hands a key to the key-event listeners added through ATK (install_as_root makes that
// possible). True when one of them took it.
bool offer_key_to_listeners(const KeyOffer& key);

}  // namespace quenlari
