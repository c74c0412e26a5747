#pragma once
// The hub's accessibility layer: every widget drawn in a frame adds one node describing what it
// is, what it says and where it sits. The tree is rebuilt every frame; tests find and click
// controls through it by their label.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rect.hpp"
#include "ui/base/widget_id.hpp"

namespace quenlari {

enum class Role {
  text,  // a label or wrapped text
  heading,
  button,
  link,
  text_field,
  check_box,
  graphic,  // decoration without meaning of its own (the brand gradient, program icons): never exposed
  progress_bar,
  busy_indicator,  // the spinner
  scroll_area,
  combo_box,
  list,      // the open list of a drop-down list
  option,    // an entry of an open drop-down list
  tab_list,  // the workspace's sections, whose items are page tabs
  dialog,    // the request screen's card and all it holds
};

// How a button with a selected state reads: one of the workspace's sections (a page tab) or one
// of a row of filters (a radio button); none for other buttons.
enum class SelectionKind { none, page_tab, radio };

enum class LiveRegion { off, polite, assertive };

inline constexpr std::size_t no_node = static_cast<std::size_t>(-1);

struct AccessNode {
  Role role = Role::text;
  std::string label;
  std::string description;  // the tooltip text, when the element has one
  std::string value;        // a text field's contents ("●" for each hidden character), a progress text
  int caret = -1;           // a text field's cursor, in characters, while it is being edited
  int selection_start = 0;  // its selected characters [start, end) while it is edited; none when equal
  int selection_end = 0;
  Rect rect;  // in window points
  std::optional<bool> selected;
  std::optional<bool> checked;
  bool focused = false;
  bool disabled = false;
  LiveRegion live = LiveRegion::off;
  bool protected_text = false;  // a field whose characters are masked
  SelectionKind selection = SelectionKind::none;
  int level = 0;                 // a heading's: 1 for a screen's title, 2 for a section's
  WidgetId widget = 0;           // the control's identity; 0 for texts and pictures
  std::size_t parent = no_node;  // the enclosing scroll area or drop-down list
};

class AccessibilityTree {
 public:
  void clear();

  // Adds the node under the innermost open container; returns its index.
  std::size_t add(AccessNode node);
  AccessNode& at(std::size_t index);
  const AccessNode& at(std::size_t index) const;
  std::span<const AccessNode> nodes() const { return nodes_; }
  // Hands the nodes over, leaving the tree empty (the window shell publishes them after a frame).
  std::vector<AccessNode> take_nodes();

  // Nodes added between enter() and leave() are children of `container`.
  void enter(std::size_t container);
  void leave();

  // The first node, in drawing order, with exactly this label (and role, when given).
  const AccessNode* find(std::string_view label, std::optional<Role> role = std::nullopt) const;
  std::vector<const AccessNode*> find_all(std::string_view label) const;

 private:
  std::vector<AccessNode> nodes_;
  std::vector<std::size_t> open_;
};

// The controls of a frame (nodes with an identity that are not disabled), in reading order.
std::vector<WidgetId> controls_of(std::span<const AccessNode> nodes);

// Where the keyboard focus goes when the control that had it (`lost`, one of `before`, the last
// frame's controls) is no longer drawn: the nearest of those controls still drawn (`now`), the
// ones after it first (a list that shrank brings the next entry to its place), then the ones
// before it. None when no control of the last frame remains.
std::optional<WidgetId> focus_heir(std::span<const WidgetId> before, WidgetId lost, std::span<const WidgetId> now);

// The tree of the frame being drawn. UI thread only; cleared when a frame begins.
AccessibilityTree& frame_accessibility();

}  // namespace quenlari
