#include "pricing.hpp"

#include <algorithm>

namespace quenlari::service {

std::uint64_t discount_price(std::uint64_t sum, std::uint64_t percent) {
  // Split sum = 100q + r so that sum × keep never has to fit in 64 bits.
  const std::uint64_t keep = percent >= 100 ? 0 : 100 - percent;
  const std::uint64_t price = (sum / 100) * keep + ((sum % 100) * keep + 50) / 100;
  return std::max<std::uint64_t>(1, price);
}

std::uint64_t discount_reach(const Catalog& catalog) {
  const std::uint64_t count = catalog.products.size();
  if (!catalog.discounts || count < 2 || !catalog.discounts->contains(2)) return 1;
  std::uint64_t reach = 2;
  while (reach < count && catalog.discounts->contains(reach + 1)) ++reach;
  return reach;
}

std::optional<SetQuote> quote_set(const Catalog& catalog, const std::vector<std::string>& ids) {
  if (ids.empty() || ids.size() > discount_reach(catalog)) return std::nullopt;
  std::uint64_t percent = 0;
  if (ids.size() > 1) {
    const auto it = catalog.discounts->find(ids.size());
    if (it == catalog.discounts->end()) return std::nullopt;
    percent = it->second;
  }
  SetQuote quote;
  for (const auto& id : ids) {
    const Product* product = catalog.find(id);
    if (product == nullptr) return std::nullopt;
    if (quote.separate_total + product->price < quote.separate_total) return std::nullopt;
    quote.separate_total += product->price;
  }
  quote.total = discount_price(quote.separate_total, percent);
  const auto offer =
      std::find_if(catalog.offers.begin(), catalog.offers.end(), [&](const Preset& p) { return p.products == ids; });
  if (ids.size() == catalog.products.size()) {
    quote.total = catalog.bundle.price;
    quote.whole_suite = true;
  } else if (offer != catalog.offers.end() && offer->price < quote.total) {
    quote.total = offer->price;
  }
  if (offer != catalog.offers.end()) quote.offer_name = offer->name;
  return quote;
}

std::optional<std::uint64_t> offer_price(const Catalog& accepted_so_far, const Preset& preset) {
  const auto quote = quote_set(accepted_so_far, preset.products);
  if (!quote) return std::nullopt;
  std::uint64_t figure = 0;
  if (preset.mode == PresetMode::percent) {
    if (preset.value > 99) return std::nullopt;
    figure = discount_price(quote->separate_total, preset.value);
  } else {
    if (preset.value == 0) return std::nullopt;
    figure = preset.value;
  }
  return std::min(quote->total, figure);
}

}  // namespace quenlari::service
