#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands.h"
#include "platform/fake/fake_audio_host.h"
#include "shell/store.h"
#include "stats/user_stats.h"
#include "support/fake_app.h"
#include "support/header_only_model.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string item_json(const std::string& id, const std::string& text, std::uint64_t duration, std::uint64_t words) {
  return R"({"duration_ms":)" + std::to_string(duration) + R"(,"id":")" + id + R"(","text":")" + text +
         R"(","timestamp":1700000000000,"word_count":)" + std::to_string(words) + "}";
}

void write_history(const fs::path& dir, const std::vector<std::string>& items) {
  std::string list;
  for (const auto& item : items) list += (list.empty() ? "" : ",") + item;
  test::write_file(dir / "history.json", R"({"history":[)" + list + "]}");
}

struct StatsCase {
  std::uint64_t words, duration_ms, saved;
  std::uint32_t level;
  std::uint64_t next;
};

TEST(UserStats, LevelsAtEveryThresholdAndOneBelow) {
  // Words at 0 ms give xp = words * 1.5 seconds.
  const StatsCase cases[] = {
      {0, 0, 0, 1, 60},           {40, 60000, 0, 1, 60},      {41, 60000, 1, 1, 60},     {100, 600000, 0, 1, 60},
      {39, 0, 58, 1, 60},         {40, 0, 60, 2, 300},        {199, 0, 298, 2, 300},     {200, 0, 300, 3, 900},
      {599, 0, 898, 3, 900},      {600, 0, 900, 4, 1800},     {1199, 0, 1798, 4, 1800},  {1200, 0, 1800, 5, 3600},
      {2399, 0, 3598, 5, 3600},   {2400, 0, 3600, 6, 7200},   {4799, 0, 7198, 6, 7200},  {4800, 0, 7200, 7, 18000},
      {11999, 0, 17998, 7, 18000}, {12000, 0, 18000, 8, 36000}, {23999, 0, 35998, 8, 36000}, {24000, 0, 36000, 9, 72000},
      {47999, 0, 71998, 9, 72000}, {48000, 0, 72000, 10, 144000}, {96000, 0, 144000, 10, 144000},
  };
  for (const auto& c : cases) {
    history::HistoryList items = {{"a", "x", 1, c.duration_ms, c.words}};
    auto stats = stats::compute_user_stats(items);
    EXPECT_EQ(stats.time_saved_seconds, c.saved) << c.words << " words, " << c.duration_ms << " ms";
    EXPECT_EQ(stats.xp, c.saved);
    EXPECT_EQ(stats.level, c.level) << c.words;
    EXPECT_EQ(stats.next_level_xp, c.next) << c.words;
  }
}

TEST(UserStats, SumsSaturateInsteadOfWrapping) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  history::HistoryList items = {{"a", "", 0, max, max}, {"b", "", 0, 5, 5}};
  auto stats = stats::compute_user_stats(items);
  EXPECT_EQ(stats.total_recordings, 2u);
  EXPECT_EQ(stats.total_duration_ms, max);
  EXPECT_EQ(stats.total_words, max);
  EXPECT_EQ(stats.level, 10u);
}

TEST(HistoryCommands, GetUserStatsRepliesTheSevenFieldsInOrder) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    write_history(dir, {item_json("b", "zwei", 0, 100), item_json("a", "eins", 0, 100)});
  });
  auto reply = fake.backend().invoke("main", "get_user_stats", Json::object());
  ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->error() : "no reply");
  EXPECT_EQ(**reply, Json::parse(R"({"total_recordings":2,"total_duration_ms":0,"total_words":200,
      "time_saved_seconds":300,"level":3,"xp":300,"next_level_xp":900})"));
}

TEST(HistoryCommands, GetHistoryKeepsTheFieldOrderAndTheStoredOrder) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    write_history(dir, {item_json("new", "neu", 5, 1), item_json("old", "alt", 7, 1)});
  });
  std::optional<Result<OrderedJson>> raw;
  app::dispatch_command(fake.app(), {"main", "get_history", Json::object()},
                        [&](Result<OrderedJson> r) { raw = std::move(r); });
  ASSERT_TRUE(raw && raw->ok());
  EXPECT_EQ((*raw)->dump(),
            R"([{"id":"new","text":"neu","timestamp":1700000000000,"duration_ms":5,"word_count":1},)"
            R"({"id":"old","text":"alt","timestamp":1700000000000,"duration_ms":7,"word_count":1}])");
}

TEST(HistoryCommands, SaveTranscriptionAddsAnItemAndRejectsBadDurations) {
  test::FakeApp fake;
  auto saved = fake.backend().invoke("main", "save_transcription", {{"text", "Hallo liebe Welt"}, {"durationMs", 1500}});
  ASSERT_TRUE(saved && saved->ok()) << (saved ? saved->error() : "");
  auto history = fake.backend().invoke("main", "get_history", Json::object());
  ASSERT_TRUE(history && history->ok());
  ASSERT_EQ((*history)->size(), 1u);
  EXPECT_EQ((**history)[0]["word_count"], 3);
  EXPECT_EQ((**history)[0]["duration_ms"], 1500);

  const Json bad[] = {Json::object(), {{"durationMs", nullptr}}, {{"durationMs", "5"}}, {{"durationMs", -1}},
                      {{"durationMs", 1.5}}, {{"durationMs", 18446744073709551616.0}}};
  for (Json args : bad) {
    args["text"] = "nicht gespeichert";
    auto reply = fake.backend().invoke("main", "save_transcription", args);
    ASSERT_TRUE(reply && !reply->ok()) << args.dump();
    EXPECT_THAT(reply->error(), HasSubstr("`durationMs`")) << args.dump();
  }
  EXPECT_EQ((*fake.backend().invoke("main", "get_history", Json::object()))->size(), 1u);
}

TEST(HistoryCommands, AFailedSaveFailsBothWritersAndOnlyTheAddStaysInForce) {
  // A file where the data directory should be: every save fails, even for root.
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) { test::write_file(dir, "in the way"); });
  const std::string error = (*shell::store_open(fake.app(), "history.json"))->save().error();
  auto saved = fake.backend().invoke("main", "save_transcription", {{"text", "Hallo"}, {"durationMs", 1500}});
  ASSERT_TRUE(saved && !saved->ok());
  EXPECT_EQ(saved->error(), error);
  auto history = **fake.backend().invoke("main", "get_history", Json::object());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["text"], "Hallo");

  auto edited = fake.backend().invoke("main", "update_history_item", {{"id", history[0]["id"]}, {"newText", "Tschüss"}});
  ASSERT_TRUE(edited && !edited->ok());
  EXPECT_EQ(edited->error(), error);
  EXPECT_EQ((**fake.backend().invoke("main", "get_history", Json::object()))[0]["text"], "Hallo");
}

TEST(HistoryCommands, UpdateHistoryItemEditsOnlyTheNewestMatchAndKeepsTheWordCount) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    write_history(dir, {item_json("same", "neu", 5, 10), item_json("same", "alt", 7, 10)});
  });
  auto reply = fake.backend().invoke("main", "update_history_item", {{"id", "same"}, {"newText", "drei neue Wörter"}});
  ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->error() : "");
  auto history = **fake.backend().invoke("main", "get_history", Json::object());
  EXPECT_EQ(history[0]["text"], "drei neue Wörter");
  EXPECT_EQ(history[0]["word_count"], 10);
  EXPECT_EQ(history[1]["text"], "alt");
}

TEST(HistoryCommands, UpdateHistoryItemOnAMissingIdWritesNothing) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) { write_history(dir, {item_json("a", "x", 1, 1)}); });
  std::string before = test::read_file(fake.data_dir() / "history.json");
  auto reply = fake.backend().invoke("main", "update_history_item", {{"id", "b"}, {"newText", "y"}});
  ASSERT_TRUE(reply && !reply->ok());
  EXPECT_EQ(reply->error(), "Item not found");
  EXPECT_EQ(test::read_file(fake.data_dir() / "history.json"), before);
}

TEST(DeviceCommands, InputDevicesSkipThoseWithoutInputOrNameAndMarkTheDefaultByName) {
  auto host = std::make_shared<platform::FakeAudioHost>();
  host->add_device({.name = std::string("USB Mic")});
  host->add_device({.name = std::string("Built-in")});
  host->add_device({.name = Result<std::string>(Error{"unreadable"})});
  host->add_device({.name = std::string("No input"), .ranges = std::vector<platform::ConfigRange>{}});
  host->add_device({.name = std::string("Built-in")});
  host->set_default_device(1);
  platform::Services services;
  services.audio_host = host;
  test::FakeApp fake({}, services);
  auto reply = fake.backend().invoke("main", "get_input_devices", Json::object());
  ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->error() : "");
  EXPECT_EQ(**reply, Json::parse(R"([{"name":"USB Mic","is_default":false},{"name":"Built-in","is_default":true},
      {"name":"Built-in","is_default":true}])"));
  host->set_default_device(std::nullopt);
  reply = fake.backend().invoke("main", "get_input_devices", Json::object());
  for (const auto& device : **reply) EXPECT_FALSE(device["is_default"].get<bool>());
  host->fail_device_list("the sound server is gone");
  reply = fake.backend().invoke("main", "get_input_devices", Json::object());
  ASSERT_TRUE(reply && !reply->ok());
  EXPECT_EQ(reply->error(), "the sound server is gone");
}

TEST(DeviceCommands, ModelStatusAndDownloadReplyFromAWorker) {
  test::FakeApp fake;
  auto absent = fake.backend().invoke("main", "check_model_status", Json::object());
  ASSERT_TRUE(absent && absent->ok());
  EXPECT_EQ(**absent, Json(false));
  test::write_header_only_model(fake.data_dir() / "models" / "ggml-large-v3-turbo-q5_0.bin");
  auto present = fake.backend().invoke("main", "check_model_status", Json::object());
  ASSERT_TRUE(present && present->ok());
  EXPECT_EQ(**present, Json(true));
  auto download = fake.backend().invoke("main", "download_model", Json::object());
  ASSERT_TRUE(download && download->ok());
  EXPECT_EQ(**download, Json(nullptr));
}

}  // namespace
}  // namespace quillo
