// The application state without a window: the status line, the choice of screen, the reset to
// signed out, the rescan of installed programs and the keyboard-focus flag.
#include "main/hub_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "install/activation.hpp"
#include "install/build_fixture.hpp"
#include "install/program_layout.hpp"
#include "main/one_shot_channel.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

PendingOperation running(std::string status, std::optional<DownloadProgress> progress = std::nullopt) {
  return PendingOperation{make_one_shot<OperationResult>().second, std::move(status), std::move(progress)};
}

DownloadProgress download_of(std::uint64_t received, std::uint64_t expected) {
  return DownloadProgress{"video", std::make_shared<ProgressCounter>(received), expected};
}

TEST(StatusLine, DownloadBarAndText) {
  struct Case {
    std::uint64_t received, expected;
    float fraction;
    std::string text;
  };
  const std::string installing = "Проверяем файлы и устанавливаем…";
  const Case cases[] = {
      {0, 0, 0.0F, "Загрузка  0.0 из 0.0 МБ"},  // nothing expected: empty until the first byte
      {1, 0, 1.0F, installing},                 // … and full from it on
      {1572864, 3145728, 0.5F, "Загрузка  1.5 из 3.0 МБ"},
      {104857, 10485760, 0.0099999428F, "Загрузка  0.1 из 10.0 МБ"},
      {3145727, 3145728, 0.99999968F, "Загрузка  3.0 из 3.0 МБ"},
      {3145728, 3145728, 1.0F, installing},
      {9999999, 3145728, 1.0F, installing},  // capped
  };
  for (const auto& c : cases) {
    HubApp app;
    app.pending = running("Скачиваем и проверяем программу…", download_of(c.received, c.expected));
    const auto line = status_line(app);
    ASSERT_TRUE(std::holds_alternative<DownloadStatus>(line)) << c.received << "/" << c.expected;
    EXPECT_FLOAT_EQ(std::get<DownloadStatus>(line).fraction, c.fraction) << c.received << "/" << c.expected;
    EXPECT_EQ(std::get<DownloadStatus>(line).text, c.text) << c.received << "/" << c.expected;
  }
}

TEST(StatusLine, RunningOperationThenNoticeThenNothing) {
  HubApp app;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(status_line(app)));

  app.notice = Notice{"Проверьте логин и пароль.", true};
  EXPECT_EQ(status_line(app), StatusLine(NoticeStatus{"Проверьте логин и пароль.", true}));
  app.notice = Notice{"Запрос на запуск отправлен.", false};
  EXPECT_EQ(status_line(app), StatusLine(NoticeStatus{"Запрос на запуск отправлен.", false}));

  app.pending = running("Обновляем библиотеку…");
  EXPECT_EQ(status_line(app), StatusLine(OperationStatus{"Обновляем библиотеку…"}));
}

TEST(StatusLine, ReadsTheCounterTheWorkerStores) {
  HubApp app;
  auto progress = download_of(0, 2097152);
  const auto counter = progress.counter;
  app.pending = running("Скачиваем и проверяем программу…", std::move(progress));
  counter->store(1048576, std::memory_order_relaxed);
  EXPECT_EQ(std::get<DownloadStatus>(status_line(app)).text, "Загрузка  1.0 из 2.0 МБ");
}

TEST(ChooseScreen, SignInWorkspaceOrRequest) {
  HubApp app;
  EXPECT_EQ(choose_screen(app), Screen::SignIn);
  app.request_form = RequestForm{OfferRequest{}, "0123456789abcdef0123456789abcdef"};
  EXPECT_EQ(choose_screen(app), Screen::SignIn);  // no snapshot, no request screen
  app.snapshot = LibrarySnapshot{};
  EXPECT_EQ(choose_screen(app), Screen::Request);
  app.request_form.reset();
  EXPECT_EQ(choose_screen(app), Screen::Workspace);
}

TEST(ResetToSignedOut, ClearsTheSessionStateButKeepsLoginNoticeAndInstalls) {
  HubApp app;
  app.snapshot = LibrarySnapshot{};
  app.request_form = RequestForm{OfferRequest{}, "0123456789abcdef0123456789abcdef"};
  app.focus.saved = 7;
  app.focus.restore = 8;
  app.own_set_page.own_set = {"cad", "video"};
  app.own_set_page.reveal_line = "video";
  app.own_set_page.focused = 9;
  app.sign_in.login_text = "anna";
  app.sign_in.password_text = "secret password";
  app.sign_in.recovery_code_text = "CODE";
  app.workspace.search_text = "фото";
  app.sign_in.show_password = true;
  app.focus.login_pending = false;
  app.sign_in.offer_retry = true;
  app.sign_in.auth_mode = AuthMode::ResetPassword;
  app.workspace.library_filter = LibraryFilter::Installed;
  app.workspace.section = Section::Subscriptions;
  app.installed = {{"video", "1.0.0"}};
  app.notice = Notice{"Было", true};

  reset_to_signed_out(app);

  EXPECT_FALSE(app.snapshot);
  EXPECT_FALSE(app.request_form);
  EXPECT_FALSE(app.focus.saved);
  EXPECT_FALSE(app.focus.restore);
  EXPECT_TRUE(app.own_set_page.own_set.empty());
  EXPECT_FALSE(app.own_set_page.reveal_line);
  EXPECT_EQ(app.own_set_page.focused, 0U);
  EXPECT_EQ(app.sign_in.password_text, "");
  EXPECT_EQ(app.sign_in.recovery_code_text, "");
  EXPECT_EQ(app.workspace.search_text, "");
  EXPECT_TRUE(app.focus.login_pending);
  EXPECT_FALSE(app.sign_in.offer_retry);
  EXPECT_EQ(app.sign_in.auth_mode, AuthMode::SignIn);
  EXPECT_EQ(app.workspace.library_filter, LibraryFilter::All);
  EXPECT_EQ(app.workspace.section, Section::Library);
  // Untouched.
  EXPECT_EQ(app.sign_in.login_text, "anna");
  EXPECT_TRUE(app.sign_in.show_password);
  EXPECT_EQ(app.installed.size(), 1U);
  EXPECT_EQ(app.notice, (Notice{"Было", true}));
}

TEST(RescanInstalled, ReplacesTheMapWithEveryUsableInstall) {
  testing::TempHome home;
  const auto install = [](std::string_view id, const std::string& version, bool with_bundle) {
    const auto folder = program_directory(id).value();
    std::filesystem::create_directories(folder / "build-A1");
    if (with_bundle) testing::make_bundle(folder / "build-A1", id);
    testing::write_file(folder / "active.json", encode_selection(Selection{Build{"build-A1", version}, {}}));
  };
  install("video", "1.2.0", true);
  install("sheets", "3.0.0-beta.1", true);
  install("photo", "2.0.0", false);  // recorded, but its bundle is gone

  HubApp app;
  app.installed = {{"cad", "9.9.9"}};
  rescan_installed(app);
  EXPECT_EQ(app.installed, (std::map<std::string, std::string>{{"sheets", "3.0.0-beta.1"}, {"video", "1.2.0"}}));
}

TEST(KeyboardFocus, PendingFocusIsTakenOnceAndNotWhileBusy) {
  HubApp app;
  app.pending = running("Проверяем данные…");
  EXPECT_FALSE(take_pending_focus(app));
  EXPECT_TRUE(app.focus.login_pending);
  app.pending.reset();
  EXPECT_TRUE(take_pending_focus(app));
  EXPECT_FALSE(take_pending_focus(app));

  app.focus.restore = 42;
  EXPECT_EQ(take_focus_restore(app), std::optional<WidgetId>(42));
  EXPECT_EQ(take_focus_restore(app), std::nullopt);
}

}  // namespace
}  // namespace quenlari
