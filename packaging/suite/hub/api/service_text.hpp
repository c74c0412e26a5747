#pragma once
// Every failure a user can see is one ready Russian sentence, passed on unchanged.
#include <expected>
#include <string>
#include <string_view>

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

}  // namespace quenlari
