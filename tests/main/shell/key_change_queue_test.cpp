// Key changes and characters held back so that each frame sees them whole and in order.
#include "main/shell/key_change_queue.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "main/shell/key_to_toolkit.hpp"
#include "support/ui_harness.hpp"
#include "ui/widgets.hpp"

namespace quenlari {
namespace {

// A script of events ("a+" press, "a-" release, "a*" repeat; capitals are modifiers; "'x" types
// the character x) with "|" where a frame samples the keys; the result is what each frame sees,
// as the events handed to the toolkit before it.
std::vector<std::string> frames(const std::string& script) {
  KeyChangeQueue queue;
  std::vector<std::string> seen;
  std::string frame;
  const auto add = [&frame](const std::vector<KeyChange>& changes) {
    for (const KeyChange& change : changes) {
      std::string token;
      if (change.action == KeyChange::Action::character) {
        token = "'" + std::string(1, static_cast<char>(change.character));
      } else {
        token = std::string(1, static_cast<char>(change.key)) + (change.action == KeyChange::Action::press     ? "+"
                                                                 : change.action == KeyChange::Action::release ? "-"
                                                                                                               : "*");
      }
      frame += (frame.empty() ? "" : " ") + token;
    }
  };
  const auto sample = [&] {
    seen.push_back(frame);
    frame.clear();
    add(queue.next_frame());
  };
  std::istringstream in(script);
  for (std::string token; in >> token;) {
    if (token == "|") {
      sample();
      continue;
    }
    KeyChange change;
    if (token[0] == '\'') {
      change.action = KeyChange::Action::character;
      change.character = static_cast<unsigned char>(token[1]);
    } else {
      change.key = token[0];
      change.modifier = std::isupper(static_cast<unsigned char>(token[0])) != 0;
      change.action = token[1] == '+'   ? KeyChange::Action::press
                      : token[1] == '-' ? KeyChange::Action::release
                                        : KeyChange::Action::repeat;
    }
    add(queue.admit(change));
  }
  while (!frame.empty() || queue.waiting()) sample();
  return seen;
}

TEST(KeyChangeQueue, EveryEventIsSeenByAFrameWholeAndInOrder) {
  struct Case {
    const char* script;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a+ | a- |", {"a+", "a-"}},                  // slow enough: nothing held back
      {"a+ a- |", {"a+", "a-"}},                    // a tap inside one frame
      {"a+ a- a+ a- |", {"a+", "a-", "a+", "a-"}},  // a double tap inside one frame
      {"a+ a- | b+ |", {"a+", "a- b+"}},            // held-back events go first, then new ones
      // A chord inside one frame: the modifier holds for the frame that sees the key.
      {"S+ t+ t- S- |", {"S+ t+", "t- S-"}},
      {"C+ a+ a- C- |", {"C+ a+", "a- C-"}},
      // A character is taken before the keys of its frame: it waits behind a key pressed before it.
      {"a+ 'a a- b+ 'b b- |", {"a+", "'a a- b+", "'b b-"}},
      {"x+ x- 'X |", {"x+", "x- 'X"}},  // BackSpace, then X: deleted, then typed
      {"'X x+ x- |", {"'X x+", "x-"}},  // X, then BackSpace
      // A capital: Shift is let go only after the character was taken.
      {"S+ a+ 'A a- S- |", {"S+ a+", "'A a-", "S-"}},
      // Each repeat is one more press; a modifier's repeat changes nothing.
      {"a+ a* a* a- |", {"a+", "a-", "a+", "a-", "a+", "a-"}},
      {"S+ S* t+ t- S- |", {"S+ t+", "t- S-"}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames(c.script), c.expected) << c.script;
}

// Fast sequences replayed into the toolkit as the window shell does it: events at their times,
// a frame every 16 ms (and at once while events wait), GLFW's key numbers.
class Replay {
 public:
  explicit Replay(const testing::UiHarness::Draw& draw) : draw_(draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyRepeatDelay = 1e9f;  // as the shell has it: repeats come from the window system
  }

  // One event `after_ms` after the last one.
  void key(int after_ms, int key, int action, int mods = 0) {
    wait(after_ms);
    to_toolkit(queue_.admit(key_change(key, 0, action, mods)));
  }
  void character(int after_ms, char c) {
    wait(after_ms);
    to_toolkit(queue_.admit(character_change(static_cast<unsigned char>(c))));
  }
  // A letter typed: press, its character, release.
  void type(int after_ms, char c) {
    const int letter = GLFW_KEY_A + (std::toupper(static_cast<unsigned char>(c)) - 'A');
    key(after_ms, letter, GLFW_PRESS);
    character(0, c);
    key(0, letter, GLFW_RELEASE);
  }
  void tap(int after_ms, int key_code, int mods = 0) {
    key(after_ms, key_code, GLFW_PRESS, mods);
    key(0, key_code, GLFW_RELEASE, mods);
  }
  // Frames until nothing waits.
  void settle() {
    do frame();
    while (queue_.waiting());
    frame();
  }

  testing::UiHarness& ui() { return ui_; }

 private:
  void wait(int ms) {
    for (now_ += ms; next_frame_ <= now_; next_frame_ += 16) frame();
  }
  void frame() {
    ui_.frame(draw_);
    to_toolkit(queue_.next_frame());
  }
  static void to_toolkit(const std::vector<KeyChange>& changes) {
    for (const KeyChange& change : changes) hand_to_toolkit(change);
  }

  testing::UiHarness ui_;
  testing::UiHarness::Draw draw_;
  KeyChangeQueue queue_;
  int now_ = 0;
  int next_frame_ = 16;
};

TEST(KeyChangeQueue, FastTypingReachesAFieldWholeAndInOrder) {
  std::string first;
  std::string second;
  const testing::UiHarness::Draw draw = [&] {
    draw_text_field({20.0f, 20.0f, 300.0f, 40.0f}, "Первое", "", first, false);
    draw_text_field({20.0f, 80.0f, 300.0f, 40.0f}, "Второе", "", second, false);
  };
  Replay replay(draw);
  focus_next_widget();
  replay.ui().frames(2, draw);
  ASSERT_TRUE(replay.ui().node("Первое").focused);

  for (const char c : std::string("abcdefghij")) replay.type(10, c);
  for (int i = 0; i < 5; ++i) replay.tap(10, GLFW_KEY_BACKSPACE);
  for (const char c : std::string("xyz")) replay.type(10, c);
  replay.settle();
  EXPECT_EQ(first, "abcdexyz");

  // A held BackSpace: each repeat deletes one character, the typing after it goes on.
  replay.key(10, GLFW_KEY_BACKSPACE, GLFW_PRESS);
  replay.key(10, GLFW_KEY_BACKSPACE, GLFW_REPEAT);
  replay.key(10, GLFW_KEY_BACKSPACE, GLFW_REPEAT);
  replay.key(10, GLFW_KEY_BACKSPACE, GLFW_RELEASE);
  replay.type(10, 'q');
  replay.settle();
  EXPECT_EQ(first, "abcdeq");

  // Control+A and BackSpace, each inside one frame: all of it selected, then deleted.
  replay.key(20, GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
  replay.key(1, GLFW_KEY_A, GLFW_PRESS, GLFW_MOD_CONTROL);
  replay.key(1, GLFW_KEY_A, GLFW_RELEASE, GLFW_MOD_CONTROL);
  replay.key(1, GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL);
  replay.tap(1, GLFW_KEY_BACKSPACE);
  replay.settle();
  EXPECT_EQ(first, "");

  // Shift+Tab inside one frame goes back, Tab forward.
  replay.tap(20, GLFW_KEY_TAB);
  replay.settle();
  ASSERT_TRUE(replay.ui().node("Второе").focused);
  replay.key(20, GLFW_KEY_LEFT_SHIFT, GLFW_PRESS);
  replay.tap(1, GLFW_KEY_TAB, GLFW_MOD_SHIFT);
  replay.key(1, GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, GLFW_MOD_SHIFT);
  replay.settle();
  EXPECT_TRUE(replay.ui().node("Первое").focused);
}

}  // namespace
}  // namespace quenlari
