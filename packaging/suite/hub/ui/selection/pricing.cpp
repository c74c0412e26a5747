#include "ui/selection/pricing.hpp"
#include "ui/selection/pricing_texts.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "api/session_rules.hpp"

namespace quenlari {

namespace {

const Product* find_product(const Catalog& catalog, std::string_view id) {
  for (const auto& product : catalog.products) {
    if (product.id == id) return &product;
  }
  return nullptr;
}

std::string discount_piece(std::uint64_t from, std::uint64_t to, std::uint64_t percent) {
  if (from == to) return fmt::format("{} шт. — {}%", from, percent);
  return fmt::format("{}–{} шт. — {}%", from, to, percent);
}

}  // namespace

std::string format_rubles(std::uint64_t amount) {
  if (amount < 1000) return fmt::format("{} ₽", amount);
  return fmt::format("{} {:03} ₽", amount / 1000, amount % 1000);
}

std::string monthly_price_text(std::uint64_t price) { return fmt::format("{} в месяц", format_rubles(price)); }

std::string whole_suite_price_text(std::uint64_t price) {
  return fmt::format("Все 16 программ за {} в месяц.", format_rubles(price));
}

std::uint64_t discount_price(std::uint64_t sum, std::uint64_t percent) {
  // (sum × keep + 50) / 100 without forming sum × keep, which does not fit in 64 bits for
  // large sums: split sum = 100q + r, then the result is q × keep + (r × keep + 50) / 100,
  // which never exceeds sum.
  const std::uint64_t keep = percent >= 100 ? 0 : 100 - percent;
  const std::uint64_t q = sum / 100;
  const std::uint64_t r = sum % 100;
  const std::uint64_t price = q * keep + (r * keep + 50) / 100;
  return std::max<std::uint64_t>(1, price);
}

std::uint64_t discount_reach(const Catalog& catalog) {
  if (!catalog.discounts) return 1;
  const std::uint64_t count = catalog.products.size();
  if (count < 2) return 1;
  const auto& discounts = *catalog.discounts;
  auto it = discounts.find(2);
  if (it == discounts.end()) return 1;
  std::uint64_t reach = 2;
  // Keys are ordered, so the run is the following entries while each is one more.
  for (++it; it != discounts.end() && reach < count && it->first == reach + 1; ++it) ++reach;
  return reach;
}

std::uint64_t own_set_discount_limit(const Catalog& catalog) {
  const std::uint64_t count = catalog.products.size();
  const std::uint64_t all_but_one = count == 0 ? 0 : count - 1;
  return std::min(all_but_one, discount_reach(catalog));
}

const Preset* matching_offer(const Catalog& catalog, const OwnSet& ids) {
  for (const auto& offer : catalog.offers) {
    if (offer.products.size() == ids.size() &&
        std::equal(offer.products.begin(), offer.products.end(), ids.begin())) {
      return &offer;
    }
  }
  return nullptr;
}

std::optional<SetQuote> quote_set(const Catalog& catalog, const OwnSet& ids) {
  if (ids.empty() || ids.size() > discount_reach(catalog)) return std::nullopt;

  std::uint64_t percent = 0;
  if (ids.size() > 1) {
    if (!catalog.discounts) return std::nullopt;
    const auto found = catalog.discounts->find(ids.size());
    if (found == catalog.discounts->end()) return std::nullopt;
    percent = found->second;
  }

  SetQuote quote;
  quote.lines.reserve(ids.size());
  for (const auto& id : ids) {
    const Product* product = find_product(catalog, id);
    if (product == nullptr) return std::nullopt;
    // A sum that does not fit cannot be priced; wrapping would ask for a wrong small price.
    if (__builtin_add_overflow(quote.separate_total, product->price, &quote.separate_total)) return std::nullopt;
    quote.lines.push_back(*product);
  }

  quote.total = discount_price(quote.separate_total, percent);
  quote.discount_percent = percent;

  const Preset* offer = matching_offer(catalog, ids);
  if (quote.lines.size() == catalog.products.size()) {
    quote.total = catalog.bundle.price;
    quote.whole_suite = true;
  } else if (offer != nullptr && offer->price < quote.total) {
    quote.total = offer->price;
    quote.discount_percent = offer->mode == PresetMode::percent ? offer->value : 0;
  }
  if (offer != nullptr) quote.offer_name = offer->name;
  return quote;
}

std::optional<std::uint64_t> offer_price(const Catalog& catalog, const Preset& preset) {
  const OwnSet ids(preset.products.begin(), preset.products.end());
  // A program named twice is no set of programs.
  if (ids.size() != preset.products.size()) return std::nullopt;
  const auto quote = quote_set(catalog, ids);
  if (!quote) return std::nullopt;

  std::uint64_t figure = 0;
  switch (preset.mode) {
    case PresetMode::percent:
      if (preset.value > 99) return std::nullopt;
      figure = discount_price(quote->separate_total, preset.value);
      break;
    case PresetMode::price:
      if (preset.value == 0) return std::nullopt;
      figure = preset.value;
      break;
  }
  return std::min(quote->total, figure);
}

std::string discount_summary(const DiscountMap& discounts, std::uint64_t limit) {
  std::string pieces;
  if (limit >= 2) {
    std::uint64_t from = 2;
    for (;;) {
      const auto found = discounts.find(from);
      if (found == discounts.end()) break;
      const std::uint64_t percent = found->second;
      std::uint64_t to = from;
      for (auto next = std::next(found);
           to < limit && next != discounts.end() && next->first == to + 1 && next->second == percent; ++next) {
        ++to;
      }
      if (percent != 0) pieces += "     " + discount_piece(from, to, percent);
      if (to >= limit) break;
      from = to + 1;
    }
  }
  if (pieces.empty()) return "Выберите программы, чтобы узнать стоимость за месяц.";
  return "Скидки за количество" + pieces;
}

std::string discount_summary(const std::optional<DiscountMap>& discounts, std::uint64_t limit) {
  return discount_summary(discounts ? *discounts : DiscountMap{}, limit);
}

bool shows_separate_total(const SetQuote& quote) {
  return quote.lines.size() >= 2 && quote.total <= quote.separate_total;
}

std::string separate_total_text(const SetQuote& quote) {
  return fmt::format("По отдельности  {}", format_rubles(quote.separate_total));
}

SavingsLine savings_line(const SetQuote& quote) {
  if (quote.separate_total <= quote.total) return {"Без скидки", colours::muted};
  const std::string saved = format_rubles(quote.separate_total - quote.total);
  if (quote.discount_percent != 0 && quote.total == discount_price(quote.separate_total, quote.discount_percent)) {
    return {fmt::format("Скидка {}%   −{}", quote.discount_percent, saved), colours::success};
  }
  return {fmt::format("Экономия  {}", saved), colours::success};
}

SummaryOffer summary_offer(const SetQuote& quote, const Catalog& catalog, const Account& account) {
  const Product& bundle = catalog.bundle;
  const bool pending_suite = has_pending_order(account, whole_suite_id);
  const auto title = [](const std::string& text) { return SummaryText{text, true, 14.0f, false, colours::accent}; };

  SummaryOffer offer;
  if (quote.whole_suite) {
    offer.text = title(bundle.name);
    if (pending_suite) {
      offer.button = "Заявка отправлена ↗";
      offer.action = SummaryActionKind::OpenAccountPage;
    } else {
      offer.button = "Перейти к заявке";
      offer.action = SummaryActionKind::OpenSetRequest;
      offer.quote = quote;
    }
    return offer;
  }

  if (quote.total < bundle.price) {
    if (quote.offer_name) offer.text = title(*quote.offer_name);
    offer.button = "Перейти к заявке";
    offer.action = SummaryActionKind::OpenSetRequest;
    offer.quote = quote;
    return offer;
  }

  // The set costs as much as the whole suite or more: point at the suite.
  offer.text = SummaryText{whole_suite_price_text(bundle.price), false, 13.0f, true, colours::success};
  const bool suite_blocked = pending_suite || active_until(account, whole_suite_id).has_value();
  if (suite_blocked) {
    offer.button = "Открыть кабинет ↗";
    offer.action = SummaryActionKind::OpenAccountPage;
  } else {
    offer.button = "Выбрать весь Quenlari";
    offer.action = SummaryActionKind::OpenOfferRequest;
    offer.bundle = bundle;
  }
  return offer;
}

}  // namespace quenlari
