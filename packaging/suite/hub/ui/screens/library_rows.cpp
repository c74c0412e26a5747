#include "ui/screens/library_rows.hpp"

#include <algorithm>
#include <compare>

#include <fmt/format.h>

#include "api/session_rules.hpp"
#include "api/unicode_text.hpp"
#include "api/version.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari::screens {

const Package* release_for(const std::vector<Package>& packages, std::string_view product_id) {
  const auto found =
      std::find_if(packages.begin(), packages.end(), [&](const Package& p) { return p.product == product_id; });
  return found == packages.end() ? nullptr : &*found;
}

bool update_available(std::string_view installed, std::string_view release) {
  const auto have = parse_version(installed);
  const auto offered = parse_version(release);
  return have && offered && compare_versions(*offered, *have) == std::strong_ordering::greater;
}

ProgramState program_state(const LibrarySnapshot& snapshot, const std::map<std::string, std::string>& installed,
                           std::string_view product_id) {
  ProgramState state;
  state.grant_end = is_entitled(snapshot.account, product_id);
  if (const auto found = installed.find(std::string(product_id)); found != installed.end()) {
    state.installed = found->second;
  }
  state.release = release_for(snapshot.packages, product_id);
  state.update_available =
      state.installed && state.release && update_available(*state.installed, state.release->version);
  state.pending = has_pending_order(snapshot.account, product_id);
  state.live_prices = snapshot.catalog_live;
  return state;
}

std::uint64_t whole_mebibytes(std::uint64_t bytes) {
  constexpr std::uint64_t mebibyte = 1048576;
  const std::uint64_t whole = bytes / mebibyte;
  const std::uint64_t rest = bytes % mebibyte;
  if (rest * 2 > mebibyte || (rest * 2 == mebibyte && whole % 2 == 1)) return whole + 1;
  return whole;
}

std::string package_size_text(std::uint64_t bytes) {
  const std::uint64_t whole = whole_mebibytes(bytes);
  // A small package is not an empty one.
  if (whole == 0 && bytes > 0) return "< 1 МБ";
  return fmt::format("{} МБ", whole);
}

CardRow card_row(Section section, const Product& product, const ProgramState& state) {
  const bool grant = state.grant_end.has_value();
  if (grant) {
    if (section == Section::Subscriptions) {
      return {"До " + format_expiry(*state.grant_end), "В кабинете ↗", OpenAccountPage{}};
    }
    if (state.update_available && section == Section::Updates) {
      return {"Новая версия", "Обновить", Install{*state.release}};
    }
    // Outside the Updates section an installed program with a newer build is opened, not
    // updated.
    if (state.update_available) return {"Есть обновление", "Открыть", Launch{product.id}};
    if (state.installed) return {"Версия " + *state.installed, "Открыть", Launch{product.id}};
    if (state.release == nullptr) return {"По подписке", "Нет сборки", std::nullopt};
    return {package_size_text(state.release->size), "Установить", Install{*state.release}};
  }
  if (state.pending) return {"На проверке", "В кабинете ↗", OpenAccountPage{}};
  if (state.live_prices) return {format_rubles(product.price) + "/мес.", "Выбрать", OpenOfferRequest{product}};
  return {format_rubles(product.price), "Обновить", Refresh{}};
}

std::string library_query(std::string_view search_text) { return to_lower_full(trim_unicode_space(search_text)); }

bool matches_query(const Product& product, std::string_view query) {
  if (query.empty()) return true;
  const std::string searched =
      to_lower_full(fmt::format("Quenlari {} {} {}", product.name, product.id, product.description));
  return searched.find(query) != std::string::npos;
}

bool is_listed(Section section, LibraryFilter filter, const ProgramState& state, const Product& product,
               std::string_view query) {
  if (section == Section::Updates && !state.update_available) return false;
  if (filter == LibraryFilter::BySubscription && !state.grant_end) return false;
  if (filter == LibraryFilter::Installed && !state.installed) return false;
  return matches_query(product, query);
}

std::string second_line(Section section, const Product& product, const ProgramState& state) {
  switch (section) {
    case Section::Updates:
      return fmt::format("{}  →  {}", state.installed.value_or(""),
                         state.release != nullptr ? state.release->version : "");
    case Section::Subscriptions:
      return monthly_price_text(product.price);
    case Section::Library:
    case Section::OwnSetPage:
      break;
  }
  return product.description;
}

std::string_view list_heading(Section section) {
  switch (section) {
    case Section::Updates:
      return "Доступные обновления";
    case Section::Subscriptions:
      return "Тарифы и заявки";
    case Section::Library:
    case Section::OwnSetPage:
      break;
  }
  return "Мои программы";
}

std::string_view empty_list_text(Section section, LibraryFilter filter, std::string_view query,
                                 std::string_view snapshot_notice) {
  if (!query.empty()) return "Программ по этому запросу нет.";
  if (section == Section::Updates) {
    return snapshot_notice.empty() ? "Все установленные программы обновлены."
                                   : "Обновите список, чтобы проверить новые версии.";
  }
  if (filter == LibraryFilter::BySubscription) return "Пока нет активной подписки. Выберите тариф во вкладке «Все».";
  return "Установленных программ пока нет.";
}

}  // namespace quenlari::screens
