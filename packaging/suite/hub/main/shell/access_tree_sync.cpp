#include "main/shell/access_tree_sync.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace quenlari {

namespace {

constexpr StateSet bit(AccessState state) { return static_cast<StateSet>(state); }

bool overlaps(Rect a, Rect b) { return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom(); }

}  // namespace

std::vector<std::string> node_keys(std::span<const AccessNode> nodes) {
  std::vector<std::string> keys;
  keys.reserve(nodes.size());
  std::map<std::string, int, std::less<>> seen;
  for (const AccessNode& node : nodes) {
    std::string base;
    if (node.widget != 0) {
      base = "w" + std::to_string(node.widget);
    } else {
      base = "r" + std::to_string(static_cast<int>(node.role)) + "|";
      if (node.parent < keys.size()) base += keys[node.parent];
      base += "|" + node.label;
    }
    const int repeat = seen[base]++;
    keys.push_back(repeat == 0 ? base : base + "#" + std::to_string(repeat));
  }
  return keys;
}

bool exposed(const AccessNode& node) { return node.role != Role::graphic; }

StateSet states_of(const AccessSnapshot& snapshot, std::size_t index) {
  const AccessNode& node = snapshot.nodes[index];
  StateSet set = bit(AccessState::visible);
  if (!node.disabled) set |= bit(AccessState::enabled) | bit(AccessState::sensitive);
  bool showing = overlaps(node.rect, snapshot.window);
  for (std::size_t up = node.parent; showing && up < snapshot.nodes.size(); up = snapshot.nodes[up].parent) {
    showing = overlaps(node.rect, snapshot.nodes[up].rect);
  }
  if (showing) set |= bit(AccessState::showing);
  if (action_of(node) && !node.disabled) set |= bit(AccessState::focusable);  // what can be pressed
  if (node.focused) set |= bit(AccessState::focused);
  if (node.selected) set |= bit(AccessState::selectable) | (*node.selected ? bit(AccessState::selected) : 0);
  if (node.checked) set |= bit(AccessState::checkable) | (*node.checked ? bit(AccessState::checked) : 0);
  if (node.role == Role::text_field) {
    set |= bit(AccessState::single_line);
    if (!node.disabled) set |= bit(AccessState::editable);
  }
  if (node.role == Role::busy_indicator) set |= bit(AccessState::busy);
  return set;
}

std::optional<std::string_view> action_of(const AccessNode& node) {
  switch (node.role) {
    case Role::check_box:
      return "toggle";
    case Role::button:
      return node.checked ? std::string_view("toggle") : std::string_view("press");
    case Role::link:
    case Role::combo_box:
    case Role::option:
      return "press";
    case Role::text_field:
      return "activate";
    default:
      return std::nullopt;
  }
}

std::string_view text_of(const AccessNode& node) {
  return node.role == Role::text_field ? std::string_view(node.value) : std::string_view(node.label);
}

double percent_of(const AccessNode& node) {
  int percent = 0;
  const char* begin = node.value.data();
  std::from_chars(begin, begin + node.value.size(), percent);
  return std::clamp(percent, 0, 100);
}

bool announces(const AccessNode* before, const AccessNode& after) {
  if (after.live == LiveRegion::off || after.label.empty()) return false;
  return before == nullptr || before->label != after.label || before->live == LiveRegion::off;
}

std::optional<std::size_t> focused_node(std::span<const AccessNode> nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].focused) return i;
  }
  return std::nullopt;
}

std::size_t character_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t byte_offset(std::string_view utf8, std::size_t index) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (characters == index) return i;
      ++characters;
    }
  }
  return utf8.size();
}

}  // namespace quenlari
