#pragma once
// What the library lists and what each program's card says and offers: pure rules over the
// snapshot, the installed-programs map and the view settings, recomputed every frame.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/library_snapshot.hpp"
#include "api/records.hpp"
#include "main/actions.hpp"

namespace quenlari::screens {

// What is known of one program this frame.
struct ProgramState {
  std::optional<std::int64_t> grant_end;  // a current grant and its end
  std::optional<std::string> installed;   // the installed version text
  const Package* release = nullptr;       // the first build for this computer, owned by the snapshot
  bool update_available = false;
  bool pending = false;  // a pending order covers it
  bool live_prices = false;
};

// The first package of `packages` for the product, or null.
const Package* release_for(const std::vector<Package>& packages, std::string_view product_id);

// Both texts read as semantic versions and the release orders after the installed one (build
// metadata breaking ties); false when either does not read.
bool update_available(std::string_view installed, std::string_view release);

ProgramState program_state(const LibrarySnapshot& snapshot, const std::map<std::string, std::string>& installed,
                           std::string_view product_id);

// Bytes in mebibytes, rounded to the nearest whole number with halves to the even neighbour.
std::uint64_t whole_mebibytes(std::uint64_t bytes);

// "5 МБ"; "< 1 МБ" for a package that rounds to none but has bytes.
std::string package_size_text(std::uint64_t bytes);

// The status text, the button and what it raises. No action: the button's place holds a
// plain label with its text.
struct CardRow {
  std::string status;
  std::string button;
  std::optional<Action> action;
};

CardRow card_row(Section section, const Product& product, const ProgramState& state);

// The search text trimmed of white space and lower-cased by the full Unicode mapping.
std::string library_query(std::string_view search_text);

// An empty query matches; otherwise the lower-cased "Quenlari {name} {id} {description}"
// must contain it.
bool matches_query(const Product& product, std::string_view query);

// Whether the product is listed in the section under the filter and the (prepared) query.
bool is_listed(Section section, LibraryFilter filter, const ProgramState& state, const Product& product,
               std::string_view query);

// The card's line under the title: description, "installed  →  release", or the monthly price.
std::string second_line(Section section, const Product& product, const ProgramState& state);

// "Мои программы", "Доступные обновления", "Тарифы и заявки".
std::string_view list_heading(Section section);

// What an empty list says instead.
std::string_view empty_list_text(Section section, LibraryFilter filter, std::string_view query,
                                 std::string_view snapshot_notice);

}  // namespace quenlari::screens
