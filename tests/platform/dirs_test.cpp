#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dirs.h"
#include "support/temp_dir.h"

namespace quillo::platform {
namespace {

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

TEST(PrivateTempDir, IsOursAloneAndRefusesAnOpenOne) {
  test::TempDir dir;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  auto made = private_temp_dir();
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, dir.path() / "quillo");
  struct stat st {};
  ASSERT_EQ(stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(made->c_str(), 0777);
  EXPECT_FALSE(private_temp_dir().ok());
  std::filesystem::remove(*made);
  std::filesystem::create_directory_symlink("/tmp", *made);
  EXPECT_FALSE(private_temp_dir().ok());
}

}  // namespace
}  // namespace quillo::platform
