// Preloaded (LD_PRELOAD) into a window program by scripts/bench shell; times are milliseconds
// since QUENLARI_BENCH_T0 (wall-clock seconds with a fraction, taken just before the program was
// started).
//
// QUENLARI_BENCH_OUT=FILE: at the program's first glfwSwapBuffers, writes the time to FILE and
// ends the process: the time from process start to the first frame handed to the display.
// QUENLARI_BENCH_FRAMES=FILE: the program runs on; FILE gets a line "frame T" each time the
// toolkit's GLFW back end begins a frame (its one call of glfwGetTime a frame) and "shown T"
// after each glfwSwapBuffers, and the line "ui_thread TID" first.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct GLFWwindow;

namespace {

template <typename Function>
Function next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

double since_start_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const char* start = std::getenv("QUENLARI_BENCH_T0");
  if (start == nullptr) _exit(2);
  return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - std::strtod(start, nullptr)) *
         1000.0;
}

// The frame log, opened on first use (the window's frames come from one thread).
int frame_log() {
  static const int fd = [] {
    const char* path = std::getenv("QUENLARI_BENCH_FRAMES");
    if (path == nullptr) return -1;
    const int opened = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (opened >= 0) dprintf(opened, "ui_thread %ld\n", static_cast<long>(syscall(SYS_gettid)));
    return opened;
  }();
  return fd;
}

void log_line(const char* what) {
  if (const int fd = frame_log(); fd >= 0) dprintf(fd, "%s %.3f\n", what, since_start_ms());
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  static const auto real = next_symbol<void (*)(GLFWwindow*)>("glfwSwapBuffers");
  if (real == nullptr) _exit(3);
  real(window);
  if (const char* out = std::getenv("QUENLARI_BENCH_OUT")) {
    const double ms = since_start_ms();
    if (std::FILE* file = std::fopen(out, "w")) {
      std::fprintf(file, "%.3f\n", ms);
      std::fclose(file);
    }
    _exit(0);
  }
  log_line("shown");
}

extern "C" double glfwGetTime() {
  static const auto real = next_symbol<double (*)()>("glfwGetTime");
  if (real == nullptr) _exit(3);
  log_line("frame");
  return real();
}
