#pragma once
// Subscription requests: the request number, the price check against the service's current
// catalogue, the request body, and the check that the answer describes the request sent.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/client/transport.hpp"
#include "api/records.hpp"
#include "api/service_text.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view request_number_failed = "Не удалось создать номер заявки.";
inline constexpr std::string_view offer_price_changed =
    "Цена изменилась. Обновите библиотеку, чтобы увидеть новый тариф.";
}  // namespace texts

// 32 lower-case hexadecimal digits from the system's random source.
Outcome<std::string> new_request_number();
// The bytes in order, two lower-case hexadecimal digits each, leading zeros kept.
std::string format_request_number(const std::array<std::uint8_t, 16>& bytes);

// A request for one program or the whole suite (`all`) at the price the customer was shown.
// Priced only against the service's current catalogue: nothing is sent when it differs.
Outcome<Order> submit_offer_request(Client& client, const Saved& session, std::string_view product_id,
                                    std::uint64_t expected_price, std::string_view request_id);

// The whole suite and single programs go as offer requests; a set of two or more programs is
// sent as a set and the service judges its price.
Outcome<Order> submit_set_request(Client& client, const Saved& session, const SetQuote& quote,
                                  std::string_view request_id);

}  // namespace quenlari
