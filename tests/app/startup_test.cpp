#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run.h"
#include "app/setup.h"
#include "audio/tray_status.h"
#include "session/app_state.h"
#include "shell/builder.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(Startup, RegistersPluginsInOrderAndAddsGlobalShortcutInSetup) {
  test::FakeApp fake;
  EXPECT_THAT(fake.app().plugin_names(), ElementsAre("opener", "shell", "dialog", "process", "clipboard-manager",
                                                     "updater", "store", "global-shortcut"));
}

TEST(Startup, CreatesWindowsThenRunsSetupBeforeAnythingElse) {
  test::FakeApp fake;
  EXPECT_THAT(fake.backend().calls(),
              ElementsAre("init", "create_window main", "create_window recording-indicator", "setup",
                          "create_menu_item quit", "create_menu_item show", "create_menu show quit",
                          "create_tray main", "set_activation_policy accessory", "start_hotkeys",
                          "unregister_all_hotkeys", "register_hotkey Alt+KeyQ", "register_hotkey Alt+KeyW"));
  EXPECT_TRUE(fake.backend().accessory());
  EXPECT_TRUE(fake.backend().window("main").visible);
  EXPECT_FALSE(fake.backend().window("recording-indicator").visible);
  EXPECT_FALSE(fake.backend().window("recording-indicator").focused);
}

TEST(Startup, StateStartsEmpty) {
  test::FakeApp fake;
  auto& state = fake.app().state<session::AppState>();
  EXPECT_TRUE(state->audio_buffer->value.empty());
  EXPECT_EQ(state->sample_rate->value, 0u);
  EXPECT_FALSE(state->auth_token->value.has_value());
  EXPECT_EQ(state->stream->value, nullptr);
  EXPECT_EQ(state->audio_level->load(), 0u);
  EXPECT_FALSE(state->translation_mode.value);
  EXPECT_FALSE(state->is_recording.load());
}

TEST(StartupDeathTest, ManagingOneTypeTwiceIsFatal) {
  EXPECT_EXIT(
      {
        shell::Builder builder(std::make_unique<shell::FakeBackend>());
        builder.manage<int>(1).manage<int>(2);
      },
      ::testing::ExitedWithCode(101), "state already managed");
}

TEST(StartupDeathTest, LookingUpStateThatWasNeverManagedIsFatal) {
  test::FakeApp fake;
  EXPECT_EXIT((void)fake.app().state<double>(), ::testing::ExitedWithCode(101), "state not managed");
}

TEST(StartupDeathTest, ConfigurationFailureExitsWith101AndOneLine) {
  EXPECT_EXIT(app::build_context_on_thread([]() -> shell::AppContext { throw std::runtime_error("no memory"); }),
              ::testing::ExitedWithCode(101), "failed to create the generated configuration: no memory");
}

TEST(Startup, ConfigurationIsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::string thread_name;
  std::size_t stack = 0;
  app::build_context_on_thread([&] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return shell::AppContext{};
  });
  EXPECT_EQ(thread_name, "build-context");
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(WindowEvents, CloseRequestHidesEitherWindowAndIsCancelled) {
  for (const char* label : {"main", "recording-indicator"}) {
    test::FakeApp fake;
    (void)fake.backend().show_window(label);
    bool cancelled = false;
    fake.backend().send_close_request(label, &cancelled);
    EXPECT_TRUE(cancelled) << label;
    EXPECT_FALSE(fake.backend().window(label).visible) << label;
    EXPECT_TRUE(fake.backend().has_window(label)) << label;
    EXPECT_FALSE(fake.backend().exit_status().has_value()) << label;
  }
}

TEST(WindowEventsDeathTest, AWindowThatCannotBeHiddenIsFatal) {
  test::FakeApp fake([](shell::FakeBackend& backend, const auto&) { backend.fail("hide_window main", "gone"); });
  EXPECT_EXIT(fake.backend().send_close_request("main"), ::testing::ExitedWithCode(101), "cannot hide window main: gone");
}

TEST(TrayMenu, QuitGivesBackWhatTypingBorrowedThenExitsWithZero) {
  platform::Services services;
  std::vector<std::string> order;
  shell::FakeBackend* backend = nullptr;
  services.before_exit = [&] { order.push_back(backend->exit_status() ? "after exit" : "before exit"); };
  test::FakeApp fake({}, std::move(services));
  backend = &fake.backend();
  fake.backend().click_tray_item("main", "quit");
  EXPECT_EQ(fake.backend().exit_status(), 0);
  EXPECT_THAT(order, ElementsAre("before exit"));
}

TEST(TrayMenu, ShowShowsAndFocusesTheSettingsWindow) {
  test::FakeApp fake;
  fake.backend().send_close_request("main");
  ASSERT_FALSE(fake.backend().window("main").visible);
  fake.backend().click_tray_item("main", "show");
  EXPECT_TRUE(fake.backend().window("main").visible);
  EXPECT_TRUE(fake.backend().window("main").focused);
  auto calls = fake.backend().calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "show_window main");
  EXPECT_EQ(calls.back(), "focus_window main");
}

TEST(TrayMenu, OtherIdsDoNothing) {
  for (const char* id : {"Quit", "SHOW", "show ", "", "settings"}) {
    test::FakeApp fake;
    auto before = fake.backend().calls().size();
    fake.backend().click_tray_item("main", id);
    EXPECT_EQ(fake.backend().calls().size(), before) << id;
    EXPECT_FALSE(fake.backend().exit_status().has_value()) << id;
  }
}

TEST(TrayMenu, MenuIsShowSettingsThenQuitWithTheEmbeddedImage) {
  test::FakeApp fake;
  auto tray = fake.backend().tray("main");
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].id, "show");
  EXPECT_EQ(tray.menu[0].text, "Show Settings");
  EXPECT_EQ(tray.menu[1].id, "quit");
  EXPECT_EQ(tray.menu[1].text, "Quit");
  EXPECT_EQ(tray.icon_width, 512u);
  EXPECT_EQ(tray.title, "");
}

TEST(TrayIcon, EmbeddedImageIs512SquareRgba) {
  auto image = audio::tray_image();
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 512u);
  EXPECT_EQ(image->height, 512u);
  EXPECT_EQ(image->pixels.size(), 512u * 512u * 4u);
}

struct SetupFailure {
  const char* failing_call;
  const char* last_call;  // nothing after it runs
};

TEST(SetupHook, StopsAtTheFirstFailingStepAndReportsItsError) {
  const SetupFailure cases[] = {
      {"create_menu_item quit", "create_menu_item quit"},
      {"create_menu_item show", "create_menu_item show"},
      {"create_menu show quit", "create_menu show quit"},
      {"start_hotkeys", "start_hotkeys"},
      {"register_hotkey Alt+KeyQ", "register_hotkey Alt+KeyQ"},
      {"register_hotkey Alt+KeyW", "register_hotkey Alt+KeyW"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    test::FakeApp fake([&](shell::FakeBackend& backend, const auto&) { backend.fail(c.failing_call, "refused"); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "setup failed: refused\n") << c.failing_call;
    EXPECT_EQ(fake.backend().calls().back(), c.last_call) << c.failing_call;
    // The application keeps running with what the hook created.
    EXPECT_FALSE(fake.backend().exit_status().has_value());
  }
}

TEST(SetupHook, ATrayFailureStillRegistersTheShortcutsAndIsReportedWithWhatFollows) {
  // Without a tray the shortcuts are the only way to dictate.
  struct Case {
    std::vector<const char*> failing_calls;
    const char* error;
    std::size_t hotkeys;
  };
  const Case cases[] = {
      {{"create_tray main"}, "setup failed: no tray\n", 2},
      {{"create_tray main", "register_hotkey Alt+KeyW"}, "setup failed: no tray; refused\n", 1},
      {{"create_tray main", "start_hotkeys"}, "setup failed: no tray; refused\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_calls.back());
    ::testing::internal::CaptureStderr();
    test::FakeApp fake([&](shell::FakeBackend& backend, const auto&) {
      backend.fail("create_tray main", "no tray");
      for (const char* call : c.failing_calls) {
        if (std::string(call) != "create_tray main") backend.fail(call, "refused");
      }
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
    EXPECT_FALSE(audio::main_tray_icon(fake.app()).has_value());
    EXPECT_TRUE(fake.app().window_by_label("main").has_value());
    EXPECT_EQ(fake.backend().hotkeys().size(), c.hotkeys);
    EXPECT_TRUE(fake.backend().accessory());
  }
}

TEST(SetupHook, BothShortcutsOnOneCombinationRefuseTheSecondAfterTheTrayExists) {
  ::testing::internal::CaptureStderr();
  test::FakeApp fake([](shell::FakeBackend&, const std::filesystem::path& dir) {
    test::write_file(dir / "settings.json", R"({"shortcut":"Option+W"})");
  });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("setup failed: shortcut Alt+KeyW is already registered"));
  EXPECT_TRUE(audio::main_tray_icon(fake.app()).has_value());
  EXPECT_EQ(fake.backend().hotkeys().size(), 1u);
}

}  // namespace
}  // namespace quillo
