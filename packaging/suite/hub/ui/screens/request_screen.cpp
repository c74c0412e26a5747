#include "ui/screens/screens.hpp"

namespace quenlari::screens {

// Placeholder until this screen is drawn.
std::optional<Action> draw_request_screen(HubApp&, Rect) { return std::nullopt; }

}  // namespace quenlari::screens
