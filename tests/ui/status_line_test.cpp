#include "ui/status_line.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/ui_harness.hpp"

namespace quenlari {
namespace {

TEST(StatusLine, DownloadShareAndText) {
  struct Case {
    std::uint64_t received;
    std::uint64_t expected;
    float fraction;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, 0.0f, "Загрузка  0.0 из 0.0 МБ"},  // nothing known yet: the divisor is 1
      {1, 0, 1.0f, "Проверяем файлы и устанавливаем…"},
      {524288, 1048576, 0.5f, "Загрузка  0.5 из 1.0 МБ"},
      {0, 157286400, 0.0f, "Загрузка  0.0 из 150.0 МБ"},
      {157286399, 157286400, static_cast<float>(157286399) / static_cast<float>(157286400),
       "Проверяем файлы и устанавливаем…"},  // single precision rounds this up to a full bar
      {157286400, 157286400, 1.0f, "Проверяем файлы и устанавливаем…"},
      {300000000, 157286400, 1.0f, "Проверяем файлы и устанавливаем…"},  // capped
  };
  for (const Case& c : cases) {
    const DownloadView download{c.received, c.expected};
    EXPECT_EQ(download_fraction(download), c.fraction) << c.received << " of " << c.expected;
    EXPECT_EQ(download_text(download), c.text) << c.received << " of " << c.expected;
  }
}

TEST(StatusLine, ShowsTheOperationOrElseTheNotice) {
  testing::UiHarness ui;
  const Rect rect{40, 600, 370, 62};

  ui.frame([&] {
    draw_status_line(rect, {.running = true,
                            .status_text = "Скачиваем и проверяем программу…",
                            .download = DownloadView{524288, 1048576},
                            .notice = "старое",
                            .notice_is_error = true});
  });
  // What started is said once, politely; the bar's text changes as it fills.
  ASSERT_EQ(ui.tree().nodes().size(), 2u);
  EXPECT_EQ(ui.tree().nodes()[0].label, "Скачиваем и проверяем программу…");
  EXPECT_EQ(ui.tree().nodes()[0].live, LiveRegion::polite);
  EXPECT_EQ(ui.tree().nodes()[1].role, Role::progress_bar);
  EXPECT_EQ(ui.tree().nodes()[1].label, "Загрузка  0.5 из 1.0 МБ");
  EXPECT_EQ(ui.tree().nodes()[1].value, "50 %");
  EXPECT_EQ(ui.tree().nodes()[1].rect, (Rect{40, 606, 370, 50})) << "6 points off the top and the bottom";

  ui.frame([&] {
    draw_status_line(rect, {.running = true,
                            .status_text = "Обновляем библиотеку…",
                            .download = std::nullopt,
                            .notice = "",
                            .notice_is_error = false});
  });
  ASSERT_EQ(ui.tree().nodes().size(), 2u);
  EXPECT_EQ(ui.tree().nodes()[0].role, Role::busy_indicator);
  EXPECT_EQ(ui.tree().nodes()[0].rect, (Rect{40, 605, 22, 22}));
  EXPECT_EQ(ui.tree().nodes()[1].label, "Обновляем библиотеку…");
  EXPECT_EQ(ui.tree().nodes()[1].live, LiveRegion::polite) << "what started is heard";

  ui.frame([&] {
    draw_status_line(rect, {.running = false,
                            .status_text = "",
                            .download = std::nullopt,
                            .notice = "Время входа истекло. Войдите снова.",
                            .notice_is_error = true});
  });
  ASSERT_EQ(ui.tree().nodes().size(), 1u);
  EXPECT_EQ(ui.tree().nodes()[0].label, "Время входа истекло. Войдите снова.");
  EXPECT_EQ(ui.tree().nodes()[0].live, LiveRegion::assertive);
  EXPECT_EQ(ui.tree().nodes()[0].rect, rect);

  ui.frame([&] {
    draw_status_line(
        rect,
        {.running = false, .status_text = "", .download = std::nullopt, .notice = "", .notice_is_error = false});
  });
  EXPECT_TRUE(ui.tree().nodes().empty());
}

}  // namespace
}  // namespace quenlari
