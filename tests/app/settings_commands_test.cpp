#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/app_state.h"
#include "shell/store.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

Result<Json> call(test::FakeApp& fake, const std::string& command, Json args = Json::object(),
                  const std::string& label = "main") {
  auto reply = fake.backend().invoke(label, command, std::move(args));
  if (!reply) return make_error("no reply");
  return *reply;
}

Json stored_settings(test::FakeApp& fake) { return Json::parse(test::read_file(fake.data_dir() / "settings.json")); }

struct ReadCase {
  const char* settings;  // file content; nullptr: no file
  const char* command;
  Json args;
  Json expected;
};

TEST(SettingsCommands, ReadersApplyTheirDefaults) {
  const ReadCase cases[] = {
      {nullptr, "get_current_shortcut", {{"action", "record"}}, "Default"},
      // What is in force, by the parser that registers it: the default for an absent value
      // and for a text it cannot read, else the combination in the stored format.
      {nullptr, "get_current_shortcut", {{"action", "translate"}}, "Default"},
      {R"({"shortcut_translate":5})", "get_current_shortcut", {{"action", "translate"}}, "Default"},
      {R"({"shortcut_translate":"Option+W"})", "get_current_shortcut", {{"action", "translate"}}, "Default"},
      {R"({"shortcut_translate":"Option+Q"})", "get_current_shortcut", {{"action", "translate"}}, "Alt+Q"},
      {R"({"shortcut":null})", "get_current_shortcut", {{"action", "record"}}, "Default"},
      {R"({"shortcut":"@"})", "get_current_shortcut", {{"action", "record"}}, "Default"},
      {R"({"shortcut":"Alt+Shift+!"})", "get_current_shortcut", {{"action", "record"}}, "Default"},
      {R"({"shortcut":"Alt+\u0419"})", "get_current_shortcut", {{"action", "record"}}, "Default"},
      {R"({"shortcut":"q+option"})", "get_current_shortcut", {{"action", "record"}}, "Default"},
      {R"({"shortcut":"shift+alt+1"})", "get_current_shortcut", {{"action", "record"}}, "Alt+Shift+1"},
      {R"({"shortcut":"Q+cmd+ctrl+Space"})", "get_current_shortcut", {{"action", "record"}}, "Command+Control+Space"},
      {R"({"shortcut":"Control+F12"})", "get_current_shortcut", {{"action", "anything"}}, "Control+F12"},
      {R"({"shortcut_translate":"Shift+T"})", "get_current_shortcut", {{"action", "Translate"}}, "Default"},
      {nullptr, "get_vocab", Json::object(), ""},
      {R"({"vocab":["a"]})", "get_vocab", Json::object(), ""},
      {R"({"vocab":"Köln, Quillo"})", "get_vocab", Json::object(), "Köln, Quillo"},
      {nullptr, "get_selected_input_device", Json::object(), "default"},
      {R"({"input_device":"Gone Mic"})", "get_selected_input_device", Json::object(), "Gone Mic"},
      {nullptr, "get_indicator_position", Json::object(), "top-left"},
      {R"({"indicator_position":true})", "get_indicator_position", Json::object(), "top-left"},
      {R"({"indicator_position":"middle"})", "get_indicator_position", Json::object(), "middle"},
      {"not json", "get_indicator_position", Json::object(), "top-left"},
  };
  for (const auto& c : cases) {
    test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) {
      if (c.settings) test::write_file(dir / "settings.json", c.settings);
    });
    auto reply = call(fake, c.command, c.args);
    ASSERT_TRUE(reply.ok()) << c.command << ": " << reply.error();
    EXPECT_EQ(*reply, c.expected) << c.command << " " << c.args.dump() << " with " << (c.settings ? c.settings : "none");
  }
}

TEST(SettingsCommands, WritersStoreTheTextUncheckedAndSave) {
  const std::tuple<const char*, Json, const char*, const char*> cases[] = {
      {"save_vocab", {{"vocab", ""}}, "vocab", ""},
      {"save_vocab", {{"vocab", "Grüße, \"Zitat\""}}, "vocab", "Grüße, \"Zitat\""},
      {"set_input_device", {{"device", "USB Mic"}}, "input_device", "USB Mic"},
      {"set_indicator_position", {{"position", "middle"}}, "indicator_position", "middle"},
  };
  for (const auto& [command, args, key, value] : cases) {
    test::FakeApp fake;
    auto reply = call(fake, command, args);
    ASSERT_TRUE(reply.ok()) << command << ": " << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    EXPECT_EQ(stored_settings(fake), Json({{key, value}})) << command;
  }
}

TEST(SettingsCommands, UpdateShortcutStoresByActionAndRegistersAgain) {
  test::FakeApp fake;
  ASSERT_TRUE(call(fake, "update_shortcut", {{"action", "record"}, {"shortcutStr", "Control+Shift+D"}}).ok());
  ASSERT_TRUE(call(fake, "update_shortcut", {{"action", "Translate"}, {"shortcutStr", "Control+F1"}}).ok());
  // "Translate" is not "translate": both writes went to the dictation key.
  EXPECT_EQ(stored_settings(fake), Json({{"shortcut", "Control+F1"}}));
  auto hotkeys = fake.backend().hotkeys();
  ASSERT_EQ(hotkeys.size(), 2u);
  EXPECT_EQ(shell::describe(hotkeys[0]), "Control+F1");
  EXPECT_EQ(shell::describe(hotkeys[1]), "Alt+KeyW");
}

TEST(SettingsCommands, UpdateShortcutRefusedKeepsTheTextAndOnlyTheDictationCombination) {
  test::FakeApp fake;
  auto reply = call(fake, "update_shortcut", {{"action", "translate"}, {"shortcutStr", "Option+Q"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error(), HasSubstr("already registered"));
  EXPECT_EQ(stored_settings(fake), Json({{"shortcut_translate", "Option+Q"}}));
  auto hotkeys = fake.backend().hotkeys();
  ASSERT_EQ(hotkeys.size(), 1u);
  EXPECT_EQ(shell::describe(hotkeys[0]), "Alt+KeyQ");
}

// A file where the data directory should be: every save fails, even for root.
void block_data_dir(shell::FakeBackend&, const fs::path& dir) { test::write_file(dir, "in the way"); }

std::string save_error(test::FakeApp& fake) { return (*shell::store_open(fake.app(), "settings.json"))->save().error(); }

TEST(SettingsCommands, AFailedSaveFailsTheWriterWithTheStoresErrorAndTheValueStaysInForce) {
  const std::tuple<const char*, Json, const char*, Json, const char*> cases[] = {
      {"save_vocab", {{"vocab", "Köln"}}, "get_vocab", Json::object(), "Köln"},
      {"set_input_device", {{"device", "USB Mic"}}, "get_selected_input_device", Json::object(), "USB Mic"},
      {"set_indicator_position", {{"position", "top-right"}}, "get_indicator_position", Json::object(), "top-right"},
      {"update_shortcut", {{"action", "record"}, {"shortcutStr", "Control+Shift+D"}}, "get_current_shortcut",
       {{"action", "record"}}, "Control+Shift+D"},
  };
  for (const auto& [command, args, reader, reader_args, value] : cases) {
    SCOPED_TRACE(command);
    test::FakeApp fake(block_data_dir);
    const std::string error = save_error(fake);
    ASSERT_THAT(error, HasSubstr(fake.data_dir().string()));
    auto reply = call(fake, command, args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), error);
    EXPECT_EQ(*call(fake, reader, reader_args), Json(value));
  }
  // The new combination is registered for this run.
  test::FakeApp fake(block_data_dir);
  ASSERT_FALSE(call(fake, "update_shortcut", {{"action", "translate"}, {"shortcutStr", "Control+F2"}}).ok());
  auto hotkeys = fake.backend().hotkeys();
  ASSERT_EQ(hotkeys.size(), 2u);
  EXPECT_EQ(shell::describe(hotkeys[0]), "Alt+KeyQ");
  EXPECT_EQ(shell::describe(hotkeys[1]), "Control+F2");
  // Refused by the hot-key layer as well: the reply says both.
  auto both = call(fake, "update_shortcut", {{"action", "translate"}, {"shortcutStr", "Option+Q"}});
  ASSERT_FALSE(both.ok());
  EXPECT_THAT(both.error(), ::testing::StartsWith(save_error(fake) + "; "));
  EXPECT_THAT(both.error(), HasSubstr("already registered"));
}

TEST(SettingsCommands, AuthTokenIsReplacedClearedOrEmpty) {
  test::FakeApp fake;
  auto& token = fake.app().state<session::AppState>()->auth_token->value;
  ASSERT_TRUE(call(fake, "set_auth_token", {{"token", "eyJ.abc"}}).ok());
  EXPECT_EQ(token, "eyJ.abc");
  ASSERT_TRUE(call(fake, "set_auth_token", {{"token", ""}}).ok());
  EXPECT_EQ(token, "");
  ASSERT_TRUE(call(fake, "set_auth_token", {{"token", nullptr}}).ok());
  EXPECT_EQ(token, std::nullopt);
  ASSERT_TRUE(call(fake, "set_auth_token", {{"token", "x"}}).ok());
  ASSERT_TRUE(call(fake, "set_auth_token", Json::object()).ok());
  EXPECT_EQ(token, std::nullopt);
  EXPECT_FALSE(call(fake, "set_auth_token", {{"token", 5}}).ok());
}

TEST(SettingsCommands, AuthTokenOver16KiBIsRefusedAndEndsTheHeldOne) {
  test::FakeApp fake;
  auto& token = fake.app().state<session::AppState>()->auth_token->value;
  const std::string longest(16 * 1024, 'a');
  ASSERT_TRUE(call(fake, "set_auth_token", {{"token", longest}}).ok());
  EXPECT_EQ(token, longest);
  std::string umlauts;  // 8193 two-byte characters: measured in bytes, one too many
  for (int i = 0; i < 8193; ++i) umlauts += "ä";
  for (const std::string& refused : {longest + "a", umlauts}) {
    ASSERT_TRUE(call(fake, "set_auth_token", {{"token", "eyJ.abc"}}).ok());
    auto reply = call(fake, "set_auth_token", {{"token", refused}});
    ASSERT_FALSE(reply.ok());
    EXPECT_THAT(reply.error(), HasSubstr("`token`"));
    EXPECT_THAT(reply.error(), HasSubstr("16 KiB"));
    EXPECT_EQ(token, std::nullopt);
  }
}

struct ArgumentCase {
  const char* command;
  Json args;
  const char* named;  // the argument the error must name
};

TEST(SettingsCommands, WrongOrMissingArgumentsRejectNamingArgumentAndCommandAndChangeNothing) {
  const ArgumentCase cases[] = {
      {"update_shortcut", {{"shortcutStr", "Alt+K"}}, "action"},
      {"update_shortcut", {{"action", "record"}}, "shortcutStr"},
      {"update_shortcut", {{"action", 1}, {"shortcutStr", "Alt+K"}}, "action"},
      {"update_shortcut", {{"action", "record"}, {"shortcutStr", nullptr}}, "shortcutStr"},
      {"get_current_shortcut", Json::object(), "action"},
      {"save_vocab", {{"vocab", Json::array()}}, "vocab"},
      {"set_input_device", Json::object(), "device"},
      {"set_indicator_position", {{"position", 3.5}}, "position"},
      {"log_msg", Json::object(), "msg"},
      {"log_msg", Json(nullptr), "msg"},
  };
  for (const auto& c : cases) {
    test::FakeApp fake;
    auto reply = call(fake, c.command, c.args);
    ASSERT_FALSE(reply.ok()) << c.command << " " << c.args.dump();
    EXPECT_THAT(reply.error(), HasSubstr(std::string("`") + c.named + "`")) << c.command;
    EXPECT_THAT(reply.error(), HasSubstr(c.command));
    EXPECT_FALSE(fs::exists(fake.data_dir() / "settings.json")) << c.command;
  }
}

TEST(Commands, LogMsgAndModifierLabelAndUnknownNames) {
  test::FakeApp fake;
  EXPECT_EQ(*call(fake, "log_msg", {{"msg", "Checking for updates..."}}), Json(nullptr));
  EXPECT_EQ(*call(fake, "get_platform_modifier_label"), Json("Alt"));
  EXPECT_EQ(*call(fake, "get_platform_modifier_label", Json::object(), "recording-indicator"), Json("Alt"));
  auto unknown = call(fake, "get_vocab2");
  ASSERT_FALSE(unknown.ok());
  EXPECT_THAT(unknown.error(), HasSubstr("get_vocab2 not found"));
  EXPECT_FALSE(call(fake, "Log_msg", {{"msg", "x"}}).ok());
}

TEST(Commands, PluginCommandsAreCheckedAgainstTheGrantsBeforeAnyPluginSeesThem) {
  test::FakeApp fake;
  auto refused = call(fake, "plugin:window|set_position", {{"x", 1}});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("not allowed"));
  auto other_window = call(fake, "plugin:dialog|ask", Json::object(), "intruder");
  ASSERT_FALSE(other_window.ok());
  EXPECT_THAT(other_window.error(), HasSubstr("not allowed"));
}

}  // namespace
}  // namespace quillo
