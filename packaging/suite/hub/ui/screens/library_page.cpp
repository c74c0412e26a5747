#include "ui/screens/screens.hpp"

namespace quenlari::screens {

// Placeholder until this screen is drawn.
std::optional<Action> draw_library_page(HubApp&, Rect) { return std::nullopt; }

}  // namespace quenlari::screens
