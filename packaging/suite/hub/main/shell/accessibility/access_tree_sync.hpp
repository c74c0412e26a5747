#pragma once
// The rules that carry the per-frame accessibility tree over to long-lived accessible objects:
// which node of a new frame is the same object as one of the last frame, which nodes are
// exposed at all, their states, actions and text, and when a live region has something to
// announce. Pure: no toolkit, no platform service.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell/accessibility/access_snapshot.hpp"
#include "ui/accessibility.hpp"

namespace quenlari {

// One key per node, equal for the same control or text from frame to frame: a control by its
// identity, anything else by role, label and enclosing container (a progress bar and a dialog by
// role and container only); repeats get a running number.
std::vector<std::string> node_keys(std::span<const AccessNode> nodes);

// Decoration (the brand gradient) is drawn but not exposed.
bool exposed(const AccessNode& node);

enum class AccessState : std::uint32_t {
  enabled = 1u << 0,
  sensitive = 1u << 1,
  visible = 1u << 2,
  showing = 1u << 3,
  focusable = 1u << 4,
  focused = 1u << 5,
  selectable = 1u << 6,
  selected = 1u << 7,
  checkable = 1u << 8,
  checked = 1u << 9,
  editable = 1u << 10,
  single_line = 1u << 11,
  busy = 1u << 12,
  expandable = 1u << 13,
  expanded = 1u << 14,
};
using StateSet = std::uint32_t;

constexpr bool has(StateSet set, AccessState state) { return (set & static_cast<std::uint32_t>(state)) != 0; }

// The states of node `index` of the snapshot. Showing: inside the window and inside the
// enclosing scroll areas and lists (a card scrolled out of view is not showing; an open
// drop-down's list shows below its face, outside it). A drop-down is expanded while its list is
// open.
StateSet states_of(const AccessSnapshot& snapshot, std::size_t index);

// The name of the node's one action, if it has one: "toggle" for check boxes and checkable
// buttons, "press" for other buttons, links, drop-downs and their entries, "activate" (take the
// focus for typing) for text fields.
std::optional<std::string_view> action_of(const AccessNode& node);

// What the node exposes as text: a field's contents, otherwise its label.
std::string_view text_of(const AccessNode& node);

// The percentage a progress node reports ("42 %" gives 42).
double percent_of(const AccessNode& node);

// A live region announces its text when it appears with a text or its text changes.
bool announces(const AccessNode* before, const AccessNode& after);

// The index of the node with keyboard focus, if any.
std::optional<std::size_t> focused_node(std::span<const AccessNode> nodes);

// How many characters (code points) a UTF-8 text has, and the byte offset of character `index`
// (clamped to the text's end).
std::size_t character_count(std::string_view utf8);
std::size_t byte_offset(std::string_view utf8, std::size_t index);

// The range of characters [first, last) around character `offset` of a single-line text, for a
// screen reader reading by character, by word (from a word's start to the next one's, or from
// the end of the word before to this one's end, as ATK's word boundaries go) or by line.
enum class TextUnit { character, word_start, word_end, line };
struct CharacterRange {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const CharacterRange&) const = default;
};
CharacterRange text_range_at(std::string_view utf8, std::size_t offset, TextUnit unit);

// The selected characters of a text field being edited; none when nothing is selected.
std::optional<CharacterRange> selection_of(const AccessNode& node);

// What one edit changed between two texts, in characters: `removed` characters from `at`
// replaced by `inserted` (UTF-8). The common start and end are left out, so typing a character
// is the insertion of that one character.
struct TextEdit {
  std::size_t at = 0;
  std::string removed;
  std::string inserted;
  bool operator==(const TextEdit&) const = default;
};
TextEdit text_edit(std::string_view before, std::string_view after);

}  // namespace quenlari
