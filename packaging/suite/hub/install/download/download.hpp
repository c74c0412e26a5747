#pragma once
// The install procedure for one listed build of one program: the package is checked, fetched
// with the session's token, streamed to a private temporary file while it is counted and
// hashed, checked for size and digest, unpacked into a fresh build folder, verified and
// activated. Every failure is one ready sentence; a refused install leaves the program folder
// as it was (only the folder itself and its lock file may be new).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/client/transport.hpp"
#include "api/records.hpp"
#include "api/service_text.hpp"
#include "install/platform_tools.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view service_address_refused = "Проверьте адрес службы и войдите повторно.";
inline constexpr std::string_view subscription_required = "Проверьте подписку на эту программу.";
inline constexpr std::string_view build_unavailable = "Сборка недоступна. Обновите список программ.";
inline constexpr std::string_view download_failed = "Не удалось скачать программу. Повторите попытку позже.";
inline constexpr std::string_view download_interrupted = "Загрузка прервалась. Повторите попытку.";
inline constexpr std::string_view package_mismatch =
    "Размер или контрольная сумма файла не совпадает. Повторите загрузку.";
}  // namespace texts

// The text for the status of the package answer; nullopt for 200, the one status that goes on.
std::optional<std::string_view> download_status_text(long status);

// Installs `package` for the signed-in `session` through `client` (built for long transfers).
// Nothing is sent unless the record is well formed, the session belongs to the client's
// origin and its token has the service's form; that the session is still usable (not expired)
// the install procedure has checked before. `progress` receives the number of body bytes
// received after every chunk (relaxed stores); it equals `size` when the digest is checked.
// The program lock is taken once the answer head has arrived and held to the end.
Outcome<void> install_package(const Package& package, Client& client, const Saved& session,
                              std::atomic<std::uint64_t>& progress,
                              const PlatformTools& tools = default_platform_tools());

}  // namespace quenlari
