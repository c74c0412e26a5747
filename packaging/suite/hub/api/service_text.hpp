#pragma once
// Every failure a user can see is one ready Russian sentence, passed on unchanged.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quenlari {

using ServiceText = std::string;

template <class T>
using Outcome = std::expected<T, ServiceText>;

namespace texts {
inline constexpr std::string_view malformed_data =
    "Служба Quenlari вернула некорректные данные. Обновите список позже.";
inline constexpr std::string_view connection =
    "Не удалось установить защищённое соединение с Quenlari. Проверьте сеть и повторите попытку.";
inline constexpr std::string_view expiry = "Время входа истекло. Войдите снова.";
}  // namespace texts

inline std::unexpected<ServiceText> fail(std::string_view text) {
  return std::unexpected<ServiceText>(ServiceText(text));
}

// The record `read` finds in an answer, or the malformed-data text when it finds none.
template <class T>
Outcome<T> read_answer(std::string_view bytes, std::optional<T> (*read)(std::string_view)) {
  if (auto record = read(bytes)) return *std::move(record);
  return fail(texts::malformed_data);
}

}  // namespace quenlari
