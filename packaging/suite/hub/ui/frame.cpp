#include "ui/frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/accessibility.hpp"
#include "ui/widgets.hpp"

namespace quenlari {

namespace {

// Whether the control with keyboard focus was drawn in the last frame, kept with the window.
constexpr const char* focus_drawn_key = "#focus-drawn";

}  // namespace

WindowFrame::WindowFrame() {
  frame_accessibility().clear();
  note_pointer();
  ImGuiContext& g = *GImGui;
  const bool tab = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab));
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  bounds_ = {0.0f, 0.0f, display.x, display.y};
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(display);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("quenlari-window", nullptr, flags);
  ImGui::PopStyleVar(3);

  if (tab) {
    // Tab moves the keyboard focus: from now on show where it is (a click hides it again).
    g.NavDisableHighlight = false;
    // Tab from a focused button or link goes on from it; this toolkit version would start over
    // at the first control whenever no text field is being edited. A focused control that is
    // gone (the view changed under it) has nothing to go on from: Tab then starts at the first
    // control of the view now shown.
    const bool focus_drawn = ImGui::GetStateStorage()->GetBool(ImGui::GetID(focus_drawn_key), false);
    if ((g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavMoveScoringItems && g.NavId != 0) {
      if (g.NavTabbingDir == 0 && focus_drawn) g.NavTabbingDir = +1;
      if (g.NavTabbingDir == +1 && !focus_drawn) g.NavTabbingDir = 0;
    }
  }
}

WindowFrame::~WindowFrame() {
  ImGui::GetStateStorage()->SetBool(ImGui::GetID(focus_drawn_key), GImGui->NavIdIsAlive);
  ImGui::End();
  forget_focus_request();
}

}  // namespace quenlari
