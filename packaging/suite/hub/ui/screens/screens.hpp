#pragma once
// The screens of the window. Each draws its part of one frame from HubApp at rectangles computed
// from the window size, edits only field texts and its own view state directly, and returns the
// one action the customer raised this frame, if any.
#include <optional>

#include "main/actions.hpp"
#include "main/hub_app.hpp"
#include "ui/rect.hpp"

namespace quenlari::screens {

// The drawing step: chooses the screen (sign-in, workspace, request screen) and draws it.
std::optional<Action> draw_frame(HubApp& app, Rect window);

// Sign-in, registration and password reset with the brand panel.
std::optional<Action> draw_sign_in_screen(HubApp& app, Rect window);

// The signed-in workspace: sidebar, account block, page header, whole-suite card, status line,
// and the current section's page inside it.
std::optional<Action> draw_workspace_screen(HubApp& app, Rect window);

// The Library, Updates and Subscriptions sections' content (search, chips, program cards).
std::optional<Action> draw_library_page(HubApp& app, Rect content);

// The own-set section's content; its controls on the header's row ("Выбрать все") are drawn
// first, by draw_own_set_header_row, so that Tab reaches them before "Обновить список".
std::optional<Action> draw_own_set_page(HubApp& app, Rect content);
std::optional<Action> draw_own_set_header_row(HubApp& app, Rect content);

// The subscription request screen.
std::optional<Action> draw_request_screen(HubApp& app, Rect window);

// The status line shared by the screens: the running operation (spinner or download progress)
// or the notice.
void draw_app_status_line(const HubApp& app, Rect area);

}  // namespace quenlari::screens
