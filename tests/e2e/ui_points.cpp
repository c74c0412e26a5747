// Prints where a control of the hub's window sits, from the same layout functions the screens
// draw with, so scripts that drive the real window by mouse click computed places rather than
// guessed ones.
//
//   quenlari-ui-points WIDTH HEIGHT NAME...
//
// For each NAME one line "CX CY X Y W H": the centre (whole pixels) and the rectangle, in window
// points (pixels at a scale of 1). NAME is dotted; see usage() for the list. Exit 2 on an
// unknown name.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screens/library_layout.hpp"
#include "ui/screens/own_set_layout.hpp"
#include "ui/screens/request_layout.hpp"
#include "ui/screens/sign_in_layout.hpp"
#include "ui/screens/workspace_layout.hpp"

namespace {

using quenlari::AuthMode;
using quenlari::Rect;
namespace screens = quenlari::screens;

// The choice grid is laid out for this many catalogue programs, so choiceN places hold only for a
// catalogue of that size.
constexpr std::size_t catalogue_products = 16;

int usage() {
  std::fputs(
      "usage: quenlari-ui-points WIDTH HEIGHT NAME...\n"
      "names:\n"
      "  signin.MODE.FIELD      MODE signin|register|reset; FIELD login|code|password|forgot|show|submit|\n"
      "                         mode_link|retry|status\n"
      "  sidebar.N              section item N (0 library, 1 updates, 2 subscriptions, 3 own set)\n"
      "  sidebar.account|sidebar.signout|header.refresh\n"
      "  suite.first|suite.first_pending|suite.second|suite.card\n"
      "  status.SECTION         the list sections' status line (SECTION library|updates|subscriptions)\n"
      "  list.SECTION.S.search|list.SECTION.S.chipN|list.SECTION.S.rowN|list.SECTION.S.rowN.status|\n"
      "                         list.SECTION.S.rowN.title|list.SECTION.S.empty\n"
      "                         S = 1 when a status line is shown, else 0; rowN is the card's button\n"
      "  ownset.S.select_all|ownset.S.status|ownset.S.offers|ownset.S.choiceN|\n"
      "  ownset.S.choiceN.box|ownset.S.summary|ownset.S.summary_button|ownset.S.reset|ownset.S.removeN\n"
      "                         (with the ready-made sets; choiceN is the N-th catalogue program)\n"
      "  offer.send|offer.cancel|offer.add_more|offer.status|offer.card\n"
      "  setN.send|setN.change|setN.status|setN.card   (a set of N programs)\n",
      stderr);
  // The same exit code serves bad sizes, too few arguments and unknown names.
  return 2;
}

// Always returns at least one part, so parts[0] exists even for an empty name; "a..b" gives an
// empty middle part.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.emplace_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// "row12" with prefix "row" → 12.
std::optional<std::size_t> indexed(const std::string& part, std::string_view prefix) {
  // A prefix with nothing after it, or with anything but digits after it, gives no index; "row12"
  // builds 1, then 1 × 10 + 2 = 12.
  if (!part.starts_with(prefix) || part.size() == prefix.size()) return std::nullopt;
  std::size_t value = 0;
  for (const char c : std::string_view(part).substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

std::optional<AuthMode> auth_mode(const std::string& name) {
  if (name == "signin") return AuthMode::SignIn;
  if (name == "register") return AuthMode::Register;
  if (name == "reset") return AuthMode::ResetPassword;
  return std::nullopt;
}

std::optional<quenlari::Section> list_section(const std::string& name) {
  if (name == "library") return quenlari::Section::Library;
  if (name == "updates") return quenlari::Section::Updates;
  if (name == "subscriptions") return quenlari::Section::Subscriptions;
  return std::nullopt;
}

std::optional<Rect> sign_in_point(Rect window, const std::vector<std::string>& p) {
  // Only names of three parts are looked up: signin, a mode and a field.
  if (p.size() != 3) return std::nullopt;
  const std::optional<AuthMode> mode = auth_mode(p[1]);
  if (!mode) return std::nullopt;
  const screens::SignInFormLayout f = screens::sign_in_layout(window, *mode).form;
  const std::string& field = p[2];
  if (field == "login") return f.login_field;
  if (field == "code") return f.code_field;
  if (field == "password") return f.password_field;
  if (field == "forgot") return f.forgot_link;
  if (field == "show") return f.show_password;
  if (field == "submit") return f.submit;
  if (field == "mode_link") return f.mode_link;
  if (field == "retry") return f.retry_link;
  if (field == "status") return f.status_line;
  return std::nullopt;
}

std::optional<Rect> workspace_point(Rect window, const std::vector<std::string>& p) {
  const screens::WorkspaceLayout w = screens::workspace_layout(window);
  // Reached only with two or more parts, so p[1] exists; a single digit from 0 to 3 indexes the
  // sidebar items.
  if (p[0] == "sidebar" && p.size() == 2) {
    if (p[1] == "account") return w.sidebar.account_link;
    if (p[1] == "signout") return w.sidebar.sign_out_link;
    if (p[1].size() == 1 && p[1][0] >= '0' && p[1][0] <= '3')
      return w.sidebar.items[static_cast<std::size_t>(p[1][0] - '0')];
    return std::nullopt;
  }
  if (p[0] == "header" && p.size() == 2 && p[1] == "refresh") return w.header.refresh;
  if (p[0] == "suite" && p.size() == 2) {
    const bool pending = p[1] == "first_pending";
    // The card is laid out in its pending form only for first_pending, and both first names return
    // the same first button of that layout.
    const screens::SuiteCardLayout card = screens::suite_card_layout(window, w.header, pending);
    if (p[1] == "first" || p[1] == "first_pending") return card.first_button;
    if (p[1] == "second") return card.second_button;
    if (p[1] == "card") return card.card;
    return std::nullopt;
  }
  if (p[0] == "status" && p.size() == 2) {
    const std::optional<quenlari::Section> section = list_section(p[1]);
    if (!section) return std::nullopt;
    // The flag is true for every section but updates, the same flag content_top receives for list
    // names below.
    return screens::list_status_line(window, w.header, *section != quenlari::Section::Updates);
  }
  if (p[0] == "list" && (p.size() == 4 || p.size() == 5)) {
    const std::optional<quenlari::Section> section = list_section(p[1]);
    if (!section || (p[2] != "0" && p[2] != "1")) return std::nullopt;
    const bool card = *section != quenlari::Section::Updates;
    // S from the name: "1" lays the list out with room for the status line.
    const float top = screens::content_top(window, card, p[2] == "1");
    const screens::LibraryLayout list =
        screens::library_layout(screens::list_content(window, w.header, top), *section == quenlari::Section::Library);
    if (p.size() == 4 && p[3] == "search") return list.search;
    if (p.size() == 4 && p[3] == "empty") return list.empty_text;
    // Chips exist only where the layout has them, and only indices 0 to 2 are answered.
    if (const auto chip = indexed(p[3], "chip"); chip && p.size() == 4 && list.has_chips && *chip < 3) {
      return list.chips[*chip];
    }
    if (const auto row = indexed(p[3], "row")) {
      // The list starts scrolled to its top.
      const quenlari::Point corner{list.list.x, list.list.y + screens::card_row_height * static_cast<float>(*row)};
      const screens::CardLayout c = screens::card_layout(corner, screens::card_row_width(list.list.width));
      if (p.size() == 4) return c.button;
      if (p[4] == "status") return c.status;
      if (p[4] == "title") return c.title;
    }
    return std::nullopt;
  }
  if (p[0] == "ownset" && p.size() >= 3) {
    if (p[1] != "0" && p[1] != "1") return std::nullopt;
    // S chooses whether the page has its status line, and the ready-made sets are always laid out,
    // as the usage text states.
    const screens::OwnSetPageLayout page =
        screens::own_set_page_layout(screens::own_set_content(window, w.header), p[1] == "1", true);
    const std::string& what = p[2];
    if (p.size() == 3) {
      if (what == "select_all") return page.select_all;
      if (what == "status") return page.status_line;
      if (what == "offers") return page.offers;
      if (what == "summary") return page.summary;
      if (what == "summary_button") return screens::summary_layout(page.summary).offer_button;
      if (what == "reset") return screens::summary_layout(page.summary).reset;
    }
    if (const auto choice = indexed(what, "choice")) {
      // The grid gives the card relative to the choice area, so it is moved to the area's corner.
      const screens::ChoiceGrid grid = screens::choice_grid(page.choices.width, catalogue_products);
      const Rect card = screens::choice_card(grid, *choice).moved(page.choices.x, page.choices.y);
      if (p.size() == 3) return card;
      if (p[3] == "box") return screens::card_parts(card).box;
      return std::nullopt;
    }
    if (const auto line = indexed(what, "remove"); line && p.size() == 3) {
      // The remove control of order line N, placed the same way relative to the summary's order
      // area.
      const Rect area = screens::summary_layout(page.summary).order_lines;
      const Rect row = screens::order_row(screens::order_row_width(area.width), *line).moved(area.x, area.y);
      return screens::order_line_parts(row).remove;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Rect> request_point(Rect window, const std::vector<std::string>& p) {
  if (p.size() != 2) return std::nullopt;
  if (p[0] == "offer") {
    const screens::OfferRequestLayout o = screens::offer_request_layout(window);
    if (p[1] == "send") return o.send;
    if (p[1] == "cancel") return o.cancel;
    if (p[1] == "add_more") return o.add_more;
    if (p[1] == "status") return o.status;
    if (p[1] == "card") return o.card;
    return std::nullopt;
  }
  const std::optional<std::size_t> n = indexed(p[0], "set");
  // set0 and names like "settings" give no count, so no layout is computed for them.
  if (!n || *n == 0) return std::nullopt;
  const screens::SetRequestLayout s = screens::set_request_layout(window, *n);
  if (p[1] == "send") return s.send;
  if (p[1] == "change") return s.change;
  if (p[1] == "status") return s.status;
  if (p[1] == "card") return s.card;
  return std::nullopt;
}

std::optional<Rect> point(Rect window, const std::string& name) {
  const std::vector<std::string> parts = split(name);
  if (parts[0] == "signin") return sign_in_point(window, parts);
  // Any first part beginning with "set" goes to request_point, which refuses it unless the rest is
  // a number of at least 1.
  if (parts[0] == "offer" || parts[0].starts_with("set")) return request_point(window, parts);
  // Single-part names other than those above are unknown.
  if (parts.size() >= 2) return workspace_point(window, parts);
  return std::nullopt;
}

std::optional<float> size_argument(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The whole argument must be a decimal number from 1 to 100000, so "12px" and "0" are refused.
  if (end == text || *end != '\0' || value < 1 || value > 100000) return std::nullopt;
  return static_cast<float>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::optional<float> width = size_argument(argv[1]);
  const std::optional<float> height = size_argument(argv[2]);
  if (!width || !height) return usage();
  // The window sits at the origin, so every rectangle is in window points from its top-left
  // corner.
  const Rect window{0.0f, 0.0f, *width, *height};
  for (int i = 3; i < argc; ++i) {
    const std::optional<Rect> rect = point(window, argv[i]);
    if (!rect) {
      std::fprintf(stderr, "unknown name: %s\n", argv[i]);
      // Stops at the first unknown name; lines already printed for earlier names stay on stdout.
      return usage();
    }
    const quenlari::Point centre = rect->centre();
    // One line per name, in argument order, each value rounded to the nearest whole point.
    std::printf("%ld %ld %ld %ld %ld %ld\n", std::lround(centre.x), std::lround(centre.y), std::lround(rect->x),
                std::lround(rect->y), std::lround(rect->width), std::lround(rect->height));
  }
  return 0;
}
