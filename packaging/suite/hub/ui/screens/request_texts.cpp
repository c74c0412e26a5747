#include "ui/screens/request_texts.hpp"

#include <fmt/format.h>

namespace quenlari::screens {

std::string monthly_price_text(std::uint64_t price) { return fmt::format("{} в месяц", format_rubles(price)); }

std::string_view offer_icon_id(std::string_view product_id) { return product_id == "all" ? "photo" : product_id; }

bool offers_more_programs(std::string_view product_id, const LibrarySnapshot& snapshot, const OwnSet& own_set) {
  if (product_id == "all" || !snapshot.catalog_live) return false;
  const auto& discounts = snapshot.catalog.discounts;
  if (!discounts || discounts->empty()) return false;
  return own_set.size() < discount_reach(snapshot.catalog);
}

std::string set_title(const SetQuote& quote) {
  if (quote.whole_suite) return std::string(request_texts::whole_suite_title);
  if (quote.offer_name) return *quote.offer_name;
  return std::string(request_texts::untitled_set);
}

std::string set_count_text(std::size_t count) { return fmt::format("Программ в наборе — {}", count); }

bool shows_separate_total(const SetQuote& quote) {
  return quote.lines.size() >= 2 && quote.total <= quote.separate_total;
}

std::string separate_total_text(const SetQuote& quote) {
  return fmt::format("По отдельности  {}", format_rubles(quote.separate_total));
}

}  // namespace quenlari::screens
