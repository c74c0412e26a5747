#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "library_fixture.hpp"
#include "main/dispatcher.hpp"
#include "support/temp_home.hpp"
#include "ui/screens/screens.hpp"
#include "ui/screens/workspace_layout.hpp"
#include "ui/screens/workspace_rules.hpp"

namespace quenlari::screens {
namespace {

using namespace quenlari::testing;

// ---- layout --------------------------------------------------------------------------------

TEST(WorkspaceLayout, At1110By750) {
  const Rect window{0.0f, 0.0f, 1110.0f, 750.0f};
  const WorkspaceLayout l = workspace_layout(window);
  const SidebarLayout& s = l.sidebar;
  EXPECT_FLOAT_EQ(s.width, 205.35f);
  EXPECT_EQ(s.brand, (Rect{23.0f, 25.0f, s.width - 35.0f, 42.0f}));
  EXPECT_EQ(s.caption, (Rect{23.0f, 94.0f, s.width - 27.0f, 20.0f}));
  for (std::size_t i = 0; i < 4; ++i) {
    const float top = 124.0f + 46.0f * static_cast<float>(i);
    EXPECT_EQ(s.items[i], (Rect{12.0f, top, s.width - 24.0f, 40.0f}));
    EXPECT_EQ(s.icon_centres[i], (Point{29.0f, top + 20.0f}));
  }
  EXPECT_EQ(s.account_rule_from, (Point{16.0f, 605.0f}));
  EXPECT_FLOAT_EQ(s.account_rule_to.x, s.width - 16.0f);
  EXPECT_EQ(s.avatar_centre, (Point{36.0f, 639.0f}));
  EXPECT_EQ(s.avatar_letter, (Rect{19.0f, 622.0f, 34.0f, 34.0f}));
  EXPECT_EQ(s.login, (Rect{61.0f, 619.0f, s.width - 72.0f, 23.0f}));
  EXPECT_EQ(s.account_caption.y, 641.0f);
  EXPECT_EQ(s.account_link, (Rect{22.0f, 667.0f, s.width - 26.0f, 29.0f}));
  EXPECT_EQ(s.sign_out_link, (Rect{22.0f, 700.0f, s.width - 26.0f, 29.0f}));

  const HeaderLayout& h = l.header;
  EXPECT_FLOAT_EQ(h.margin, 44.4f);
  EXPECT_FLOAT_EQ(h.column_x, 249.75f);
  EXPECT_FLOAT_EQ(h.column_width, 815.85f);
  EXPECT_FLOAT_EQ(h.caption.y, 24.0f);
  EXPECT_FLOAT_EQ(h.title.y, 45.0f);
  EXPECT_FLOAT_EQ(h.title.height, 51.0f);
  EXPECT_FLOAT_EQ(h.refresh.x, 914.6f);
  EXPECT_EQ(h.refresh.y, 48.0f);
  EXPECT_EQ(h.refresh.width, 151.0f);
  EXPECT_EQ(h.refresh.height, 34.0f);

  const SuiteCardLayout c = suite_card_layout(window, h, false);
  EXPECT_FLOAT_EQ(c.card.height, 170.0f);
  EXPECT_FLOAT_EQ(c.card.y, 112.0f);
  EXPECT_FLOAT_EQ(c.caption.x, 277.75f);
  EXPECT_FLOAT_EQ(c.caption.y, 128.0f);
  EXPECT_FLOAT_EQ(c.name.width, 0.55f * 815.85f);
  EXPECT_FLOAT_EQ(c.offer.width, 0.59f * 815.85f);
  EXPECT_EQ(c.first_button, (Rect{277.75f, 236.0f, 144.0f, 34.0f}));
  EXPECT_EQ(c.second_button, (Rect{431.75f, 236.0f, 168.0f, 34.0f}));
  EXPECT_EQ(suite_card_layout(window, h, true).first_button.width, 172.0f);
  const float side = 0.157f * 815.85f;  // below 0.78 x 170
  EXPECT_FLOAT_EQ(c.vector_icon.width, side);
  EXPECT_FLOAT_EQ(c.vector_icon.x, 249.75f + 815.85f - 2.52f * side);
  EXPECT_FLOAT_EQ(c.vector_icon.y, 112.0f + (170.0f - side) * 0.43f);
  EXPECT_FLOAT_EQ(c.photo_icon.width, 1.27f * side);
  EXPECT_FLOAT_EQ(c.photo_icon.x, 249.75f + 815.85f - 1.52f * side);
  EXPECT_FLOAT_EQ(c.photo_icon.y, 112.0f + 170.0f - 1.02f * side);

  EXPECT_FLOAT_EQ(content_top(window, true, false), 298.0f);
  EXPECT_FLOAT_EQ(content_top(window, true, true), 342.0f);
  EXPECT_FLOAT_EQ(content_top(window, false, false), 112.0f);
  EXPECT_FLOAT_EQ(content_top(window, false, true), 156.0f);
  expect_rect(list_status_line(window, h, true), Rect{249.75f, 298.0f, 815.85f, 38.0f});
  EXPECT_EQ(list_status_line(window, h, false).y, 112.0f);
  expect_rect(list_content(window, h, 342.0f), Rect{249.75f, 342.0f, 815.85f, 408.0f});
  expect_rect(own_set_content(window, h), Rect{249.75f, 0.0f, 815.85f, 750.0f});
}

TEST(WorkspaceLayout, At840By584TheSidebarAndCardShrinkToTheirMinimum) {
  const Rect window{0.0f, 0.0f, 840.0f, 584.0f};
  const WorkspaceLayout l = workspace_layout(window);
  EXPECT_EQ(l.sidebar.width, 174.0f);  // 155.4 raised to the minimum
  EXPECT_FLOAT_EQ(l.header.margin, 33.6f);
  EXPECT_FLOAT_EQ(l.header.column_x, 207.6f);
  EXPECT_FLOAT_EQ(l.header.column_width, 598.8f);
  EXPECT_EQ(l.sidebar.account_rule_from.y, 439.0f);
  EXPECT_EQ(l.sidebar.sign_out_link.y, 534.0f);
  // The account block stays clear of the last sidebar item.
  EXPECT_LT(l.sidebar.items[3].bottom(), l.sidebar.account_rule_from.y);

  const SuiteCardLayout c = suite_card_layout(window, l.header, false);
  EXPECT_EQ(c.card.height, 146.0f);
  EXPECT_EQ(c.first_button.y, 112.0f + 100.0f);
  EXPECT_FLOAT_EQ(c.vector_icon.width, 0.157f * 598.8f);
  EXPECT_FLOAT_EQ(content_top(window, true, false), 274.0f);

  // The card's height switches at 660 points of window height.
  EXPECT_EQ(suite_card_layout({0, 0, 840, 659}, l.header, false).card.height, 146.0f);
  EXPECT_EQ(suite_card_layout({0, 0, 840, 660}, l.header, false).card.height, 170.0f);
  // The sidebar and margin reach their maximum on a wide window.
  const WorkspaceLayout wide = workspace_layout({0, 0, 2000, 900});
  EXPECT_EQ(wide.sidebar.width, 238.0f);
  EXPECT_EQ(wide.header.margin, 57.0f);
}

// ---- rules -------------------------------------------------------------------------------------

TEST(WorkspaceRules, AvatarLetterCapitalisesOnlyAsciiLetters) {
  EXPECT_EQ(avatar_letter("anna"), "A");
  EXPECT_EQ(avatar_letter("Zed"), "Z");
  EXPECT_EQ(avatar_letter("ярослав"), "я");
  EXPECT_EQ(avatar_letter("éva"), "é");
  EXPECT_EQ(avatar_letter("7seas"), "7");
  EXPECT_EQ(avatar_letter("😀x"), "😀");
  EXPECT_EQ(avatar_letter(""), "Q");
  EXPECT_EQ(avatar_letter("\xD0"), "\xD0");  // a cut sequence stays within the text
}

TEST(WorkspaceRules, WholeSuiteCardFollowsTheAccount) {
  const Product bundle{"all", "Весь Quenlari", 9999, ""};
  struct Case {
    const char* name;
    WholeSuite suite;
    std::string button;
    bool own_set_button;
  };
  const std::int64_t end = unix_now() + 10 * day;
  const std::vector<Case> cases = {
      {"active", {end, false, true, true}, "Моя подписка ↗", false},
      {"active and pending", {end, true, true, true}, "Моя подписка ↗", false},
      {"pending", {std::nullopt, true, true, true}, "Заявка отправлена ↗", false},
      {"live prices", {std::nullopt, false, true, true}, "Выбрать тариф", true},
      {"live prices, no discounts", {std::nullopt, false, true, false}, "Выбрать тариф", false},
      {"built-in prices", {std::nullopt, false, false, true}, "Обновить цены", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SuiteButton button = suite_first_button(c.suite, bundle);
    EXPECT_EQ(button.text, c.button);
    EXPECT_EQ(shows_own_set_button(c.suite), c.own_set_button);
    if (button.text == "Выбрать тариф") {
      ASSERT_TRUE(std::holds_alternative<OpenOfferRequest>(button.action));
      EXPECT_EQ(std::get<OpenOfferRequest>(button.action).product, bundle);
    } else if (button.text == "Обновить цены") {
      EXPECT_TRUE(std::holds_alternative<Refresh>(button.action));
    } else {
      EXPECT_TRUE(std::holds_alternative<OpenAccountPage>(button.action));
    }
  }
  EXPECT_EQ(suite_caption({end, false, true, true}), "МОЯ ПОДПИСКА");
  EXPECT_EQ(suite_offer_text({end, false, true, true}, bundle), "Все 16 программ до " + format_expiry(end) + ".");
  EXPECT_EQ(suite_caption({}), "ЕДИНАЯ ПОДПИСКА");
  EXPECT_EQ(suite_offer_text({}, bundle), "Все 16 программ за 9 999 ₽ в месяц.");
}

TEST(WorkspaceRules, WholeSuiteStateFromTheSnapshot) {
  Account account{"anna", {}, {Subscription{"all", unix_now() - 1}}, {pending_order("all")}};
  const WholeSuite pending = whole_suite(snapshot_of(account, {}, false));
  EXPECT_FALSE(pending.active_until);  // that subscription has ended
  EXPECT_TRUE(pending.pending);
  EXPECT_FALSE(pending.live_prices);
  EXPECT_TRUE(pending.discounts);
  EXPECT_TRUE(pending.blocked());
}

// ---- drawn through the harness -----------------------------------------------------------------

struct Workspace : ::testing::Test {
  TempHome home;  // switching sections rescans the (empty) program folders
  ScreenHarness h{[](HubApp& app, Rect window) { return draw_workspace_screen(app, window); }, 1110.0f, 750.0f};

  void sign_in(Account account, bool live = true) {
    h.app.snapshot = snapshot_of(std::move(account), {build_of("photo", "2.4.1")}, live);
  }

  template <class Kind>
  static bool is(const std::optional<Action>& action) {
    return action && std::holds_alternative<Kind>(*action);
  }
};

TEST_F(Workspace, SidebarHeaderAndAccountRaiseTheirActions) {
  sign_in(Account{"anna", {grant("photo")}, {}, {}});
  h.frame();
  EXPECT_EQ(h.ui.node("Библиотека", Role::button).selected, true);
  EXPECT_EQ(h.ui.node("Обновления", Role::button).selected, false);
  EXPECT_TRUE(h.has("Библиотека", Role::heading));
  EXPECT_TRUE(h.has("A"));
  EXPECT_TRUE(h.has("anna"));

  const auto updates = h.click("Обновления", Role::button);
  ASSERT_TRUE(is<ShowSection>(updates));
  EXPECT_EQ(std::get<ShowSection>(*updates).section, Section::Updates);
  const auto own_set = h.click("Свой набор", Role::button);
  ASSERT_TRUE(is<ShowSection>(own_set));
  EXPECT_EQ(std::get<ShowSection>(*own_set).section, Section::OwnSetPage);
  EXPECT_TRUE(is<OpenAccountPage>(h.click("Личный кабинет ↗")));
  EXPECT_TRUE(is<SignOut>(h.click("Выйти")));
  EXPECT_TRUE(is<Refresh>(h.click("Обновить список")));
  // The library inside the frame raises its own actions.
  const auto install = h.click("Установить — Quenlari Фото");
  ASSERT_TRUE(is<Install>(install));
  EXPECT_EQ(std::get<Install>(*install).package.version, "2.4.1");
}

// The focus stays on a section's item when it is chosen: the page's title is heard, politely, once
// a section was chosen and never merely because the workspace appeared.
TEST_F(Workspace, AChosenSectionsTitleIsHeard) {
  sign_in(Account{"anna", {}, {}, {}});
  const auto live_titles = [this] {
    std::vector<std::string> titles;
    for (const AccessNode& node : h.ui.tree().nodes()) {
      if (node.live == LiveRegion::polite && node.role == Role::text) titles.push_back(node.label);
    }
    return titles;
  };
  h.frame();
  EXPECT_THAT(live_titles(), ::testing::Not(::testing::Contains("Библиотека")));
  h.app.workspace.section = Section::Updates;
  h.app.workspace.section_chosen = true;
  h.frame();
  EXPECT_THAT(live_titles(), ::testing::Contains("Обновления"));
}

// A screen reader lists the headings by level: the screen's title alone is the top one.
TEST_F(Workspace, TheSectionTitleIsTheOnlyTopHeading) {
  sign_in(Account{"anna", {}, {}, {}});
  h.frame();
  std::vector<std::pair<std::string, int>> headings;
  for (const AccessNode& node : h.ui.tree().nodes()) {
    if (node.role == Role::heading) headings.emplace_back(node.label, node.level);
  }
  EXPECT_THAT(headings, ::testing::UnorderedElementsAre(
                            ::testing::Pair("Библиотека", 1), ::testing::Pair("Quenlari", 2),
                            ::testing::Pair("Весь Quenlari", 2), ::testing::Pair("Мои программы", 2)));
}

TEST_F(Workspace, WholeSuiteCardOffersTheBundleWithLivePrices) {
  sign_in(Account{"anna", {}, {}, {}});
  h.frame();
  EXPECT_TRUE(h.has("ЕДИНАЯ ПОДПИСКА"));
  EXPECT_TRUE(h.has("Весь Quenlari", Role::heading));
  EXPECT_TRUE(h.has("Все 16 программ за 9 999 ₽ в месяц."));
  const auto offer = h.click("Выбрать тариф");
  ASSERT_TRUE(is<OpenOfferRequest>(offer));
  EXPECT_EQ(std::get<OpenOfferRequest>(*offer).product.id, "all");
  const auto own_set = h.click("Собрать свой набор");
  ASSERT_TRUE(is<ShowSection>(own_set));
  EXPECT_EQ(std::get<ShowSection>(*own_set).section, Section::OwnSetPage);
  // The decoration sits where the layout puts it, inside the card.
  const SuiteCardLayout card = suite_card_layout(h.window(), workspace_layout(h.window()).header, false);
  EXPECT_EQ(h.ui.node("vector", Role::graphic).rect, card.vector_icon);
}

TEST_F(Workspace, BuiltInPricesOfferARefreshAndNoOwnSet) {
  sign_in(Account{"anna", {}, {}, {}}, false);
  EXPECT_TRUE(is<Refresh>(h.click("Обновить цены")));
  EXPECT_FALSE(h.has("Собрать свой набор"));
  EXPECT_FALSE(h.has("Выбрать тариф"));
}

TEST_F(Workspace, PendingAndActiveWholeSuiteLeadToTheAccountPage) {
  sign_in(Account{"anna", {}, {}, {pending_order("all")}});
  h.frame();
  EXPECT_EQ(h.ui.node("Заявка отправлена ↗").rect.width, 172.0f);
  EXPECT_FALSE(h.has("Собрать свой набор"));
  EXPECT_TRUE(is<OpenAccountPage>(h.click("Заявка отправлена ↗")));

  const std::int64_t end = unix_now() + 20 * day;
  h.app.snapshot->account.subscriptions = {Subscription{"all", end}};
  h.frame();
  EXPECT_TRUE(h.has("МОЯ ПОДПИСКА"));
  EXPECT_TRUE(h.has("Все 16 программ до " + format_expiry(end) + "."));
  EXPECT_TRUE(is<OpenAccountPage>(h.click("Моя подписка ↗")));
}

TEST_F(Workspace, CyrillicLoginKeepsItsLetter) {
  sign_in(Account{"ярослав", {}, {}, {}});
  h.frame();
  EXPECT_TRUE(h.has("я"));
  EXPECT_EQ(h.ui.node("я").rect, workspace_layout(h.window()).sidebar.avatar_letter);
}

TEST_F(Workspace, WithoutDiscountsTheOwnSetItemShowsOnlyWhileOpen) {
  sign_in(Account{"anna", {}, {}, {}});
  h.app.snapshot->catalog.discounts.reset();
  h.frame();
  EXPECT_FALSE(h.has("Свой набор", Role::button));
  EXPECT_FALSE(h.has("Собрать свой набор"));
  h.app.workspace.section = Section::OwnSetPage;
  h.frame();
  EXPECT_EQ(h.ui.node("Свой набор", Role::button).selected, true);
  EXPECT_TRUE(h.has("Свой набор", Role::heading));
  // The own-set page draws below the header; no whole-suite card there.
  EXPECT_FALSE(h.has("Весь Quenlari", Role::heading));
}

TEST_F(Workspace, ContentMovesBelowTheCardAndTheStatusLine) {
  for (const auto& [w, hgt] : {std::pair{1110.0f, 750.0f}, std::pair{840.0f, 584.0f}}) {
    SCOPED_TRACE(w);
    h.resize(w, hgt);
    sign_in(Account{"anna", {}, {}, {}});
    h.app.workspace.section = Section::Library;
    h.app.notice = {};
    h.frame();
    const float below_card = content_top(h.window(), true, false);
    EXPECT_EQ(h.ui.node("Мои программы", Role::heading).rect.y, below_card);
    EXPECT_EQ(h.ui.node("Поиск программ", Role::text_field).rect.right(),
              workspace_layout(h.window()).header.column_x + workspace_layout(h.window()).header.column_width);

    h.app.notice = {"Запрос на запуск отправлен.", false};
    h.frame();
    EXPECT_EQ(h.ui.node("Мои программы", Role::heading).rect.y, below_card + 44.0f);

    h.app.workspace.section = Section::Updates;
    h.frame();
    EXPECT_FALSE(h.has("Весь Quenlari", Role::heading));
    EXPECT_EQ(h.ui.node("Доступные обновления", Role::heading).rect.y, 112.0f + 44.0f);
  }
}

TEST_F(Workspace, ChangingSectionEmptiesTheSearchAndResetsTheFilter) {
  sign_in(Account{"anna", {grant("photo")}, {}, {}});
  Environment env;
  h.frame();
  h.ui.click("Поиск программ", h.draw(), Role::text_field);
  h.ui.type("фото", h.draw());
  h.click("Установленные");
  ASSERT_EQ(h.app.workspace.library_filter, LibraryFilter::Installed);
  ASSERT_EQ(h.app.workspace.search_text, "фото");

  auto to_subscriptions = h.click("Подписки", Role::button);
  ASSERT_TRUE(is<ShowSection>(to_subscriptions));
  dispatch(h.app, std::move(*to_subscriptions), env);
  h.frame();
  EXPECT_EQ(h.app.workspace.section, Section::Subscriptions);
  EXPECT_EQ(h.app.workspace.search_text, "");
  EXPECT_EQ(h.ui.node("Поиск программ", Role::text_field).value, "");
  EXPECT_TRUE(h.has("Тарифы и заявки", Role::heading));

  auto back = h.click("Библиотека", Role::button);
  ASSERT_TRUE(is<ShowSection>(back));
  dispatch(h.app, std::move(*back), env);
  h.frame();
  EXPECT_EQ(h.ui.node("Все", Role::button).selected, true);
  EXPECT_TRUE(h.has("Установить — Quenlari Фото"));
  EXPECT_TRUE(h.has("Выбрать — Quenlari Таблицы"));
}

}  // namespace
}  // namespace quenlari::screens
