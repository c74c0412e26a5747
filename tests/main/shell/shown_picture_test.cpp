// Whether a frame draws another picture than the one on screen.
#include "main/shell/shown_picture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "support/ui_harness.hpp"

namespace quenlari {
namespace {

struct Scene {
  float x = 100.0f;
  ImU32 colour = IM_COL32(126, 40, 69, 255);
  std::string text = "Войти";
  bool clipped = false;
};

void draw(const Scene& scene) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (scene.clipped) list->PushClipRect(ImVec2(0.0f, 0.0f), ImVec2(300.0f, 300.0f));
  list->AddRectFilled(ImVec2(scene.x, 40.0f), ImVec2(scene.x + 120.0f, 80.0f), scene.colour, 8.0f);
  list->AddText(ImVec2(scene.x + 10.0f, 50.0f), IM_COL32(255, 255, 255, 255), scene.text.c_str());
  if (scene.clipped) list->PopClipRect();
}

TEST(ShownPicture, AFrameDrawingThePictureOnScreenIsNotShownAgainAndAnyChangeIs) {
  testing::UiHarness ui;
  const auto picture_of = [&ui](const Scene& scene) {
    ui.frame([&scene] { draw(scene); });
    return ImGui::GetDrawData();
  };
  const Scene before;
  struct Change {
    const char* what;
    std::function<void(Scene&)> apply;
  };
  const std::vector<Change> changes = {
      {"moved by a fraction of a point", [](Scene& s) { s.x += 0.25f; }},
      {"another colour", [](Scene& s) { s.colour = IM_COL32(126, 40, 70, 255); }},
      {"another letter, same length", [](Scene& s) { s.text = "Войги"; }},
      {"another clip rectangle", [](Scene& s) { s.clipped = true; }},
  };
  for (const Change& change : changes) {
    ShownPicture shown;
    EXPECT_TRUE(shown.differs(*picture_of(before))) << "nothing was shown yet";
    EXPECT_FALSE(shown.differs(*picture_of(before))) << change.what;
    Scene after = before;
    change.apply(after);
    EXPECT_TRUE(shown.differs(*picture_of(after))) << change.what;
    EXPECT_FALSE(shown.differs(*picture_of(after))) << change.what << ", drawn again";
    EXPECT_TRUE(shown.differs(*picture_of(before))) << change.what << ", undone";
  }

  ShownPicture shown;
  EXPECT_TRUE(shown.differs(*picture_of(before)));
  ui.resize(840.0f, 584.0f);
  EXPECT_TRUE(shown.differs(*picture_of(before))) << "the same drawing in a resized window";
}

}  // namespace
}  // namespace quenlari
