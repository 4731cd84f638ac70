// whisper-cli outcomes through the real process runner, with the stand-in program in
// place of whisper-cli.
#include <gtest/gtest.h>

#include "audio/transcription.h"
#include "audio/wav_file.h"
#include "platform/linux/posix_process_runner.h"
#include "support/temp_dir.h"

namespace quillo::audio {
namespace {

namespace fs = std::filesystem;

TEST(WhisperOutcomes, TranscriptComesFromTheTextFileElseStdout) {
  struct Case {
    const char* mode;
    std::string text;
    std::optional<std::string> transcript;  // nullopt: fails
    std::string error;
    bool text_file_stays;
  };
  const Case cases[] = {
      {"file", "  Grüße aus Köln\n", "Grüße aus Köln", "", false},
      {"file", " \n\t ", "", "", false},
      {"stdout", "Erste\nZweite\n", "Erste\n\nZweite", "", false},
      {"bad-utf8", "Aus der Ausgabe\n", "Aus der Ausgabe", "", true},
      {"big-stderr", "Trotz Lärm", "Trotz Lärm", "", false},
      {"fail", "error: cannot\r\nload", std::nullopt, "Whisper failed: whisper_init_from_file: loading model from '",
       true},
      {"crash", "halb", std::nullopt, "Whisper failed: whisper_init_from_file: loading model from '", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::TempDir dir;
    auto wav = dir.path() / "murmo_rec.wav";
    auto model = dir.path() / "model.bin";
    test::write_file(model, "m");
    ASSERT_TRUE(write_wav(wav, std::vector<float>(3200, 0.3f)).ok());
    test::ScopedEnv mode("WHISPER_STAND_IN_MODE", c.mode);
    test::ScopedEnv text("WHISPER_STAND_IN_TEXT", c.text);

    platform::PosixProcessRunner runner;
    auto result = run_whisper(runner, {fs::path(QUILLO_FIXTURE_DIR) / "whisper-stand-in", model, wav.string(),
                                       std::chrono::seconds(30)});
    if (c.transcript) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.transcript);
      EXPECT_EQ(fs::exists(wav.string() + ".txt"), c.text_file_stays);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    }
  }
}

TEST(WhisperOutcomes, StderrIsReportedAsCollected) {
  test::TempDir dir;
  auto wav = dir.path() / "murmo_rec.wav";
  auto model = dir.path() / "model.bin";
  test::write_file(model, "m");
  ASSERT_TRUE(write_wav(wav, std::vector<float>(1600, 0.3f)).ok());
  test::ScopedEnv mode("WHISPER_STAND_IN_MODE", "fail");
  test::ScopedEnv text("WHISPER_STAND_IN_TEXT", "error: cannot\r\nload \xff");
  platform::PosixProcessRunner runner;
  auto result =
      run_whisper(runner, {fs::path(QUILLO_FIXTURE_DIR) / "whisper-stand-in", model, wav.string(), std::chrono::seconds(30)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Whisper failed: whisper_init_from_file: loading model from '" + model.string() +
                                "'\n\nerror: cannot\r\n\nload \xef\xbf\xbd\n");
}

TEST(WhisperOutcomes, AHungProgramIsStoppedAtItsTimeOut) {
  test::TempDir dir;
  auto wav = dir.path() / "murmo_rec.wav";
  auto model = dir.path() / "model.bin";
  test::write_file(model, "m");
  ASSERT_TRUE(write_wav(wav, std::vector<float>(1600, 0.3f)).ok());
  test::ScopedEnv mode("WHISPER_STAND_IN_MODE", "hang");
  platform::PosixProcessRunner runner;
  auto result = run_whisper(runner, {fs::path(QUILLO_FIXTURE_DIR) / "whisper-stand-in", model, wav.string(),
                                     std::chrono::milliseconds(1500)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("Whisper failed: whisper-cli did not finish within 1 s and was stopped\n", 0), 0u)
      << result.error();
}

TEST(WhisperOutcomes, TheStandInRejectsAWrongCommandLineOrWav) {
  // The stand-in's own checks must bite, or the tests above prove nothing about argv.
  test::TempDir dir;
  auto wav = dir.path() / "murmo_rec.wav";
  test::write_file(wav, std::string(44, '\0'));
  auto model = dir.path() / "model.bin";
  test::write_file(model, "m");
  platform::PosixProcessRunner runner;
  auto bad_wav = run_whisper(runner, {fs::path(QUILLO_FIXTURE_DIR) / "whisper-stand-in", model, wav.string(),
                                      std::chrono::seconds(30)});
  ASSERT_FALSE(bad_wav.ok());
  EXPECT_NE(bad_wav.error().find("stand-in: not a canonical WAV header"), std::string::npos) << bad_wav.error();

  ASSERT_TRUE(write_wav(wav, std::vector<float>(1600, 0.3f)).ok());
  auto args = whisper_arguments(model.string(), wav.string());
  args[11] = "0";
  auto out = runner.run({fs::path(QUILLO_FIXTURE_DIR) / "whisper-stand-in", args});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 97);
  EXPECT_NE(out->stderr_bytes.find("argument 12 is \"0\""), std::string::npos) << out->stderr_bytes;
}

TEST(WhisperOutcomes, PathsThatAreNotUtf8ReachTheProgramAsTheirOwnBytes) {
  // A data or runtime directory named in Latin-1 (or any bytes a file name may hold).
  const char* names[] = {"Sprachmodell-\xe4", "\xff\xfe", "halb-\xc3"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    test::TempDir root;
    fs::path dir = root.path() / name;
    fs::create_directory(dir);
    auto wav = dir / "murmo_rec.wav";
    auto model = dir / "model.bin";
    test::write_file(model, "m");
    ASSERT_TRUE(write_wav(wav, std::vector<float>(1600, 0.3f)).ok());
    test::ScopedEnv text("WHISPER_STAND_IN_TEXT", "Grüße");
    platform::PosixProcessRunner runner;
    auto result = run_whisper(runner, {fs::path(QUILLO_FIXTURE_DIR) / "whisper-stand-in", model, wav.native(),
                                       std::chrono::seconds(30)});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "Grüße");
    EXPECT_FALSE(fs::exists(wav.native() + ".txt"));
  }
}

}  // namespace
}  // namespace quillo::audio
