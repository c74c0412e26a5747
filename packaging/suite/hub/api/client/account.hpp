#pragma once
// Registration, sign-in, password reset with a recovery code, and sign-out. Each runs on the
// worker of one background operation with that operation's client.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/client/library.hpp"
#include "api/client/transport.hpp"
#include "api/records.hpp"
#include "api/service_text.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view login_rule =
    "Логин от 3 до 64 знаков. Начните с латинской буквы. Можно добавить цифры, точку, дефис или подчёркивание.";
inline constexpr std::string_view password_rule = "Пароль должен содержать от 12 до 256 символов.";
inline constexpr std::string_view sign_in_refused = "Проверьте логин и пароль.";
inline constexpr std::string_view registered_sign_in_refused =
    "Не удалось войти. Если логин занят, выберите другой или восстановите пароль.";
inline constexpr std::string_view session_not_saved =
    "Не удалось сохранить вход. Проверьте доступ к личной папке Quenlari.";
inline constexpr std::string_view recovery_code_empty = "Введите код восстановления.";
inline constexpr std::string_view recovery_code_refused =
    "Код недействителен или истёк. Запросите новый у администратора.";
inline constexpr std::string_view sign_out_unconfirmed = "Вход удалён на устройстве. Сервер не подтвердил выход.";
}  // namespace texts

// The session store as these operations use it. The application passes the real store; the
// store's own reasons are dropped here in favour of the user text.
struct SessionStoreAccess {
  std::function<std::expected<void, std::string>(const Saved&)> save;
  std::function<std::expected<void, std::string>(std::string_view token)> remove;
};

// Nothing, or the login text (tested first) or the password text. Nothing is trimmed.
std::optional<ServiceText> check_credentials(std::string_view login, std::string_view password);

// Optionally registers, then signs in, refreshes the library with the new session and saves
// it. The session is saved only when the refresh succeeded; when the save fails, the fresh
// token is signed out at the service (best effort) and the save-failure text returned.
Outcome<LibrarySnapshot> sign_in(Client& client, std::string_view login, std::string_view password,
                                 bool register_first, const SessionStoreAccess& store);

// Sets a new password with a recovery code handed out by an administrator.
Outcome<void> reset_password(Client& client, std::string_view login, std::string_view new_password,
                             std::string_view recovery_code);

// Removes the stored session, then tells the service. Never fails: its own failures come back
// as a warning text.
std::optional<ServiceText> sign_out(Client& client, const Saved& session, const SessionStoreAccess& store);

}  // namespace quenlari
