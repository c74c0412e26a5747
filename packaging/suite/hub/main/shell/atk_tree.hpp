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

#include "main/shell/access_snapshot.hpp"

namespace quenlari {

class AtkTree {
 public:
  using Ask = std::function<void(AccessRequest)>;
  using Read = std::function<void()>;

  // `ask` receives what a client asks a control to do; `read` hears of every read by a client
  // (not of the reads made while a snapshot is applied or while quiet). One tree at a time.
  AtkTree(Ask ask, Read read);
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

  // Makes this tree ATK's root: the toolkit hooks (root, toolkit name and version) of AtkUtil.
  void install_as_root();
  // Reads in between are the ATK bridge's own (it walks the tree as it starts).
  void set_quiet(bool quiet) { quiet_ = quiet; }

  // For the objects.
  void ask(AccessRequest request) { ask_(std::move(request)); }
  void note_read() {
    if (!quiet_ && read_) read_();
  }

 private:
  void apply_snapshot(const std::shared_ptr<const AccessSnapshot>& next);
  AtkObject* create(const AccessNode& node);
  void set_children(AtkObject* parent, std::vector<AtkObject*> children);
  void retire(AtkObject* object);

  Ask ask_;
  Read read_;
  bool quiet_ = false;
  AtkObject* application_ = nullptr;
  AtkObject* window_ = nullptr;
  std::shared_ptr<const AccessSnapshot> current_;
  std::unordered_map<std::string, AtkObject*> objects_;
  std::string focused_key_;
};

}  // namespace quenlari
