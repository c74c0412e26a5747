// Just enough of the XML property list to find the executable's name.
#include <array>
#include <utility>

#include "bundle_tools.hpp"

namespace quenlari::bundle {

Result<std::string> bundle_executable(std::string_view plist) {
  static constexpr std::string_view key = "<key>CFBundleExecutable</key>";
  const std::size_t at = plist.find(key);
  if (at == std::string_view::npos) return error("Info.plist names no CFBundleExecutable");
  std::string_view rest = plist.substr(at + key.size());
  while (!rest.empty() &&
         (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r'))
    rest.remove_prefix(1);
  static constexpr std::string_view open_tag = "<string>";
  static constexpr std::string_view close_tag = "</string>";
  if (rest.substr(0, open_tag.size()) != open_tag) return error("CFBundleExecutable is not a string");
  rest.remove_prefix(open_tag.size());
  const std::size_t end = rest.find(close_tag);
  if (end == std::string_view::npos) return error("CFBundleExecutable is not a string");
  const std::string_view raw = rest.substr(0, end);

  static constexpr std::array<std::pair<std::string_view, char>, 5> entities{
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string name;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '<') return error("CFBundleExecutable is not a plain string");
    if (raw[i] != '&') {
      name += raw[i++];
      continue;
    }
    bool known = false;
    for (const auto& [text, c] : entities) {
      if (raw.substr(i, text.size()) == text) {
        name += c;
        i += text.size();
        known = true;
        break;
      }
    }
    if (!known) return error("CFBundleExecutable uses an unsupported character reference");
  }
  if (name.empty()) return error("CFBundleExecutable is empty");
  return name;
}

}  // namespace quenlari::bundle
