#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/dirs.h"
#include "support/temp_dir.h"

namespace quillo::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

TEST(AppDataDir, FollowsXdgDataHomeThenHome) {
  test::TempDir dir;
  {
    test::ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    EXPECT_EQ(*app_data_dir("com.verdane.quillo-app"), dir.path() / "com.verdane.quillo-app");
  }
  {
    test::ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
    test::ScopedEnv home("HOME", dir.path().string());
    EXPECT_EQ(*app_data_dir("id"), dir.path() / ".local/share/id");
  }
  {
    // Without HOME the password database still knows the home directory.
    test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv home("HOME", std::nullopt);
    auto resolved = app_data_dir("id");
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(*resolved, std::filesystem::path(getpwuid(getuid())->pw_dir) / ".local/share/id");
  }
}

// Each case starts without a directory of this process and leaves none behind.
class PrivateTempDir : public ::testing::Test {
 protected:
  PrivateTempDir() { remove_private_temp_dir(); }
  ~PrivateTempDir() override { remove_private_temp_dir(); }

  static void expect_ours_alone(const fs::path& dir, const fs::path& base) {
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    EXPECT_EQ(st.st_uid, getuid()) << dir;
    EXPECT_EQ(dir.parent_path(), base);
    EXPECT_THAT(dir.filename().string(), MatchesRegex("quillo-run-[A-Za-z0-9]{6}"));
  }

  test::TempDir base_;
};

TEST_F(PrivateTempDir, IsAFreshFolderOfOursKeptForTheRunAndMadeAgainWhenGone) {
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", base_.path().string());
  auto made = private_temp_dir();
  ASSERT_TRUE(made.ok()) << made.error();
  expect_ours_alone(*made, base_.path());
  EXPECT_EQ(*private_temp_dir(), *made);

  // A cleaner of the temp directory took it: the next recording gets a fresh one.
  fs::remove_all(*made);
  auto again = private_temp_dir();
  ASSERT_TRUE(again.ok()) << again.error();
  expect_ours_alone(*again, base_.path());

  remove_private_temp_dir();
  EXPECT_FALSE(fs::exists(*again));
}

// What the next start must undo (keycodes that could not be given back) stays at exit.
TEST_F(PrivateTempDir, AFolderToKeepOutlivesTheExitStepAndTheNextOneIsRemovedAgain) {
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", base_.path().string());
  auto kept = private_temp_dir();
  ASSERT_TRUE(kept.ok()) << kept.error();
  keep_private_temp_dir();
  remove_private_temp_dir();
  EXPECT_TRUE(fs::exists(*kept));
  fs::remove_all(*kept);
  auto next = private_temp_dir();
  ASSERT_TRUE(next.ok()) << next.error();
  remove_private_temp_dir();
  EXPECT_FALSE(fs::exists(*next));
}

TEST_F(PrivateTempDir, AFolderSomeoneElseMadeIsNeverUsed) {
  // Without XDG_RUNTIME_DIR the folder goes to the shared temp directory, where anyone may
  // have made the name an earlier version used.
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv tmpdir("TMPDIR", base_.path().string());
  const fs::path planted = base_.path() / ("quillo-" + std::to_string(getuid()));
  const fs::path elsewhere = base_.path() / "elsewhere";
  struct Case {
    const char* name;
    std::function<bool()> plant;  // false: cannot be set up here
  };
  const Case cases[] = {
      {"open to others", [&] { return fs::create_directory(planted) && ::chmod(planted.c_str(), 0777) == 0; }},
      {"a link", [&] {
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, planted);
         return true;
       }},
      {"another user's", [&] { return fs::create_directory(planted) && ::chown(planted.c_str(), 65534, 65534) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(planted);
    fs::remove_all(elsewhere);
    if (!c.plant()) continue;  // another user's folder needs root to make
    auto made = private_temp_dir();
    ASSERT_TRUE(made.ok()) << made.error();
    expect_ours_alone(*made, base_.path());
    test::write_file(*made / "murmo_rec.wav", "RIFF");
    EXPECT_TRUE(fs::is_empty(fs::is_symlink(planted) ? elsewhere : planted));
    remove_private_temp_dir();
    EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
  }
}

TEST_F(PrivateTempDir, StaleFoldersOfOursAreHandedOnAndRemovedAllElseStays) {
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", base_.path().string());
  const fs::path base = base_.path();
  auto folder = [&](const std::string& name, mode_t mode) {
    fs::create_directory(base / name);
    ::chmod((base / name).c_str(), mode);
    test::write_file(base / name / "left-behind", "x");
    return base / name;
  };
  const fs::path stale = folder("quillo-run-a1B2c3", 0700);
  const fs::path held = folder("quillo-run-held00", 0700);
  const fs::path open_to_others = folder("quillo-run-open00", 0755);
  const fs::path other_name = folder("quillo-run-toolong", 0700);
  const fs::path old_name = folder("quillo", 0700);
  const fs::path target = folder("target", 0700);
  fs::create_directory_symlink(target, base / "quillo-run-link00");
  test::write_file(base / "quillo-run-file00", "x");
  // Another user's folder (only root can make one here).
  std::optional<fs::path> others = folder("quillo-run-other0", 0700);
  if (::chown(others->c_str(), 65534, 65534) != 0) {
    fs::remove_all(*others);
    others.reset();
  }
  auto ours = private_temp_dir();
  ASSERT_TRUE(ours.ok()) << ours.error();

  // A running quillo holds its folder locked.
  int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  std::vector<fs::path> handed;
  remove_stale_private_dirs([&](const fs::path& dir) {
    handed.push_back(dir);
    EXPECT_TRUE(fs::exists(dir / "left-behind")) << "handed on before its content goes";
    return true;
  });
  EXPECT_THAT(handed, ElementsAre(stale));
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& kept : {held, open_to_others, other_name, old_name, base / "quillo-run-file00", *ours}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(base / "quillo-run-link00"));
  EXPECT_TRUE(fs::exists(target / "left-behind"));
  if (others) EXPECT_TRUE(fs::exists(*others / "left-behind"));

  // Once its run has ended, the held folder is stale too; what could not be undone there
  // keeps it for the next start.
  ::close(lock);
  for (bool undone : {false, true}) {
    handed.clear();
    remove_stale_private_dirs([&](const fs::path& dir) {
      handed.push_back(dir);
      return undone;
    });
    EXPECT_THAT(handed, ElementsAre(held));
    EXPECT_EQ(fs::exists(held), !undone);
  }
  EXPECT_TRUE(fs::exists(*ours));
}

}  // namespace
}  // namespace quillo::platform
