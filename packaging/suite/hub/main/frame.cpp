#include "main/frame.hpp"

#include <utility>

namespace quenlari {

void run_frame(HubApp& app, const Environment& env, const DrawFrame& draw_frame) {
  if (auto action = draw_frame(app)) dispatch(app, std::move(*action), env);
}

}  // namespace quenlari
