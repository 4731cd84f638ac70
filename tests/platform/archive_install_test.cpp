#include "platform/archive_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/tar_writer.h"
#include "support/temp_dir.h"

namespace quillo::platform {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every path below `root` with its file content, link target or "<dir>".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[name] = "<dir>";
    } else {
      out[name] = test::read_file(it->path());
    }
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ArchiveInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install_ / "lib");
    test::write_file(install_ / "quillo", "version 1");
    test::write_file(install_ / "lib" / "old.txt", "only in version 1");
  }

  Result<void> install(const std::vector<TarEntry>& entries) {
    test::write_file(archive_, test::make_tar_gz(entries));
    return install_archive(archive_, install_);
  }

  test::TempDir root_;
  test::TempDir download_;
  fs::path install_ = root_.path() / "quillo";
  fs::path archive_ = download_.path() / "update.tar.gz";
};

TEST_F(ArchiveInstall, ReplacesTheWholeInstallation) {
  auto installed = install({
      {"./", TarEntry::kDirectory, "", 0755},
      {"./quillo", TarEntry::kFile, "version 2", 0755},
      {"./bin/", TarEntry::kDirectory, "", 0755},
      {"./bin/whisper-cli", TarEntry::kFile, "speech", 0755},
      {"./lib/current", TarEntry::kSymlink, "../bin/whisper-cli"},
      {"./lib/same", TarEntry::kHardlink, "./quillo"},
  });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(snapshot(install_), (std::map<std::string, std::string>{{"bin", "<dir>"},
                                                                    {"bin/whisper-cli", "speech"},
                                                                    {"lib", "<dir>"},
                                                                    {"lib/current", "-> ../bin/whisper-cli"},
                                                                    {"lib/same", "version 2"},
                                                                    {"quillo", "version 2"}}));
  EXPECT_TRUE((fs::status(install_ / "quillo").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Neither the staging directory nor the old installation is left beside it.
  EXPECT_THAT(names_in(root_.path()), ElementsAre("quillo"));
}

TEST_F(ArchiveInstall, RefusedEntriesLeaveTheInstallationUntouched) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    const char* error;
  };
  const Case cases[] = {
      {"parent directory", {{"../escaped.txt", TarEntry::kFile, "x"}}, "outside"},
      {"parent directory inside the path", {{"lib/../../escaped.txt", TarEntry::kFile, "x"}}, "outside"},
      {"absolute path", {{(root_.path() / "escaped.txt").string(), TarEntry::kFile, "x"}}, "outside"},
      {"absolute link", {{"lib/link", TarEntry::kSymlink, "/etc/passwd"}}, "points outside"},
      {"relative link leaving the tree", {{"lib/link", TarEntry::kSymlink, "../../escaped.txt"}}, "points outside"},
      {"link chained out of the tree",
       {{"here", TarEntry::kSymlink, "."}, {"lib/", TarEntry::kDirectory, ""}, {"out", TarEntry::kSymlink, "here/.."}},
       "points outside"},
      {"file written through a link",
       {{"up", TarEntry::kSymlink, "lib"},
        {"lib/", TarEntry::kDirectory, ""},
        {"up/escaped.txt", TarEntry::kFile, "x"}},
       "cannot write"},
      {"hard link to outside", {{"lib/hard", TarEntry::kHardlink, "../quillo/quillo"}}, "outside"},
      {"device or pipe", {{"pipe", TarEntry::kFifo, ""}}, "not a file"},
  };
  const auto before = snapshot(install_);
  for (const auto& c : cases) {
    std::vector<TarEntry> entries = {{"quillo", TarEntry::kFile, "version 2", 0755}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    auto installed = install(entries);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(snapshot(install_), before) << c.name;
    EXPECT_THAT(names_in(root_.path()), ElementsAre("quillo")) << c.name;
  }
}

TEST_F(ArchiveInstall, ABrokenArchiveLeavesTheInstallationUntouched) {
  std::string archive = test::make_tar_gz({{"quillo", TarEntry::kFile, std::string(200000, 'q'), 0755}});
  const auto before = snapshot(install_);
  for (const std::string& bytes : {archive.substr(0, archive.size() / 2), std::string("not an archive")}) {
    test::write_file(archive_, bytes);
    auto installed = install_archive(archive_, install_);
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), HasSubstr("update archive"));
    EXPECT_EQ(snapshot(install_), before);
    EXPECT_THAT(names_in(root_.path()), ElementsAre("quillo"));
  }
}

}  // namespace
}  // namespace quillo::platform
