#include "ui/accessibility.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

namespace quenlari {

void AccessibilityTree::clear() {
  nodes_.clear();
  open_.clear();
}

std::size_t AccessibilityTree::add(AccessNode node) {
  node.parent = open_.empty() ? no_node : open_.back();
  nodes_.push_back(std::move(node));
  return nodes_.size() - 1;
}

std::vector<AccessNode> AccessibilityTree::take_nodes() {
  std::vector<AccessNode> taken = std::move(nodes_);
  nodes_.clear();
  nodes_.reserve(taken.size());  // the next frame is about as large
  open_.clear();
  return taken;
}

AccessNode& AccessibilityTree::at(std::size_t index) {
  assert(index < nodes_.size());
  return nodes_[index];
}

const AccessNode& AccessibilityTree::at(std::size_t index) const {
  assert(index < nodes_.size());
  return nodes_[index];
}

void AccessibilityTree::enter(std::size_t container) {
  assert(container < nodes_.size());
  open_.push_back(container);
}

void AccessibilityTree::leave() {
  assert(!open_.empty());
  open_.pop_back();
}

const AccessNode* AccessibilityTree::find(std::string_view label, std::optional<Role> role) const {
  for (const AccessNode& node : nodes_) {
    if (node.label == label && (!role || node.role == *role)) return &node;
  }
  return nullptr;
}

std::vector<const AccessNode*> AccessibilityTree::find_all(std::string_view label) const {
  std::vector<const AccessNode*> found;
  for (const AccessNode& node : nodes_) {
    if (node.label == label) found.push_back(&node);
  }
  return found;
}

std::vector<WidgetId> controls_of(std::span<const AccessNode> nodes) {
  std::vector<WidgetId> controls;
  for (const AccessNode& node : nodes) {
    if (node.widget != 0 && !node.disabled) controls.push_back(node.widget);
  }
  return controls;
}

std::optional<WidgetId> focus_heir(std::span<const WidgetId> before, WidgetId lost, std::span<const WidgetId> now) {
  const auto at = std::ranges::find(before, lost);
  if (at == before.end()) return std::nullopt;
  const auto drawn = [now](WidgetId id) { return std::ranges::find(now, id) != now.end(); };
  if (const auto next = std::find_if(at + 1, before.end(), drawn); next != before.end()) return *next;
  const auto earlier = std::find_if(std::make_reverse_iterator(at), before.rend(), drawn);
  if (earlier != before.rend()) return *earlier;
  return std::nullopt;
}

AccessibilityTree& frame_accessibility() {
  static AccessibilityTree tree;
  return tree;
}

}  // namespace quenlari
