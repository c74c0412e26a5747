#include "support/fake_tool.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quenlari::testing {
namespace {

// Single-quoted for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Each call is its arguments, each ended by a NUL byte, and then a newline.
std::vector<std::vector<std::string>> parse_log(const std::filesystem::path& log) {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log, std::ios::binary);
  if (!in) return calls;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> call;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] == '\n') {
      calls.push_back(std::move(call));
      call.clear();
      ++at;
      continue;
    }
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) break;
    call.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return calls;
}

}  // namespace

FakeTool::FakeTool(const std::filesystem::path& folder, std::string name, int exit_status, std::string action)
    : path_(folder / name), log_(folder / (name + ".calls")) {
  set(exit_status, std::move(action));
}

void FakeTool::set(int exit_status, std::string action) {
  const std::filesystem::path journal = path_.parent_path() / "all.calls";
  const std::string script =
      "#!/bin/sh\n"
      "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\" >> " +
      quoted(journal.string()) +
      "; done\n"
      "printf '\\n' >> " +
      quoted(journal.string()) +
      "\n"
      "for a in \"$@\"; do printf '%s\\0' \"$a\" >> " +
      quoted(log_.string()) +
      "; done\n"
      "printf '\\n' >> " +
      quoted(log_.string()) + "\n" + action +
      "\n"
      "exit " +
      std::to_string(exit_status) + "\n";
  // Written aside and renamed: a script being rewritten is never run half-written.
  const std::filesystem::path temporary = path_.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
    out << script;
  }
  if (::chmod(temporary.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod fake tool");
  std::filesystem::rename(temporary, path_);
}

std::vector<std::vector<std::string>> FakeTool::calls() const { return parse_log(log_); }

std::vector<std::vector<std::string>> calls_in_order(const std::filesystem::path& folder) {
  auto calls = parse_log(folder / "all.calls");
  for (auto& call : calls) {
    if (!call.empty()) call.front() = std::filesystem::path(call.front()).filename().string();
  }
  return calls;
}

}  // namespace quenlari::testing
