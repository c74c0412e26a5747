#include "command_line.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quenlari::service {

const std::vector<CommandForm>& command_forms() {
  static const std::vector<CommandForm> forms = {
      {"serve",
       {},
       {"data", "port", "cert", "key", "signing-key", "token-lifetime", "catalog", "accounts-per-hour", "connections",
        "package-rate"},
       "answer HTTPS on 127.0.0.1 (default port 8443; 0 picks a free one)"},
      {"confirm-order", {"ORDER_ID"}, {"data", "days"}, "mark a pending request paid (default 30 days)"},
      {"cancel-order", {"ORDER_ID"}, {"data"}, "mark a pending request cancelled"},
      {"list-orders", {}, {"data"}, "list every request, newest first"},
      {"issue-recovery-code", {"LOGIN"}, {"data", "valid-for"}, "print a single-use code (default 24 hours)"},
      {"publish", {"PRODUCT", "VERSION"}, {"data", "file", "signing-key", "bulk-bytes"}, "offer a new build"},
      {"set-catalog", {"NAME"}, {"data"}, "choose the price list"},
      {"add-account", {"LOGIN"}, {"data", "password-env"}, "add an account; password from the environment"},
      {"expire-tokens", {"LOGIN"}, {"data"}, "end every session of an account"},
  };
  return forms;
}

std::string CommandLine::option(std::string_view name, std::string_view fallback) const {
  const auto it = options.find(std::string(name));
  return it == options.end() ? std::string(fallback) : it->second;
}

bool CommandLine::has(std::string_view name) const { return options.contains(std::string(name)); }

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return failure("no command given");
  const auto& forms = command_forms();
  const auto form = std::find_if(forms.begin(), forms.end(), [&](const CommandForm& s) { return s.name == args[0]; });
  if (form == forms.end()) return failure(fmt::format("unknown command {:?}", args[0]));
  CommandLine line;
  line.command = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      line.positionals.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return failure(fmt::format("--{} needs a value", name));
    }
    if (std::find(form->options.begin(), form->options.end(), name) == form->options.end()) {
      return failure(fmt::format("{} takes no option --{}", form->name, name));
    }
    if (!line.options.emplace(name, value).second) return failure(fmt::format("--{} given twice", name));
  }
  if (line.positionals.size() != form->positionals.size()) {
    return failure(fmt::format("{} takes {} argument(s): {}", form->name, form->positionals.size(),
                               fmt::join(form->positionals, " ")));
  }
  if (!line.has("data")) return failure(fmt::format("{} needs --data DIR", form->name));
  return line;
}

std::string usage_text() {
  std::string text = "usage: quenlari-service COMMAND --data DIR [options]\n\n";
  for (const auto& form : command_forms()) {
    std::string args =
        form.positionals.empty() ? std::string() : fmt::format(" {}", fmt::join(form.positionals, " "));
    std::vector<std::string> options;
    for (auto option : form.options) {
      if (option != "data") options.push_back(fmt::format("[--{}]", option));
    }
    text += fmt::format("  {}{} --data DIR {}\n      {}\n", form.name, args, fmt::join(options, " "), form.summary);
  }
  return text;
}

}  // namespace quenlari::service
