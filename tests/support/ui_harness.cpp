#include "support/ui_harness.hpp"

#include <cfloat>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/frame.hpp"
#include "ui/theme.hpp"

namespace quenlari::testing {

namespace {

// Building the atlas rasterises every size of both fonts; one atlas serves every harness.
ImFontAtlas& shared_atlas() {
  static ImFontAtlas* atlas = [] {
    auto* built = new ImFontAtlas();
    ImGuiContext* scratch = ImGui::CreateContext(built);
    install_fonts(ImGui::GetIO());
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    built->GetTexDataAsAlpha8(&pixels, &width, &height);
    built->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
    ImGui::DestroyContext(scratch);
    return built;
  }();
  return *atlas;
}

}  // namespace

UiHarness::UiHarness(float width, float height) : width_(width), height_(height) {
  ImFontAtlas& atlas = shared_atlas();
  context_ = ImGui::CreateContext(&atlas);
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.ConfigInputTextCursorBlink = false;
  io.DeltaTime = 1.0f / 60.0f;
  io.FontDefault = font(FontFamily::proportional, 13.0f);
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  install_theme(ImGui::GetStyle());
}

UiHarness::~UiHarness() { ImGui::DestroyContext(context_); }

void UiHarness::resize(float width, float height) {
  width_ = width;
  height_ = height;
}

void UiHarness::frame(const Draw& draw) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width_, height_);
  ImGui::NewFrame();
  {
    WindowFrame window;
    draw();
  }
  ImGui::Render();
}

void UiHarness::frames(int count, const Draw& draw) {
  for (int i = 0; i < count; ++i) frame(draw);
}

const AccessibilityTree& UiHarness::tree() const { return frame_accessibility(); }

const AccessNode& UiHarness::node(std::string_view label, std::optional<Role> role) const {
  const AccessNode* found = tree().find(label, role);
  if (found == nullptr) {
    // Thrown so the test stops here and reports it; the other tests still run.
    throw std::runtime_error("no control labelled \"" + std::string(label) + "\" in the last frame");
  }
  return *found;
}

void UiHarness::hover(Point at, const Draw& draw) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(at.x, at.y);
  io.MouseDown[0] = false;
  frame(draw);
}

void UiHarness::click_at(Point at, const Draw& draw) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(at.x, at.y);
  for (const bool down : {false, true, false}) {
    io.MouseDown[0] = down;
    frame(draw);
  }
}

void UiHarness::click(std::string_view label, const Draw& draw, std::optional<Role> role) {
  click_at(node(label, role).rect.centre(), draw);
}

void UiHarness::type(std::string_view utf8, const Draw& draw) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
  frame(draw);
}

void UiHarness::press(int key, const Draw& draw, bool shift) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  io.KeysDown[io.KeyMap[key]] = true;
  frame(draw);
  io.KeysDown[io.KeyMap[key]] = false;
  frame(draw);
  io.KeyShift = false;
}

}  // namespace quenlari::testing
