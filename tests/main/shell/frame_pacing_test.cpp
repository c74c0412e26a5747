// How many frames the window draws for a wake-up, given what each frame left behind.
#include "main/shell/frame_pacing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quenlari {
namespace {

// Each letter is what one frame left behind: "." a settled frame (the picture as before), "c" a
// changed picture, "p" input the toolkit holds for the next frame, "k" key changes held back.
// The last letter repeats for as long as frames are drawn. Returns the frames drawn.
int frames_drawn(FramePacing& pacing, const std::string& outcomes) {
  int drawn = 0;
  while (pacing.frame_owed() && drawn < 50) {
    const char c = outcomes[std::min(static_cast<std::size_t>(drawn), outcomes.size() - 1)];
    pacing.drawn({c == 'c', c == 'p', c == 'k'});
    ++drawn;
  }
  return drawn;
}

TEST(FramePacing, AnInputEventDrawsOneFrameAndFollowUpsOnlyWhileTheToolkitSettles) {
  struct Case {
    const char* what;
    std::string outcomes;
    int frames;
  };
  const std::vector<Case> cases = {
      {"pointer movement that changes nothing", ".", 1},
      {"a hover that changes the picture, then settles", "c.", 2},
      {"a click pressed and released between two frames", "pc.", 3},
      {"an animation: every picture changes", "c", 1 + FramePacing::follow_ups_per_input},
      {"key changes held back wait for no follow-up allowance", "kkkkk.", 6},
  };
  for (const Case& c : cases) {
    FramePacing pacing;
    EXPECT_EQ(frames_drawn(pacing, "."), 1) << "the first frame";
    EXPECT_FALSE(pacing.frame_owed());
    pacing.input();
    EXPECT_EQ(frames_drawn(pacing, c.outcomes), c.frames) << c.what;
  }
}

TEST(FramePacing, ARequestDrawsAFrameButRenewsNoFollowUps) {
  FramePacing pacing;
  pacing.input();
  EXPECT_EQ(frames_drawn(pacing, "c"), 1 + FramePacing::follow_ups_per_input);
  // A spinner asking for its next turn: one frame each time, however its picture changes.
  for (int turn = 0; turn < 3; ++turn) {
    pacing.requested();
    EXPECT_EQ(frames_drawn(pacing, "c"), 1);
  }
  // The next input renews them.
  pacing.input();
  EXPECT_EQ(frames_drawn(pacing, "c"), 1 + FramePacing::follow_ups_per_input);
}

}  // namespace
}  // namespace quenlari
