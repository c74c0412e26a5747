#include "main/url_opener.hpp"

#include <string>

#include "platform/child_process.hpp"

namespace quenlari {

bool open_in_browser(const std::filesystem::path& opener, std::string_view address) {
  return platform::start_detached(opener, {std::string(address)});
}

}  // namespace quenlari
