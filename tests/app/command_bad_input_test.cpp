#include <gtest/gtest.h>

#include <set>

#include "app/command_args.h"

#include "platform/fake/fake_audio_host.h"
#include "platform/fake/fake_desktop.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;

// Every command with its arguments, in the table's order.
const std::vector<std::pair<std::string, std::vector<std::string>>> kCommands = {
    {"update_shortcut", {"action", "shortcutStr"}}, {"get_current_shortcut", {"action"}},
    {"save_vocab", {"vocab"}},                      {"get_vocab", {}},
    {"save_transcription", {"text", "durationMs"}}, {"get_history", {}},
    {"update_history_item", {"id", "newText"}},    {"get_user_stats", {}},
    {"open_url", {"url"}},                          {"copy_to_clipboard", {"text"}},
    {"get_indicator_position", {}},                 {"set_indicator_position", {"position"}},
    {"get_input_devices", {}},                      {"get_selected_input_device", {}},
    {"set_input_device", {"device"}},               {"log_msg", {"msg"}},
    {"get_platform_modifier_label", {}},
};

platform::Services fake_services() {
  platform::Services services;
  services.audio_host = std::make_shared<platform::FakeAudioHost>();
  services.opener = std::make_shared<platform::FakeOpener>();
  services.clipboard = std::make_shared<platform::FakeClipboard>();
  return services;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(CommandBadInput, WrongTypesAndMissingKeysRejectAndChangeNoFile) {
  const Json wrong_values[] = {nullptr, 5, -1, 1.5, true, Json::array({"x"}), Json::object()};
  for (const auto& [command, keys] : kCommands) {
    for (std::size_t broken = 0; broken < keys.size(); ++broken) {
      for (const Json& wrong : wrong_values) {
        test::FakeApp fake({}, fake_services());
        Json args = Json::object();
        for (const auto& key : keys) args[key] = key == "durationMs" ? Json(10) : Json("Köln");
        args[keys[broken]] = wrong;
        // "text or nothing" and unsigned numbers accept some of these; the rest must refuse.
        bool accepted_type = keys[broken] == "durationMs" && wrong.is_number_integer() && wrong.get<std::int64_t>() >= 0;
        auto reply = fake.backend().invoke("main", command, args);
        ASSERT_TRUE(reply.has_value()) << command;
        if (!accepted_type) {
          EXPECT_FALSE(reply->ok()) << command << " " << args.dump();
          EXPECT_TRUE(files_in(fake.data_dir()).empty()) << command << " " << args.dump();
        }
        args.erase(keys[broken]);
        auto missing = fake.backend().invoke("main", command, args);
        ASSERT_TRUE(missing.has_value());
        EXPECT_FALSE(missing->ok()) << command << " without " << keys[broken];
      }
    }
  }
}

// The arguments that are stored or sent on, and so are held to the length limit.
const std::set<std::pair<std::string, std::string>> kStoredArgs = {
    {"update_shortcut", "shortcutStr"}, {"save_vocab", "vocab"},        {"save_transcription", "text"},
    {"update_history_item", "newText"}, {"set_indicator_position", "position"}, {"set_input_device", "device"},
};

TEST(CommandBadInput, TenMegabyteTextsAreRefusedWhereStoredAndHandledElsewhere) {
  const std::string huge(10 * 1024 * 1024, 'a');
  for (const auto& [command, keys] : kCommands) {
    if (command == "open_url") continue;  // would be handed to the desktop
    test::FakeApp fake({}, fake_services());
    Json args = Json::object();
    for (const auto& key : keys) args[key] = key == "durationMs" ? Json(10) : Json(huge);
    auto reply = fake.backend().invoke("main", command, args, std::chrono::seconds(30));
    ASSERT_TRUE(reply.has_value()) << command;
    for (const auto& key : keys) {
      if (!kStoredArgs.count({command, key})) continue;
      ASSERT_FALSE(reply->ok()) << command;
      EXPECT_EQ(reply->error(), "invalid args `" + key + "` for command `" + command +
                                    "`: the text is longer than 256 KiB (262144 bytes) as stored");
      EXPECT_TRUE(files_in(fake.data_dir()).empty()) << command;
    }
  }
}

TEST(CommandBadInput, TheLimitCountsTheTextAsStored) {
  const std::size_t limit = kMaxStoredTextBytes;
  std::string umlauts;
  for (std::size_t i = 0; i < limit / 2; ++i) umlauts += "ü";  // two bytes each, stored unescaped
  const std::pair<std::string, bool> cases[] = {
      {std::string(limit, 'a'), true},
      {std::string(limit + 1, 'a'), false},
      {umlauts, true},
      {std::string(limit / 2, '\n'), true},        // "\n" as stored: two bytes each
      {std::string(limit / 2 + 1, '\n'), false},
      {std::string(limit / 6, '\x01'), true},      // "\u0001": six bytes each
      {std::string(limit / 6 + 1, '\x01'), false},
  };
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(::testing::Message() << text.size() << " bytes starting with " << int(text[0]));
    test::FakeApp fake({}, fake_services());
    auto saved = fake.backend().invoke("main", "save_vocab", {{"vocab", text}});
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->ok(), kept);
    EXPECT_EQ(**fake.backend().invoke("main", "get_vocab", Json::object()), Json(kept ? text : ""));
    auto added = fake.backend().invoke("main", "save_transcription", {{"text", text}, {"durationMs", 1}});
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->ok(), kept);
    EXPECT_EQ((**fake.backend().invoke("main", "get_history", Json::object())).size(), kept ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quillo
