#include <algorithm>
#include <ostream>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "library_fixture.hpp"
#include "api/records.hpp"
#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"
#include "support/ui_harness.hpp"
#include "ui/screens/own_set_layout.hpp"
#include "ui/screens/screens.hpp"
#include "ui/screens/workspace_layout.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari::screens {
namespace {

using testing::builtin_catalog_or_fail;
using testing::expect_rect;
using testing::full_reach_catalog;
using testing::UiHarness;

// The workspace's content column that the own-set page gets in a window of this size.
Rect content_column(float width, float height) {
  const Rect window{0.0f, 0.0f, width, height};
  return own_set_content(window, workspace_layout(window).header);
}

// ---- layout --------------------------------------------------------------------------------

TEST(OwnSetLayout, WideWindowHasTwoColumnsOfCardsAndACappedSummary) {
  const Rect content = content_column(1110, 750);  // cx 249.75, cw 815.85
  const OwnSetPageLayout layout = own_set_page_layout(content, false, true);
  const float cx = 249.75f;
  const float cw = 815.85f;
  const float r = 0.35f * cw;  // 285.55, inside 258 … 324
  const float l = cw - r - 20.0f;
  EXPECT_NEAR(layout.right_width, r, 0.01f);
  EXPECT_NEAR(layout.left_width, l, 0.01f);
  EXPECT_FLOAT_EQ(layout.top, 143.0f);
  expect_rect(layout.select_all, {cx + cw - 279.0f, 48, 118, 34});
  expect_rect(layout.discounts, {cx, 97, cw, 24});
  expect_rect(layout.offers, {cx + 4.0f, 143, l - 16.0f, 40});
  EXPECT_NEAR(layout.offers_popup_width, l - 60.0f, 0.01f);
  expect_rect(layout.choices, {cx, 193, l, 750.0f - 14.0f - 193.0f});
  expect_rect(layout.summary, {cx + cw - r, 143, r, 552});  // 593 available, capped

  const ChoiceGrid grid = choice_grid(layout.choices.width, 16);
  EXPECT_EQ(grid.columns, 2);
  EXPECT_FLOAT_EQ(grid.content_height, 8 * 66.0f);
  const float column = (l - 10.0f) / 2.0f;
  expect_rect(choice_card(grid, 0), {4, 4, column - 9.0f, 56});
  expect_rect(choice_card(grid, 3), {column + 4.0f, 66 + 4, column - 9.0f, 56});

  const SummaryLayout summary = summary_layout(layout.summary);
  const float x = layout.summary.x;
  const float bq = 143.0f + 552.0f - 236.0f;
  EXPECT_FLOAT_EQ(summary.rule_y, bq);
  expect_rect(summary.heading, {x + 19.0f, 158, r - 38.0f, 30});
  expect_rect(summary.order_lines, {x + 14.0f, 195, r - 23.0f, 552.0f - 296.0f});
  expect_rect(summary.total, {x + 19.0f, bq + 59.0f, r - 38.0f, 38});
  expect_rect(summary.offer_button, {x + 19.0f, bq + 144.0f, r - 38.0f, 40});
  expect_rect(summary.reset, {x + 19.0f, bq + 190.0f, r - 38.0f, 28});
  EXPECT_LE(summary.reset.bottom(), layout.summary.bottom());
}

TEST(OwnSetLayout, SmallWindowHasOneColumnAndAMinimumSummaryWidth) {
  const Rect content = content_column(840, 584);  // sidebar 174, margin 33.6: cx 207.6, cw 598.8
  struct Case {
    bool status;
    float top;
  };
  for (const Case c : {Case{false, 143}, Case{true, 174}}) {
    SCOPED_TRACE(c.status ? "with the status line" : "without the status line");
    const OwnSetPageLayout layout = own_set_page_layout(content, c.status, false);
    EXPECT_FLOAT_EQ(layout.right_width, 258.0f);  // 0.35 × 598.8 = 209.6 is raised
    EXPECT_NEAR(layout.left_width, 598.8f - 258.0f - 20.0f, 0.01f);
    EXPECT_FLOAT_EQ(layout.top, c.top);
    expect_rect(layout.status_line, {207.6f, 123, 598.8f, 40});
    expect_rect(layout.choices, {207.6f, c.top, 320.8f, 584.0f - 14.0f - c.top});  // no drop-down
    expect_rect(layout.summary, {207.6f + 598.8f - 258.0f, c.top, 258, 584.0f - 14.0f - c.top});
    EXPECT_NEAR(summary_layout(layout.summary).order_lines.height, 584.0f - 14.0f - c.top - 296.0f, 0.01f);

    const ChoiceGrid grid = choice_grid(layout.choices.width, 16);
    EXPECT_EQ(grid.columns, 1);
    expect_rect(choice_card(grid, 2), {4, 2 * 66 + 4, 320.8f - 10.0f - 9.0f, 56});
  }
  // A narrow drop-down keeps its list readable.
  EXPECT_FLOAT_EQ(own_set_page_layout({0, 0, 400, 584}, false, true).offers_popup_width, 180.0f);
}

TEST(OwnSetLayout, CardAndOrderLineParts) {
  const CardParts card = card_parts({100, 200, 240, 56});
  expect_rect(card.icon, {110, 211, 34, 34});
  expect_rect(card.box, {310, 219, 18, 18});
  EXPECT_EQ(card.check[0], (Point{314, 228}));
  EXPECT_EQ(card.check[1], (Point{318, 232}));
  EXPECT_EQ(card.check[2], (Point{324, 224}));
  // The label widget centres its text: the name's top lands 10 below the card's, the price's 30.
  EXPECT_FLOAT_EQ(card.name.y + (card.name.height - 13.0f) / 2.0f, 210.0f);
  EXPECT_FLOAT_EQ(card.price.y + (card.price.height - 12.0f) / 2.0f, 230.0f);
  EXPECT_LE(card.name.right(), card.box.x);

  const OrderLineParts line = order_line_parts(order_row(order_row_width(250), 2).moved(10, 20));
  expect_rect(line.icon, {14, 20 + 74 + 7, 23, 23});
  expect_rect(line.name, {43, 97, 240 - 118, 31});
  expect_rect(line.price, {10 + 240 - 84, 97, 57, 31});
  expect_rect(line.remove, {10 + 240 - 28, 99, 26, 26});
}

// ---- behaviour -----------------------------------------------------------------------------

Order pending(std::string product, std::vector<std::string> products = {}) {
  return {"r-1", std::move(product), std::move(products), 1000, "pending"};
}

struct PageDriver {
  explicit PageDriver(Catalog catalog, Account account = {}, bool live = true, float width = 1110, float height = 750)
      : ui(width, height), content(content_column(width, height)) {
    app.snapshot = LibrarySnapshot{std::move(catalog), {}, std::move(account), {}, "", live};
    draw = [this] {
      // As the workspace draws it: the header row's controls first.
      std::optional<Action> raised = draw_own_set_header_row(app, content);
      if (auto page_action = draw_own_set_page(app, content)) raised = std::move(page_action);
      if (!raised) return;
      // Edits go to the dispatcher as in the window; the page's other actions are only recorded.
      if (std::holds_alternative<EditOwnSet>(*raised)) {
        dispatch(app, std::move(*raised), Environment{});
      } else {
        action = std::move(raised);
      }
    };
    ui.frames(2, draw);
  }

  const Catalog& catalog() const { return app.snapshot->catalog; }
  void click(std::string_view label, std::optional<Role> role = Role::button) {
    ui.click(label, draw, role);
    ui.frame(draw);
  }
  const AccessNode& card(std::string_view name) const { return ui.node(name, Role::button); }
  std::vector<std::string> buttons() const {
    std::vector<std::string> labels;
    for (const AccessNode& node : ui.tree().nodes()) {
      if (node.role == Role::button || node.role == Role::link || node.role == Role::combo_box) {
        labels.push_back(node.label);
      }
    }
    return labels;
  }

  HubApp app;
  UiHarness ui;
  Rect content;
  std::optional<Action> action;
  UiHarness::Draw draw;
};

TEST(OwnSetPage, WithoutLivePricesOrDiscountsShowsOnlyTheRefreshHint) {
  Catalog no_discounts = builtin_catalog_or_fail();
  no_discounts.discounts.reset();
  struct Case {
    const char* name;
    Catalog catalog;
    bool live;
  };
  for (Case& c : std::vector<Case>{{"built-in catalogue", builtin_catalog_or_fail(), false},
                                   {"no discounts", no_discounts, true}}) {
    SCOPED_TRACE(c.name);
    PageDriver page(std::move(c.catalog), {}, c.live);
    const auto nodes = page.ui.tree().nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].label, "Обновите список, чтобы получить цены наборов.");
    EXPECT_EQ(nodes[0].live, LiveRegion::assertive);
    expect_rect(nodes[0].rect, {page.content.x, 105, page.content.width, 38});
  }
}

TEST(OwnSetPage, TicksUpToTheReachThenGreysTheOtherCards) {
  PageDriver page(builtin_catalog_or_fail());  // discounts for 2 and 3: reach 3
  page.app.notice = {"Старое сообщение", true};
  page.ui.frame(page.draw);  // the status line moves the columns down
  EXPECT_EQ(page.ui.node("Выбрано 0 из 3").role, Role::heading);
  EXPECT_TRUE(page.ui.tree().find("Отметьте нужные программы в списке, чтобы узнать стоимость набора."));
  EXPECT_THAT(page.buttons(), ::testing::Not(::testing::Contains("Выбрать все")));

  page.click("Фото");
  EXPECT_TRUE(page.app.notice.text.empty()) << "an own-set edit clears the notice";
  page.click("Видео");
  page.click("PDF");
  EXPECT_EQ(page.app.own_set_page.own_set, (OwnSet{"pdf", "photo", "video"}));
  EXPECT_EQ(page.card("Фото").checked, true);
  EXPECT_FALSE(page.card("Фото").disabled);
  EXPECT_EQ(page.card("Вектор").checked, false);
  EXPECT_TRUE(page.card("Вектор").disabled);
  EXPECT_TRUE(page.ui.tree().find("Выбрано 3 из 3"));
  EXPECT_TRUE(page.ui.tree().find("По отдельности  2 287 ₽"));
  EXPECT_TRUE(page.ui.tree().find("Скидка 20%   −457 ₽"));
  EXPECT_EQ(page.ui.node("1 830 ₽ в месяц").live, LiveRegion::polite) << "the total is read out as it changes";

  page.click("Вектор");
  EXPECT_EQ(page.app.own_set_page.own_set, (OwnSet{"pdf", "photo", "video"})) << "a fourth program is refused";

  page.click("Видео");
  EXPECT_FALSE(page.card("Вектор").disabled) << "un-ticking one enables the others again";
  page.click("Вектор");
  EXPECT_EQ(page.app.own_set_page.own_set, (OwnSet{"pdf", "photo", "vector"}));
}

TEST(OwnSetPage, ProgramWithAPendingRequestCannotBeTicked) {
  Account account;
  account.orders = {pending("video")};
  PageDriver page(builtin_catalog_or_fail(), account);
  EXPECT_TRUE(page.card("Видео").disabled);
  EXPECT_FALSE(page.card("Фото").disabled);
  EXPECT_TRUE(page.ui.tree().find("Заявка отправлена"));
  page.click("Видео");
  EXPECT_TRUE(page.app.own_set_page.own_set.empty());
}

TEST(OwnSetPage, APendingWholeSuiteRequestLeavesNoProgramToTick) {
  Account account;
  account.orders = {pending("all")};
  PageDriver page(full_reach_catalog(), account);
  for (const Product& product : page.catalog().products) EXPECT_TRUE(page.card(product.name).disabled) << product.id;
  EXPECT_EQ(page.ui.tree().find_all("Заявка отправлена").size(), page.catalog().products.size());
  page.click("Фото");
  EXPECT_TRUE(page.app.own_set_page.own_set.empty());
}

TEST(OwnSetPage, SelectAllLeavesOutPendingProgramsAndThenDisappears) {
  Account account;
  account.orders = {pending("video")};
  PageDriver page(full_reach_catalog(), account);
  EXPECT_TRUE(page.ui.tree().find("Скидки за количество     2–3 шт. — 5%     4–15 шт. — 10%"));
  expect_rect(page.ui.node("Выбрать все").rect, {page.content.right() - 279.0f, 48, 118, 34});

  page.app.notice = {"Заявка на 1 000 ₽ отправлена. После подтверждения оплаты обновите библиотеку.", false};
  page.ui.frame(page.draw);
  page.click("Выбрать все");
  EXPECT_EQ(page.app.own_set_page.own_set.size(), 15u);
  EXPECT_FALSE(page.app.own_set_page.own_set.contains("video"));
  EXPECT_TRUE(page.app.notice.text.empty());
  EXPECT_THAT(page.buttons(), ::testing::Not(::testing::Contains("Выбрать все")));
  EXPECT_TRUE(page.ui.tree().find("Выбрано 15 из 16"));
}

// A program the customer already has is not offered again: asking for it would charge for it
// twice.
TEST(OwnSetPage, ProgramsAlreadyHeldAreNotOfferedAgain) {
  Catalog catalog = full_reach_catalog();
  catalog.offers = {{"Монтаж", {"photo", "video"}, 1500, PresetMode::price, 1500},
                    {"Документы", {"pdf", "sheets", "text"}, 1100, PresetMode::percent, 20}};
  Account some;
  some.entitlements = {testing::grant("photo"), testing::grant("video"), testing::grant("pdf")};
  PageDriver page(catalog, some);
  EXPECT_TRUE(page.card("Фото").disabled);
  EXPECT_FALSE(page.card("Вектор").disabled);
  EXPECT_EQ(page.ui.tree().find_all("Уже в подписке").size(), 3u);
  page.click("Фото");
  EXPECT_TRUE(page.app.own_set_page.own_set.empty());
  page.click("Выбрать все");
  EXPECT_EQ(page.app.own_set_page.own_set.size(), 13u);
  EXPECT_FALSE(page.app.own_set_page.own_set.contains("photo"));

  // A set with such programs is disabled, and says which of its programs the customer has.
  page.click("Выбрать готовый набор", Role::combo_box);
  EXPECT_TRUE(page.ui.node("Монтаж · 2 шт. · Уже в подписке", Role::option).disabled);
  const AccessNode& documents = page.ui.node("Документы · 3 шт. · «PDF» уже в подписке", Role::option);
  EXPECT_TRUE(documents.disabled);
  EXPECT_EQ(documents.description, "PDF, Текст, Таблицы") << "the entry's own text is its name alone";

  // The whole suite: nothing to tick, nothing to select.
  Account everything;
  for (const Product& product : catalog.products) everything.entitlements.push_back(testing::grant(product.id));
  PageDriver whole(catalog, everything);
  for (const Product& product : catalog.products) EXPECT_TRUE(whole.card(product.name).disabled) << product.id;
  EXPECT_THAT(whole.buttons(), ::testing::Not(::testing::Contains("Выбрать все")));
}

// What a request asks for: its programs and its monthly price; no programs, no request.
struct Asked {
  std::vector<std::string> programs;
  std::uint64_t total = 0;
  bool operator==(const Asked&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Asked& asked) {
  out << "{";
  for (const std::string& id : asked.programs) out << id << " ";
  return out << asked.total << "}";
}

// Every way through the page into a sent request, for customers who hold some programs already
// (a running grant): the request never asks for one of them, and is priced for what it asks.
TEST(OwnSetPage, NoPathRequestsAProgramTheCustomerAlreadyHas) {
  Catalog catalog = full_reach_catalog();  // every count from 2 to 16 discounted: "Выбрать все" shows
  catalog.bundle.price = 12000;            // dearer than every set here: the summary offers the set
  catalog.offers = {{"Фото и Фототека", {"library", "photo"}, 1290, PresetMode::price, 1290},
                    {"Документы", {"pdf", "sheets", "text"}, 1100, PresetMode::price, 1100}};
  // Who holds what; "Фото" may also be granted while the page is in use, at one of three moments.
  enum class Holds {
    nothing,
    photo,
    photo_and_library,
    whole_suite,
    photo_while_choosing,
    photo_at_the_click,
    photo_on_the_request_screen
  };
  enum class Path { cards, select_all, photo_set, documents_set };
  struct Case {
    Holds holds;
    Path path;
    const char* entry;  // the ready-made set's entry in the list; the request follows below
    Asked asked;
  };
  const Asked none{};
  const Asked library{{"library"}, 761};
  const Asked photo_and_library{{"library", "photo"}, 1290};  // the ready-made set's price
  const Asked documents{{"pdf", "sheets", "text"}, 1100};
  const Asked fifteen{{}, 10564};  // all but photo: 11 738 ₽ less 10 %
  const Asked fourteen{{}, 9879};  // all but photo and library: 10 977 ₽ less 10 %
  const Asked sixteen{{}, 12000};  // the whole suite, at the bundle's price
  const char* photo_set = "Фото и Фототека · 2 шт. · 1 290 ₽";
  const char* documents_set = "Документы · 3 шт. · 1 100 ₽";
  const std::vector<Case> cases = {
      {Holds::nothing, Path::cards, nullptr, photo_and_library},
      {Holds::nothing, Path::select_all, nullptr, sixteen},
      {Holds::nothing, Path::photo_set, photo_set, photo_and_library},
      {Holds::nothing, Path::documents_set, documents_set, documents},
      {Holds::photo, Path::cards, nullptr, library},
      {Holds::photo, Path::select_all, nullptr, fifteen},
      {Holds::photo, Path::photo_set, "Фото и Фототека · 2 шт. · «Фото» уже в подписке", none},
      {Holds::photo, Path::documents_set, documents_set, documents},
      {Holds::photo_and_library, Path::cards, nullptr, none},
      {Holds::photo_and_library, Path::select_all, nullptr, fourteen},
      {Holds::photo_and_library, Path::photo_set, "Фото и Фототека · 2 шт. · Уже в подписке", none},
      {Holds::photo_and_library, Path::documents_set, documents_set, documents},
      {Holds::whole_suite, Path::cards, nullptr, none},
      {Holds::whole_suite, Path::select_all, nullptr, none},
      {Holds::whole_suite, Path::photo_set, "Фото и Фототека · 2 шт. · Уже в подписке", none},
      {Holds::whole_suite, Path::documents_set, "Документы · 3 шт. · Уже в подписке", none},
  };
  std::vector<Case> all = cases;
  for (const Holds arrival :
       {Holds::photo_while_choosing, Holds::photo_at_the_click, Holds::photo_on_the_request_screen}) {
    all.push_back({arrival, Path::cards, nullptr, library});
    all.push_back({arrival, Path::select_all, nullptr, fifteen});
    all.push_back({arrival, Path::photo_set, photo_set, library});
    all.push_back({arrival, Path::documents_set, documents_set, documents});
  }

  const auto granted = [&](std::vector<std::string> ids) {
    Account account;
    for (std::string& id : ids) account.entitlements.push_back(testing::grant(std::move(id)));
    return account;
  };
  std::vector<std::string> every_id;
  for (const Product& product : catalog.products) every_id.push_back(product.id);
  // Orders start nowhere: the form they were started from is what the worker would send.
  Environment env;
  env.start_worker = [](WorkerBody) { return true; };

  for (const Case& c : all) {
    SCOPED_TRACE(::testing::Message() << "holds " << static_cast<int>(c.holds) << ", path "
                                      << static_cast<int>(c.path));
    Account account;
    if (c.holds == Holds::photo) account = granted({"photo"});
    if (c.holds == Holds::photo_and_library) account = granted({"library", "photo"});
    if (c.holds == Holds::whole_suite) account = granted(every_id);
    PageDriver page(catalog, account);
    // A refresh brings the grant for "Фото".
    const auto photo_arrives = [&] {
      LibrarySnapshot fresh = *page.app.snapshot;
      fresh.account = granted({"photo"});
      apply_result(page.app, SignedIn{std::move(fresh)});
      page.ui.frame(page.draw);
    };

    switch (c.path) {
      case Path::cards:
        page.click("Фото");
        page.click("Фототека");
        break;
      case Path::select_all:
        if (page.ui.tree().find("Выбрать все", Role::button)) page.click("Выбрать все");
        break;
      case Path::photo_set:
      case Path::documents_set:
        page.click("Выбрать готовый набор", Role::combo_box);
        ASSERT_TRUE(page.ui.tree().find(c.entry, Role::option));
        page.click(c.entry, Role::option);
        break;
    }
    if (c.holds == Holds::photo_while_choosing) photo_arrives();

    // The summary's button, then "Отправить заявку"; a refused step leaves the page showing what
    // is left, and the customer asks again.
    const auto open_request = [&] {
      page.action.reset();
      if (page.ui.tree().find("Перейти к заявке", Role::button)) page.click("Перейти к заявке");
      if (!page.action) return false;
      if (c.holds == Holds::photo_at_the_click) photo_arrives();  // the action came from the frame before
      dispatch(page.app, std::move(*page.action), env);
      page.ui.frame(page.draw);
      return page.app.request_form.has_value();
    };
    if (!open_request() && c.holds == Holds::photo_at_the_click) open_request();
    if (page.app.request_form) {
      if (c.holds == Holds::photo_on_the_request_screen) photo_arrives();
      dispatch(page.app, SendRequest{}, env);
      if (!page.app.busy()) {  // refused: the screen closed on the page, which shows what is left
        EXPECT_FALSE(page.app.request_form);
        page.ui.frame(page.draw);
        if (open_request()) dispatch(page.app, SendRequest{}, env);
      }
    }

    Asked asked;
    if (page.app.busy() && page.app.request_form) {
      const auto* set = std::get_if<SetRequest>(&page.app.request_form->request);
      ASSERT_NE(set, nullptr);
      for (const Product& line : set->quote.lines) asked.programs.push_back(line.id);
      asked.total = set->quote.total;
    }
    Asked expected = c.asked;
    if (expected.programs.empty() && expected.total != 0) {  // the large sets: every id but those held
      for (const std::string& id : every_id) {
        if (!is_entitled(page.app.snapshot->account, id)) expected.programs.push_back(id);
      }
      std::sort(expected.programs.begin(), expected.programs.end());
    }
    EXPECT_EQ(asked, expected);
  }
}

TEST(OwnSetPage, RemoveButtonOfASummaryLineTakesTheProgramOut) {
  PageDriver page(builtin_catalog_or_fail());
  page.app.own_set_page.own_set = {"pdf", "photo", "video"};
  page.ui.frame(page.draw);
  const AccessNode& remove = page.ui.node("Убрать «Видео» из набора");
  EXPECT_EQ(remove.role, Role::button);
  EXPECT_NE(remove.parent, no_node);
  EXPECT_EQ(page.ui.tree().at(remove.parent).label, "order-lines");

  page.app.notice = {"Ошибка", true};
  page.ui.frame(page.draw);
  page.click("Убрать «Видео» из набора");
  EXPECT_EQ(page.app.own_set_page.own_set, (OwnSet{"pdf", "photo"}));
  EXPECT_TRUE(page.app.notice.text.empty());
  EXPECT_TRUE(page.ui.tree().find("По отдельности  1 219 ₽"));
  EXPECT_TRUE(page.ui.tree().find("Без скидки"));
  EXPECT_TRUE(page.ui.tree().find("1 219 ₽ в месяц"));
  EXPECT_FALSE(page.ui.tree().find("Убрать «Видео» из набора"));

  page.click("Сбросить выбор", Role::link);
  EXPECT_TRUE(page.app.own_set_page.own_set.empty());
  EXPECT_FALSE(page.ui.tree().find("Сбросить выбор"));
}

TEST(OwnSetPage, ReadyMadeSetsAreChosenFromTheDropDownUnlessOneIsPending) {
  Catalog catalog = builtin_catalog_or_fail();
  catalog.offers = {{"Монтаж", {"photo", "video"}, 1500, PresetMode::price, 1500},
                    {"Документы", {"pdf", "sheets", "text"}, 1100, PresetMode::percent, 20}};
  Account account;
  account.orders = {pending("set", {"sheets"})};
  PageDriver page(std::move(catalog), account);
  page.app.notice = {"Ошибка", true};
  page.ui.frame(page.draw);
  expect_rect(page.ui.node("Выбрать готовый набор", Role::combo_box).rect,
              own_set_page_layout(page.content, true, true).offers, 1.0f);

  page.click("Выбрать готовый набор", Role::combo_box);
  const AccessNode& editing = page.ui.node("Монтаж · 2 шт. · 1 500 ₽", Role::option);
  EXPECT_EQ(editing.description, "Фото, Видео");
  EXPECT_FALSE(editing.disabled);
  const AccessNode& documents = page.ui.node("Документы · 3 шт. · Уже есть заявка", Role::option);
  EXPECT_TRUE(documents.disabled);
  EXPECT_EQ(documents.description, "PDF, Текст, Таблицы");

  page.click("Документы · 3 шт. · Уже есть заявка", Role::option);
  EXPECT_TRUE(page.app.own_set_page.own_set.empty()) << "a disabled entry cannot be chosen";
  ASSERT_TRUE(page.ui.tree().find("Монтаж · 2 шт. · 1 500 ₽")) << "and the list stays open";

  page.click("Монтаж · 2 шт. · 1 500 ₽", Role::option);
  EXPECT_EQ(page.app.own_set_page.own_set, (OwnSet{"photo", "video"}));
  EXPECT_TRUE(page.app.notice.text.empty());
  page.ui.frame(page.draw);
  EXPECT_FALSE(page.ui.tree().find("Монтаж · 2 шт. · 1 500 ₽")) << "the list closes";
  EXPECT_TRUE(page.ui.tree().find("Монтаж", Role::combo_box)) << "the face names the matching set";
  EXPECT_TRUE(page.ui.tree().find("Экономия  329 ₽"));

  page.click("Монтаж", Role::combo_box);
  EXPECT_EQ(page.ui.node("Монтаж · 2 шт. · 1 500 ₽", Role::option).selected, true);
  EXPECT_EQ(page.ui.node("Документы · 3 шт. · Уже есть заявка", Role::option).selected, false);
}

TEST(OwnSetPage, SummaryButtonRaisesTheActionOfItsOffer) {
  enum class Raised { set_request, offer_request, account_page };
  struct Case {
    const char* name;
    bool whole_suite;      // every program chosen, else photo and vector (1 446 ₽ with 5 % off)
    std::uint64_t bundle;  // the whole suite's price
    std::vector<Order> orders;
    const char* button;
    const char* text;  // below the total; empty: nothing
    Raised raised;
  };
  const std::vector<Case> cases = {
      {"cheaper than the suite", false, 9999, {}, "Перейти к заявке", "", Raised::set_request},
      {"as dear as the suite",
       false,
       1446,
       {},
       "Выбрать весь Quenlari",
       "Все 16 программ за 1 446 ₽ в месяц.",
       Raised::offer_request},
      {"as dear as a pending suite",
       false,
       1400,
       {pending("all")},
       "Открыть кабинет ↗",
       "Все 16 программ за 1 400 ₽ в месяц.",
       Raised::account_page},
      {"the whole suite", true, 9999, {}, "Перейти к заявке", "Весь Quenlari", Raised::set_request},
      {"the whole suite, pending",
       true,
       9999,
       {pending("all")},
       "Заявка отправлена ↗",
       "Весь Quenlari",
       Raised::account_page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalog catalog = full_reach_catalog();
    catalog.bundle.price = c.bundle;
    Account account;
    account.orders = c.orders;
    PageDriver page(catalog, account);
    if (c.whole_suite) {
      for (const Product& product : catalog.products) page.app.own_set_page.own_set.insert(product.id);
    } else {
      page.app.own_set_page.own_set = {"photo", "vector"};
    }
    page.ui.frame(page.draw);
    if (*c.text != '\0') {
      EXPECT_TRUE(page.ui.tree().find(c.text));
    }
    page.click(c.button);
    ASSERT_TRUE(page.action.has_value());
    switch (c.raised) {
      case Raised::set_request: {
        const auto* request = std::get_if<OpenSetRequest>(&*page.action);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->quote, quote_set(catalog, page.app.own_set_page.own_set));
        EXPECT_EQ(request->quote.whole_suite, c.whole_suite);
        break;
      }
      case Raised::offer_request: {
        const auto* request = std::get_if<OpenOfferRequest>(&*page.action);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->product, catalog.bundle);
        break;
      }
      case Raised::account_page:
        EXPECT_TRUE(std::holds_alternative<OpenAccountPage>(*page.action));
        break;
    }
  }
}

TEST(OwnSetPage, SmallWindowDrawsOneColumnOfCardsWhereTheLayoutPutsThem) {
  PageDriver page(full_reach_catalog(), {}, true, 840, 584);
  const OwnSetPageLayout layout = own_set_page_layout(page.content, false, false);
  const Rect first = choice_card(choice_grid(layout.choices.width, 16), 0).moved(layout.choices.x, layout.choices.y);
  expect_rect(page.card("Фото").rect, first, 1.0f);
  EXPECT_NEAR(page.card("Вектор").rect.y, first.y + 66.0f, 1.0f);
  expect_rect(page.ui.node("Выбрано 0 из 16").rect, summary_layout(layout.summary).heading);
}

// The bottom of the node labelled `label` lies inside its scroll area.
void expect_in_view(const PageDriver& page, std::string_view label) {
  const AccessNode& node = page.ui.node(label, Role::button);
  ASSERT_NE(node.parent, no_node);
  const Rect area = page.ui.tree().at(node.parent).rect;
  EXPECT_GE(node.rect.y, area.y - 0.5f) << label;
  EXPECT_LE(node.rect.bottom(), area.bottom() + 0.5f) << label;
}

TEST(OwnSetPage, TheLineOfTheProgramTickedLastScrollsIntoView) {
  PageDriver page(full_reach_catalog(), {}, true, 840, 584);  // the order lines show 3.5 rows
  for (const char* name : {"Фото", "Вектор", "Видео", "Фототека", "PDF", "Эффекты"}) page.click(name);
  page.ui.frames(2, page.draw);
  expect_in_view(page, "Убрать «Эффекты» из набора");
}

TEST(OwnSetPage, ACardThatGainsKeyboardFocusScrollsIntoView) {
  PageDriver page(full_reach_catalog(), {}, true, 840, 584);  // six and a half cards fit
  std::string last_focused;
  for (int i = 0; i < 12; ++i) {
    page.ui.press(ImGuiKey_Tab, page.draw);
    page.ui.frame(page.draw);
    for (const AccessNode& node : page.ui.tree().nodes()) {
      if (node.focused) last_focused = node.label;
    }
  }
  ASSERT_FALSE(last_focused.empty());
  const auto& products = page.catalog().products;
  const auto found = std::find_if(products.begin(), products.end(),
                                  [&](const Product& product) { return product.name == last_focused; });
  ASSERT_NE(found, products.end()) << last_focused;
  EXPECT_GE(found - products.begin(), 7) << "focus went past the cards in view";
  expect_in_view(page, last_focused);
}

}  // namespace
}  // namespace quenlari::screens
