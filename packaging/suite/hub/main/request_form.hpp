#pragma once
// The open subscription request: one catalogue product or a priced set, and the request number
// made when the form opened (re-used by every attempt to send it).
#include <string>
#include <variant>

#include "api/records.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {

// The whole suite ("all") or a single program.
struct OfferRequest {
  Product product;
  bool operator==(const OfferRequest&) const = default;
};

struct SetRequest {
  SetQuote quote;
  bool operator==(const SetRequest&) const = default;
};

struct RequestForm {
  std::variant<OfferRequest, SetRequest> request;
  std::string request_number;  // 32 lower-case hexadecimal digits
  bool operator==(const RequestForm&) const = default;
};

}  // namespace quenlari
