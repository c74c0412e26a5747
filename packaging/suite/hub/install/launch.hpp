#pragma once
// Opening an installed program: the recorded current build, or the previous one when the
// current will not open, in which case the two swap places in the record.
#include <filesystem>
#include <string_view>

#include "api/service_text.hpp"
#include "install/activation.hpp"
#include "install/platform_tools.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view reinstall = "Установите программу заново.";
inline constexpr std::string_view launch_failed = "Не удалось запустить программу.";
inline constexpr std::string_view update_fell_back = "Не удалось запустить обновление. Открыта предыдущая версия.";
}  // namespace texts

// Hands the build's bundle to `open`. The reinstall text when the folder or bundle fails the
// checks; the launch text when `open` cannot start or exits non-zero.
Outcome<void> open_build(const std::filesystem::path& program_folder, std::string_view product_id, const Build& build,
                         const PlatformTools& tools = default_platform_tools());

// Opens the product under its program lock (a shared one where the lock file cannot be written
// and a build is recorded). When current fails and previous opens, the record is swapped and the
// fallback text is returned although a program was opened. No program folder: the reinstall text.
Outcome<void> launch_program(std::string_view product_id, const PlatformTools& tools = default_platform_tools());

}  // namespace quenlari
