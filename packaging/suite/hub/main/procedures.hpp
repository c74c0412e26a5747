#pragma once
// What each background operation does on the worker thread: a short, fixed sequence of calls
// into the service client, the session store and program installation, ending in exactly one
// result. Procedures receive everything they depend on and never touch the window state.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/client/account.hpp"
#include "api/client/transport.hpp"
#include "api/records.hpp"
#include "install/platform_tools.hpp"
#include "main/actions.hpp"
#include "main/request_form.hpp"
#include "session_store/session_store.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view stored_session_not_removed =
    "Не удалось удалить сохранённый вход. Проверьте права на папку Quenlari.";
}  // namespace texts

// The running byte total of a download, stored by the worker and read by the UI each frame.
using ProgressCounter = std::atomic<std::uint64_t>;

// The session store under HOME, with its reasons kept for the callers that drop them.
SessionStoreAccess real_session_store();

// What procedures depend on; the build settings and the real session store by default.
struct Services {
  ServiceSettings service = default_service_settings();
  PlatformTools tools = default_platform_tools();
  SessionStoreAccess store = real_session_store();
  std::function<std::optional<Saved>()> load_current_session = &quenlari::load_current_session;
};

// Inputs, copied on the UI thread before the worker starts.
struct AuthenticateInput {
  std::string login;  // trimmed and with ASCII letters lower-cased
  std::string password;
  std::string recovery_code;
  AuthMode mode = AuthMode::SignIn;
};
struct RefreshInput {
  Saved session;
};
struct SignOutInput {
  Saved session;
};
struct OrderInput {
  RequestForm form;
  Saved session;
};
struct InstallInput {
  Package package;
  Saved session;
  std::shared_ptr<ProgressCounter> progress;  // never null
};
struct LaunchInput {
  std::string program_id;
};

using OperationInput =
    std::variant<AuthenticateInput, RefreshInput, SignOutInput, OrderInput, InstallInput, LaunchInput>;

OperationResult authenticate(const AuthenticateInput& input, const Services& services);
OperationResult refresh(const RefreshInput& input, const Services& services);
OperationResult sign_out_session(const SignOutInput& input, const Services& services);
OperationResult place_order(const OrderInput& input, const Services& services);
OperationResult install(const InstallInput& input, const Services& services);
OperationResult launch(const LaunchInput& input, const Services& services);

// The procedure for the input's kind.
OperationResult run_procedure(const OperationInput& input, const Services& services);

}  // namespace quenlari
