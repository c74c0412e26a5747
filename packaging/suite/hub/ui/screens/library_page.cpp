#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ui/screens/library_layout.hpp"
#include "ui/screens/library_rows.hpp"
#include "ui/screens/screens.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

namespace {

struct Chip {
  std::string_view text;
  LibraryFilter filter;
};
constexpr std::array<Chip, 3> chips = {Chip{"Все", LibraryFilter::All},
                                       Chip{"По подписке", LibraryFilter::BySubscription},
                                       Chip{"Установленные", LibraryFilter::Installed}};
constexpr std::string_view search_name = "Поиск программ";

struct ListedProgram {
  const Product* product = nullptr;
  ProgramState state;
};

void draw_chips(HubApp& app, const LibraryLayout& layout) {
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const bool selected = app.workspace.library_filter == chips[i].filter;
    const Interaction chip =
        draw_button(layout.chips[i], chips[i].text, selected ? colours::selected_fill : colours::window_fill,
                    selected ? colours::accent : colours::muted, ButtonOptions{}.radio(selected));
    if (chip.clicked) app.workspace.library_filter = chips[i].filter;
  }
}

// One program's card; returns what its button raised.
std::optional<Action> draw_card(const HubApp& app, Section section, const ListedProgram& listed, Point corner,
                                float width, const ScrollArea& area) {
  const Product& product = *listed.product;
  const CardLayout card = card_layout(corner, width);
  CardRow row = card_row(section, product, listed.state);

  draw_program_icon(app.icons, card.icon, product.id);
  draw_label(card.title, "Quenlari " + product.name, true, colours::ink, 15.0f);
  const std::string line = second_line(section, product, listed.state);
  with_tooltip(draw_label(card.second_line, line, false, colours::muted, 12.5f), line);
  const Rgb status_colour = listed.state.grant_end ? colours::success : colours::muted;
  with_tooltip(draw_label(card.status, row.status, false, status_colour, 12.5f), row.status);

  std::optional<Action> raised;
  if (row.action) {
    const std::string label = fmt::format("{} — Quenlari {}", row.button, product.name);
    // Known by the program, not by its text: the focus stays when «Установить» becomes «Открыть».
    const std::string identity = "card-button/" + product.id;
    const Interaction button = draw_button(card.button, row.button, colours::white, colours::ink,
                                           ButtonOptions{}.label(label).identity(identity).description(row.status));
    // Tab scrolls just far enough for the button, which leaves its ring cut at the list's edge:
    // the whole card comes into view instead.
    if (gained_keyboard_focus(button.id)) area.scroll_into_view({corner.x, corner.y, width, card_row_height});
    if (button.clicked) raised = std::move(row.action);
  } else {
    draw_label(card.button, row.button, true, colours::muted, 12.5f);
  }
  fill_rect({card.separator_from.x, card.separator_from.y, card.separator_to.x - card.separator_from.x, 1.0f},
            colours::rule);
  return raised;
}

}  // namespace

std::optional<Action> draw_library_page(HubApp& app, Rect content) {
  if (!app.snapshot) return std::nullopt;
  const LibrarySnapshot& snapshot = *app.snapshot;
  const Section section = app.workspace.section;
  const LibraryLayout layout = library_layout(content, section == Section::Library);

  draw_heading(layout.heading, list_heading(section), colours::ink, 21.0f, HeadingLevel::section);
  draw_text_field(layout.search, search_name, search_name, app.workspace.search_text, false);
  if (layout.has_chips) draw_chips(app, layout);
  fill_rect({content.x, layout.separator_y, content.width, 1.0f}, colours::rule);

  const LibraryFilter filter = app.workspace.library_filter;
  const std::string query = library_query(app.workspace.search_text);
  std::vector<ListedProgram> listed;
  for (const Product& product : snapshot.catalog.products) {
    ProgramState state = program_state(snapshot, app.installed, product.id);
    if (is_listed(section, filter, state, product, query)) listed.push_back({&product, std::move(state)});
  }

  if (listed.empty()) {
    const Interaction empty = draw_wrapped_text(
        layout.empty_text, empty_list_text(section, filter, query, snapshot.notice), colours::muted, 14.0f);
    // Heard as it appears: a search that finds nothing, a list an update emptied.
    frame_accessibility().at(empty.node).live = LiveRegion::polite;
    return std::nullopt;
  }

  // The scroll position is remembered per section and filter, by the area's identity.
  const std::string identity = fmt::format("library/{}/{}", static_cast<int>(section), static_cast<int>(filter));
  const ScrollArea area(identity, layout.list, card_row_height * static_cast<float>(listed.size()));
  const float width = card_row_width(layout.list.width);
  std::optional<Action> raised;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Point corner{area.origin().x, area.origin().y + card_row_height * static_cast<float>(i)};
    if (auto action = draw_card(app, section, listed[i], corner, width, area)) raised = std::move(action);
  }
  return raised;
}

}  // namespace quenlari::screens
