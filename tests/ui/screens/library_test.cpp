#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "ui/screens/library_layout.hpp"
#include "ui/screens/library_rows.hpp"
#include "ui/screens/screens.hpp"

namespace quenlari::screens {
namespace {

using namespace quenlari::testing;
using ::testing::ElementsAre;

// ---- the status-and-action table -------------------------------------------------------------

enum class Raises { nothing, install, launch, offer, account_page, refresh };

Raises kind_of(const std::optional<Action>& action) {
  if (!action) return Raises::nothing;
  if (std::holds_alternative<Install>(*action)) return Raises::install;
  if (std::holds_alternative<Launch>(*action)) return Raises::launch;
  if (std::holds_alternative<OpenOfferRequest>(*action)) return Raises::offer;
  if (std::holds_alternative<OpenAccountPage>(*action)) return Raises::account_page;
  if (std::holds_alternative<Refresh>(*action)) return Raises::refresh;
  ADD_FAILURE() << "unexpected action kind";
  return Raises::nothing;
}

struct RowCase {
  const char* name;
  Section section;
  bool granted;
  const char* installed;  // nullptr: not installed
  const char* release;    // nullptr: no build for this computer
  bool pending;
  bool live;
  std::string status;  // "{date}" stands for the grant's end
  std::string button;
  Raises raises;
};

TEST(LibraryRows, StatusAndActionFollowTheAccountState) {
  const std::vector<RowCase> cases = {
      {"subscriptions, granted", Section::Subscriptions, true, "1.0.0", "2.0.0", false, true, "До {date}",
       "В кабинете ↗", Raises::account_page},
      {"updates, granted, newer build", Section::Updates, true, "1.9.10", "2.0.0", false, true, "Новая версия",
       "Обновить", Raises::install},
      {"library, granted, newer build: opened, not updated", Section::Library, true, "1.9.10", "2.0.0", false, true,
       "Есть обновление", "Открыть", Raises::launch},
      {"granted, installed, same build", Section::Library, true, "2.0.0", "2.0.0", false, true, "Версия 2.0.0",
       "Открыть", Raises::launch},
      {"granted, installed, older build offered", Section::Library, true, "3.0.0", "2.0.0", false, true,
       "Версия 3.0.0", "Открыть", Raises::launch},
      {"granted, installed, unreadable installed version", Section::Library, true, "1.9", "1.10.0", false, true,
       "Версия 1.9", "Открыть", Raises::launch},
      {"granted, nothing to install", Section::Library, true, nullptr, nullptr, false, true, "По подписке",
       "Нет сборки", Raises::nothing},
      {"granted, build present", Section::Library, true, nullptr, "2.0.0", false, false, "5 МБ", "Установить",
       Raises::install},
      {"granted and pending: the grant wins", Section::Library, true, nullptr, "2.0.0", true, true, "5 МБ",
       "Установить", Raises::install},
      {"no grant, pending", Section::Library, false, "1.0.0", "2.0.0", true, true, "На проверке", "В кабинете ↗",
       Raises::account_page},
      {"no grant, pending, subscriptions", Section::Subscriptions, false, nullptr, nullptr, true, false,
       "На проверке", "В кабинете ↗", Raises::account_page},
      {"no grant, live prices", Section::Library, false, "1.0.0", "2.0.0", false, true, "761 ₽/мес.", "Выбрать",
       Raises::offer},
      {"no grant, live prices, subscriptions", Section::Subscriptions, false, nullptr, nullptr, false, true,
       "761 ₽/мес.", "Выбрать", Raises::offer},
      {"no grant, built-in prices", Section::Library, false, nullptr, "2.0.0", false, false, "761 ₽", "Обновить",
       Raises::refresh},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Account account{"anna", {}, {}, {}};
    if (c.granted) account.entitlements.push_back(grant("vector"));
    if (c.pending) account.orders.push_back(pending_order("set", {"photo", "vector"}));
    std::vector<Package> packages;
    if (c.release) packages = {build_of("photo", "9.9.9"), build_of("vector", c.release)};
    const LibrarySnapshot snapshot = snapshot_of(account, packages, c.live);
    std::map<std::string, std::string> installed;
    if (c.installed) installed["vector"] = c.installed;

    const Product& vector = snapshot.catalog.products.at(1);
    ASSERT_EQ(vector.id, "vector");
    const ProgramState state = program_state(snapshot, installed, "vector");
    const CardRow row = card_row(c.section, vector, state);

    std::string status = c.status;
    if (const auto at = status.find("{date}"); at != std::string::npos) {
      status.replace(at, 6, format_expiry(*state.grant_end));
    }
    EXPECT_EQ(row.status, status);
    EXPECT_EQ(row.button, c.button);
    EXPECT_EQ(kind_of(row.action), c.raises);
    if (row.action && std::holds_alternative<Install>(*row.action)) {
      // The card's own build, not the first package of the list.
      EXPECT_EQ(std::get<Install>(*row.action).package, packages.at(1));
    }
    if (row.action && std::holds_alternative<Launch>(*row.action)) {
      EXPECT_EQ(std::get<Launch>(*row.action).program_id, "vector");
    }
    if (row.action && std::holds_alternative<OpenOfferRequest>(*row.action)) {
      EXPECT_EQ(std::get<OpenOfferRequest>(*row.action).product, vector);
    }
  }
}

TEST(LibraryRows, APendingWholeSuiteRequestCoversEveryProgramButNotAGrantedOne) {
  Account account{"anna", {grant("photo")}, {}, {pending_order("all")}};
  const LibrarySnapshot snapshot = snapshot_of(account, {build_of("photo", "1.0.0")});
  for (const Product& product : snapshot.catalog.products) {
    SCOPED_TRACE(product.id);
    const CardRow row = card_row(Section::Library, product, program_state(snapshot, {}, product.id));
    if (product.id == "photo") {
      EXPECT_EQ(row.button, "Установить");
    } else {
      EXPECT_EQ(row.status, "На проверке");
      EXPECT_EQ(kind_of(row.action), Raises::account_page);
    }
  }
}

TEST(LibraryRows, EndedGrantOffersTheProgramAgain) {
  Account account{"anna", {grant("vector", -10)}, {}, {}};
  const LibrarySnapshot snapshot = snapshot_of(account, {build_of("vector", "1.0.0")});
  const ProgramState state = program_state(snapshot, {{"vector", "1.0.0"}}, "vector");
  EXPECT_FALSE(state.grant_end);
  EXPECT_EQ(card_row(Section::Library, snapshot.catalog.products.at(1), state).button, "Выбрать");
}

TEST(LibraryRows, SizesRoundToWholeMebibytesHalvesToEven) {
  constexpr std::uint64_t mib = 1048576;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {{0, 0},
                                                                      {1000000, 1},
                                                                      {mib, 1},
                                                                      {mib / 2, 0},
                                                                      {mib / 2 + 1, 1},
                                                                      {mib * 3 / 2, 2},
                                                                      {mib * 5 / 2, 2},
                                                                      {mib * 7 / 2, 4},
                                                                      {mib * 5 / 2 + 1, 3},
                                                                      {~std::uint64_t{0}, 17592186044416}};
  for (const auto& [bytes, whole] : cases) EXPECT_EQ(whole_mebibytes(bytes), whole) << bytes;
}

TEST(LibraryRows, SizeTextNeverCallsASmallPackageEmpty) {
  constexpr std::uint64_t mib = 1048576;
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {1, "< 1 МБ"}, {mib / 2, "< 1 МБ"}, {mib / 2 + 1, "1 МБ"}, {5 * mib, "5 МБ"}, {0, "0 МБ"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(package_size_text(bytes), text) << bytes;
}

TEST(LibraryRows, UpdateNeedsTwoReadableVersionsInOrder) {
  struct Case {
    const char* installed;
    const char* release;
    bool update;
  };
  const std::vector<Case> cases = {
      {"1.9.10", "2.0.0", true},     {"1.9", "1.10.0", false},       {"1.0.0", "1.0.0", false},
      {"2.0.0", "1.9.10", false},    {"1.0.0-beta", "1.0.0", true},  {"1.0.0+a", "1.0.0+b", true},
      {"1.0.0+b", "1.0.0+a", false}, {"1.0.0", "1.0.0+build", true}, {"1.9.9", "v2.0.0", false},
      {"", "1.0.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(update_available(c.installed, c.release), c.update) << c.installed << " " << c.release;
}

// ---- which programs are listed ----------------------------------------------------------------

std::vector<std::string> listed_ids(const LibrarySnapshot& snapshot,
                                    const std::map<std::string, std::string>& installed, Section section,
                                    LibraryFilter filter, std::string_view search) {
  std::vector<std::string> ids;
  const std::string query = library_query(search);
  for (const Product& p : snapshot.catalog.products) {
    if (is_listed(section, filter, program_state(snapshot, installed, p.id), p, query)) ids.push_back(p.id);
  }
  return ids;
}

TEST(LibraryRows, SearchIsTrimmedAndCaseBlindOverNameIdAndDescription) {
  const LibrarySnapshot snapshot = snapshot_of(Account{"anna", {}, {}, {}});
  const auto all = [&](std::string_view search) {
    return listed_ids(snapshot, {}, Section::Library, LibraryFilter::All, search);
  };
  EXPECT_EQ(all(" \t\u00a0 ").size(), 16u);
  EXPECT_EQ(all("quenlari").size(), 16u);
  EXPECT_EQ(all("QUENLARI Ф"), (std::vector<std::string>{"photo", "library"}));
  EXPECT_THAT(all("ФОТО"), ElementsAre("photo", "library"));
  EXPECT_THAT(all("  ВиДеО "), ElementsAre("video"));
  EXPECT_THAT(all("pdf"), ElementsAre("pdf"));
  EXPECT_THAT(all("ЧЕРТЁЖ"), ElementsAre("cad"));
  EXPECT_THAT(all("ПОКАДРОВАЯ"), ElementsAre("animation"));
  EXPECT_THAT(all("фото вектор"), ElementsAre());
}

TEST(LibraryRows, FiltersAndTheUpdatesSectionNarrowTheList) {
  Account account{"anna", {grant("photo"), grant("video"), grant("pdf")}, {}, {}};
  const LibrarySnapshot snapshot =
      snapshot_of(account, {build_of("photo", "2.0.0"), build_of("video", "3.0.2"), build_of("cad", "1.0.0")});
  const std::map<std::string, std::string> installed = {{"photo", "1.0.0"}, {"video", "3.0.2"}, {"cad", "0.1.0"}};
  EXPECT_THAT(listed_ids(snapshot, installed, Section::Library, LibraryFilter::BySubscription, ""),
              ElementsAre("photo", "video", "pdf"));
  EXPECT_THAT(listed_ids(snapshot, installed, Section::Library, LibraryFilter::Installed, ""),
              ElementsAre("photo", "video", "cad"));
  // An update is listed whether or not the program is granted; the card then offers it.
  EXPECT_THAT(listed_ids(snapshot, installed, Section::Updates, LibraryFilter::All, ""), ElementsAre("photo", "cad"));
  EXPECT_THAT(listed_ids(snapshot, installed, Section::Updates, LibraryFilter::All, "фото"), ElementsAre("photo"));
  EXPECT_EQ(listed_ids(snapshot, installed, Section::Subscriptions, LibraryFilter::All, "").size(), 16u);
}

TEST(LibraryRows, EmptyListSaysWhy) {
  EXPECT_EQ(empty_list_text(Section::Library, LibraryFilter::Installed, "x", ""), "Программ по этому запросу нет.");
  EXPECT_EQ(empty_list_text(Section::Updates, LibraryFilter::All, "x", "warn"), "Программ по этому запросу нет.");
  EXPECT_EQ(empty_list_text(Section::Updates, LibraryFilter::All, "", ""), "Все установленные программы обновлены.");
  EXPECT_EQ(empty_list_text(Section::Updates, LibraryFilter::All, "", "Список загрузок временно недоступен."),
            "Обновите список, чтобы проверить новые версии.");
  EXPECT_EQ(empty_list_text(Section::Library, LibraryFilter::BySubscription, "", ""),
            "Пока нет активной подписки. Выберите тариф во вкладке «Все».");
  EXPECT_EQ(empty_list_text(Section::Library, LibraryFilter::Installed, "", ""), "Установленных программ пока нет.");
}

TEST(LibraryRows, SecondLineBySection) {
  const LibrarySnapshot snapshot = snapshot_of(Account{"anna", {}, {}, {}}, {build_of("photo", "2.4.1")});
  const Product& photo = snapshot.catalog.products.at(0);
  const ProgramState state = program_state(snapshot, {{"photo", "2.4.0"}}, "photo");
  EXPECT_EQ(second_line(Section::Library, photo, state), photo.description);
  EXPECT_EQ(second_line(Section::Updates, photo, state), "2.4.0  →  2.4.1");
  EXPECT_EQ(second_line(Section::Subscriptions, photo, state), "761 ₽ в месяц");
}

// ---- layout --------------------------------------------------------------------------------

TEST(LibraryLayout, HeadingRowChipsAndListAtBothWindowSizes) {
  // The content the workspace hands over below the whole-suite card at 1110 x 750.
  const LibraryLayout wide = library_layout({249.75f, 298.0f, 815.85f, 452.0f}, true);
  EXPECT_EQ(wide.heading, (Rect{249.75f, 298.0f, 543.85f, 38.0f}));
  EXPECT_EQ(wide.search, (Rect{831.6f, 299.0f, 234.0f, 35.0f}));
  EXPECT_EQ(wide.chips[0], (Rect{249.75f, 344.0f, 60.0f, 31.0f}));
  EXPECT_EQ(wide.chips[1], (Rect{313.75f, 344.0f, 118.0f, 31.0f}));
  EXPECT_EQ(wide.chips[2], (Rect{435.75f, 344.0f, 140.0f, 31.0f}));
  EXPECT_FLOAT_EQ(wide.separator_y, 386.0f);
  EXPECT_EQ(wide.list, (Rect{249.75f, 387.0f, 815.85f, 363.0f}));
  EXPECT_EQ(wide.empty_text.y, 411.0f);

  // 840 x 584 in the Updates section: no card above and no chips.
  const LibraryLayout small = library_layout({207.6f, 112.0f, 598.8f, 472.0f}, false);
  EXPECT_FALSE(small.has_chips);
  EXPECT_FLOAT_EQ(small.heading.width, 326.8f);
  EXPECT_FLOAT_EQ(small.search.x, 572.4f);
  EXPECT_FLOAT_EQ(small.separator_y, 158.0f);
  EXPECT_EQ(small.list, (Rect{207.6f, 159.0f, 598.8f, 425.0f}));
}

TEST(LibraryLayout, CardColumnsWidenAbove685) {
  const float wide_width = card_row_width(815.85f);
  EXPECT_FLOAT_EQ(wide_width, 807.85f);
  const CardLayout wide = card_layout({249.75f, 387.0f}, wide_width);
  EXPECT_EQ(wide.icon, (Rect{249.75f, 400.0f, 46.0f, 46.0f}));
  EXPECT_FLOAT_EQ(wide.title.x, 308.75f);
  EXPECT_FLOAT_EQ(wide.title.width, 807.85f - 196.0f - 147.0f);
  EXPECT_EQ(wide.second_line.y, 423.0f);
  EXPECT_FLOAT_EQ(wide.status.x, 249.75f + 807.85f - 124.0f - 147.0f);
  EXPECT_FLOAT_EQ(wide.status.width, 141.0f);
  EXPECT_FLOAT_EQ(wide.button.x, 249.75f + 807.85f - 124.0f);
  EXPECT_EQ(wide.button.width, 121.0f);
  EXPECT_FLOAT_EQ(wide.separator_to.x, 249.75f + 807.85f);
  EXPECT_EQ(wide.separator_from.y, 458.0f);

  const CardLayout small = card_layout({207.6f, 0.0f}, card_row_width(598.8f));
  EXPECT_FLOAT_EQ(small.title.width, 590.8f - 196.0f - 113.0f);
  EXPECT_FLOAT_EQ(small.status.width, 107.0f);
  EXPECT_EQ(card_layout({0, 0}, 685.0f).status.width, 107.0f);
  EXPECT_EQ(card_layout({0, 0}, 100.0f).title.width, 1.0f);
}

// ---- drawn through the harness -----------------------------------------------------------------

struct LibraryPage : ::testing::Test {
  ScreenHarness h{[](HubApp& app, Rect window) {
                    return draw_library_page(app, {40.0f, 20.0f, window.width - 80.0f, window.height - 20.0f});
                  },
                  1110.0f, 750.0f};

  void SetUp() override {
    Account account{"anna", {grant("photo"), grant("video")}, {}, {pending_order("pdf")}};
    h.app.snapshot = snapshot_of(account, {build_of("photo", "2.4.1", 1000000), build_of("video", "3.0.2")});
    h.app.installed = {{"video", "3.0.2"}};
  }

  std::vector<std::string> card_buttons() {
    std::vector<std::string> labels;
    for (const AccessNode& n : h.ui.tree().nodes()) {
      if (n.role == Role::button && n.label.find(" — Quenlari ") != std::string::npos) labels.push_back(n.label);
    }
    return labels;
  }
};

TEST_F(LibraryPage, CardButtonsRaiseTheirActions) {
  const auto install = h.click("Установить — Quenlari Фото");
  ASSERT_TRUE(install && std::holds_alternative<Install>(*install));
  EXPECT_EQ(std::get<Install>(*install).package.product, "photo");

  const auto launch = h.click("Открыть — Quenlari Видео");
  ASSERT_TRUE(launch && std::holds_alternative<Launch>(*launch));
  EXPECT_EQ(std::get<Launch>(*launch).program_id, "video");

  const auto review = h.click("В кабинете ↗ — Quenlari PDF");
  EXPECT_TRUE(review && std::holds_alternative<OpenAccountPage>(*review));

  const auto offer = h.click("Выбрать — Quenlari Вектор");
  ASSERT_TRUE(offer && std::holds_alternative<OpenOfferRequest>(*offer));
  EXPECT_EQ(std::get<OpenOfferRequest>(*offer).product.id, "vector");

  // Texts: the status in the success colour's row, the size rounded, the tooltip on both lines.
  EXPECT_EQ(h.ui.node("1 МБ").description, "1 МБ");
  // A card's button carries the card's status, for a screen reader that reaches it by Tab.
  EXPECT_EQ(h.ui.node("Установить — Quenlari Фото", Role::button).description, h.ui.node("1 МБ").label);
  EXPECT_TRUE(h.has("Quenlari Фото"));
  EXPECT_EQ(h.ui.node("Ретушь, цветокоррекция и работа со слоями.").description,
            "Ретушь, цветокоррекция и работа со слоями.");
}

TEST_F(LibraryPage, ChipsSetTheFilterAndReportTheirState) {
  h.frame();
  EXPECT_EQ(h.ui.node("Все", Role::button).selected, true);
  EXPECT_EQ(h.ui.node("Установленные", Role::button).selected, false);
  EXPECT_FALSE(h.click("Установленные"));
  EXPECT_EQ(h.app.workspace.library_filter, LibraryFilter::Installed);
  h.frame();
  EXPECT_EQ(h.ui.node("Установленные", Role::button).selected, true);
  EXPECT_THAT(card_buttons(), ElementsAre("Открыть — Quenlari Видео"));

  h.click("По подписке");
  h.frame();
  EXPECT_THAT(card_buttons(), ElementsAre("Установить — Quenlari Фото", "Открыть — Quenlari Видео"));

  h.app.snapshot->account.entitlements.clear();
  h.frame();
  EXPECT_TRUE(h.has("Пока нет активной подписки. Выберите тариф во вкладке «Все»."));
}

TEST_F(LibraryPage, TypingInTheSearchFieldNarrowsTheList) {
  h.frame();
  EXPECT_EQ(card_buttons().size(), 16u);
  h.ui.click("Поиск программ", h.draw(), Role::text_field);
  h.ui.type("ФОТОТЕ", h.draw());
  h.frame();
  EXPECT_EQ(h.app.workspace.search_text, "ФОТОТЕ");
  EXPECT_THAT(card_buttons(), ElementsAre("Выбрать — Quenlari Фототека"));
  h.ui.type("x", h.draw());
  h.frame();
  EXPECT_TRUE(card_buttons().empty());
  EXPECT_TRUE(h.has("Программ по этому запросу нет."));
}

TEST_F(LibraryPage, SectionsChangeHeadingSecondLineAndRows) {
  h.app.workspace.section = Section::Updates;
  h.app.installed["photo"] = "2.4.0";
  h.frame();
  EXPECT_TRUE(h.has("Доступные обновления", Role::heading));
  EXPECT_FALSE(h.has("Все", Role::button));
  EXPECT_THAT(card_buttons(), ElementsAre("Обновить — Quenlari Фото"));
  EXPECT_TRUE(h.has("2.4.0  →  2.4.1"));

  h.app.workspace.section = Section::Subscriptions;
  h.frame();
  EXPECT_TRUE(h.has("Тарифы и заявки", Role::heading));
  EXPECT_TRUE(h.has("761 ₽ в месяц"));
  EXPECT_TRUE(h.has("В кабинете ↗ — Quenlari Фото"));

  // A program without a build shows a plain label where the button would be.
  h.app.workspace.section = Section::Library;
  h.app.snapshot->packages.clear();
  h.app.installed.clear();
  h.frame();
  EXPECT_TRUE(h.has("Нет сборки", Role::text));
  EXPECT_FALSE(h.has("Нет сборки — Quenlari Фото"));
}

TEST_F(LibraryPage, UpdatesAfterAWarningAskForARefreshInsteadOfClaimingAllIsCurrent) {
  h.app.workspace.section = Section::Updates;
  h.frame();
  EXPECT_TRUE(h.has("Все установленные программы обновлены."));
  h.app.snapshot->notice = "Список загрузок временно недоступен. Обновите библиотеку.";
  h.frame();
  EXPECT_TRUE(h.has("Обновите список, чтобы проверить новые версии."));
}

TEST_F(LibraryPage, ScrollPositionIsKeptPerSectionAndFilter) {
  h.resize(840.0f, 584.0f);
  h.frame();
  const auto card_top = [&] { return h.ui.node("Quenlari Фото").rect.y; };
  const float unscrolled = card_top();

  // Wheel down over the list (the pointer rests there a frame first).
  h.ui.hover({300.0f, 400.0f}, h.draw());
  ImGui::GetIO().MouseWheel = -3.0f;
  h.ui.hover({300.0f, 400.0f}, h.draw());
  h.frame();
  const float scrolled = card_top();
  ASSERT_LT(scrolled, unscrolled);

  // Another filter has its own position; coming back finds the first one again.
  h.app.workspace.library_filter = LibraryFilter::BySubscription;
  h.frames();
  EXPECT_EQ(card_top(), unscrolled);
  h.app.workspace.library_filter = LibraryFilter::All;
  h.frames();
  EXPECT_EQ(card_top(), scrolled);

  // Another section starts at its top (42 higher there, without the chips).
  h.app.workspace.section = Section::Subscriptions;
  h.frames();
  EXPECT_EQ(card_top(), unscrolled - 42.0f);
}

}  // namespace
}  // namespace quenlari::screens
