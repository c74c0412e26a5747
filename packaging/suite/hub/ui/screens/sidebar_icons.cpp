#include "ui/screens/sidebar_icons.hpp"

#include <imgui.h>

#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

namespace {

constexpr float stroke = 1.4f;

Point at(Point centre, float dx, float dy) { return {centre.x + dx, centre.y + dy}; }

// A square of `side` centred on `c`.
Rect square(Point c, float side) { return {c.x - side / 2.0f, c.y - side / 2.0f, side, side}; }

void library_icon(Point c) {
  for (const float dx : {-4.0f, 4.0f}) {
    for (const float dy : {-4.0f, 4.0f}) fill_rect(square(at(c, dx, dy), 5.0f), colours::ink, 1.0f);
  }
}

void updates_icon(Point c) {
  // No widget strokes a circle.
  ImGui::GetWindowDrawList()->AddCircle(ImVec2(c.x, c.y), 6.0f, to_u32(colours::ink), 0, stroke);
  draw_line(at(c, 0.0f, -3.5f), at(c, 0.0f, 2.5f), colours::ink, stroke);
  draw_line(at(c, -2.5f, 0.0f), at(c, 0.0f, 2.5f), colours::ink, stroke);
  draw_line(at(c, 2.5f, 0.0f), at(c, 0.0f, 2.5f), colours::ink, stroke);
}

void subscriptions_icon(Point c) {
  stroke_rect({c.x - 7.5f, c.y - 5.5f, 15.0f, 11.0f}, colours::ink, stroke, 2.0f);
  draw_line(at(c, -6.0f, -1.5f), at(c, 6.0f, -1.5f), colours::ink, stroke);
}

void own_set_icon(Point c) {
  stroke_rect(square(at(c, -4.0f, -4.0f), 6.0f), colours::ink, stroke, 1.0f);
  stroke_rect(square(at(c, 4.0f, -4.0f), 6.0f), colours::ink, stroke, 1.0f);
  stroke_rect(square(at(c, 0.0f, 4.0f), 6.0f), colours::ink, stroke, 1.0f);
}

}  // namespace

void draw_section_icon(Section section, Point centre) {
  switch (section) {
    case Section::Library:
      library_icon(centre);
      return;
    case Section::Updates:
      updates_icon(centre);
      return;
    case Section::Subscriptions:
      subscriptions_icon(centre);
      return;
    case Section::OwnSetPage:
      own_set_icon(centre);
      return;
  }
}

}  // namespace quenlari::screens
