#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "config/user_settings.h"
#include "shell/store.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::vector<fs::path> kept_aside(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(name + ".corrupt-", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

TEST(Store, OneStorePerFileForTheWholeProcess) {
  test::FakeApp fake;
  auto first = shell::store_open(fake.app(), "settings.json");
  auto second = shell::store_open(fake.app(), "settings.json");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->get(), second->get());
  (*first)->set("vocab", "Köln, Straße");
  EXPECT_EQ((*second)->get("vocab"), Json("Köln, Straße"));
  EXPECT_NE(first->get(), shell::store_open(fake.app(), "history.json")->get());
}

TEST(Store, UnknownMembersSurviveASave) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    test::write_file(dir / "settings.json", R"({"theme":{"x":[1,2]},"shortcut":"Option+K"})");
  });
  ASSERT_TRUE(config::write_setting_text(fake.app(), "vocab", "Quillo").ok());
  auto saved = Json::parse(test::read_file(fake.data_dir() / "settings.json"));
  EXPECT_EQ(saved, Json::parse(R"({"theme":{"x":[1,2]},"shortcut":"Option+K","vocab":"Quillo"})"));
}

TEST(Store, SaveCreatesTheDataDirectory) {
  test::FakeApp fake;
  ASSERT_FALSE(fs::exists(fake.data_dir() / "settings.json"));
  ASSERT_TRUE(config::write_setting_text(fake.app(), "indicator_position", "middle").ok());
  EXPECT_EQ(Json::parse(test::read_file(fake.data_dir() / "settings.json")), Json({{"indicator_position", "middle"}}));
}

struct DamagedFile {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::string original;  // what must be found kept aside ("" for a directory)
};

TEST(Store, ADamagedFileReadsAsEmptyAndIsKeptAsideBeforeTheFirstSave) {
  const DamagedFile cases[] = {
      {"invalid JSON", [](const fs::path& p) { test::write_file(p, "{\"shortcut\": \"Option+K\""); },
       "{\"shortcut\": \"Option+K\""},
      {"not an object", [](const fs::path& p) { test::write_file(p, "[\"shortcut\"]"); }, "[\"shortcut\"]"},
      {"a directory", [](const fs::path& p) { fs::create_directories(p / "inner"); }, ""},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) { c.make(dir / "settings.json"); });
    // The store reads as empty: every reader takes its default.
    EXPECT_EQ(config::read_setting_text(fake.app(), "shortcut"), std::nullopt) << c.name;
    EXPECT_EQ(fake.backend().hotkeys().size(), 2u) << c.name;
    ASSERT_TRUE(config::write_setting_text(fake.app(), "indicator_position", "top-right").ok());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("kept it as")) << c.name;
    EXPECT_EQ(Json::parse(test::read_file(fake.data_dir() / "settings.json")),
              Json({{"indicator_position", "top-right"}}))
        << c.name;
    auto aside = kept_aside(fake.data_dir(), "settings.json");
    ASSERT_EQ(aside.size(), 1u) << c.name;
    if (c.original.empty()) {
      EXPECT_TRUE(fs::is_directory(aside[0] / "inner")) << c.name;
    } else {
      EXPECT_EQ(test::read_file(aside[0]), c.original) << c.name;
    }
  }
}

TEST(Store, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    test::write_file(dir / "settings.json", R"({"vocab":"alt"})");
  });
  auto store = shell::store_open(fake.app(), "settings.json");
  ASSERT_TRUE(store.ok());
  (*store)->set("vocab", std::string(64 * 1024, 'x'));
  // A file-size limit makes the write fail even for root.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  auto saved = (*store)->save();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(test::read_file(fake.data_dir() / "settings.json"), R"({"vocab":"alt"})");
  std::size_t entries = std::distance(fs::directory_iterator(fake.data_dir()), fs::directory_iterator());
  EXPECT_EQ(entries, 1u);
  // The new value stays in force for this process.
  EXPECT_EQ((*store)->get("vocab"), Json(std::string(64 * 1024, 'x')));
}

TEST(UserSettings, ReadersSeeOnlyStrings) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    test::write_file(dir / "settings.json",
                     R"({"input_device":"USB Mic","vocab":"","shortcut":5,"shortcut_translate":null,"indicator_position":["top-right"]})");
  });
  EXPECT_EQ(config::read_setting_text(fake.app(), "input_device"), "USB Mic");
  EXPECT_EQ(config::read_setting_text(fake.app(), "vocab"), "");
  EXPECT_EQ(config::read_setting_text(fake.app(), "shortcut"), std::nullopt);
  EXPECT_EQ(config::read_setting_text(fake.app(), "shortcut_translate"), std::nullopt);
  EXPECT_EQ(config::read_setting_text(fake.app(), "indicator_position"), std::nullopt);
  EXPECT_EQ(config::read_setting_text(fake.app(), "absent"), std::nullopt);
}

}  // namespace
}  // namespace quillo
