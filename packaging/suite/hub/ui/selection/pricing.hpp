#pragma once
// The pricing rules: the rouble format, quantity discounts, the quote for a set of programs,
// ready-made sets, and the texts that show the money. Pure and cheap: called every frame. The
// texts drawn in colour are in pricing_texts.hpp, so the client, which prices catalogues, does not
// depend on the colours.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/records.hpp"

namespace quenlari {

// A set of product ids. std::string compares through char_traits<char>, that is byte by
// byte as unsigned char, so iteration is in ascending byte order.
using OwnSet = std::set<std::string>;

// Count of programs → percentage.
using DiscountMap = std::map<std::uint64_t, std::uint64_t>;

// The price of one set of programs.
struct SetQuote {
  std::vector<Product> lines;             // copies, ascending byte order of ids
  std::optional<std::string> offer_name;  // first ready-made set with exactly these programs
  std::uint64_t separate_total = 0;       // the programs one by one
  std::uint64_t discount_percent = 0;     // quantity discount, or the cheaper offer's figure
  std::uint64_t total = 0;                // what the customer is asked to pay per month
  bool whole_suite = false;               // as many programs as the catalogue has
  bool operator==(const SetQuote&) const = default;
};

// "458 ₽", "1 522 ₽"; only the last three digits are set apart: "1234 567 ₽".
std::string format_rubles(std::uint64_t amount);

// "1 522 ₽ в месяц".
std::string monthly_price_text(std::uint64_t price);

// "Все 16 программ за 9 999 ₽ в месяц.": the whole suite's offer.
std::string whole_suite_price_text(std::uint64_t price);

// The sum less p percent, halves rounded up, never below 1 rouble. Exact for every u64 sum.
// A percentage of 100 or more leaves nothing to pay but the 1-rouble floor.
std::uint64_t discount_price(std::uint64_t sum, std::uint64_t percent);

// The largest number of programs an own set may hold: the run of consecutive discount keys
// 2, 3, … cut at the number of products; 1 without such a run. At least 1.
std::uint64_t discount_reach(const Catalog& catalog);

// The limit for discount_summary on the own-set page: min(N − 1, reach), 0 when N is 0,
// so the count that means the whole suite is never listed.
std::uint64_t own_set_discount_limit(const Catalog& catalog);

// The first ready-made set whose (sorted) product list equals the ids, or null.
const Preset* matching_offer(const Catalog& catalog, const OwnSet& ids);

// No quote for an empty set, one larger than the reach, a size without a discount key, an id
// the catalogue lacks, or prices whose sum does not fit in 64 bits.
std::optional<SetQuote> quote_set(const Catalog& catalog, const OwnSet& ids);

// The price a ready-made set must carry against `catalog` (the catalogue as accepted so far);
// none when the set is invalid (no quote, a product named twice, percent above 99, price 0).
std::optional<std::uint64_t> offer_price(const Catalog& catalog, const Preset& preset);

// "Скидки за количество     2 шт. — 5%     3–4 шт. — 10%", or the hint to choose programs
// when no non-zero discount lies in 2 … limit.
std::string discount_summary(const DiscountMap& discounts, std::uint64_t limit);
std::string discount_summary(const std::optional<DiscountMap>& discounts, std::uint64_t limit);

}  // namespace quenlari
