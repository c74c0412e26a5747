#include "ui/screens/request_texts.hpp"

#include <fmt/format.h>

#include "ui/screens/workspace_rules.hpp"

namespace quenlari::screens {

std::string_view offer_icon_id(std::string_view product_id) {
  return product_id == whole_suite_id ? "photo" : product_id;
}

bool offers_more_programs(std::string_view product_id, const LibrarySnapshot& snapshot, const OwnSet& own_set) {
  if (product_id == whole_suite_id || !snapshot.catalog_live) return false;
  if (!has_discounts(snapshot.catalog)) return false;
  return own_set.size() < discount_reach(snapshot.catalog);
}

std::string set_title(const SetQuote& quote) {
  if (quote.whole_suite) return std::string(request_texts::whole_suite_title);
  if (quote.offer_name) return *quote.offer_name;
  return std::string(request_texts::untitled_set);
}

std::string set_count_text(std::size_t count) { return fmt::format("Программ в наборе — {}", count); }
}  // namespace quenlari::screens
