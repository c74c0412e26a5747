#include "main/placeholder_screen.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "ui/icons.hpp"
#include "ui/status_line.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari {

namespace {

class PlaceholderScreen final : public FrameHandler {
 public:
  explicit PlaceholderScreen(AppEnvironment environment) : env_(std::move(environment)) {}

  void results_step() override {
    // A pretend operation for the first seconds: the spinner turns, then a notice stays and
    // the window sleeps until the next input.
    if (running()) env_.drawing->request_repaint_after(std::chrono::milliseconds(150));
  }

  void draw(Rect window) override {
    fill_rect(window, colours::window_fill);
    const float panel = std::max(window.width * 0.42f, 340.0f);
    const Rect brand{window.x, window.y, panel, window.height};
    draw_brand_gradient(brand);
    draw_label({brand.x + 48, brand.y + 40, panel - 96, 45}, "Quenlari", true, colours::white, 31);
    const float b = brand.bottom() - 190;
    draw_label({brand.x + 48, b, panel - 96, 22}, "РАБОЧЕЕ ПРОСТРАНСТВО", true, colours::blush, 11);
    draw_label({brand.x + 48, b + 25, panel - 96, 49}, "Весь Quenlari", true, colours::white, 32);
    draw_wrapped_text({brand.x + 48, b + 78, panel - 96, 48}, "16 программ для творчества и работы в одной библиотеке.",
                      colours::blush, 15);

    const float x = panel + (window.width - panel - 370) / 2;
    const float y = std::max((window.height - 480) / 2, 24.0f);
    if (focus_login_) {
      focus_next_widget();
      focus_login_ = false;
    }
    draw_heading({x, y, 370, 46}, "Вход в Quenlari", colours::ink, 31);
    draw_wrapped_text({x, y + 47, 370, 48}, "Войдите, чтобы открыть библиотеку программ и подписки.", colours::muted,
                      14);
    draw_label({x, y + 108, 370, 21}, "Логин", true, colours::ink, 13);
    draw_text_field({x, y + 131, 370, 44}, "Логин", "Введите логин", login_, false);
    draw_label({x, y + 187, 370, 21}, "Пароль", true, colours::ink, 13);
    draw_link({x + 370 - 119, y + 187, 119, 21}, "Забыли пароль?");
    draw_text_field({x, y + 210, 370, 44}, "Пароль", "Введите пароль", password_, !show_password_);
    draw_check_box({x, y + 260, 370, 28}, "Показать пароль", show_password_);
    draw_button({x, y + 300, 370, 44}, "Войти", colours::accent, colours::white);
    draw_link({x, y + 352, 200, 29}, "Создать аккаунт");
    draw_status_line({x, y + 385, 370, 62},
                     {.running = running(), .status_text = "Обновляем библиотеку…", .download = {},
                      .notice = "Библиотека обновлена.", .notice_is_error = false});
    const auto images = builtin_program_images();
    for (std::size_t i = 0; i < images.size(); ++i) {
      const float column = static_cast<float>(i % 8);
      const float row = static_cast<float>(i / 8);
      with_tooltip(draw_label({x + column * 46, y + 450 + row * 40, 34, 34}, "", false, colours::ink, 13),
                   images[i].id);
      draw_program_icon(env_.icons, {x + column * 46, y + 450 + row * 40, 34, 34}, images[i].id);
    }
  }

 private:
  bool running() const { return std::chrono::steady_clock::now() - started_ < std::chrono::seconds(4); }

  AppEnvironment env_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::string login_ = "anna.petrova";
  std::string password_;
  bool show_password_ = false;
  bool focus_login_ = true;
};

}  // namespace

std::unique_ptr<FrameHandler> create_placeholder_screen(AppEnvironment environment) {
  return std::make_unique<PlaceholderScreen>(std::move(environment));
}

}  // namespace quenlari
