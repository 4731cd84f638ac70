// The whisper-cli that the build produced, run with the application's command line on the
// header-only model of the test support, which the loader accepts as an empty model for testing.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/transcription.h"
#include "audio/wav_file.h"
#include "platform/linux/posix_process_runner.h"
#include "support/header_only_model.h"
#include "support/temp_dir.h"

namespace quillo::audio {
namespace {

namespace fs = std::filesystem;

const fs::path kWhisperCli = fs::path(QUILLO_SOURCE_DIR) / "bin" / "whisper-cli";

class RealWhisperCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kWhisperCli)) << kWhisperCli << " is missing: build it with `make whisper`";
    model_ = dir_.path() / "models" / kModelFileName;
    test::write_header_only_model(model_);
    wav_ = dir_.path() / "murmo_rec.wav";
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(static_cast<float>(i) * 0.1f);
    ASSERT_TRUE(write_wav(wav_, tone).ok());
  }

  test::TempDir dir_;
  fs::path model_, wav_;
  platform::PosixProcessRunner runner_;
};

TEST_F(RealWhisperCli, AcceptsTheApplicationsArgumentsAndWritesTheTextFile) {
  auto out = runner_.run({kWhisperCli, whisper_arguments(model_.string(), wav_.string()), whisper_timeout(1000)});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, 0) << out->stderr_bytes;
  EXPECT_NE(out->stderr_bytes.find("assuming empty model for testing"), std::string::npos) << out->stderr_bytes;
  EXPECT_NE(out->stderr_bytes.find("lang = de"), std::string::npos) << out->stderr_bytes;
  EXPECT_TRUE(fs::exists(wav_.string() + ".txt"));
}

TEST_F(RealWhisperCli, TranscriptFileIsReadAndRemoved) {
  auto text = run_whisper(runner_, {kWhisperCli, model_, wav_.string(), whisper_timeout(1000)});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "");  // weights of zero recognise nothing
  EXPECT_FALSE(fs::exists(wav_.string() + ".txt"));
  EXPECT_TRUE(fs::exists(wav_));
}

TEST_F(RealWhisperCli, AnEmptyModelFileFailsWithItsDiagnostics) {
  test::write_file(model_, "");
  auto text = run_whisper(runner_, {kWhisperCli, model_, wav_.string(), whisper_timeout(1000)});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().rfind("Whisper failed: ", 0), 0u);
  EXPECT_NE(text.error().find("failed to load model\n\n"), std::string::npos) << text.error();
}

TEST(WhisperCliBesideTheApplication, IsTheBuiltProgram) {
  // The application runs only the program beside itself; the build puts it there.
  const fs::path beside = fs::path(QUILLO_BINARY_DIR) / kWhisperProgram;
  ASSERT_TRUE(fs::exists(fs::path(QUILLO_BINARY_DIR) / "quillo"));
  ASSERT_TRUE(fs::exists(beside)) << beside;
  EXPECT_TRUE(fs::equivalent(beside, kWhisperCli));
}

}  // namespace
}  // namespace quillo::audio
