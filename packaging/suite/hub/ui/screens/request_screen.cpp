// The last look at a subscription request before it goes to the service: what is asked for,
// what it costs per month, and that an administrator confirms the payment by hand.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ui/screens/request_layout.hpp"
#include "ui/screens/request_texts.hpp"
#include "ui/screens/screens.hpp"
#include "ui/selection/pricing.hpp"
#include "ui/selection/pricing_texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

namespace {

constexpr float card_rounding = 16.0f;

// A later control replaces an earlier one's action.
class ActionSlot {
 public:
  void raise(Action action) { action_ = std::move(action); }
  std::optional<Action> take() { return std::move(action_); }

 private:
  std::optional<Action> action_;
};

void draw_card(Rect card) {
  fill_rect(card, colours::white, card_rounding);
  stroke_rect(card, colours::rule, 1.0f, card_rounding);
}

void draw_rule(const RuleLine& line) { draw_line(line.from, line.to, colours::rule, 1.0f); }

void draw_send_button(Rect rect, ActionSlot& slot) {
  if (draw_button(rect, request_texts::send, colours::accent, colours::white).clicked) slot.raise(SendRequest{});
}

// "Отмена" or "Изменить набор". It takes the keyboard focus once when the screen opens, so
// Enter or Space right away goes back.
void draw_back_button(HubApp& app, Rect rect, std::string_view text, ActionSlot& slot) {
  if (take_pending_focus(app)) focus_next_widget();
  if (draw_button(rect, text, colours::panel_fill, colours::ink).clicked) slot.raise(CloseRequest{});
}

void draw_offer(HubApp& app, const OfferRequest& offer, Rect window, ActionSlot& slot) {
  const Product& product = offer.product;
  const OfferRequestLayout layout = offer_request_layout(window);
  draw_card(layout.card);
  begin_dialog(layout.card, product.name, monthly_price_text(product.price));
  draw_program_icon(app.icons, layout.icon, offer_icon_id(product.id));
  draw_label(layout.kicker, request_texts::kicker, true, colours::muted, 11.0f);
  draw_heading(layout.name, product.name, colours::ink, 24.0f, HeadingLevel::screen);
  draw_rule(layout.separator);
  draw_label(layout.price, monthly_price_text(product.price), false, colours::ink, 27.0f);
  draw_wrapped_text(layout.note, request_texts::offer_note, colours::muted, 14.0f);
  if (app.snapshot && offers_more_programs(product.id, *app.snapshot, app.own_set_page.own_set)) {
    if (draw_link(layout.add_more, request_texts::add_more)) slot.raise(AddToOwnSet{product.id});
  }
  draw_send_button(layout.send, slot);
  draw_back_button(app, layout.cancel, request_texts::cancel, slot);
  draw_app_status_line(app, layout.status);
  end_dialog();
}

void draw_set(HubApp& app, const SetQuote& quote, Rect window, ActionSlot& slot) {
  const std::size_t count = quote.lines.size();
  const SetRequestLayout layout = set_request_layout(window, count);
  draw_card(layout.card);
  std::string programs;
  for (const Product& product : quote.lines) programs += (programs.empty() ? "" : ", ") + product.name;
  begin_dialog(layout.card, set_title(quote), programs + ". " + monthly_price_text(quote.total));
  draw_heading(layout.title, set_title(quote), colours::ink, 22.0f, HeadingLevel::screen);
  if (layout.count_label) {
    draw_label(*layout.count_label, set_count_text(count), true, colours::muted, 12.0f);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Product& product = quote.lines[i];
    const SetProductCell& cell = layout.cells[i];
    draw_program_icon(app.icons, cell.icon, product.id);
    with_tooltip(draw_label(cell.name, product.name, true, colours::ink, 14.0f), product.name);
    draw_label(cell.price, format_rubles(product.price), false, colours::muted, 13.0f);
  }
  draw_rule(layout.separator);
  if (shows_separate_total(quote)) {
    draw_label(layout.separate_total, separate_total_text(quote), false, colours::muted, 13.0f);
    const SavingsLine savings = savings_line(quote);
    draw_label(layout.savings, savings.text, true, savings.colour, 13.0f);
  }
  draw_label(layout.price, monthly_price_text(quote.total), false, colours::ink, 23.0f);
  draw_wrapped_text(layout.note, request_texts::set_note, colours::muted, 14.0f);
  draw_send_button(layout.send, slot);
  draw_back_button(app, layout.change, request_texts::change_set, slot);
  draw_app_status_line(app, layout.status);
  end_dialog();
}

bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

}  // namespace

std::optional<Action> draw_request_screen(HubApp& app, Rect window) {
  if (!app.request_form) return std::nullopt;
  fill_rect(window, colours::window_fill);
  ActionSlot slot;
  const auto& request = app.request_form->request;
  if (const auto* offer = std::get_if<OfferRequest>(&request)) {
    draw_offer(app, *offer, window, slot);
  } else {
    draw_set(app, std::get<SetRequest>(request).quote, window, slot);
  }
  // Escape goes back wherever the keyboard focus is, also when it is nowhere.
  if (escape_pressed()) slot.raise(CloseRequest{});
  return slot.take();
}

}  // namespace quenlari::screens
