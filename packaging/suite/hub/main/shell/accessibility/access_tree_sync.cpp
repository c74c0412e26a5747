#include "main/shell/accessibility/access_tree_sync.hpp"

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
      // A progress bar's text changes as it fills; it stays one object for the whole operation,
      // whose value changes. A dialog keeps its controls when its name changes (the sign-in
      // form's, from sign-in to registration): moved to a new container, a screen reader would
      // take them for leftovers of the old one.
      if (node.role != Role::progress_bar && node.role != Role::dialog) base += "|" + node.label;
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
    const AccessNode& container = snapshot.nodes[up];
    if (container.role == Role::scroll_area || container.role == Role::list) {
      showing = overlaps(node.rect, container.rect);
    }
  }
  if (showing) set |= bit(AccessState::showing);
  if (action_of(node) && !node.disabled) set |= bit(AccessState::focusable);  // what can be pressed
  if (node.focused) set |= bit(AccessState::focused);
  if (node.selected && node.selection == SelectionKind::radio) {
    set |= bit(AccessState::checkable) | (*node.selected ? bit(AccessState::checked) : 0);  // a radio button's
  } else if (node.selected) {
    set |= bit(AccessState::selectable) | (*node.selected ? bit(AccessState::selected) : 0);
  }
  if (node.checked) set |= bit(AccessState::checkable) | (*node.checked ? bit(AccessState::checked) : 0);
  if (node.role == Role::text_field) {
    set |= bit(AccessState::single_line);
    if (!node.disabled) set |= bit(AccessState::editable);
  }
  if (node.role == Role::busy_indicator) set |= bit(AccessState::busy);
  if (node.role == Role::combo_box) {
    set |= bit(AccessState::expandable);
    const bool open = std::ranges::any_of(snapshot.nodes, [index](const AccessNode& other) {
      return other.parent == index && other.role == Role::list;
    });
    if (open) set |= bit(AccessState::expanded);
  }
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

namespace {

// The texts' characters as byte offsets: start of each, plus the end.
std::vector<std::size_t> character_starts(std::string_view utf8) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(utf8.size());
  return starts;
}

bool is_space(std::string_view utf8, const std::vector<std::size_t>& starts, std::size_t index) {
  const std::string_view c = utf8.substr(starts[index], starts[index + 1] - starts[index]);
  return c == " " || c == "\t" || c == "\xC2\xA0" || c == "\xE2\x80\xAF";  // no-break spaces too
}

}  // namespace

CharacterRange text_range_at(std::string_view utf8, std::size_t offset, TextUnit unit) {
  const std::vector<std::size_t> starts = character_starts(utf8);
  const std::size_t count = starts.size() - 1;
  offset = std::min(offset, count);
  switch (unit) {
    case TextUnit::character:
      return {offset, std::min(offset + 1, count)};
    case TextUnit::line:
      return {0, count};
    case TextUnit::word_start:
    case TextUnit::word_end:
      break;
  }
  // Boundaries: where a word starts, or where one ends.
  const auto boundary = [&](std::size_t i) {
    const bool space_before = i == 0 || is_space(utf8, starts, i - 1);
    const bool space_here = i == count || is_space(utf8, starts, i);
    return unit == TextUnit::word_start ? (!space_here && space_before) : (space_here && !space_before);
  };
  CharacterRange range{0, count};
  for (std::size_t i = offset + 1; i > 0; --i) {
    if (boundary(i - 1)) {
      range.first = i - 1;
      break;
    }
  }
  for (std::size_t i = offset + 1; i <= count; ++i) {
    if (boundary(i)) {
      range.last = i;
      break;
    }
  }
  return range;
}

std::optional<CharacterRange> selection_of(const AccessNode& node) {
  if (node.role != Role::text_field || !node.focused || node.selection_start < 0) return std::nullopt;
  const auto count = static_cast<int>(character_count(node.value));
  const int first = std::min(node.selection_start, count);
  const int last = std::min(node.selection_end, count);
  if (last <= first) return std::nullopt;
  return CharacterRange{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

TextEdit text_edit(std::string_view before, std::string_view after) {
  const std::vector<std::size_t> a = character_starts(before);
  const std::vector<std::size_t> b = character_starts(after);
  const std::size_t a_count = a.size() - 1;
  const std::size_t b_count = b.size() - 1;
  const auto same = [&](std::size_t i, std::size_t j) {
    return before.substr(a[i], a[i + 1] - a[i]) == after.substr(b[j], b[j + 1] - b[j]);
  };
  std::size_t head = 0;
  while (head < a_count && head < b_count && same(head, head)) ++head;
  std::size_t tail = 0;
  while (tail < a_count - head && tail < b_count - head && same(a_count - 1 - tail, b_count - 1 - tail)) ++tail;
  TextEdit edit;
  edit.at = head;
  edit.removed = std::string(before.substr(a[head], a[a_count - tail] - a[head]));
  edit.inserted = std::string(after.substr(b[head], b[b_count - tail] - b[head]));
  return edit;
}

}  // namespace quenlari
