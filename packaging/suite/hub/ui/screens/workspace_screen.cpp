#include <array>
#include <string>
#include <utility>

#include <imgui.h>

#include "ui/screens/screens.hpp"
#include "ui/screens/sidebar_icons.hpp"
#include "ui/screens/workspace_layout.hpp"
#include "ui/screens/workspace_rules.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

namespace {

constexpr std::array<Section, 4> sections = {Section::Library, Section::Updates, Section::Subscriptions,
                                             Section::OwnSetPage};
constexpr std::string_view workspace_caption = "РАБОЧЕЕ ПРОСТРАНСТВО";

// The frame's one action: a later control replaces an earlier one.
struct ActionSlot {
  std::optional<Action> action;
  void raise(std::optional<Action> raised) {
    if (raised) action = std::move(raised);
  }
};

void draw_sidebar(HubApp& app, const SidebarLayout& layout, ActionSlot& slot) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the workspace is drawn signed in only
  const LibrarySnapshot& snapshot = *app.snapshot;
  fill_rect(layout.strip, colours::panel_fill);
  draw_line(layout.rule_from, layout.rule_to, colours::rule, 1.0f);
  draw_heading(layout.brand, "Quenlari", colours::ink, 26.0f, HeadingLevel::section);
  draw_label(layout.caption, workspace_caption, true, colours::muted, 9.5f);

  begin_tab_list(Rect{layout.items.front().x, layout.items.front().y, layout.items.front().width,
                      layout.items.back().bottom() - layout.items.front().y},
                 workspace_caption);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section section = sections[i];
    if (section == Section::OwnSetPage && !shows_own_set_item(snapshot.catalog, app.workspace.section)) continue;
    const bool current = app.workspace.section == section;
    // Just signed in: the focus starts here, its ring waiting for the keyboard.
    if (current && std::exchange(app.focus.section_pending, false)) focus_next_widget_quietly();
    const Interaction item =
        draw_button(layout.items[i], section_title(section), current ? colours::selected_fill : colours::panel_fill,
                    colours::ink, ButtonOptions{}.page_tab(current));
    draw_section_icon(section, layout.icon_centres[i]);
    if (item.clicked) slot.raise(ShowSection{section});
  }
  end_tab_list();

  const std::string& login = snapshot.account.login;
  draw_line(layout.account_rule_from, layout.account_rule_to, colours::rule, 1.0f);
  fill_circle(layout.avatar_centre, layout.avatar_radius, colours::accent);
  // The avatar's letter only repeats the login beside it: not said.
  const Interaction letter =
      draw_centred_label(layout.avatar_letter, avatar_letter(login), true, colours::white, 15.0f);
  frame_accessibility().at(letter.node).role = Role::graphic;
  // A long login is cut; the tooltip keeps it readable.
  with_tooltip(draw_label(layout.login, login, true, colours::ink, 13.0f), login);
  draw_label(layout.account_caption, "Аккаунт Quenlari", false, colours::muted, 11.0f);
  if (draw_link(layout.account_link, "Личный кабинет ↗")) slot.raise(OpenAccountPage{});
  if (draw_link(layout.sign_out_link, "Выйти")) slot.raise(SignOut{});
}

// The page's own controls on the header's row come before "Обновить список", which stands right
// of them: Tab follows reading order.
void draw_header(HubApp& app, const HeaderLayout& layout, Rect own_set_content, ActionSlot& slot) {
  draw_label(layout.caption, workspace_caption, true, colours::muted, 10.0f);
  if (app.workspace.section_chosen) announce_politely(layout.title, section_title(app.workspace.section));
  draw_heading(layout.title, section_title(app.workspace.section), colours::ink, 37.0f, HeadingLevel::screen);
  if (app.workspace.section == Section::OwnSetPage) slot.raise(draw_own_set_header_row(app, own_set_content));
  if (draw_button(layout.refresh, "Обновить список", colours::white, colours::ink).clicked) slot.raise(Refresh{});
}

void draw_suite_card(const HubApp& app, Rect window, const HeaderLayout& header, ActionSlot& slot) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the workspace is drawn signed in only
  const LibrarySnapshot& snapshot = *app.snapshot;
  const Product& bundle = snapshot.catalog.bundle;
  const WholeSuite suite = whole_suite(snapshot);
  const SuiteCardLayout card = suite_card_layout(window, header, suite.pending);

  draw_brand_gradient(card.card);
  // The two program images lean out of the card's right side and are cut at its edges.
  ImGui::PushClipRect(ImVec2(card.card.x, card.card.y), ImVec2(card.card.right(), card.card.bottom()), true);
  draw_program_icon(app.icons, card.vector_icon, "vector", vector_icon_turn);
  draw_program_icon(app.icons, card.photo_icon, "photo", photo_icon_turn);
  ImGui::PopClipRect();

  draw_label(card.caption, suite_caption(suite), true, colours::blush, 10.0f);
  draw_heading(card.name, bundle.name, colours::white, 29.0f, HeadingLevel::section);
  draw_label(card.offer, suite_offer_text(suite, bundle), false, colours::blush, 14.0f);
  SuiteButton first = suite_first_button(suite, bundle);
  const ButtonOptions on_card = ButtonOptions{}.on(Surface::gradient);
  // Known by its place, not its text: after a whole-suite request it reads «Заявка отправлена ↗»
  // and takes back the focus it had when the request screen opened.
  ButtonOptions first_options = on_card;
  first_options.identity("suite-first");
  if (draw_button(card.first_button, first.text, colours::blush, colours::ink, first_options).clicked) {
    slot.raise(std::move(first.action));
  }
  if (shows_own_set_button(suite) &&
      draw_button(card.second_button, "Собрать свой набор", colours::accent, colours::white, on_card).clicked) {
    slot.raise(ShowSection{Section::OwnSetPage});
  }
}

}  // namespace

std::optional<Action> draw_workspace_screen(HubApp& app, Rect window) {
  if (!app.snapshot) return std::nullopt;
  const WorkspaceLayout layout = workspace_layout(window);
  ActionSlot slot;

  draw_sidebar(app, layout.sidebar, slot);
  const Rect own_set = own_set_content(window, layout.header);
  draw_header(app, layout.header, own_set, slot);

  if (app.workspace.section == Section::OwnSetPage) {
    slot.raise(draw_own_set_page(app, own_set));
    return std::move(slot.action);
  }

  const bool with_card = app.workspace.section != Section::Updates;
  if (with_card) draw_suite_card(app, window, layout.header, slot);
  const bool with_status = shows_status_line(app);
  if (with_status) draw_app_status_line(app, list_status_line(window, layout.header, with_card));
  const float top = content_top(window, with_card, with_status);
  slot.raise(draw_library_page(app, list_content(window, layout.header, top)));
  return std::move(slot.action);
}

}  // namespace quenlari::screens
