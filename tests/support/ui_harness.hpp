#pragma once
// Drives the hub's widgets without a window or a renderer: a toolkit context with the hub's
// fonts and theme, frames of a given size, and the pointer and keyboard fed in by hand.
// Controls are found through the frame's accessibility tree by their label.
#include <functional>
#include <optional>
#include <string_view>

#include "ui/accessibility.hpp"
#include "ui/rect.hpp"

struct ImGuiContext;

namespace quenlari::testing {

class UiHarness {
 public:
  // The drawing step: called inside a full-window WindowFrame every frame.
  using Draw = std::function<void()>;

  explicit UiHarness(float width = 1110.0f, float height = 750.0f);
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  void resize(float width, float height);

  // One frame (NewFrame, the drawing step, Render) with the current input.
  void frame(const Draw& draw);
  void frames(int count, const Draw& draw);

  // The accessibility tree of the last frame.
  const AccessibilityTree& tree() const;
  // The node with this label in the last frame; throws (failing the test) when there is none.
  // With a role, the first node of that role: the sign-in screen has a text "Логин" above the
  // field "Логин".
  const AccessNode& node(std::string_view label, std::optional<Role> role = std::nullopt) const;

  // Pointer at `at` for one frame, button up.
  void hover(Point at, const Draw& draw);
  // A click: three frames with the button up, down, up at `at`. The control reports the click
  // in the last of them.
  void click_at(Point at, const Draw& draw);
  // A click at the centre of the node with this label in the last frame.
  void click(std::string_view label, const Draw& draw, std::optional<Role> role = std::nullopt);

  // Typed text, delivered in one frame.
  void type(std::string_view utf8, const Draw& draw);
  // A key press (ImGuiKey_…): one frame down, one frame up; with Shift held down through both.
  void press(int key, const Draw& draw, bool shift = false);

 private:
  ImGuiContext* context_ = nullptr;
  float width_;
  float height_;
};

}  // namespace quenlari::testing
