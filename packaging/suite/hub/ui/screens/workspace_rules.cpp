#include "ui/screens/workspace_rules.hpp"

#include <algorithm>

#include "api/session_rules.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari::screens {

namespace {

// Bytes of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}
}  // namespace

std::string_view section_title(Section section) {
  switch (section) {
    case Section::Updates:
      return "Обновления";
    case Section::Subscriptions:
      return "Подписки";
    case Section::OwnSetPage:
      return "Свой набор";
    case Section::Library:
      break;
  }
  return "Библиотека";
}

std::string avatar_letter(std::string_view login) {
  if (login.empty()) return "Q";
  const auto lead = static_cast<unsigned char>(login.front());
  if (lead >= 'a' && lead <= 'z') return std::string(1, static_cast<char>(lead - 'a' + 'A'));
  const std::size_t length = std::min(sequence_length(lead), login.size());
  return std::string(login.substr(0, length));
}

bool has_discounts(const Catalog& catalog) { return catalog.discounts.has_value() && !catalog.discounts->empty(); }

bool shows_own_set_item(const Catalog& catalog, Section current) {
  return has_discounts(catalog) || current == Section::OwnSetPage;
}

WholeSuite whole_suite(const LibrarySnapshot& snapshot) {
  WholeSuite suite;
  suite.active_until = active_until(snapshot.account, whole_suite_id);
  suite.pending = has_pending_order(snapshot.account, whole_suite_id);
  suite.live_prices = snapshot.catalog_live;
  suite.discounts = has_discounts(snapshot.catalog);
  return suite;
}

std::string_view suite_caption(const WholeSuite& suite) {
  return suite.active_until ? "МОЯ ПОДПИСКА" : "ЕДИНАЯ ПОДПИСКА";
}

std::string suite_offer_text(const WholeSuite& suite, const Product& bundle) {
  if (suite.active_until) return "Все 16 программ до " + format_expiry(*suite.active_until) + ".";
  return whole_suite_price_text(bundle.price);
}

SuiteButton suite_first_button(const WholeSuite& suite, const Product& bundle) {
  if (suite.active_until) return {"Моя подписка ↗", OpenAccountPage{}};
  if (suite.pending) return {"Заявка отправлена ↗", OpenAccountPage{}};
  if (suite.live_prices) return {"Выбрать тариф", OpenOfferRequest{bundle}};
  return {"Обновить цены", Refresh{}};
}

bool shows_own_set_button(const WholeSuite& suite) {
  return suite.discounts && suite.live_prices && !suite.blocked();
}

}  // namespace quenlari::screens
