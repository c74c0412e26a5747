/*
 * Tests the subscription-request screen in two parts. First, the pure layout functions
 * `offer_request_layout` and `set_request_layout` are checked against exact rectangles for a large
 * and a small window. Second, the `RequestScreen` fixture builds a signed-in `HubApp` and opens a
 * request form through `dispatch`, as the workspace would. It then draws `draw_request_screen` in
 * a `UiHarness` and inspects the accessibility tree for labels, rectangles, focus and live
 * regions, and checks the `Action` each interaction returns. Background workers are stored and
 * never run, so a sent request stays busy until a test applies a result by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "library_fixture.hpp"
#include "api/records.hpp"
#include "api/session_rules.hpp"
#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"
#include "support/temp_home.hpp"
#include "support/ui_harness.hpp"
#include "ui/screens/request_layout.hpp"
#include "ui/screens/request_texts.hpp"
#include "ui/screens/screens.hpp"
#include "ui/selection/pricing.hpp"
#include "ui/selection/pricing_texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {
namespace {

using testing::builtin_catalog_or_fail;
using ::testing::ElementsAre;
using testing::UiHarness;

// The two window sizes used throughout; every expected rectangle below is derived from one of
// them.
constexpr Rect large{0, 0, 1110, 750};
constexpr Rect small{0, 0, 840, 584};

// ---- Layout -----------------------------------------------------------------------------------

TEST(OfferRequestLayout, CentresTheCardAndPlacesItsRowsFromTheCardCorner) {
  struct Case {
    Rect window;
    Rect card;
  };
  // The 480 x 438 card is centred: (1110 - 480) / 2 = 315 and (750 - 438) / 2 = 156; at the small
  // size (840 - 480) / 2 = 180 and (584 - 438) / 2 = 73.
  for (const Case& c : {Case{large, {315, 156, 480, 438}}, Case{small, {180, 73, 480, 438}}}) {
    const auto layout = offer_request_layout(c.window);
    // Every row is an offset from the card's top-left corner, so only the corner changes between
    // the two window sizes.
    const float l = c.card.x;
    const float t = c.card.y;
    EXPECT_EQ(layout.card, c.card);
    EXPECT_EQ(layout.icon, (Rect{l + 36, t + 32, 62, 62}));
    EXPECT_EQ(layout.kicker, (Rect{l + 110, t + 37, 330, 22}));
    EXPECT_EQ(layout.name, (Rect{l + 110, t + 61, 334, 35}));
    EXPECT_EQ(layout.separator, (RuleLine{{l + 36, t + 116}, {l + 444, t + 116}}));
    EXPECT_EQ(layout.price, (Rect{l + 36, t + 130, 408, 42}));
    EXPECT_EQ(layout.note, (Rect{l + 36, t + 174, 408, 48}));
    EXPECT_EQ(layout.add_more, (Rect{l + 36, t + 225, 408, 31}));
    EXPECT_EQ(layout.send, (Rect{l + 36, t + 265, 408, 42}));
    EXPECT_EQ(layout.cancel, (Rect{l + 36, t + 316, 408, 40}));
    EXPECT_EQ(layout.status, (Rect{l + 36, t + 366, 408, 62}));
    // Everything stays inside the card.
    EXPECT_LE(layout.status.bottom(), layout.card.bottom());
  }
}

TEST(SetRequestLayout, SizesTheCardByColumnsAndRowsWithinTheWindow) {
  struct Case {
    const char* name;
    Rect window;
    std::size_t products;
    std::size_t columns;
    std::size_t rows;
    Rect card;
    float title_width;
    std::optional<Rect> count_label;
    float row_height;
  };
  // Cards are centred and 480 wide for one column, 644 for two. For example, one program gives
  // (750 - 458) / 2 = 146, and six programs give (1110 - 644) / 2 = 233. Sixteen rows would
  // overflow, so the height clamps to the window minus 12 on each side (750 - 24 = 726). Below
  // that, 458 is the floor: a 300-high window centres a 458 card at (300 - 458) / 2 = -79. A
  // single program gets no count label.
  const Case cases[] = {
      {"one program", large, 1, 1, 1, {315, 146, 480, 458}, 412, std::nullopt, 122},
      {"three at the smaller size", small, 3, 1, 3, {180, 43, 480, 498}, 263, Rect{479, 60, 149, 32}, 54},
      {"five keep one column", large, 5, 1, 5, {315, 80, 480, 590}, 263, Rect{614, 97, 149, 32}, 50.8f},
      {"six take two columns", large, 6, 2, 3, {233, 126, 644, 498}, 400, Rect{669, 143, 176, 32}, 54},
      {"sixteen clamp to the window", large, 16, 2, 8, {233, 12, 644, 726}, 400, Rect{669, 29, 176, 32}, 48.75f},
      {"sixteen at the smaller size", small, 16, 2, 8, {98, 12, 644, 560}, 400, Rect{534, 29, 176, 32}, 28},
      {"never lower than 458", {0, 0, 840, 300}, 16, 2, 8, {98, -79, 644, 458}, 400, Rect{534, -62, 176, 32}, 15.25f},
  };
  for (const Case& c : cases) {
    const auto layout = set_request_layout(c.window, c.products);
    EXPECT_EQ(layout.columns, c.columns) << c.name;
    EXPECT_EQ(layout.rows, c.rows) << c.name;
    EXPECT_EQ(layout.card, c.card) << c.name;
    EXPECT_EQ(layout.title, (Rect{c.card.x + 32, c.card.y + 15, c.title_width, 38})) << c.name;
    EXPECT_EQ(layout.count_label, c.count_label) << c.name;
    EXPECT_FLOAT_EQ(layout.row_height, c.row_height) << c.name;
    // Cell width is the card width less 32 of margin on each side: (644 - 64) / 2 = 290 for two
    // columns, 480 - 64 = 416 for one.
    EXPECT_FLOAT_EQ(layout.cell_width, c.columns == 2 ? 290.0f : 416.0f) << c.name;
    // ASSERT rather than EXPECT, because the next test indexes `cells` directly and relies on one
    // cell per product.
    ASSERT_EQ(layout.cells.size(), c.products) << c.name;
  }
}

TEST(SetRequestLayout, FillsTheGridRowByRowAndHangsTheRowsBelowFromTheCardBottom) {
  // Sixteen programs at 840 x 584: card 644 x 560 at (98, 12), rows of 28, icons of 23.
  const auto layout = set_request_layout(small, 16);
  // The grid starts 58 below the card top (12 + 58 = 70) and 32 in from its left edge (98 + 32 =
  // 130).
  EXPECT_EQ(layout.cells[0].cell, (Rect{130, 70, 290, 28}));
  // Index 1 lands to the right of index 0, so cells fill across a row before moving down.
  EXPECT_EQ(layout.cells[1].cell, (Rect{420, 70, 290, 28}));
  EXPECT_EQ(layout.cells[2].cell, (Rect{130, 98, 290, 28}));
  const SetProductCell& last = layout.cells[15];
  // Index 15 is row 7, column 1: y = 70 + 7 * 28 = 266 and x = 130 + 290 = 420.
  EXPECT_EQ(last.cell, (Rect{420, 266, 290, 28}));
  // The 23-high icon is centred in the 28-high row: 266 + (28 - 23) / 2 = 268.5.
  EXPECT_EQ(last.icon, (Rect{420, 268.5f, 23, 23}));
  EXPECT_EQ(last.name, (Rect{453, 266, 160, 28}));
  EXPECT_EQ(last.price, (Rect{628, 266, 80, 28}));

  // The summary block is anchored 271 above the card bottom rather than below the grid: 12 + 560 -
  // 271 = 301.
  const float b = 12 + 560 - 271;
  EXPECT_EQ(layout.separator, (RuleLine{{130, b}, {710, b}}));
  EXPECT_EQ(layout.separate_total, (Rect{130, b + 8, 580, 21}));
  EXPECT_EQ(layout.savings, (Rect{130, b + 29, 580, 21}));
  EXPECT_EQ(layout.price, (Rect{130, b + 52, 580, 34}));
  EXPECT_EQ(layout.note, (Rect{130, b + 90, 580, 40}));
  EXPECT_EQ(layout.send, (Rect{130, b + 139, 580, 40}));
  EXPECT_EQ(layout.change, (Rect{130, b + 187, 580, 36}));
  EXPECT_EQ(layout.status, (Rect{130, b + 226, 580, 41}));
  // The grid's last row ends at 266 + 28 = 294, above the separator at 301, so the grid and the
  // summary don't overlap.
  EXPECT_LE(last.cell.bottom(), layout.separator.from.y);
  EXPECT_LE(layout.status.bottom(), layout.card.bottom());

  // One column at 1110 x 750 with three programs: rows of 54, full-size icons.
  const auto three = set_request_layout(large, 3);
  // One column with rows of 54: 126 + 58 + 2 * 54 = 292, and the 32 icon sits at 292 + (54 - 32) /
  // 2 = 303.
  EXPECT_EQ(three.cells[2].cell, (Rect{347, 292, 416, 54}));
  EXPECT_EQ(three.cells[2].icon, (Rect{347, 303, 32, 32}));
  EXPECT_EQ(three.cells[2].name, (Rect{389, 292, 286, 54}));
  EXPECT_EQ(three.cells[2].price, (Rect{681, 292, 80, 54}));
  EXPECT_EQ(three.separator.from.y, 126 + 498 - 271);
}

// ---- Screen -----------------------------------------------------------------------------------

const Product& product_of(const Catalog& catalog, std::string_view id) {
  // Linear search by id. On a miss it records a non-fatal failure and returns the bundle, so
  // callers still get a valid reference and the test keeps running.
  for (const Product& product : catalog.products) {
    if (product.id == id) return product;
  }
  ADD_FAILURE() << "no product " << id;
  return catalog.bundle;
}

// A signed-in window whose request forms are opened by the dispatcher, as the workspace does.
struct RequestScreen {
  testing::TempHome home;  // a failed result rescans installed programs
  Environment env;
  HubApp app;
  UiHarness ui{1110, 750};
  Rect window = large;
  // The action returned by the latest frame that produced one; cleared before each `show`, `click`
  // or `press`.
  std::optional<Action> last_action;
  std::vector<WorkerBody> held_workers;  // operations that never finish

  // `live` becomes `catalog_live`, which decides together with the discounts whether the
  // single-program form offers more programs. The session expires an hour after construction.
  explicit RequestScreen(Catalog catalog = builtin_catalog_or_fail(), bool live = true) {
    LibrarySnapshot snapshot;
    snapshot.catalog = std::move(catalog);
    snapshot.session = Saved{"demo.user", "token", "https://127.0.0.1:8443/", unix_now() + 3600};
    snapshot.account.login = "demo.user";
    snapshot.catalog_live = live;
    app.snapshot = std::move(snapshot);
    // Cleared here because opening a form sets it again, which the focus test relies on.
    app.focus.login_pending = false;
    // Returning true reports the worker as started, but the body is only stored. A send therefore
    // never completes on its own and `app.busy()` stays true.
    env.start_worker = [this](WorkerBody body) {
      held_workers.push_back(std::move(body));
      return true;
    };
    // The window was there before the form opened: the toolkit's first-frame focus is past.
    ui.frame([] {});
  }
  // Valid only because the constructor always fills `app.snapshot`.
  const Catalog& catalog() const { return app.snapshot->catalog; }

  void open_offer(std::string_view id) {
    // The id "all" stands for the bundle, which is not in `catalog.products`.
    const Product product = id == "all" ? catalog().bundle : product_of(catalog(), id);
    dispatch(app, OpenOfferRequest{product}, env);
    // An ASSERT inside a void helper only returns from the helper; the calling test goes on, but
    // the failure is recorded.
    ASSERT_TRUE(app.request_form);
  }
  void open_set(const OwnSet& ids) {
    // `quote_set` returns nothing for a set it cannot price, and the form is only opened from a
    // real quote.
    const auto quote = quote_set(catalog(), ids);
    ASSERT_TRUE(quote.has_value());
    dispatch(app, OpenSetRequest{*quote}, env);
    ASSERT_TRUE(app.request_form);
  }

  void resize(Rect to) {
    window = to;
    ui.resize(to.width, to.height);
  }

  UiHarness::Draw draw() {
    return [this] {
      // Only a non-empty action is kept, so a later frame that returns nothing doesn't erase an
      // action raised earlier in the same interaction.
      if (auto action = draw_request_screen(app, window)) last_action = std::move(action);
    };
  }
  void show() {
    last_action.reset();
    // Draws two frames after clearing the last action; no click or key is sent.
    ui.frames(2, draw());
  }
  std::optional<Action> click(std::string_view label) {
    last_action.reset();
    ui.click(label, draw());
    return last_action;
  }
  std::optional<Action> press(int key) {
    last_action.reset();
    ui.press(key, draw());
    return last_action;
  }
  bool shows(std::string_view label) const { return ui.tree().find(label) != nullptr; }
  // Non-empty labels in tree order. Dialog nodes are skipped because the dialog carries the same
  // name as the visible title, which would otherwise appear twice.
  std::vector<std::string> labels() const {
    std::vector<std::string> all;
    for (const AccessNode& node : ui.tree().nodes()) {
      if (!node.label.empty() && node.role != Role::dialog) all.push_back(node.label);
    }
    return all;
  }
};

TEST(RequestScreen, OneProgramShowsItsNamePriceAndTheWayToAddMore) {
  RequestScreen s;
  s.open_offer("photo");
  s.show();
  // The first label is the icon, named by the product id; the price line also becomes the dialog's
  // description below.
  EXPECT_THAT(s.labels(),
              ElementsAre("photo", "ЗАЯВКА НА ПОДПИСКУ", "Фото", "761 ₽ в месяц",
                          "Администратор подтвердит оплату вручную. Статус заявки появится в личном кабинете.",
                          "Добавить ещё программы", "Отправить заявку", "Отмена"));
  EXPECT_TRUE(s.ui.tree().find("Фото", Role::heading));
  EXPECT_EQ(s.ui.node("Фото", Role::dialog).description, "761 ₽ в месяц");
  // The drawn button occupies exactly the rectangle the layout function computes for the large
  // window.
  EXPECT_EQ(s.ui.node("Отправить заявку").rect, offer_request_layout(large).send);
}

TEST(RequestScreen, WholeSuiteOfferShowsThePhotoIconAndNeverOffersMore) {
  RequestScreen s;
  s.open_offer("all");
  s.show();
  // The bundle uses the photo icon and has no "add more" button.
  EXPECT_THAT(s.labels(),
              ElementsAre("photo", "ЗАЯВКА НА ПОДПИСКУ", "Весь Quenlari", "9 999 ₽ в месяц",
                          "Администратор подтвердит оплату вручную. Статус заявки появится в личном кабинете.",
                          "Отправить заявку", "Отмена"));
}

TEST(RequestScreen, OffersMoreProgramsOnlyWithLiveDiscountsAndRoomInTheOwnSet) {
  const Catalog builtin = builtin_catalog_or_fail();  // keys 2 and 3: room for three programs
  Catalog without_discounts = builtin;
  without_discounts.discounts.reset();
  Catalog empty_discounts = builtin;
  empty_discounts.discounts = DiscountMap{};
  const auto snapshot = [](Catalog catalog, bool live) {
    LibrarySnapshot made;
    made.catalog = std::move(catalog);
    made.catalog_live = live;
    return made;
  };
  struct Case {
    const char* name;
    std::string product;
    LibrarySnapshot snapshot;
    OwnSet own_set;
    bool shown;
  };
  // The button appears only for a single program, not the bundle, with live prices, a non-empty
  // discount map and room left in the own set. The built-in discounts reach three programs, so
  // photo plus pdf and video still fits, but a set that already holds three does not.
  const Case cases[] = {
      {"one program, live prices", "photo", snapshot(builtin, true), {}, true},
      {"room for one more", "photo", snapshot(builtin, true), {"pdf", "video"}, true},
      {"the whole suite", "all", snapshot(builtin, true), {}, false},
      {"built-in prices", "photo", snapshot(builtin, false), {}, false},
      {"no discounts", "photo", snapshot(without_discounts, true), {}, false},
      {"an empty discount list", "photo", snapshot(empty_discounts, true), {}, false},
      {"the own set is full", "photo", snapshot(builtin, true), {"pdf", "video", "text"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offers_more_programs(c.product, c.snapshot, c.own_set), c.shown) << c.name;
  }

  RequestScreen s;
  // The own set is read from app state when the form is drawn, so a full set hides the button on
  // the real screen too.
  s.app.own_set_page.own_set = {"pdf", "video", "text"};
  s.open_offer("photo");
  s.show();
  EXPECT_FALSE(s.shows("Добавить ещё программы"));
}

TEST(RequestScreen, OwnSetShowsItsProgramsSavingsAndTotal) {
  RequestScreen s;
  s.open_set({"pdf", "photo", "video"});
  s.show();
  // Each product contributes its icon id, name and price. The separate total is 458 + 761 + 1068 =
  // 2287, the 20% discount shows as 457, and 2287 - 457 = 1830 per month.
  EXPECT_THAT(s.labels(),
              ElementsAre("Заявка на подписку", "Программ в наборе — 3", "pdf", "PDF", "458 ₽", "photo", "Фото",
                          "761 ₽", "video", "Видео", "1 068 ₽", "По отдельности  2 287 ₽", "Скидка 20%   −457 ₽",
                          "1 830 ₽ в месяц", "Доступ появится после подтверждения оплаты администратором.",
                          "Отправить заявку", "Изменить набор"));
  // One dialog holds it all: named by its title, described by the set and its price.
  const AccessNode& dialog = s.ui.node("Заявка на подписку", Role::dialog);
  EXPECT_EQ(dialog.description, "PDF, Фото, Видео. 1 830 ₽ в месяц");
  // Converts the dialog's address into its index in the node vector to check that the send button
  // is a child of the dialog.
  EXPECT_EQ(s.ui.node("Отправить заявку").parent, static_cast<std::size_t>(&dialog - s.ui.tree().nodes().data()));
  const auto layout = set_request_layout(large, 3);
  EXPECT_EQ(s.ui.node("Видео").rect, layout.cells[2].name);
  EXPECT_EQ(s.ui.node("Изменить набор").rect, layout.change);
}

TEST(RequestScreen, SetTitleAndSavingsFollowTheQuote) {
  Catalog catalog = builtin_catalog_or_fail();
  // A ready-made preset for photo and video at a fixed 1500, below their separate sum of 761 +
  // 1068 = 1829.
  catalog.offers.push_back(Preset{"Фото и видео", {"photo", "video"}, 1500, PresetMode::price, 1500});
  Catalog full_reach = catalog;
  full_reach.discounts = DiscountMap{};
  // Every count from 2 to 16 has a 10% discount, so a set of all programs can be quoted at all.
  for (std::uint64_t n = 2; n <= 16; ++n) (*full_reach.discounts)[n] = 10;

  {  // A ready-made set cheaper than the sum carries its name and plain savings.
    RequestScreen s(catalog);
    s.open_set({"photo", "video"});
    s.show();
    EXPECT_TRUE(s.shows("Фото и видео"));
    EXPECT_TRUE(s.shows("Программ в наборе — 2"));
    EXPECT_TRUE(s.shows("По отдельности  1 829 ₽"));
    // Savings follow the preset price, 1829 - 1500 = 329, and are shown as an amount, not a
    // percentage.
    EXPECT_TRUE(s.shows("Экономия  329 ₽"));
    EXPECT_TRUE(s.shows("1 500 ₽ в месяц"));
  }
  {  // Two programs without a discount still show the separate total.
    RequestScreen s(catalog);
    s.open_set({"photo", "vector"});
    s.show();
    EXPECT_TRUE(s.shows("Заявка на подписку"));
    // Photo and vector at 761 each make 1522; with no matching preset and no two-program discount,
    // the "no discount" line appears instead of savings.
    EXPECT_TRUE(s.shows("По отдельности  1 522 ₽"));
    EXPECT_TRUE(s.shows("Без скидки"));
  }
  {  // One program: no count, no separate total, no savings line.
    RequestScreen s(catalog);
    s.open_set({"photo"});
    s.show();
    // With one program the count, separate-total and savings lines are all absent.
    EXPECT_THAT(s.labels(), ElementsAre("Заявка на подписку", "photo", "Фото", "761 ₽", "761 ₽ в месяц",
                                        "Доступ появится после подтверждения оплаты администратором.",
                                        "Отправить заявку", "Изменить набор"));
  }
  {  // Every program: the whole suite at the bundle price, which is above the sum here.
    RequestScreen s(full_reach);
    OwnSet all;
    for (const Product& product : full_reach.products) all.insert(product.id);
    s.open_set(all);
    s.show();
    EXPECT_TRUE(s.shows("Весь Quenlari"));
    EXPECT_TRUE(s.shows("Программ в наборе — 16"));
    EXPECT_TRUE(s.shows("По отдельности  12 499 ₽"));
    // The bundle's 9999 replaces the 10% discounted price: 12499 - 9999 = 2500.
    EXPECT_TRUE(s.shows("Экономия  2 500 ₽"));
    EXPECT_TRUE(s.shows("9 999 ₽ в месяц"));
    // Lines in byte order of their ids: "video" comes last.
    EXPECT_EQ(s.ui.node("Видео").rect, set_request_layout(large, 16).cells[15].name);
  }
}

TEST(RequestScreen, SetDearerThanItsPartsShowsNoSeparateTotal) {
  SetQuote quote;
  quote.lines = {{"photo", "Фото", 761, ""}, {"vector", "Вектор", 761, ""}};
  quote.separate_total = 1522;
  quote.total = 1523;
  // The separate total is hidden only when the quoted total exceeds it; 1523 > 1522 hides it, and
  // equality still shows it.
  EXPECT_FALSE(shows_separate_total(quote));
  quote.total = 1522;
  EXPECT_TRUE(shows_separate_total(quote));

  RequestScreen s;
  quote.total = 1523;
  // The hand-built quote is dispatched directly, bypassing `quote_set`, so the screen draws a
  // total dearer than its parts.
  dispatch(s.app, OpenSetRequest{quote}, s.env);
  s.show();
  EXPECT_FALSE(s.shows("По отдельности  1 522 ₽"));
  EXPECT_FALSE(s.shows("Без скидки"));
  EXPECT_TRUE(s.shows("1 523 ₽ в месяц"));
}

TEST(RequestScreen, ButtonsRaiseTheirActions) {
  {
    RequestScreen s;
    s.open_offer("photo");
    s.show();
    EXPECT_TRUE(std::holds_alternative<SendRequest>(s.click("Отправить заявку").value()));
    EXPECT_TRUE(std::holds_alternative<CloseRequest>(s.click("Отмена").value()));
    const auto add = s.click("Добавить ещё программы");
    // The add-more action carries the id of the program on the form.
    ASSERT_TRUE(add && std::holds_alternative<AddToOwnSet>(*add));
    EXPECT_EQ(std::get<AddToOwnSet>(*add).program_id, "photo");
  }
  {
    RequestScreen s;
    s.open_set({"photo", "vector"});
    s.show();
    EXPECT_TRUE(std::holds_alternative<SendRequest>(s.click("Отправить заявку").value()));
    // "Change set" raises the same `CloseRequest` as "Cancel" on the single-program form.
    EXPECT_TRUE(std::holds_alternative<CloseRequest>(s.click("Изменить набор").value()));
  }
}

TEST(RequestScreen, EscapeClosesBothLayoutsWhereverTheFocusIs) {
  for (const bool set : {false, true}) {
    RequestScreen s;
    if (set) {
      s.open_set({"photo", "vector"});
    } else {
      s.open_offer("photo");
    }
    s.app.focus.login_pending = false;  // nothing has the keyboard focus
    s.show();
    // Confirms that no widget has focus, so Escape must be handled at screen level rather than by
    // a button.
    EXPECT_FALSE(focused_widget()) << set;
    const auto action = s.press(ImGuiKey_Escape);
    ASSERT_TRUE(action) << set;
    EXPECT_TRUE(std::holds_alternative<CloseRequest>(*action)) << set;
  }
}

TEST(RequestScreen, BackButtonTakesTheFocusWhenTheScreenOpens) {
  for (const bool set : {false, true}) {
    RequestScreen s;
    if (set) {
      s.open_set({"photo", "vector"});
    } else {
      s.open_offer("photo");
    }
    // `dispatch` of the open action raises the flag that asks the screen to move focus.
    ASSERT_TRUE(s.app.focus.login_pending);  // set by opening the form
    s.show();
    // Drawing consumes the flag, so focus moves only once per opening.
    EXPECT_FALSE(s.app.focus.login_pending);
    const std::string_view back = set ? "Изменить набор" : "Отмена";
    // The back button, not the send button, receives initial focus, so an accidental Enter doesn't
    // send a request.
    EXPECT_TRUE(s.ui.node(back).focused) << back;
    EXPECT_FALSE(s.ui.node("Отправить заявку").focused);
    // Enter on the focused button goes back.
    const auto action = s.press(ImGuiKey_Enter);
    ASSERT_TRUE(action);
    EXPECT_TRUE(std::holds_alternative<CloseRequest>(*action));
  }
}

TEST(RequestScreen, ClosingGivesTheFocusBackToTheControlThatOpenedIt) {
  RequestScreen s;
  // Lets `dispatch` record which widget had focus when the form opened, for `take_focus_restore`
  // to hand back later.
  s.env.focused_control = [] { return focused_widget(); };
  const Product photo = product_of(s.catalog(), "photo");
  // A stand-in workspace: one button that opens the request and takes the focus back after.
  const auto workspace = [&] {
    // Consumes any pending restore before drawing the button, so the focus request applies to the
    // widget drawn in the same frame.
    if (auto restore = take_focus_restore(s.app)) request_focus(*restore);
    if (draw_button({40, 40, 200, 40}, "Оформить — Фото", colours::white, colours::ink).clicked) {
      s.last_action = OpenOfferRequest{photo};
    }
  };
  // Exactly one of the form or the workspace is drawn each frame, as in the real window.
  const auto frame = [&] {
    if (s.app.request_form) {
      s.draw()();
    } else {
      workspace();
    }
  };
  s.ui.frame(frame);
  s.ui.press(ImGuiKey_Tab, frame);  // the keyboard reaches the workspace button
  ASSERT_TRUE(s.ui.node("Оформить — Фото").focused);
  s.ui.press(ImGuiKey_Enter, frame);
  ASSERT_TRUE(s.last_action);
  // The frame only stores the action; dispatching it is done here, outside the frame.
  dispatch(s.app, std::move(*s.last_action), s.env);
  s.last_action.reset();
  ASSERT_TRUE(s.app.request_form);

  // After two frames the form has taken focus onto its cancel button.
  s.ui.frames(2, frame);
  EXPECT_TRUE(s.ui.node("Отмена").focused);
  s.ui.press(ImGuiKey_Escape, frame);
  ASSERT_TRUE(s.last_action);
  dispatch(s.app, std::move(*s.last_action), s.env);
  EXPECT_FALSE(s.app.request_form);
  // With the form closed, the workspace draws again and the restored focus lands on the button
  // that opened it.
  s.ui.frames(2, frame);
  EXPECT_TRUE(s.ui.node("Оформить — Фото").focused);
}

TEST(RequestScreen, StaysUnchangedWhileSendingAndShowsTheOutcome) {
  RequestScreen s;
  s.open_set({"pdf", "photo", "video"});
  // Kept to show that a refused send doesn't issue a new request number.
  const std::string number = s.app.request_form->request_number;
  s.show();
  const auto before = s.labels();

  dispatch(s.app, SendRequest{}, s.env);
  // The held worker never finishes, so the app remains busy.
  ASSERT_TRUE(s.app.busy());
  s.show();
  EXPECT_TRUE(s.shows("Отправляем заявку…"));
  // The sending notice sits 5 below the top of the status row.
  EXPECT_EQ(s.ui.node("Отправляем заявку…").rect.y, set_request_layout(large, 3).status.y + 5);
  auto while_sending = s.labels();
  // Apart from the sending notice, every label is unchanged while the send runs.
  std::erase(while_sending, "Отправляем заявку…");
  EXPECT_EQ(while_sending, before);

  // Clicks still raise actions; the dispatcher drops them while the order runs.
  const auto back = s.click("Изменить набор");
  ASSERT_TRUE(back);
  dispatch(s.app, std::move(*back), s.env);
  // The dropped close leaves the form open.
  EXPECT_TRUE(s.app.request_form);

  // A refused order leaves the screen open with the reason and the same request number.
  s.app.pending.reset();
  apply_result(s.app, Failed{"Цена изменилась. Обновите библиотеку, чтобы увидеть новый тариф."});
  s.show();
  ASSERT_TRUE(s.app.request_form);
  EXPECT_EQ(s.app.request_form->request_number, number);
  const AccessNode& notice = s.ui.node("Цена изменилась. Обновите библиотеку, чтобы увидеть новый тариф.");
  // The refusal is announced as an assertive live region inside the status row, and the sending
  // notice is gone.
  EXPECT_EQ(notice.live, LiveRegion::assertive);
  EXPECT_EQ(notice.rect, set_request_layout(large, 3).status);
  EXPECT_FALSE(s.shows("Отправляем заявку…"));
}

TEST(RequestScreen, FitsTheSmallerWindow) {
  Catalog six_reach = builtin_catalog_or_fail();
  // Discounts up to six programs make the six-program set quotable and keep the add-more button
  // possible on the single form.
  six_reach.discounts = DiscountMap{{2, 0}, {3, 5}, {4, 5}, {5, 10}, {6, 10}};
  for (const bool set : {false, true}) {
    RequestScreen s(six_reach);
    if (set) {
      s.open_set({"photo", "vector", "video", "pdf", "text", "sheets"});
    } else {
      s.open_offer("photo");
    }
    s.resize(small);
    s.show();
    for (const AccessNode& node : s.ui.tree().nodes()) {
      // Every node, including the dialog, must lie inside the 840 x 584 window after resizing.
      EXPECT_TRUE(node.rect.x >= 0 && node.rect.y >= 0 && node.rect.right() <= 840 && node.rect.bottom() <= 584)
          << node.label;
    }
  }
}

}  // namespace
}  // namespace quenlari::screens
