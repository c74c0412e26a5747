// The "Свой набор" page: the customer ticks programs (or picks a ready-made set), sees the set
// priced in the summary card, and goes on to the request screen from there. Every price and
// every text that depends on one comes from the pricing rules; edits are actions.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "api/session_rules.hpp"
#include "ui/screens/own_set_layout.hpp"
#include "ui/screens/screens.hpp"
#include "ui/screens/workspace_rules.hpp"
#include "ui/selection/own_set.hpp"
#include "ui/selection/pricing.hpp"
#include "ui/selection/pricing_texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

namespace {

constexpr std::string_view refresh_hint = "Обновите список, чтобы получить цены наборов.";
constexpr std::string_view choose_offer_face = "Выбрать готовый набор";
constexpr std::string_view offer_pending = "Уже есть заявка";
constexpr std::string_view request_sent = "Заявка отправлена";
// A program the customer already has (a running grant) is not offered again.
constexpr std::string_view already_included = "Уже в подписке";
constexpr std::string_view empty_set_hint = "Отметьте нужные программы в списке, чтобы узнать стоимость набора.";

// Everything one frame of the page reads, and what it changes.
struct Page {
  HubApp& app;
  const Catalog& catalog;
  const Account& account;
  std::uint64_t reach = 1;
  WidgetId now_focused = 0;
  std::optional<Action> action;

  const OwnSet& own_set() const { return app.own_set_page.own_set; }
};

// Every edit goes to the dispatcher. The window shell draws several frames after every input
// event, and every edit comes from one, so the changed set shows without asking for more.
void edit(Page& page, OwnSetEdit change) { page.action = EditOwnSet{std::move(change)}; }

// The catalogue's products, each id once (the first product with it), in catalogue order.
template <class Visit>
void for_each_product(const Catalog& catalog, Visit&& visit) {
  std::set<std::string_view> seen;
  for (const Product& product : catalog.products) {
    if (seen.insert(product.id).second) visit(product);
  }
}

// A card or "×" that gains keyboard focus is scrolled into its area's view.
void follow_focus(Page& page, const Interaction& control, const ScrollArea& area, Rect rect) {
  if (!control.focused) return;
  page.now_focused = control.id;
  if (control.id != page.app.own_set_page.focused) area.scroll_into_view(rect);
}

// --- the ready-made sets -------------------------------------------------------------------

// The entry names what stands in the way: a pending request, the whole set already held, or the
// programs of it already held ("«Фото» уже в подписке"), which the set would charge for again.
std::string offer_entry_text(const Preset& preset, const Catalog& catalog, const Account& account) {
  const OfferConflicts conflicts = offer_conflicts(preset, account);
  std::string price;
  if (conflicts.pending) {
    price = offer_pending;
  } else if (!conflicts.held.empty() && conflicts.held.size() == preset.products.size()) {
    price = already_included;
  } else if (!conflicts.held.empty()) {
    const std::set<std::string_view> held(conflicts.held.begin(), conflicts.held.end());
    std::string names;
    for_each_product(catalog, [&](const Product& product) {
      if (!held.contains(product.id)) return;
      if (!names.empty()) names += ", ";
      names += fmt::format("«{}»", product.name);
    });
    price = fmt::format("{} уже в подписке", names);
  } else {
    price = format_rubles(preset.price);
  }
  return fmt::format("{} · {} шт. · {}", preset.name, preset.products.size(), price);
}

// The entry text, then the set's program names in catalogue order.
std::string offer_tooltip(std::string_view entry, const Preset& preset, const Catalog& catalog) {
  const std::set<std::string_view> ids(preset.products.begin(), preset.products.end());
  std::string names;
  for_each_product(catalog, [&](const Product& product) {
    if (!ids.contains(product.id)) return;
    if (!names.empty()) names += ", ";
    names += product.name;
  });
  return fmt::format("{}\n{}", entry, names);
}

void draw_offers(Page& page, const OwnSetPageLayout& layout) {
  const Preset* matching = matching_offer(page.catalog, page.own_set());
  const std::string_view face = matching != nullptr ? std::string_view(matching->name) : choose_offer_face;
  DropDown list("named-offers", layout.offers, face, layout.offers_popup_width, layout.offers_popup_height);
  if (!list.is_open()) return;
  int index = 0;
  for (const Preset& preset : page.catalog.offers) {
    const ScopedId id(index++);
    const std::string text = offer_entry_text(preset, page.catalog, page.account);
    const bool enabled = offer_conflicts(preset, page.account).choosable();
    if (list.entry(text, &preset == matching, enabled, offer_tooltip(text, preset, page.catalog))) {
      edit(page, ChooseOffer{preset});
    }
  }
}

// --- the program cards ---------------------------------------------------------------------

void draw_check_box(const CardParts& parts, bool selected) {
  if (selected) {
    fill_rect(parts.box, colours::accent, 5.0f);
    stroke_polyline(parts.check, colours::white, 1.8f);
  } else {
    stroke_rect(parts.box, colours::muted, 1.2f, 5.0f);
  }
}

// The toolkit greys the card's surface and texts; the image needs a veil of the card's fill.
void veil(Rect rect, Rgb fill) {
  const float alpha = 1.0f - ImGui::GetStyle().DisabledAlpha;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.x, rect.y), ImVec2(rect.right(), rect.bottom()),
                                            IM_COL32(fill.r, fill.g, fill.b, static_cast<int>(alpha * 255.0f)));
}

void draw_card(Page& page, const ScrollArea& area, Rect card, const Product& product) {
  const bool selected = page.own_set().contains(product.id);
  const bool unavailable = unavailable_for_own_set(page.account, product.id);
  const bool enabled = (selected || page.own_set().size() < page.reach) && !unavailable;
  const Rgb fill = selected ? colours::blush : colours::white;
  const CardParts parts = card_parts(card);

  const std::string line = !unavailable                                  ? format_rubles(product.price)
                           : has_pending_order(page.account, product.id) ? std::string(request_sent)
                                                                         : std::string(already_included);
  // The card's price or status is said after its name, as it shows beneath it.
  const Interaction surface =
      draw_button(card, "", fill, colours::ink,
                  ButtonOptions{}.label(product.name).description(line).checked(selected).disabled(!enabled));
  ImGui::BeginDisabled(!enabled);
  draw_program_icon(page.app.icons, parts.icon, product.id);
  if (!enabled) veil(parts.icon, fill);
  draw_label(parts.name, product.name, true, enabled ? colours::ink : colours::muted, 13.0f);
  draw_label(parts.price, line, false, colours::muted, 12.0f);
  if (selected) stroke_rect(card, colours::accent, 1.6f, 7.0f);
  if (enabled) draw_check_box(parts, selected);
  ImGui::EndDisabled();

  follow_focus(page, surface, area, card);
  if (surface.clicked && enabled) edit(page, TickProgram{product.id});
}

void draw_choices(Page& page, const OwnSetPageLayout& layout) {
  const ChoiceGrid grid = choice_grid(layout.choices.width, page.catalog.products.size());
  const ScrollArea area("set-choices", layout.choices, grid.content_height);
  const Point origin = area.origin();
  std::size_t index = 0;
  for_each_product(page.catalog, [&](const Product& product) {
    const ScopedId id(static_cast<int>(index));
    draw_card(page, area, choice_card(grid, index).moved(origin.x, origin.y), product);
    ++index;
  });
}

// --- the summary card ----------------------------------------------------------------------

void draw_order_lines(Page& page, Rect rect) {
  std::vector<const Product*> chosen;
  for_each_product(page.catalog, [&](const Product& product) {
    if (page.own_set().contains(product.id)) chosen.push_back(&product);
  });
  const ScrollArea area("order-lines", rect, static_cast<float>(chosen.size()) * order_line_height);
  const Point origin = area.origin();
  const float row_width = order_row_width(rect.width);
  std::optional<std::string> reveal = std::exchange(page.app.own_set_page.reveal_line, std::nullopt);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Product& product = *chosen[i];
    const ScopedId id(product.id);
    const Rect row = order_row(row_width, i).moved(origin.x, origin.y);
    const OrderLineParts parts = order_line_parts(row);
    if (reveal == product.id) area.scroll_into_view(row);

    draw_program_icon(page.app.icons, parts.icon, product.id);
    with_tooltip(draw_label(parts.name, product.name, true, colours::ink, 12.5f), product.name);
    draw_label(parts.price, format_rubles(product.price), false, colours::muted, 12.0f);
    const std::string remove_label = fmt::format("Убрать «{}» из набора", product.name);
    const Interaction remove =
        draw_button(parts.remove, "×", colours::panel_fill, colours::ink, ButtonOptions{}.label(remove_label));
    follow_focus(page, remove, area, row);
    if (remove.clicked) edit(page, TickProgram{product.id});
  }
}

std::optional<Action> summary_action(const SummaryOffer& offer) {
  switch (offer.action) {
    case SummaryActionKind::OpenSetRequest:
      if (offer.quote) return OpenSetRequest{*offer.quote};
      break;
    case SummaryActionKind::OpenOfferRequest:
      if (offer.bundle) return OpenOfferRequest{*offer.bundle};
      break;
    case SummaryActionKind::OpenAccountPage:
      return OpenAccountPage{};
  }
  return std::nullopt;
}

void draw_quote(Page& page, const SummaryLayout& layout, const SetQuote& quote) {
  if (shows_separate_total(quote)) {
    draw_label(layout.separate_total, separate_total_text(quote), false, colours::muted, 13.0f);
    const SavingsLine savings = savings_line(quote);
    // The discount is heard with the new total when a tick changes it.
    draw_status_label(layout.savings, savings.text, true, savings.colour, 13.0f);
  }
  const Interaction total = draw_label(layout.total, monthly_price_text(quote.total), true, colours::ink, 21.0f);
  // Read out politely when a tick changes it, as a notice is, so the customer hears the new price.
  frame_accessibility().at(total.node).live = LiveRegion::polite;

  const SummaryOffer offer = summary_offer(quote, page.catalog, page.account);
  if (offer.text) {
    const SummaryText& text = *offer.text;
    if (text.wrapped) {
      draw_wrapped_text(layout.offer_text_wrapped, text.text, text.colour, text.size);
    } else {
      with_tooltip(draw_label(layout.offer_text, text.text, text.semibold, text.colour, text.size), text.text);
    }
  }
  if (draw_button(layout.offer_button, offer.button, colours::accent, colours::white).clicked) {
    page.action = summary_action(offer);
  }
}

void draw_summary(Page& page, Rect card) {
  fill_rect(card, colours::white, 15.0f);
  stroke_rect(card, colours::rule, 1.0f, 15.0f);
  const SummaryLayout layout = summary_layout(card);
  draw_heading(layout.heading, fmt::format("Выбрано {} из {}", page.own_set().size(), page.reach), colours::ink,
               19.0f, HeadingLevel::section);
  if (page.own_set().empty()) {
    page.app.own_set_page.reveal_line.reset();
    draw_wrapped_text(layout.empty_hint, empty_set_hint, colours::muted, 14.0f);
    return;
  }

  draw_order_lines(page, layout.order_lines);
  draw_line(layout.rule_from, layout.rule_to, colours::rule, 1.0f);
  if (const std::optional<SetQuote> quote = quote_set(page.catalog, page.own_set())) {
    draw_quote(page, layout, *quote);
  }
  if (draw_link(layout.reset, "Сбросить выбор")) edit(page, ClearOwnSet{});
}

// "Выбрать все" is offered while every program fits the set and some free program is left out.
bool offers_select_all(const Page& page) {
  const std::size_t count = page.catalog.products.size();
  if (count == 0 || page.reach != count) return false;
  for (const Product& product : page.catalog.products) {
    if (!page.own_set().contains(product.id) && !unavailable_for_own_set(page.account, product.id)) return true;
  }
  return false;
}

}  // namespace

std::optional<Action> draw_own_set_header_row(HubApp& app, Rect content) {
  if (!app.snapshot) return std::nullopt;
  const Catalog& catalog = app.snapshot->catalog;
  if (!has_discounts(catalog) || !app.snapshot->catalog_live) return std::nullopt;
  const OwnSetPageLayout layout = own_set_page_layout(content, shows_status_line(app), !catalog.offers.empty());
  Page page{app, catalog, app.snapshot->account, discount_reach(catalog), 0, std::nullopt};
  if (offers_select_all(page) &&
      draw_button(layout.select_all, "Выбрать все", colours::white, colours::ink).clicked) {
    edit(page, SelectAllPrograms{});
  }
  return std::move(page.action);
}

std::optional<Action> draw_own_set_page(HubApp& app, Rect content) {
  if (!app.snapshot) return std::nullopt;
  const LibrarySnapshot& snapshot = *app.snapshot;
  const Catalog& catalog = snapshot.catalog;
  const bool status_shown = shows_status_line(app);
  const OwnSetPageLayout layout = own_set_page_layout(content, status_shown, !catalog.offers.empty());

  if (!has_discounts(catalog) || !snapshot.catalog_live) {
    draw_notice_text(layout.refresh_hint, refresh_hint, true);
    return std::nullopt;
  }

  Page page{app, catalog, snapshot.account, discount_reach(catalog), 0, std::nullopt};
  const std::string discounts = discount_summary(catalog.discounts, own_set_discount_limit(catalog));
  with_tooltip(draw_label(layout.discounts, discounts, false, colours::muted, 14.0f), discounts);
  if (status_shown) draw_app_status_line(app, layout.status_line);

  if (!catalog.offers.empty()) draw_offers(page, layout);
  draw_choices(page, layout);
  draw_summary(page, layout.summary);

  app.own_set_page.focused = page.now_focused;
  return std::move(page.action);
}

}  // namespace quenlari::screens
