#pragma once
// A rectangle in window points: top-left corner, width and height. Every element of a screen
// sits at one of these, computed from the window size.
#include <cmath>

namespace quenlari {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point&) const = default;
};

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Rect&) const = default;

  constexpr float right() const { return x + width; }
  constexpr float bottom() const { return y + height; }
  constexpr Point min() const { return {x, y}; }
  constexpr Point max() const { return {x + width, y + height}; }
  constexpr Point centre() const { return {x + width / 2.0f, y + height / 2.0f}; }
  constexpr bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }

  // Each side moved inwards by its own amount (negative amounts grow the rectangle).
  constexpr Rect shrunk(float left, float top, float right_side, float bottom_side) const {
    return {x + left, y + top, width - left - right_side, height - top - bottom_side};
  }
  constexpr Rect shrunk(float horizontal, float vertical) const {
    return shrunk(horizontal, vertical, horizontal, vertical);
  }
  constexpr Rect grown(float by) const { return shrunk(-by, -by); }
  constexpr Rect moved(float dx, float dy) const { return {x + dx, y + dy, width, height}; }

  static constexpr Rect from_corners(Point a, Point b) { return {a.x, a.y, b.x - a.x, b.y - a.y}; }
};

// The nearest point on the physical pixel grid, `pixels_per_point` pixels to a point. The layout
// keeps its exact numbers; drawing snaps edges and one-point lines here so that they cover whole
// pixel rows and columns instead of smearing over two.
inline float on_pixel_grid(float v, float pixels_per_point) {
  return std::round(v * pixels_per_point) / pixels_per_point;
}
inline Point on_pixel_grid(Point p, float pixels_per_point) {
  return {on_pixel_grid(p.x, pixels_per_point), on_pixel_grid(p.y, pixels_per_point)};
}
// Each edge moved to the grid on its own, so neighbours that share an edge still meet.
inline Rect on_pixel_grid(Rect r, float pixels_per_point) {
  return Rect::from_corners(on_pixel_grid(r.min(), pixels_per_point), on_pixel_grid(r.max(), pixels_per_point));
}

}  // namespace quenlari
