#include "main/shell/accessibility/access_input.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/widgets.hpp"

namespace quenlari {

namespace {

// Frames a text field is given to take the focus before the edit is dropped (it is gone).
constexpr int focus_tries = 5;

int backspace_key() { return ImGui::GetIO().KeyMap[ImGuiKey_Backspace]; }

}  // namespace

bool AccessInput::step(AccessRequestQueue& requests) {
  ImGuiContext& g = *GImGui;
  if (release_backspace_) {
    g.IO.KeysDown[backspace_key()] = false;
    release_backspace_ = false;
    return true;
  }
  if (!current_) {
    current_ = requests.pop();
    tries_ = 0;
    if (!current_) return false;
  }
  const AccessRequest& request = *current_;
  switch (request.kind) {
    case AccessRequest::Kind::activate:
      // The toolkit presses the control in the next frame as if activated from the keyboard.
      if (g.ActiveId != 0 && g.ActiveId != request.widget) ImGui::ClearActiveID();
      ImGui::ActivateItem(request.widget);
      current_.reset();
      return true;
    case AccessRequest::Kind::focus:
      request_focus(request.widget);
      current_.reset();
      return true;
    case AccessRequest::Kind::replace_text:
    case AccessRequest::Kind::select:
      break;
  }
  // A text edit or selection: the field first takes the focus, then the range is selected (and
  // typed over).
  if (g.ActiveId != request.widget || g.InputTextState.ID != request.widget) {
    if (tries_++ >= focus_tries) {
      current_.reset();
      return !requests.empty();
    }
    // Another field that is being edited lets go first, as it does on a click elsewhere.
    if (g.ActiveId != 0 && g.ActiveId != request.widget) ImGui::ClearActiveID();
    ImGui::ActivateItem(request.widget);
    g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;  // for typing, whatever input came last
    return true;
  }
  ImGuiInputTextState& state = g.InputTextState;
  const int length = state.CurLenW;
  const int start = std::clamp(request.start, 0, length);
  const int end = request.end < 0 ? length : std::clamp(request.end, start, length);
  state.Stb.select_start = start;
  state.Stb.select_end = end;
  state.Stb.cursor = end;
  state.Stb.has_preferred_x = 0;
  if (request.kind == AccessRequest::Kind::select) {
    state.CursorFollow = true;
  } else if (!request.text.empty()) {
    g.IO.AddInputCharactersUTF8(request.text.c_str());
  } else if (start < end) {
    g.IO.KeysDown[backspace_key()] = true;
    release_backspace_ = true;
  }
  current_.reset();
  return true;
}

}  // namespace quenlari
