// Preloaded (LD_PRELOAD) into a window program by scripts/bench shell. At the program's first
// glfwSwapBuffers it writes the milliseconds since QUENLARI_BENCH_T0 (wall-clock seconds with a
// fraction, taken just before the program was started) to the file QUENLARI_BENCH_OUT and ends
// the process: the time from process start to the first frame handed to the display.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct GLFWwindow;

namespace {

using SwapBuffers = void (*)(GLFWwindow*);

SwapBuffers real_swap_buffers() {
  void* symbol = dlsym(RTLD_NEXT, "glfwSwapBuffers");
  SwapBuffers function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

double wall_seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  static const SwapBuffers real = real_swap_buffers();
  if (real == nullptr) _exit(3);
  real(window);
  const double now = wall_seconds();
  const char* start = std::getenv("QUENLARI_BENCH_T0");
  const char* out = std::getenv("QUENLARI_BENCH_OUT");
  if (start == nullptr || out == nullptr) _exit(2);
  if (std::FILE* file = std::fopen(out, "w")) {
    std::fprintf(file, "%.3f\n", (now - std::strtod(start, nullptr)) * 1000.0);
    std::fclose(file);
  }
  _exit(0);
}
