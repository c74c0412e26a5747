// A bare GLFW + Dear ImGui window that bakes Inter and draws one line of text: what any window
// of this toolkit pays before its first frame, and for each input event after it (one frame
// for each wake-up, the toolkit's way of sleeping while nothing happens). scripts/bench shell
// sets the hub's window against it.
//
//   quenlari-bare-window                Inter Regular at eight sizes (the reference)
//   quenlari-bare-window --same-fonts   the hub's own faces, both families at every size
#include <array>
#include <cstdlib>
#include <string_view>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "ui/fonts.hpp"

int main(int argc, char** argv) {
  const bool same_fonts = argc > 1 && std::string_view(argv[1]) == "--same-fonts";
  if (glfwInit() != GLFW_TRUE) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* window = glfwCreateWindow(1110, 750, "Bare", nullptr, nullptr);
  if (window == nullptr) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 330 core")) return 1;
  if (same_fonts) {
    quenlari::install_fonts(io);
  } else {
    constexpr std::array<float, 8> eight_sizes = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 21.0f, 31.0f};
    quenlari::bake_single_face(*io.Fonts, eight_sizes);
  }

  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::Begin("bare");
    ImGui::TextUnformatted("Вход в Quenlari");
    ImGui::End();
    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.98f, 0.976f, 0.984f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    glfwWaitEvents();
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return EXIT_SUCCESS;
}
