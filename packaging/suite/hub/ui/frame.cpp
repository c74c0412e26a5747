#include "ui/frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/accessibility.hpp"
#include "ui/widgets.hpp"

namespace quenlari {

WindowFrame::WindowFrame() {
  frame_accessibility().clear();
  ImGuiContext& g = *GImGui;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab))) {
    // Tab moves the keyboard focus: from now on show where it is (a click hides it again).
    g.NavDisableHighlight = false;
    // Tab from a focused button or link goes on from it; this toolkit version would start over
    // at the first control whenever no text field is being edited.
    if ((g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavMoveScoringItems && g.NavTabbingDir == 0 &&
        g.NavId != 0) {
      g.NavTabbingDir = +1;
    }
  }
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
}

WindowFrame::~WindowFrame() {
  ImGui::End();
  forget_focus_request();
}

}  // namespace quenlari
