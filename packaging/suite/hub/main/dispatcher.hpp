#pragma once
// The bridge between the screens and the background: the dispatcher turns each Action into a
// state change or a background operation, and the results step (every frame, before drawing)
// applies what an operation sent back and keeps a signed-in window awake for the expiry check
// and the five-minute refresh. UI thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "main/actions.hpp"
#include "main/hub_app.hpp"
#include "main/operation.hpp"
#include "main/procedures.hpp"
#include "session_store/session_store.hpp"
#include "ui/base/drawing_context.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view operation_not_started = "Не удалось запустить операцию. Повторите попытку.";
inline constexpr std::string_view operation_cut_short = "Операция прервана.";
inline constexpr std::string_view check_subscription = "Проверьте подписку на программу.";
inline constexpr std::string_view open_in_browser_prefix = "Откройте в браузере ";
inline constexpr std::string_view password_changed = "Пароль изменён. Войдите с новым паролем.";
inline constexpr std::string_view signed_out = "Вы вышли из Quenlari.";
inline constexpr std::string_view program_installed = "Программа установлена. Нажмите «Открыть».";
inline constexpr std::string_view installed_program_missing = "Не удалось найти программу после установки.";
inline constexpr std::string_view launch_requested = "Запрос на запуск отправлен.";

inline constexpr std::string_view authenticate_status = "Проверяем данные…";
inline constexpr std::string_view reset_password_status = "Меняем пароль…";
inline constexpr std::string_view refresh_status = "Обновляем библиотеку…";
inline constexpr std::string_view sign_out_status = "Завершаем сеанс…";
inline constexpr std::string_view order_status = "Отправляем заявку…";
inline constexpr std::string_view install_status = "Скачиваем и проверяем программу…";
inline constexpr std::string_view launch_status = "Открываем программу…";
}  // namespace texts

// "Заявка на 7 490 ₽ отправлена. …", the price written as every amount in the workspace is.
std::string order_sent_text(std::uint64_t price);

// How often the window looks at a running operation, and how often a signed-in idle window
// wakes for the expiry check and the refresh timer.
inline constexpr std::chrono::milliseconds poll_interval{150};
inline constexpr std::chrono::milliseconds idle_interval{15000};
// A signed-in window refreshes the library once more than this has passed.
inline constexpr std::chrono::seconds refresh_interval{300};

// A drawing context for places without a window.
class NoDrawingContext final : public DrawingContext {
 public:
  void request_repaint() override {}
  void request_repaint_after(std::chrono::milliseconds) override {}
};

// What the dispatcher and the results step depend on besides the state.
struct Environment {
  Services services;  // copied into every operation
  // The window's drawing context, shared with every worker; never null.
  std::shared_ptr<DrawingContext> drawing_context = std::make_shared<NoDrawingContext>();
  WorkerStarter start_worker = &start_worker_thread;
  // The control that has the keyboard focus now; the UI provides it.
  std::function<std::optional<WidgetId>()> focused_control = [] { return std::optional<WidgetId>(); };
  // The stored session as read at start and for a refresh while signed out.
  std::function<std::optional<Saved>()> load_session = &quenlari::load_session;
};

// The account page: the service origin (ending in "/") followed by "account/".
std::string account_page_address(const Environment& env);

// Discarded while an operation runs; otherwise a state change, an operation or nothing, and
// a request for an immediate repaint.
void dispatch(HubApp& app, Action action, const Environment& env);

// Once per frame before drawing.
void results_step(HubApp& app, const Environment& env);

// The state change and notice for one result (the operation already removed).
void apply_result(HubApp& app, OperationResult result);

// After the application object is built: a stored session starts a refresh at once.
void start_up(HubApp& app, const Environment& env);

}  // namespace quenlari
