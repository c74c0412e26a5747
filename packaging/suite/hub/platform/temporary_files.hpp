#pragma once
// Recognising and removing the uniquely named temporary files the hub makes with mkstemp when
// it replaces a file by rename. A process killed between creating one and renaming it leaves
// it behind; the next writer, holding the same lock, removes it.
#include <filesystem>
#include <functional>
#include <string_view>

namespace quenlari::platform {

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
