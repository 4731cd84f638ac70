#include "audio/wav_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillo::audio {
namespace {

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// "RIFF" <riff size> "WAVE" "fmt " 16 1 1 16000 32000 2 16 "data" <data size>
std::string header_hex(const std::string& riff_size, const std::string& data_size) {
  return "52494646" + riff_size + "57415645" + "666d7420" + "10000000" + "0100" + "0100" + "803e0000" + "007d0000" +
         "0200" + "1000" + "64617461" + data_size;
}

TEST(WavFile, WritesCanonicalHeaderAndSamples) {
  struct Case {
    std::vector<float> samples;
    std::string expected_hex_prefix;
    std::size_t expected_size;
  };
  std::vector<float> second(16000, 0.25f);
  const Case cases[] = {
      {{}, header_hex("24000000", "00000000"), 44},
      {{0.5f}, header_hex("26000000", "02000000") + "ff3f", 46},
      // 0.25 * 32767 = 8191.75, truncated to 8191 = 0x1fff.
      {second, header_hex("247d0000", "007d0000") + "ff1fff1f", 32044},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples.size());
    test::TempDir dir;
    auto path = dir.path() / "murmo_rec.wav";
    ASSERT_TRUE(write_wav(path, c.samples).ok());
    std::string bytes = test::read_file(path);
    ASSERT_EQ(bytes.size(), c.expected_size);
    EXPECT_EQ(hex(bytes).substr(0, c.expected_hex_prefix.size()), c.expected_hex_prefix);
  }
}

TEST(WavFile, ConvertsSamplesClampedAndNanSafe) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::int16_t> cases[] = {
      {0.5f, 16383}, {-0.5f, -16383}, {1.5f, 32767},  {-1.5f, -32768}, {nan, 0},    {1.0f, 32767},
      {-1.0f, -32767}, {0.0f, 0},     {inf, 32767},   {-inf, -32768},  {-nan, 0},  {1e-6f, 0},
  };
  for (auto [in, out] : cases) EXPECT_EQ(sample_to_pcm16(in), out) << in;

  // The same values land in the file in order, little-endian.
  test::TempDir dir;
  auto path = dir.path() / "x.wav";
  std::vector<float> samples = {0.5f, -0.5f, 1.5f, -1.5f, nan};
  ASSERT_TRUE(write_wav(path, samples).ok());
  EXPECT_EQ(hex(test::read_file(path).substr(44)), "ff3f" "01c0" "ff7f" "0080" "0000");
}

TEST(WavFile, DurationRoundsDown) {
  const std::pair<std::size_t, std::uint64_t> cases[] = {{0, 0}, {15, 0}, {16, 1}, {17, 1}, {16000, 1000}, {16015, 1000}};
  for (auto [samples, ms] : cases) EXPECT_EQ(duration_ms(samples), ms) << samples;
}

TEST(WavFile, TruncatesAnOlderLongerFileAndKeepsItPrivate) {
  test::TempDir dir;
  auto path = dir.path() / "murmo_rec.wav";
  test::write_file(path, std::string(100000, 'x'));
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_wav(path, std::vector<float>{0.5f}).ok());
  EXPECT_EQ(test::read_file(path).size(), 46u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WavFile, RefusesASymbolicLinkAndLeavesItsTargetAlone) {
  test::TempDir dir;
  auto target = dir.path() / "victim";
  test::write_file(target, "keep me");
  auto path = dir.path() / "murmo_rec.wav";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  auto result = write_wav(path, std::vector<float>{0.5f});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("cannot create"), std::string::npos) << result.error();
  EXPECT_EQ(test::read_file(target), "keep me");
}

TEST(WavFile, ReportsADirectoryThatCannotBeWritten) {
  test::TempDir dir;
  auto result = write_wav(dir.path() / "missing" / "murmo_rec.wav", std::vector<float>{0.5f});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("No such file or directory"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace quillo::audio
