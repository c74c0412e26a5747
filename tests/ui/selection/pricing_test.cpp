#include "ui/selection/pricing.hpp"
#include "ui/selection/pricing_texts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "api/session_rules.hpp"
#include "ui/selection/pricing_fixture.hpp"

namespace quenlari {
namespace {

using namespace testing_pricing;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(RoubleFormat, SetsApartOnlyTheLastThreeDigits) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {{0, "0 ₽"},
                                                                    {458, "458 ₽"},
                                                                    {999, "999 ₽"},
                                                                    {1000, "1 000 ₽"},
                                                                    {1005, "1 005 ₽"},
                                                                    {1522, "1 522 ₽"},
                                                                    {9999, "9 999 ₽"},
                                                                    {10050, "10 050 ₽"},
                                                                    {1234567, "1234 567 ₽"},
                                                                    {kMax, "18446744073709551 615 ₽"}};
  for (const auto& [amount, text] : cases) EXPECT_EQ(format_rubles(amount), text) << amount;
}

TEST(DiscountPrice, RoundsHalvesUpAndNeverReachesZero) {
  struct Case {
    std::uint64_t sum, percent, price;
  };
  const std::vector<Case> cases = {
      {2287, 20, 1830},
      {1522, 0, 1522},
      {1, 50, 1},
      {1, 99, 1},
      {101, 50, 51},
      {0, 0, 1},
      {2590, 25, 1943},
      {2590, 20, 2072},
      // Sums whose product with the kept share does not fit in 64 bits.
      {kMax, 0, kMax},
      {kMax, 50, 9223372036854775808u},
      {kMax, 99, 184467440737095516u},
      // Nothing left to pay but the floor; a percentage above 100 must not wrap into a surcharge.
      {1000, 100, 1},
      {1000, 101, 1},
      {kMax, kMax, 1}};
  for (const auto& c : cases) EXPECT_EQ(discount_price(c.sum, c.percent), c.price) << c.sum << " " << c.percent;
}

TEST(DiscountPrice, AgreesWithWideArithmeticAcrossTheRange) {
  __extension__ typedef unsigned __int128 Wide;
  const std::vector<std::uint64_t> sums = {1,         49,         50,       99,       100, 12345,
                                           999999999, kMax / 100, kMax / 3, kMax - 1, kMax};
  for (const auto sum : sums) {
    for (std::uint64_t percent = 0; percent <= 100; ++percent) {
      const Wide exact = (Wide{sum} * (100 - percent) + 50) / 100;
      const auto expected = exact == 0 ? std::uint64_t{1} : static_cast<std::uint64_t>(exact);
      ASSERT_EQ(discount_price(sum, percent), expected) << sum << " " << percent;
    }
  }
}

TEST(DiscountReach, IsTheRunOfKeysFromTwoCutAtTheProductCount) {
  const auto with_keys = [](std::vector<std::uint64_t> keys) {
    Catalog catalog = builtin_prices();
    catalog.discounts = DiscountMap{};
    for (const auto key : keys) (*catalog.discounts)[key] = 10;
    return catalog;
  };
  Catalog no_map = builtin_prices();
  no_map.discounts.reset();
  Catalog one_product = builtin_prices();
  one_product.products.resize(1);
  Catalog no_products = builtin_prices();
  no_products.products.clear();
  std::vector<std::uint64_t> two_to_twenty;
  for (std::uint64_t k = 2; k <= 20; ++k) two_to_twenty.push_back(k);

  struct Case {
    const char* what;
    Catalog catalog;
    std::uint64_t reach;
  };
  const std::vector<Case> cases = {
      {"built-in", builtin_prices(), 3},
      {"no discount map", no_map, 1},
      {"no key 2", with_keys({1, 3, 4}), 1},
      {"one product", one_product, 1},
      {"no products", no_products, 1},
      {"keys 2, 3 and 5", with_keys({2, 3, 5}), 3},
      {"keys 2 to 16", full_reach_prices(), 16},
      {"keys beyond the product count", with_keys(two_to_twenty), 16},
      {"huge keys", with_keys({0, 1, 2, 3, kMax - 1, kMax}), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(discount_reach(c.catalog), c.reach) << c.what;
}

TEST(DiscountReach, SummaryLimitNeverListsTheWholeSuite) {
  Catalog empty = builtin_prices();
  empty.products.clear();
  EXPECT_EQ(own_set_discount_limit(empty), 0u);
  EXPECT_EQ(own_set_discount_limit(builtin_prices()), 3u);
  EXPECT_EQ(own_set_discount_limit(full_reach_prices()), 15u);
}

struct WorkedExample {
  OwnSet ids;
  std::uint64_t separate_total, percent, total;
  std::string savings;
};

TEST(QuoteSet, PricesTheWorkedExamples) {
  const Catalog catalog = builtin_prices();
  const std::vector<WorkedExample> cases = {
      {{"photo"}, 761, 0, 761, "Без скидки"},
      {{"photo", "vector"}, 1522, 0, 1522, "Без скидки"},
      {{"pdf", "photo", "video"}, 2287, 20, 1830, "Скидка 20%   −457 ₽"},
  };
  for (const auto& c : cases) {
    const auto quote = quote_set(catalog, c.ids);
    ASSERT_TRUE(quote) << c.separate_total;
    EXPECT_EQ(quote->separate_total, c.separate_total);
    EXPECT_EQ(quote->discount_percent, c.percent);
    EXPECT_EQ(quote->total, c.total);
    EXPECT_FALSE(quote->whole_suite);
    EXPECT_FALSE(quote->offer_name);
    EXPECT_EQ(savings_line(*quote).text, c.savings);
    ASSERT_EQ(quote->lines.size(), c.ids.size());
    auto id = c.ids.begin();
    for (const auto& line : quote->lines) EXPECT_EQ(line.id, *id++);
  }
  EXPECT_FALSE(quote_set(catalog, {"pdf", "photo", "video", "vector"})) << "larger than the reach";
}

TEST(QuoteSet, RefusesSetsThatCannotBePriced) {
  Catalog lacks_two = builtin_prices();
  lacks_two.discounts = DiscountMap{{3, 20}};
  Catalog no_map = builtin_prices();
  no_map.discounts.reset();
  Catalog huge_prices = builtin_prices();
  huge_prices.products[0].price = kMax / 2 + 1;  // photo
  huge_prices.products[1].price = kMax / 2 + 1;  // vector

  struct Case {
    const char* what;
    Catalog catalog;
    OwnSet ids;
  };
  const std::vector<Case> cases = {
      {"empty set", builtin_prices(), {}},
      {"unknown id", builtin_prices(), {"photo", "nonesuch"}},
      {"unknown single id", builtin_prices(), {"nonesuch"}},
      {"map without key 2", lacks_two, {"photo", "vector"}},
      {"no map", no_map, {"photo", "vector"}},
      {"sum beyond 64 bits", huge_prices, {"photo", "vector"}},
  };
  for (const auto& c : cases) EXPECT_FALSE(quote_set(c.catalog, c.ids)) << c.what;
}

TEST(QuoteSet, OneProgramTakesNoDiscountEvenWithKeyOne) {
  Catalog catalog = builtin_prices();
  (*catalog.discounts)[1] = 50;
  const auto quote = quote_set(catalog, {"video"});
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->discount_percent, 0u);
  EXPECT_EQ(quote->total, 1068u);
}

TEST(QuoteSet, UsesTheFirstCatalogueProductOfAnId) {
  Catalog catalog = builtin_prices();
  catalog.products.push_back({"photo", "second photo", 1, ""});
  const auto quote = quote_set(catalog, {"photo"});
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->lines.front().name, "name-photo");
  EXPECT_EQ(quote->total, 761u);
}

TEST(QuoteSet, TakesAReadyMadeSetOnlyWhenItIsCheaper) {
  const OwnSet trio = {"photo", "vector", "video"};  // 2590, 20 % → 2072
  struct Case {
    const char* what;
    Preset offer;
    std::uint64_t total, percent;
    std::string savings;
  };
  const std::vector<Case> cases = {
      {"dearer offer keeps the discount price",
       preset("Тройка", {"photo", "vector", "video"}, 2500, PresetMode::percent, 3), 2072, 20, "Скидка 20%   −518 ₽"},
      {"equal offer keeps the discount price",
       preset("Тройка", {"photo", "vector", "video"}, 2072, PresetMode::price, 2072), 2072, 20,
       "Скидка 20%   −518 ₽"},
      {"cheaper percent offer", preset("Тройка", {"photo", "vector", "video"}, 1943, PresetMode::percent, 25), 1943,
       25, "Скидка 25%   −647 ₽"},
      {"cheaper price offer", preset("Тройка", {"photo", "vector", "video"}, 1900, PresetMode::price, 1900), 1900, 0,
       "Экономия  690 ₽"},
  };
  for (const auto& c : cases) {
    Catalog catalog = builtin_prices();
    catalog.offers = {preset("Другой", {"pdf", "photo", "video"}, 1, PresetMode::price, 1), c.offer,
                      preset("Позже", {"photo", "vector", "video"}, 1, PresetMode::price, 1)};
    const auto quote = quote_set(catalog, trio);
    ASSERT_TRUE(quote) << c.what;
    EXPECT_EQ(quote->total, c.total) << c.what;
    EXPECT_EQ(quote->discount_percent, c.percent) << c.what;
    EXPECT_EQ(quote->offer_name, std::optional<std::string>("Тройка")) << c.what;
    EXPECT_EQ(savings_line(*quote).text, c.savings) << c.what;
    EXPECT_EQ(savings_line(*quote).colour, colours::success) << c.what;
  }
}

TEST(QuoteSet, EveryProgramCostsTheBundleEvenWithACheaperOffer) {
  Catalog catalog = full_reach_prices();
  OwnSet every;
  std::vector<std::string> ids;
  for (const auto& product : catalog.products) every.insert(product.id);
  ids.assign(every.begin(), every.end());
  catalog.offers = {preset("Всё дёшево", ids, 5000, PresetMode::price, 5000)};

  const auto quote = quote_set(catalog, every);
  ASSERT_TRUE(quote);
  EXPECT_TRUE(quote->whole_suite);
  EXPECT_EQ(quote->separate_total, 12499u);
  EXPECT_EQ(quote->total, 9999u);
  EXPECT_EQ(quote->discount_percent, 10u);
  EXPECT_EQ(quote->offer_name, std::optional<std::string>("Всё дёшево"));
  EXPECT_EQ(savings_line(*quote).text, "Экономия  2 500 ₽");
}

TEST(MatchingOffer, NeedsExactlyTheSameProgramsInOrder) {
  Catalog catalog = builtin_prices();
  catalog.offers = {preset("Неотсортированный", {"video", "photo"}, 1, PresetMode::price, 1),
                    preset("Больше", {"photo", "video", "vector"}, 1, PresetMode::price, 1),
                    preset("Пара", {"photo", "video"}, 1, PresetMode::price, 1),
                    preset("Пара снова", {"photo", "video"}, 1, PresetMode::price, 1)};
  const Preset* found = matching_offer(catalog, {"photo", "video"});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Пара");
  EXPECT_EQ(matching_offer(catalog, {"photo"}), nullptr);
  EXPECT_EQ(matching_offer(catalog, {}), nullptr);
}

TEST(OfferPrice, RequiresTheSmallerOfQuoteAndFigure) {
  const std::vector<std::string> trio = {"photo", "vector", "video"};  // 2590, quantity total 2072
  struct Case {
    const char* what;
    Preset offer;
    std::optional<std::uint64_t> price;
  };
  const std::vector<Case> cases = {
      {"percent below the quantity total", preset("A", trio, 0, PresetMode::percent, 25), 1943},
      {"percent above the quantity total", preset("A", trio, 0, PresetMode::percent, 10), 2072},
      {"percent 99", preset("A", trio, 0, PresetMode::percent, 99), 26},
      {"percent 100", preset("A", trio, 0, PresetMode::percent, 100), std::nullopt},
      {"percent huge", preset("A", trio, 0, PresetMode::percent, kMax), std::nullopt},
      {"price below", preset("A", trio, 0, PresetMode::price, 1500), 1500},
      {"price above", preset("A", trio, 0, PresetMode::price, 5000), 2072},
      {"price 0", preset("A", trio, 0, PresetMode::price, 0), std::nullopt},
      {"unknown program", preset("A", {"photo", "zzz"}, 0, PresetMode::price, 10), std::nullopt},
      {"beyond the reach", preset("A", {"pdf", "photo", "vector", "video"}, 0, PresetMode::price, 10), std::nullopt},
      {"program named twice", preset("A", {"photo", "photo", "video"}, 0, PresetMode::price, 10), std::nullopt},
  };
  const Catalog catalog = builtin_prices();
  for (const auto& c : cases) EXPECT_EQ(offer_price(catalog, c.offer), c.price) << c.what;
}

TEST(DiscountSummary, ListsRunsOfEqualNonZeroDiscounts) {
  struct Case {
    const char* what;
    DiscountMap discounts;
    std::uint64_t limit;
    std::string line;
  };
  const std::string hint = "Выберите программы, чтобы узнать стоимость за месяц.";
  const std::vector<Case> cases = {
      {"built-in", {{2, 0}, {3, 20}}, 3, "Скидки за количество     3 шт. — 20%"},
      {"runs",
       {{2, 5}, {3, 10}, {4, 10}, {5, 15}},
       5,
       "Скидки за количество     2 шт. — 5%     3–4 шт. — 10%     5 шт. — 15%"},
      {"limit cuts a run", {{2, 10}, {3, 10}, {4, 10}}, 3, "Скидки за количество     2–3 шт. — 10%"},
      {"stops at a missing key", {{2, 5}, {3, 5}, {5, 15}}, 5, "Скидки за количество     2–3 шт. — 5%"},
      {"zero run between", {{2, 5}, {3, 0}, {4, 0}, {5, 5}}, 5, "Скидки за количество     2 шт. — 5%     5 шт. — 5%"},
      {"all zero", {{2, 0}, {3, 0}}, 3, hint},
      {"limit 1", {{2, 5}}, 1, hint},
      {"limit 0", {{2, 5}}, 0, hint},
      {"no key 2", {{3, 5}}, 3, hint},
      {"huge limit and key", {{2, 7}, {kMax, 7}}, kMax, "Скидки за количество     2 шт. — 7%"},
  };
  for (const auto& c : cases) EXPECT_EQ(discount_summary(c.discounts, c.limit), c.line) << c.what;
  EXPECT_EQ(discount_summary(std::optional<DiscountMap>{}, 3), hint);
}

TEST(SavingsLine, ShowsNoDiscountWhenNothingIsSaved) {
  SetQuote dearer;
  dearer.separate_total = 1000;
  dearer.total = 1200;  // a bundle dearer than the programs one by one
  dearer.discount_percent = 20;
  SetQuote same;
  same.separate_total = same.total = 1522;
  for (const auto& quote : {dearer, same}) {
    EXPECT_EQ(savings_line(quote), (SavingsLine{"Без скидки", Rgb::from_hex(0x635A66)}));
  }
  SetQuote discounted;
  discounted.separate_total = 2287;
  discounted.total = 1830;
  discounted.discount_percent = 20;
  EXPECT_EQ(savings_line(discounted), (SavingsLine{"Скидка 20%   −457 ₽", Rgb::from_hex(0x1E684B)}));
  discounted.total = 1000;  // cheaper than 20 % would make it
  EXPECT_EQ(savings_line(discounted), (SavingsLine{"Экономия  1 287 ₽", Rgb::from_hex(0x1E684B)}));
}

struct SummaryCase {
  const char* what;
  std::uint64_t total;
  bool whole_suite;
  std::optional<std::string> offer_name;
  bool pending_suite;
  bool running_suite;
  std::optional<std::string> text;
  std::string button;
  SummaryActionKind action;
};

TEST(SummaryOffer, ChoosesTextAndButtonFromPriceAndAccount) {
  const std::string hint = "Все 16 программ за 9 999 ₽ в месяц.";
  using K = SummaryActionKind;
  const std::vector<SummaryCase> cases = {
      {"cheaper set", 1830, false, std::nullopt, false, false, std::nullopt, "Перейти к заявке", K::OpenSetRequest},
      {"cheaper named set", 1830, false, "Тройка", true, true, "Тройка", "Перейти к заявке", K::OpenSetRequest},
      {"as dear as the suite", 9999, false, std::nullopt, false, false, hint, "Выбрать весь Quenlari",
       K::OpenOfferRequest},
      {"dearer named set", 12000, false, "Тройка", false, false, hint, "Выбрать весь Quenlari", K::OpenOfferRequest},
      {"suite pending", 12000, false, std::nullopt, true, false, hint, "Открыть кабинет ↗", K::OpenAccountPage},
      {"suite running", 12000, false, std::nullopt, false, true, hint, "Открыть кабинет ↗", K::OpenAccountPage},
      {"whole suite", 9999, true, std::nullopt, false, false, "Весь Quenlari", "Перейти к заявке", K::OpenSetRequest},
      {"whole suite while running", 9999, true, std::nullopt, false, true, "Весь Quenlari", "Перейти к заявке",
       K::OpenSetRequest},
      {"whole suite pending", 9999, true, "Тройка", true, false, "Весь Quenlari", "Заявка отправлена ↗",
       K::OpenAccountPage},
  };
  const Catalog catalog = builtin_prices();
  for (const auto& c : cases) {
    SetQuote quote;
    quote.separate_total = 12499;
    quote.total = c.total;
    quote.whole_suite = c.whole_suite;
    quote.offer_name = c.offer_name;
    Account account;
    // Orders and subscriptions for other programs never block the suite.
    account.orders = {pending_order("photo"), {"r-2", "all", {}, 0, "confirmed"}};
    account.subscriptions = {{"video", unix_now() + 3600}, {"all", unix_now() - 3600}};
    if (c.pending_suite) account.orders.push_back(pending_order("set", {"all"}));
    if (c.running_suite) account.subscriptions.push_back({"all", unix_now() + 3600});

    const SummaryOffer offer = summary_offer(quote, catalog, account);
    EXPECT_EQ(offer.text.has_value(), c.text.has_value()) << c.what;
    if (offer.text && c.text) {
      EXPECT_EQ(offer.text->text, *c.text) << c.what;
    }
    EXPECT_EQ(offer.button, c.button) << c.what;
    EXPECT_EQ(offer.action, c.action) << c.what;
    EXPECT_EQ(offer.quote, c.action == K::OpenSetRequest ? std::optional<SetQuote>(quote) : std::nullopt) << c.what;
    EXPECT_EQ(offer.bundle, c.action == K::OpenOfferRequest ? std::optional<Product>(catalog.bundle) : std::nullopt)
        << c.what;
    if (offer.text) {
      const bool green = c.text == hint;
      EXPECT_EQ(offer.text->semibold, !green) << c.what;
      EXPECT_EQ(offer.text->wrapped, green) << c.what;
      EXPECT_EQ(offer.text->size, green ? 13.0f : 14.0f) << c.what;
      EXPECT_EQ(offer.text->colour, green ? Rgb::from_hex(0x1E684B) : Rgb::from_hex(0x7E2845)) << c.what;
    }
  }
}

TEST(BuiltinCatalogue, ReachesThreeAndPricesTheDiscountedTrio) {
  const auto catalog = builtin_catalog();
  ASSERT_TRUE(catalog);
  EXPECT_EQ(discount_reach(*catalog), 3u);
  EXPECT_EQ(discount_summary(catalog->discounts, own_set_discount_limit(*catalog)),
            "Скидки за количество     3 шт. — 20%");
  const auto quote = quote_set(*catalog, {"pdf", "photo", "video"});
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->total, 1830u);
}

}  // namespace
}  // namespace quenlari
