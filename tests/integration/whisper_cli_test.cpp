// The whisper-cli that the build produced, run with the application's command line on a
// model generated here: the header, the hyper-parameters, the mel filters and a byte-level
// vocabulary, without tensors, which the loader accepts as an empty model for testing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "audio/transcription.h"
#include "audio/wav_file.h"
#include "platform/linux/posix_process_runner.h"
#include "support/temp_dir.h"

namespace quillo::audio {
namespace {

namespace fs = std::filesystem;

const fs::path kWhisperCli = fs::path(QUILLO_SOURCE_DIR) / "bin" / "whisper-cli";

void put_i32(std::ofstream& out, std::int32_t v) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
  out.write(reinterpret_cast<const char*>(b), 4);
}

void write_empty_model(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  put_i32(out, 0x67676d6c);  // "ggml"
  // A multilingual vocabulary size, so that the language option applies; tiny layers.
  const std::int32_t n_vocab = 51865, n_audio_ctx = 1500, n_audio_state = 8, n_audio_head = 1, n_audio_layer = 1,
                     n_text_ctx = 448, n_text_state = 8, n_text_head = 1, n_text_layer = 1, n_mels = 80,
                     ftype = 1;  // 16-bit weights: the convolution needs them
  for (std::int32_t v : {n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
                         n_text_head, n_text_layer, n_mels, ftype}) {
    put_i32(out, v);
  }
  const std::int32_t n_fft = 201;
  put_i32(out, n_mels);
  put_i32(out, n_fft);
  std::string filters(static_cast<std::size_t>(n_mels * n_fft) * sizeof(float), '\0');
  out.write(filters.data(), static_cast<std::streamsize>(filters.size()));
  // The single bytes first, or the prompt cannot be split into tokens.
  put_i32(out, 256);
  for (int byte = 0; byte < 256; ++byte) {
    put_i32(out, 1);
    out.put(static_cast<char>(byte));
  }
}

class RealWhisperCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kWhisperCli)) << kWhisperCli << " is missing: build it with `make whisper`";
    model_ = dir_.path() / "models" / kModelFileName;
    fs::create_directories(model_.parent_path());
    write_empty_model(model_);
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

}  // namespace
}  // namespace quillo::audio
