#include <gtest/gtest.h>

#include "audio/indicator_placement.h"
#include "support/fake_app.h"

namespace quillo::audio {
namespace {

TEST(IndicatorPlacement, CornerOfThePrimaryMonitorForEachPositionScaleAndOrigin) {
  struct Case {
    std::string settings;
    shell::Monitor monitor;
    double x, y;
  };
  const shell::Monitor one{1920, 1080, 1.0}, two{2880, 1800, 2.0}, odd{1366, 769, 1.5};
  // Primary monitors that start elsewhere on the desktop (origins in physical pixels).
  const shell::Monitor right_of_another{1920, 1080, 1.0, 1280, 0}, below_and_scaled{2880, 1800, 2.0, 2560, 400},
      odd_origin{1366, 769, 1.5, 1001, 5};
  const Case cases[] = {
      {R"({"indicator_position":"top-left"})", one, 20, 20},
      {R"({"indicator_position":"top-right"})", one, 1780, 20},
      {R"({"indicator_position":"bottom-left"})", one, 20, 1004},
      {R"({"indicator_position":"bottom-right"})", one, 1780, 1004},
      {R"({"indicator_position":"top-left"})", two, 20, 20},
      {R"({"indicator_position":"top-right"})", two, 1300, 20},
      {R"({"indicator_position":"bottom-left"})", two, 20, 824},
      {R"({"indicator_position":"bottom-right"})", two, 1300, 824},
      {R"({"indicator_position":"bottom-right"})", odd, 770, 436},  // 910.67 and 512.67 truncated
      {R"({"indicator_position":"Top-Right"})", one, 20, 20},
      {R"({"indicator_position":3})", one, 20, 20},
      {"{}", two, 20, 20},
      {R"({"indicator_position":"top-left"})", right_of_another, 1300, 20},
      {R"({"indicator_position":"top-right"})", right_of_another, 3060, 20},
      {R"({"indicator_position":"bottom-left"})", right_of_another, 1300, 1004},
      {R"({"indicator_position":"bottom-right"})", right_of_another, 3060, 1004},
      {R"({"indicator_position":"top-left"})", below_and_scaled, 1300, 220},
      {R"({"indicator_position":"bottom-right"})", below_and_scaled, 2580, 1024},
      {R"({"indicator_position":"bottom-right"})", odd_origin, 1437, 439},  // 667.33 and 3.33 truncated
  };
  for (const auto& c : cases) {
    test::FakeApp fake([&](shell::FakeBackend& backend, const std::filesystem::path& dir) {
      test::write_file(dir / "settings.json", c.settings);
      backend.set_monitor(c.monitor);
    });
    position_indicator_window(fake.app(), *fake.app().window_by_label("recording-indicator"));
    auto window = fake.backend().window("recording-indicator");
    ASSERT_TRUE(window.x && window.y) << c.settings;
    EXPECT_EQ(*window.x, c.x) << c.settings << " scale " << c.monitor.scale_factor;
    EXPECT_EQ(*window.y, c.y) << c.settings << " scale " << c.monitor.scale_factor;
  }
}

TEST(IndicatorPlacement, StaysWhereItIsWithoutAMonitor) {
  for (auto failure : {0, 1, 2}) {
    test::FakeApp fake([&](shell::FakeBackend& backend, const std::filesystem::path&) {
      if (failure == 0) backend.set_monitor(std::nullopt);
      if (failure == 1) backend.fail("primary_monitor", "no display");
      if (failure == 2) backend.set_monitor(shell::Monitor{1920, 1080, 0.0});
    });
    auto before = fake.backend().calls().size();
    position_indicator_window(fake.app(), *fake.app().window_by_label("recording-indicator"));
    auto calls = fake.backend().calls();
    EXPECT_EQ(calls.size(), before + 1) << failure;
    EXPECT_EQ(calls.back(), "primary_monitor") << failure;
  }
}

TEST(IndicatorPlacement, RecordingFinishedCarriesTheCount) {
  test::FakeApp fake;
  emit_recording_finished(fake.app(), 12345678901ull);
  ASSERT_EQ(fake.backend().events().size(), 1u);
  EXPECT_EQ(fake.backend().events()[0].second.dump(), "12345678901");
}

}  // namespace
}  // namespace quillo::audio
