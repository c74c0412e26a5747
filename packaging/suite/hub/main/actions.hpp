#pragma once
// What a screen can ask for (at most one per frame) and the one message a background operation
// sends back. Each kind is a small struct named after it.
#include <optional>
#include <string>
#include <variant>

#include "api/library_snapshot.hpp"
#include "api/records.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {

enum class AuthMode { SignIn = 0, Register = 1, ResetPassword = 2 };

// The workspace sections: "Библиотека", "Обновления", "Подписки", "Свой набор" (the own-set
// page; not named OwnSet, which is the type of the selection itself).
enum class Section { Library = 0, Updates = 1, Subscriptions = 2, OwnSetPage = 3 };

// The library's chips: "Все", "По подписке", "Установленные".
enum class LibraryFilter { All = 0, BySubscription = 1, Installed = 2 };

// ---- Actions ---------------------------------------------------------------------------

// The sign-in form's main button or Enter; the dispatcher reads the form itself.
struct SubmitCredentials {};
struct SwitchAuthMode {
  AuthMode mode = AuthMode::SignIn;
};
struct Refresh {};
struct SignOut {};
struct OpenAccountPage {};
struct ShowSection {
  Section section = Section::Library;
};
struct OpenOfferRequest {
  Product product;
};
struct AddToOwnSet {
  std::string program_id;
};
// An edit on the own-set page. Unlike every other action it is applied while an operation
// runs: the own set is one of the fields the window keeps live then.
struct TickProgram {  // a card's tick, or the "×" of a summary line
  std::string program_id;
};
struct SelectAllPrograms {};
struct ChooseOffer {
  Preset preset;
};
struct ClearOwnSet {};
using OwnSetEdit = std::variant<TickProgram, SelectAllPrograms, ChooseOffer, ClearOwnSet>;
struct EditOwnSet {
  OwnSetEdit edit;
};
struct OpenSetRequest {
  SetQuote quote;
};
struct CloseRequest {};
// Sends the open request form.
struct SendRequest {};
struct Install {
  Package package;
};
struct Launch {
  std::string program_id;
};

using Action =
    std::variant<SubmitCredentials, SwitchAuthMode, Refresh, SignOut, OpenAccountPage, ShowSection, OpenOfferRequest,
                 AddToOwnSet, EditOwnSet, OpenSetRequest, CloseRequest, SendRequest, Install, Launch>;

// ---- Results ---------------------------------------------------------------------------

struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
struct SignedIn {
  LibrarySnapshot snapshot;
  bool operator==(const SignedIn&) const = default;
};
struct PasswordChanged {
  bool operator==(const PasswordChanged&) const = default;
};
struct SignedOut {
  std::optional<std::string> warning;
  bool operator==(const SignedOut&) const = default;
};
struct OrderPlaced {
  Order order;
  bool operator==(const OrderPlaced&) const = default;
};
struct Installed {
  std::string program_id;
  bool operator==(const Installed&) const = default;
};
struct LaunchRequested {
  bool operator==(const LaunchRequested&) const = default;
};

using OperationResult =
    std::variant<Failed, SignedIn, PasswordChanged, SignedOut, OrderPlaced, Installed, LaunchRequested>;

}  // namespace quenlari
