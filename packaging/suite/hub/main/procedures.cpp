#include "main/procedures.hpp"

#include <type_traits>
#include <utility>

#include "api/client/library.hpp"
#include "api/client/requests.hpp"
#include "api/session_rules.hpp"
#include "install/download/download.hpp"
#include "install/launch.hpp"

namespace quenlari {
namespace {

// Also what a client that cannot be built ends the operation with.
OperationResult failed(ServiceText text) { return Failed{std::move(text)}; }

}  // namespace

SessionStoreAccess real_session_store() {
  return SessionStoreAccess{
      .save = [](const Saved& saved) { return save_session(saved); },
      .remove = [](std::string_view token) { return delete_session(token); },
  };
}

OperationResult authenticate(const AuthenticateInput& input, const Services& services) {
  return with_client(
      false, services.service,
      [&](Client& client) -> OperationResult {
        if (input.mode == AuthMode::ResetPassword) {
          auto reset = reset_password(client, input.login, input.password, input.recovery_code);
          if (!reset) return failed(std::move(reset.error()));
          return PasswordChanged{};
        }
        auto snapshot =
            sign_in(client, input.login, input.password, input.mode == AuthMode::Register, services.store);
        if (!snapshot) return failed(std::move(snapshot.error()));
        return SignedIn{std::move(*snapshot)};
      },
      failed);
}

OperationResult refresh(const RefreshInput& input, const Services& services) {
  return with_client(
      false, services.service,
      [&](Client& client) -> OperationResult {
        auto snapshot = refresh_library(client, input.session);
        if (snapshot) return SignedIn{std::move(*snapshot)};
        if (snapshot.error() == texts::expiry) {
          // Only this session's record goes; a newer sign-in stored meanwhile stays.
          (void)services.store.remove(input.session.token);
        }
        return failed(std::move(snapshot.error()));
      },
      failed);
}

OperationResult sign_out_session(const SignOutInput& input, const Services& services) {
  return with_client(
      false, services.service,
      [&](Client& client) -> OperationResult {
        auto warning = sign_out(client, input.session, services.store);
        // The store's own answer is not trusted alone: what counts is what is on disk now.
        if (const auto stored = services.load_current_session(); stored && stored->token == input.session.token) {
          return failed(ServiceText(texts::stored_session_not_removed));
        }
        return SignedOut{std::move(warning)};
      },
      failed);
}

OperationResult place_order(const OrderInput& input, const Services& services) {
  return with_client(
      false, services.service,
      [&](Client& client) -> OperationResult {
        const auto& number = input.form.request_number;
        auto order = std::visit(
            [&](const auto& request) -> Outcome<Order> {
              using Kind = std::decay_t<decltype(request)>;
              if constexpr (std::is_same_v<Kind, OfferRequest>) {
                return submit_offer_request(client, input.session, request.product.id, request.product.price, number);
              } else {
                return submit_set_request(client, input.session, request.quote, number);
              }
            },
            input.form.request);
        if (!order) return failed(std::move(order.error()));
        return OrderPlaced{std::move(*order)};
      },
      failed);
}

OperationResult install(const InstallInput& input, const Services& services) {
  return with_client(
      true, services.service,
      [&](Client& client) -> OperationResult {
        // An expired or foreign session sends nothing; the window signs out on this text.
        if (!session_usable(client.origin(), input.session, client.token_prefix())) {
          return failed(ServiceText(texts::expiry));
        }
        auto installed = install_package(input.package, client, input.session, *input.progress, services.tools);
        if (!installed) return failed(std::move(installed.error()));
        return Installed{input.package.product};
      },
      failed);
}

OperationResult launch(const LaunchInput& input, const Services& services) {
  auto launched = launch_program(input.program_id, services.tools);
  if (!launched) return failed(std::move(launched.error()));
  return LaunchRequested{};
}

OperationResult run_procedure(const OperationInput& input, const Services& services) {
  return std::visit(
      [&](const auto& kind) -> OperationResult {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, AuthenticateInput>)
          return authenticate(kind, services);
        else if constexpr (std::is_same_v<Kind, RefreshInput>)
          return refresh(kind, services);
        else if constexpr (std::is_same_v<Kind, SignOutInput>)
          return sign_out_session(kind, services);
        else if constexpr (std::is_same_v<Kind, OrderInput>)
          return place_order(kind, services);
        else if constexpr (std::is_same_v<Kind, InstallInput>)
          return install(kind, services);
        else
          return launch(kind, services);
      },
      input);
}

}  // namespace quenlari
