#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "config/user_settings.h"
#include "platform/stored_file.h"
#include "shell/store.h"
#include "support/deep_json.h"
#include "support/fake_app.h"
#include "support/write_access.h"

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

// A settings file with an unknown member of `arrays` arrays, then `objects` objects, deep
// (the file's own object is one more level).
std::string deep_member(std::size_t arrays, std::size_t objects = 0, const std::string& inner = "1") {
  return R"({"shortcut":"Option+K","vocab":"Köln","extra":)" +
         test::deep_arrays(arrays, test::deep_objects(objects, inner)) + "}";
}

struct DamagedFile {
  const char* name;
  std::function<void(const fs::path& file, const fs::path& outside)> make;
  std::string why;                                     // as the first-read line gives it
  std::function<void(const fs::path& aside)> check_aside;  // what must be found kept aside
};

TEST(Store, ADamagedFileIsReportedAtFirstReadReadsAsEmptyAndIsKeptAsideBeforeTheFirstSave) {
  const std::string readable = R"({"shortcut":"Option+K"})";
  auto holds = [](std::string content) {
    return [content](const fs::path& aside) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(aside)));
      EXPECT_EQ(test::read_file(aside), content);
    };
  };
  auto links_to = [](std::string target_name) {
    return [target_name](const fs::path& aside) {
      ASSERT_TRUE(fs::is_symlink(aside));
      EXPECT_EQ(fs::read_symlink(aside).filename(), target_name);
    };
  };
  // Valid JSON that a store without a size bound would read and use.
  const std::string oversized = readable + std::string(platform::kMaxStoredFileBytes, ' ');
  const DamagedFile cases[] = {
      {"invalid JSON", [](const fs::path& p, const fs::path&) { test::write_file(p, "{\"shortcut\": \"Option+K\""); },
       "not valid JSON", holds("{\"shortcut\": \"Option+K\"")},
      {"not an object", [](const fs::path& p, const fs::path&) { test::write_file(p, "[\"shortcut\"]"); },
       "not a JSON object", holds("[\"shortcut\"]")},
      {"a directory", [](const fs::path& p, const fs::path&) { fs::create_directories(p / "inner"); },
       "it is a directory", [](const fs::path& aside) { EXPECT_TRUE(fs::is_directory(aside / "inner")); }},
      // Opened for reading, a FIFO without a writer would block the main thread for good.
      {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is a FIFO",
       [](const fs::path& aside) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(aside))); }},
      {"a link into the data directory",
       [&](const fs::path& p, const fs::path&) {
         test::write_file(p.parent_path() / "elsewhere.json", readable);
         fs::create_symlink("elsewhere.json", p);
       },
       "it is a symbolic link", links_to("elsewhere.json")},
      {"a link out of the data directory",
       [&](const fs::path& p, const fs::path& outside) {
         test::write_file(outside / "theirs.json", readable);
         fs::create_symlink(outside / "theirs.json", p);
       },
       "it is a symbolic link", links_to("theirs.json")},
      {"a dangling link", [](const fs::path& p, const fs::path& outside) { fs::create_symlink(outside / "none", p); },
       "it is a symbolic link", links_to("none")},
      {"larger than the bound", [&](const fs::path& p, const fs::path&) { test::write_file(p, oversized); },
       "it is larger than 32 MiB", [&](const fs::path& aside) { EXPECT_EQ(fs::file_size(aside), oversized.size()); }},
      // Valid JSON whose value, once built, a copy would recurse through level by level.
      {"a member one level too deep",
       [&](const fs::path& p, const fs::path&) { test::write_file(p, deep_member(64)); }, "nested deeper than 64 levels",
       holds(deep_member(64))},
      {"a member 200,000 objects deep",
       [&](const fs::path& p, const fs::path&) { test::write_file(p, deep_member(0, 200000)); },
       "nested deeper than 64 levels", holds(deep_member(0, 200000))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir outside;
    ::testing::internal::CaptureStderr();
    test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) {
      fs::create_directories(dir);
      c.make(dir / "settings.json", outside.path());
    });
    // Start-up read the file once (for the shortcuts) and said so in one line.
    std::string path = (fake.data_dir() / "settings.json").string();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              path + " could not be read (" + c.why +
                  "); the defaults are used and it will be kept aside before the next save\n");
    // The store reads as empty: every reader takes its default.
    EXPECT_EQ(config::read_setting_text(fake.app(), "shortcut"), std::nullopt);
    EXPECT_EQ(fake.backend().hotkeys().size(), 2u);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(config::write_setting_text(fake.app(), "indicator_position", "top-right").ok());
    std::string err = ::testing::internal::GetCapturedStderr();
    auto aside = kept_aside(fake.data_dir(), "settings.json");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(err, path + " could not be read (" + c.why + "); kept it as " + aside[0].string() + "\n");
    c.check_aside(aside[0]);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(Json::parse(test::read_file(path)), Json({{"indicator_position", "top-right"}}));
    // A link's target is never written through.
    if (fs::exists(outside.path() / "theirs.json")) EXPECT_EQ(test::read_file(outside.path() / "theirs.json"), readable);
    if (fs::exists(fake.data_dir() / "elsewhere.json")) {
      EXPECT_EQ(test::read_file(fake.data_dir() / "elsewhere.json"), readable);
    }
  }
}

TEST(Store, WhatASaveWritesTheNextStartReads) {
  struct Case {
    const char* what;
    std::string file;   // what a user left there
    Json value;         // then set under "added"
    const char* error;  // empty: saved
  };
  // Many short values deep down: indented, each would take a line of up to 128 spaces,
  // and the file would grow past the size that is read back.
  std::string ones = "1";
  for (int i = 0; i < 400000; ++i) ones += ",1";
  const Case cases[] = {
      {"a member at the limit", deep_member(63), 1, ""},
      {"many values at the limit", deep_member(62, 0, ones), 1, ""},
      {"a value that would pass the limit", "{}", Json::parse(test::deep_arrays(64)),
       "settings.json was not saved: it would nest deeper than the 64 levels that are read back"},
      {"a file that would pass the size bound", "{}", std::string(platform::kMaxStoredFileBytes, 'x'),
       "settings.json was not saved: it would be larger than the 32 MiB that are read back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) { test::write_file(dir / "settings.json", c.file); });
    const fs::path path = fake.data_dir() / "settings.json";
    auto store = shell::store_open(fake.app(), "settings.json");
    ASSERT_TRUE(store.ok());
    const Json before = (*store)->get("extra").value_or(Json());
    (*store)->set("added", c.value);
    auto saved = (*store)->save();
    if (*c.error) {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), c.error);
      EXPECT_EQ(test::read_file(path), c.file);
      continue;
    }
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_LE(fs::file_size(path), c.file.size() + 16);
    // A second start reads it all.
    ::testing::internal::CaptureStderr();
    shell::Store again(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(again.get("extra"), before);
    EXPECT_EQ(again.get("vocab"), Json("Köln"));
    EXPECT_EQ(again.get("added"), c.value);
  }
}

TEST(Store, OpeningRemovesWhatCutOffSavesLeftAndNothingElse) {
  const char* removed[] = {"settings.json.tmp-AbC123", "settings.json.tmp-000000"};
  const char* kept[] = {"settings.json.tmp-held00",  // a save still in progress holds its lock
                        "settings.json.tmp-abc12",   "settings.json.tmp-abc1234", "settings.json.tmp-ab.123",
                        "settings.json.corrupt-17",  "other.json.tmp-AbC123",     "history.json.tmp-AbC123",
                        "settings.json.tmp-link00"};
  int held = -1;
  test::TempDir outside;
  test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) {
    test::write_file(dir / "settings.json", R"({"vocab":"bleibt"})");
    for (const char* name : removed) test::write_file(dir / name, std::string(4096, 'x'));
    for (const char* name : kept) {
      if (std::string(name).ends_with("link00")) {
        test::write_file(outside.path() / "target", "theirs");
        fs::create_symlink(outside.path() / "target", dir / name);
      } else {
        test::write_file(dir / name, "partial");
      }
    }
    held = ::open((dir / "settings.json.tmp-held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  });
  for (const char* name : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(fake.data_dir() / name))) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(fake.data_dir() / name))) << name;
  EXPECT_EQ(test::read_file(outside.path() / "target"), "theirs");
  EXPECT_EQ(config::read_setting_text(fake.app(), "vocab"), "bleibt");
  // The history's leftovers go when the history store is first opened.
  ASSERT_TRUE(shell::store_open(fake.app(), "history.json").ok());
  EXPECT_FALSE(fs::exists(fake.data_dir() / "history.json.tmp-AbC123"));
  ::close(held);
}

TEST(Store, AnUnreadableFileThatCannotBeKeptAsideIsNotReplaced) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    test::write_file(dir / "settings.json", "{kaputt");
  });
  const fs::path file = fake.data_dir() / "settings.json";
  test::run_without_write_access(fake.data_dir(), [&] {
    auto written = config::write_setting_text(fake.app(), "vocab", "neu");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "cannot keep aside " + file.string() + ": Permission denied");
  });
  EXPECT_EQ(test::read_file(file), "{kaputt");
  EXPECT_EQ(config::read_setting_text(fake.app(), "vocab"), "neu");  // in force for this run
  ASSERT_TRUE(config::write_setting_text(fake.app(), "vocab", "neu").ok());
  ASSERT_EQ(kept_aside(fake.data_dir(), "settings.json").size(), 1u);
  EXPECT_EQ(Json::parse(test::read_file(file)), Json({{"vocab", "neu"}}));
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
