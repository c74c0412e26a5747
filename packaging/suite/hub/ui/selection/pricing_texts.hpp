#pragma once
// The pricing texts that come with their colour: the savings line and the own-set summary.
#include <optional>
#include <string>

#include "api/records.hpp"
#include "ui/selection/pricing.hpp"
#include "ui/selection/pricing_colours.hpp"

namespace quenlari {

struct SavingsLine {
  std::string text;
  Rgb colour;
  bool operator==(const SavingsLine&) const = default;
};

// The separate total and the savings line show for two or more programs that cost no more
// together than one by one.
bool shows_separate_total(const SetQuote& quote);

// "По отдельности  2 287 ₽".
std::string separate_total_text(const SetQuote& quote);

// The line under "По отдельности": no discount, a quantity discount, or plain savings.
SavingsLine savings_line(const SetQuote& quote);

// What the own-set summary shows below the total and what its main button does.
struct SummaryText {
  std::string text;
  bool semibold = false;  // "Inter SemiBold" when true, "Inter" otherwise
  float size = 0;
  bool wrapped = false;
  Rgb colour;
  bool operator==(const SummaryText&) const = default;
};

enum class SummaryActionKind { OpenSetRequest, OpenOfferRequest, OpenAccountPage };

struct SummaryOffer {
  std::optional<SummaryText> text;  // nothing below the total when absent
  std::string button;
  SummaryActionKind action = SummaryActionKind::OpenSetRequest;
  std::optional<SetQuote> quote;  // the payload of OpenSetRequest
  std::optional<Product> bundle;  // the payload of OpenOfferRequest
  bool operator==(const SummaryOffer&) const = default;
};

// The whole suite is blocked while a request for it is pending or a subscription to it runs.
SummaryOffer summary_offer(const SetQuote& quote, const Catalog& catalog, const Account& account);

}  // namespace quenlari
