#pragma once
// The administrator's command line: a command, its positional arguments and "--name value"
// options, checked against the command's table entry. Pure.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "service_result.hpp"

namespace quenlari::service {

struct CommandForm {
  std::string_view name;
  std::vector<std::string_view> positionals;  // their names, for the usage text
  std::vector<std::string_view> options;      // accepted, all taking a value; --data is required
  std::string_view summary;
};

const std::vector<CommandForm>& command_forms();

struct CommandLine {
  std::string command;
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;  // without the leading "--"

  std::string option(std::string_view name, std::string_view fallback = {}) const;
  bool has(std::string_view name) const;
};

// Arguments after the program name. "--name=value" and "--name value" both work.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace quenlari::service
