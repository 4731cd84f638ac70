// The translation shortcut from the key press to the typed text, on the application as
// start-up assembles it (fake desktop, microphone, whisper-cli and typer) with the real
// HTTP client against the backend stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/transcription.h"
#include "backend_stand_in.h"
#include "platform/fake/fake_audio_host.h"
#include "platform/fake/fake_process_runner.h"
#include "platform/fake/fake_typer.h"
#include "platform/linux/curl_http_client.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "support/fake_app.h"
#include "support/held_whisper.h"

namespace quillo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

const shell::ParsedShortcut kDictation{shell::kAlt, "KeyQ"};
const shell::ParsedShortcut kTranslation{shell::kAlt, "KeyW"};

TEST(TranslationDictation, TheTranslationShortcutsRecordingIsTranslatedAndTypedWhileTheNextOneRuns) {
  BackendStandIn server;
  ScopedEnv base("SUPABASE_URL", server.base());
  auto microphone = std::make_shared<platform::FakeAudioHost>();
  microphone->add_device({});
  microphone->set_default_device(0);
  auto whisper = std::make_shared<HeldWhisper>();
  auto typed = std::make_shared<platform::FakeTyperLog>();
  platform::Services services;
  services.audio_host = microphone;
  services.process_runner = std::make_shared<platform::FakeProcessRunner>(
      [whisper](const platform::ProcessSpec& spec) { return whisper->run(spec); });
  services.make_typer = platform::fake_typer_factory(typed);
  services.http_client = std::make_shared<platform::CurlHttpClient>();
  FakeApp fake({}, services);
  write_file(audio::model_path(fake.data_dir()), "model");
  auto& state = fake.app().state<session::AppState>();
  state->auth_token->value = server.sign_in();
  auto calls_since = [&](std::size_t from) {
    auto calls = fake.backend().calls();
    return std::vector<std::string>(calls.begin() + static_cast<long>(from), calls.end());
  };

  std::size_t mark = fake.backend().calls().size();
  fake.backend().press(kTranslation);
  ASSERT_TRUE(state->is_recording.load());
  EXPECT_THAT(calls_since(mark), Contains("emit recording-mode \"translation\""));
  microphone->deliver(std::vector<float>(16000, 0.25f));
  // Either shortcut stops; the recording stays a translation.
  mark = fake.backend().calls().size();
  fake.backend().press(kDictation);
  EXPECT_THAT(calls_since(mark), Contains("emit indicator-status \"translating\""));

  // A dictation starts while the translation is still being transcribed.
  ASSERT_TRUE(whisper->wait_entered(1));
  mark = fake.backend().calls().size();
  fake.backend().press(kDictation);
  EXPECT_THAT(calls_since(mark), Contains("emit recording-mode \"standard\""));
  whisper->release(0, "Guten Morgen");
  ASSERT_TRUE(fake.finish_dictations());

  EXPECT_THAT(typed->typed(), ElementsAre("[en] Guten Morgen"));
  EXPECT_THAT(fake.backend().calls(), Contains("emit transcription-success \"[en] Guten Morgen\""));
  auto translations = server.requests("/functions/v1/translate-text");
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(translations[0]["body"], R"({"target_lang":"en","text":"Guten Morgen"})");
  EXPECT_TRUE(server.requests("/functions/v1/polish-text").empty());

  // The dictation that ran meanwhile is polished.
  microphone->deliver(std::vector<float>(16000, 0.25f));
  fake.backend().press(kTranslation);
  EXPECT_FALSE(state->is_recording.load());
  whisper->release(0, "Guten   Abend");
  ASSERT_TRUE(fake.finish_dictations());
  EXPECT_THAT(typed->typed(), ElementsAre("[en] Guten Morgen", "Guten Abend"));
  EXPECT_EQ(server.requests("/functions/v1/translate-text").size(), 1u);
  auto polished = server.requests("/functions/v1/polish-text");
  ASSERT_EQ(polished.size(), 1u);
  EXPECT_EQ(polished[0]["body"], R"({"context":"","text":"Guten   Abend"})");
  EXPECT_THAT(fake.backend().calls(), Not(Contains("emit transcription-error")));
}

}  // namespace
}  // namespace quillo::test
