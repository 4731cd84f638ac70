#include "model/model_header.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/header_only_model.h"
#include "support/temp_dir.h"

namespace quillo::model {
namespace {

namespace fs = std::filesystem;

std::string with_int(std::string bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
  return bytes;
}

bool check(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool found = has_model_header(fd);
  ::close(fd);
  return found;
}

TEST(ModelHeader, Table) {
  const std::string model = test::header_only_model();
  const std::string padded_header = model.substr(0, 48) + std::string(kMinModelBytes - 48, '\0');
  const struct {
    const char* name;
    std::string content;
    bool accepted;
  } cases[] = {
      {"the header-only model", model, true},
      {"magic and hyper-parameters at the minimum size", padded_header, true},
      {"one byte short of it", padded_header.substr(0, kMinModelBytes - 1), false},
      {"empty", "", false},
      {"an HTML page", "<html>Please sign in</html>" + std::string(1000, ' '), false},
      {"another magic", with_int(model, 0, 0x67676d66), false},
      {"no vocabulary", with_int(model, 4, 0), false},
      {"a negative layer count", with_int(model, 4 * 5, -1), false},
      {"no mel bands", with_int(model, 4 * 10, 0), false},
      {"a negative weight type", with_int(model, 4 * 11, -1), false},
      {"weight type 0 (32-bit floats)", with_int(model, 4 * 11, 0), true},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(dir.path() / "model.bin", c.content);
    EXPECT_EQ(check(dir.path() / "model.bin"), c.accepted);
  }
}

TEST(ModelHeader, OnlyRegularFilesAndTheOffsetStays) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(check(dir.path() / "fifo"));
  fs::create_directory(dir.path() / "dir");
  EXPECT_FALSE(check(dir.path() / "dir"));

  test::write_header_only_model(dir.path() / "model.bin");
  int fd = ::open((dir.path() / "model.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  EXPECT_TRUE(has_model_header(fd));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
  ::close(fd);
}

}  // namespace
}  // namespace quillo::model
