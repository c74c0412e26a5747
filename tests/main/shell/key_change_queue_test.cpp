// Key changes held back so that every change is seen by one frame's sampling of the keys.
#include "main/shell/key_change_queue.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quenlari {
namespace {

// A script of key changes ("a+" press, "a-" release, "a*" repeat) with "|" where a frame samples
// the keys; the result is what each frame sees, as the changes handed to the toolkit before it.
std::vector<std::string> frames(const std::string& script) {
  KeyChangeQueue queue;
  std::vector<std::string> seen;
  std::string frame;
  const auto add = [&frame](const std::string& token) { frame += (frame.empty() ? "" : " ") + token; };
  const auto name = [](const KeyChange& change) {
    const char action = change.action == KeyChange::Action::press     ? '+'
                        : change.action == KeyChange::Action::release ? '-'
                                                                      : '*';
    return std::string(1, static_cast<char>(change.key)) + action;
  };
  const auto sample = [&] {
    seen.push_back(frame);
    frame.clear();
    for (const KeyChange& change : queue.next_frame()) add(name(change));
  };
  std::istringstream in(script);
  for (std::string token; in >> token;) {
    if (token == "|") {
      sample();
      continue;
    }
    KeyChange change;
    change.key = token[0];
    change.action = token[1] == '+'   ? KeyChange::Action::press
                    : token[1] == '-' ? KeyChange::Action::release
                                      : KeyChange::Action::repeat;
    if (queue.admit(change)) add(token);
  }
  while (!frame.empty() || queue.waiting()) sample();
  return seen;
}

TEST(KeyChangeQueue, EveryChangeIsSeenByAFrameInOrder) {
  struct Case {
    const char* script;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a+ | a- |", {"a+", "a-"}},                  // slow enough: nothing held back
      {"a+ a- |", {"a+", "a-"}},                    // a tap inside one frame
      {"c+ a+ a- c- |", {"c+ a+", "a- c-"}},        // ctrl+a: ctrl is still down when a is seen
      {"a+ a- a+ a- |", {"a+", "a-", "a+", "a-"}},  // a double tap inside one frame
      {"a+ a* a* a- |", {"a+ a* a*", "a-"}},        // repeats change nothing
      {"a+ a- a+ a* |", {"a+", "a-", "a+ a*"}},     // a repeat keeps its place behind its key
      {"a+ a- b+ b- |", {"a+ b+", "a- b-"}},        // keys are held back independently
      {"a+ a- | b+ |", {"a+", "a- b+"}},            // held-back changes go first, then new ones
      {"a+ a- | a+ |", {"a+", "a-", "a+"}},         // the next press waits for the release's frame
  };
  for (const Case& c : cases) EXPECT_EQ(frames(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace quenlari
