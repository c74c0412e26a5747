#pragma once
// Making, recognising and removing the uniquely named temporary files the hub makes with
// mkstemp when it replaces a file by rename. A process killed between creating one and renaming
// it leaves it behind; the next writer, holding the same lock, removes it.
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace quenlari::platform {

// An ASCII letter or digit: what mkstemp puts in place of the X's, and what the hub's own
// random names are made of.
constexpr bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A file just made for writing, and where it is.
struct TemporaryFile {
  UniqueFd fd;
  std::filesystem::path path;
};

// Creates `folder`/`prefix` + six random letters or digits + `suffix` exclusively, with
// permission 0600 and closed on exec (mkostemps). The error is the errno value.
std::expected<TemporaryFile, int> create_temporary_file(const std::filesystem::path& folder, std::string_view prefix,
                                                        std::string_view suffix = {});

// The user's temporary folder: TMPDIR when set (made absolute), else the system's per-user
// folder where there is one, else /tmp.
std::filesystem::path user_temporary_folder();

// Whether `name` is what mkstemp makes of `prefix` + "XXXXXX" + `suffix`: six ASCII letters
// or digits in place of the X's.
bool is_mkstemp_name(std::string_view name, std::string_view prefix, std::string_view suffix = {});

// Removes every regular file directly inside `folder` whose name `matches` accepts. Links,
// folders and anything else are left alone, and nothing is followed. Best effort: what cannot
// be removed stays.
void remove_files_named(const std::filesystem::path& folder,
                        const std::function<bool(std::string_view name)>& matches);

}  // namespace quenlari::platform
