#include "api/client/account.hpp"

#include <cstddef>
#include <utility>

#include "api/session_rules.hpp"
#include "api/unicode_text.hpp"

namespace quenlari {
namespace {

constexpr std::size_t min_password = 12;
constexpr std::size_t max_password = 256;

// The small answers are read as a flag; an answer without it is as unreadable as a broken one.
std::optional<bool> read_accepted(std::string_view bytes) {
  return read_flag_answer(bytes, "accepted") ? std::optional(true) : std::nullopt;
}
std::optional<bool> read_reset(std::string_view bytes) {
  return read_flag_answer(bytes, "reset") ? std::optional(true) : std::nullopt;
}
std::optional<bool> read_logged_out(std::string_view bytes) {
  return read_flag_answer(bytes, "logged_out") ? std::optional(true) : std::nullopt;
}

// Asks the service to end the session's token.
Outcome<bool> log_out(Client& client, const Saved& session) {
  return post_json<bool>(client, "logout", write_logout_body(), &session, read_logged_out);
}

}  // namespace

std::optional<ServiceText> check_credentials(std::string_view login, std::string_view password) {
  if (!check_login(login)) return ServiceText(texts::login_rule);
  const auto length = count_code_points(password);
  if (length < min_password || length > max_password) return ServiceText(texts::password_rule);
  return std::nullopt;
}

Outcome<LibrarySnapshot> sign_in(Client& client, std::string_view login, std::string_view password,
                                 bool register_first, const SessionStoreAccess& store) {
  if (auto breach = check_credentials(login, password)) return std::unexpected(std::move(*breach));
  const auto body = write_body(Credentials{std::string(login), std::string(password)});

  if (register_first) {
    auto accepted = post_json<bool>(client, "register", body, nullptr, read_accepted);
    if (!accepted) return std::unexpected(std::move(accepted.error()));
  }

  auto identity = post_json<Identity>(client, "login", body, nullptr, read_identity);
  if (!identity) {
    // 401 and 403 come back as the expiry text; here they mean refused credentials.
    if (identity.error() == texts::expiry) {
      return fail(register_first ? texts::registered_sign_in_refused : texts::sign_in_refused);
    }
    return std::unexpected(std::move(identity.error()));
  }
  if (identity->login != login) return fail(texts::malformed_data);

  const Saved session{identity->login, identity->token, client.origin(), identity->expires_at};
  auto snapshot = refresh_library(client, session);
  if (!snapshot) return snapshot;
  if (!store.save(session)) {
    // The token would stay valid at the service for days, kept nowhere: end it there too, as
    // far as the service can be reached. What the customer sees stays the save failure.
    (void)log_out(client, session);
    return fail(texts::session_not_saved);
  }
  return snapshot;
}

Outcome<void> reset_password(Client& client, std::string_view login, std::string_view new_password,
                             std::string_view recovery_code) {
  if (auto breach = check_credentials(login, new_password)) return std::unexpected(std::move(*breach));
  auto code = trim_unicode_space(recovery_code);
  if (code.empty()) return fail(texts::recovery_code_empty);

  const auto body = write_body(ResetBody{std::move(code), std::string(login), std::string(new_password)});
  auto reset = post_json<bool>(client, "password/reset", body, nullptr, read_reset);
  if (!reset) {
    if (reset.error() == texts::expiry) return fail(texts::recovery_code_refused);
    return std::unexpected(std::move(reset.error()));
  }
  return {};
}

std::optional<ServiceText> sign_out(Client& client, const Saved& session, const SessionStoreAccess& store) {
  if (!store.remove(session.token)) return ServiceText(texts::session_not_saved);
  // An unusable session has nothing to tell the service.
  if (!session_usable(client.origin(), session, client.token_prefix())) return std::nullopt;

  const auto logged_out = log_out(client, session);
  // The expiry text means the service no longer knows the token: it is signed out already.
  if (logged_out || logged_out.error() == texts::expiry) return std::nullopt;
  return ServiceText(texts::sign_out_unconfirmed);
}

}  // namespace quenlari
