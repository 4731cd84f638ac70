#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/stored_text.h"
#include "history/history.h"
#include "history/history_codec.h"
#include "shell/store.h"
#include "support/deep_json.h"
#include "support/fake_app.h"
#include "support/write_access.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using history::HistoryItem;
using history::HistoryList;
using ::testing::HasSubstr;

struct DecodeCase {
  const char* json;
  std::optional<HistoryList> items;  // nullopt: must fail
  const char* message = "";          // part of the failure message
};

TEST(HistoryCodec, DecodeTable) {
  const DecodeCase cases[] = {
      {"[]", HistoryList{}},
      {R"([{"id":"a","text":"t","timestamp":1,"duration_ms":2,"word_count":3}])", HistoryList{{"a", "t", 1, 2, 3}}},
      {R"([{"text":"t","id":"a","timestamp":18446744073709551615}])",
       HistoryList{{"a", "t", 18446744073709551615ull, 0, 0}}},
      {R"([{"id":"a","text":"t","timestamp":1,"Text":5,"extra":[1]}])", HistoryList{{"a", "t", 1, 0, 0}}},
      {R"([["a","t",1]])", HistoryList{{"a", "t", 1, 0, 0}}},
      {R"([["a","t",1,2,3],{"id":"b","text":"u","timestamp":4}])", HistoryList{{"a", "t", 1, 2, 3}, {"b", "u", 4, 0, 0}}},
      {"null", std::nullopt, "invalid type: null, expected a list of items"},
      {R"({"history":[]})", std::nullopt, "invalid type: an object, expected a list of items"},
      {R"([{"id":"a","text":"t","timestamp":1.0}])", std::nullopt, "floating point"},
      {R"([{"id":"a","text":"t","timestamp":-1}])", std::nullopt, "integer `-1`, expected an unsigned integer"},
      {R"([{"id":"a","text":"t","timestamp":"1"}])", std::nullopt, "string \"1\", expected an unsigned integer"},
      {R"([{"id":"a","text":"t","timestamp":18446744073709551616}])", std::nullopt, "floating point"},
      {R"([{"id":"a","text":"t","timestamp":1e3}])", std::nullopt, "floating point"},
      {R"([{"id":"a","timestamp":1}])", std::nullopt, "missing field `text`"},
      {R"([{"timestamp":1}])", std::nullopt, "missing field `id`"},
      {R"([{"id":"a","text":"t"}])", std::nullopt, "missing field `timestamp`"},
      // Members are examined in byte order of their keys: a wrong kind fails before a missing key.
      {R"([{"word_count":"x","text":7}])", std::nullopt, "integer `7`, expected a string"},
      {R"([{"id":7,"duration_ms":"x"}])", std::nullopt, "string \"x\", expected an unsigned integer"},
      {R"([["a","t"]])", std::nullopt, "invalid length 2"},
      {R"([["a","t",1,2,3,4]])", std::nullopt, "invalid length 6"},
      {R"([["a",1,1]])", std::nullopt, "expected a string"},
      {R"([{"id":"a","text":"t","timestamp":1},5])", std::nullopt, "integer `5`, expected an item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = history::decode_history_list(Json::parse(c.json));
    if (c.items) {
      ASSERT_TRUE(decoded.ok()) << decoded.error();
      EXPECT_EQ(*decoded, *c.items);
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_THAT(decoded.error(), HasSubstr(c.message));
    }
  }
}

TEST(HistoryCodec, StoredFormHasByteOrderedKeysAndIpcFormFieldOrder) {
  HistoryList items{{"id-1", "Grüße \"quoted\"", 1700000000123, 4500, 2}};
  EXPECT_EQ(history::encode_history_list(items).dump(),
            R"([{"duration_ms":4500,"id":"id-1","text":"Grüße \"quoted\"","timestamp":1700000000123,"word_count":2}])");
  EXPECT_EQ(history::history_list_to_ipc(items).dump(),
            R"([{"id":"id-1","text":"Grüße \"quoted\"","timestamp":1700000000123,"duration_ms":4500,"word_count":2}])");
  EXPECT_EQ(*history::decode_history_list(history::encode_history_list(items)), items);
}

TEST(HistoryCodec, WordCountTable) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"", 0},
      {"  \t one \n\n  two\t ", 2},
      {"one\u00a0two", 2},
      {"one\u200btwo", 1},
      {"one\ufefftwo", 1},
      {"...!?", 1},
      {"a\u0085b\u1680c\u2000d\u200ae\u2028f\u2029g\u202fh\u205fi\u3000j\u000bk\u000cl\rm", 13},
      {"a\u001cb\u001fc", 1},
      {"Straße in Köln", 3},
      {"\xff\xfe", 1},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(history::count_words(text), words);
  }
}

TEST(History, UuidsAreRandomVersion4) {
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = history::make_uuid_v4();
    ASSERT_TRUE(id.ok());
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

Json stored_list(std::size_t count, std::uint64_t first_timestamp) {
  HistoryList items;
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back({"id-" + std::to_string(i), "old " + std::to_string(i), first_timestamp - i, 10, 2});
  }
  return history::encode_history_list(items);
}

TEST(History, FirstAddWritesTheFileWithTheItem) {
  test::FakeApp fake;
  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(history::add_history_item(fake.app(), "Hallo  Welt", 1500).ok());
  auto file = Json::parse(test::read_file(fake.data_dir() / "history.json"));
  ASSERT_EQ(file.size(), 1u);
  auto items = history::decode_history_list(file["history"]);
  ASSERT_TRUE(items.ok() && items->size() == 1);
  const HistoryItem& item = items->front();
  EXPECT_EQ(item.text, "Hallo  Welt");
  EXPECT_EQ(item.duration_ms, 1500u);
  EXPECT_EQ(item.word_count, 2u);
  auto ms = [](auto t) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
  };
  EXPECT_GE(item.timestamp, ms(before));
  EXPECT_LE(item.timestamp, ms(std::chrono::system_clock::now()));
  EXPECT_EQ(*history::load_history(fake.app()), *items);
}

TEST(History, AddKeepsFiftyNewestFirstAndOtherKeys) {
  for (std::size_t stored : {50u, 70u}) {
    SCOPED_TRACE(stored);
    test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) {
      Json file = {{"history", stored_list(stored, 1000)}, {"other", {1, 2}}};
      test::write_file(dir / "history.json", file.dump());
    });
    auto loaded = history::load_history(fake.app());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->size(), stored);  // a long list is only cut at the next add

    ASSERT_TRUE(history::add_history_item(fake.app(), "new", 0).ok());
    auto file = Json::parse(test::read_file(fake.data_dir() / "history.json"));
    EXPECT_EQ(file["other"], Json({1, 2}));
    auto items = *history::decode_history_list(file["history"]);
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(items[0].text, "new");
    EXPECT_EQ(items[1].id, "id-0");
    EXPECT_EQ(items[49].id, "id-48");
  }
}

TEST(History, EditChangesTheFirstMatchAndKeepsTheWordCount) {
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) {
    test::write_file(dir / "history.json",
                     R"({"history":[["same","one two",3],{"id":"same","text":"x","timestamp":2,"word_count":1}]})");
  });
  ASSERT_EQ(history::edit_history_item(fake.app(), "SAME", "no").value(), false);
  ASSERT_EQ(history::edit_history_item(fake.app(), "same", "drei vier fünf").value(), true);
  auto items = *history::load_history(fake.app());
  EXPECT_EQ(items, (HistoryList{{"same", "drei vier fünf", 3, 0, 0}, {"same", "x", 2, 0, 1}}));
  // Written back as full objects.
  auto file = Json::parse(test::read_file(fake.data_dir() / "history.json"));
  EXPECT_EQ(file["history"][0].size(), 5u);
}

TEST(History, AnEditRacingAddsLosesNeither) {
  test::FakeApp fake;
  ASSERT_TRUE(history::add_history_item(fake.app(), "seed", 0).ok());
  std::string seed_id = history::load_history(fake.app())->front().id;
  constexpr int kRounds = 40;
  std::thread adder([&] {
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(history::add_history_item(fake.app(), "add " + std::to_string(i), 0).ok());
  });
  std::thread editor([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(history::edit_history_item(fake.app(), seed_id, "edit " + std::to_string(i)).value());
    }
  });
  adder.join();
  editor.join();
  auto items = *history::load_history(fake.app());
  ASSERT_EQ(items.size(), kRounds + 1u);
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(items[kRounds - 1 - i].text, "add " + std::to_string(i));
  EXPECT_EQ(items.back().text, "edit " + std::to_string(kRounds - 1));
  EXPECT_EQ(*history::decode_history_list(Json::parse(test::read_file(fake.data_dir() / "history.json"))["history"]),
            items);
}

std::vector<fs::path> kept_aside(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("history.json.corrupt-", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

TEST(History, AFileThatCannotBeUsedIsKeptAsideBeforeTheAddReplacesIt) {
  const std::pair<std::string, bool> cases[] = {
      // content, whether load_history reports a decode error (else: an empty list)
      {R"({"history":[{"id":"a","text":"kept","timestamp":18446744073709551616}]})", true},
      {R"({"history":null})", true},
      {R"({"history":[{"id":"a","text":"kept","timestamp":1},7]})", true},
      {"not json at all", false},
      // An item with a member of its own 200,000 objects deep: copying the list out of the
      // store would recurse once per level.
      {R"({"history":[{"id":"a","text":"kept","timestamp":1,"x":)" + test::deep_objects(200000) + "}]}", false},
  };
  for (const auto& [content, decode_error] : cases) {
    SCOPED_TRACE(content.substr(0, 100));
    test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) { test::write_file(dir / "history.json", content); });
    auto loaded = history::load_history(fake.app());
    if (decode_error) {
      EXPECT_FALSE(loaded.ok());
    } else {
      ASSERT_TRUE(loaded.ok());
      EXPECT_TRUE(loaded->empty());
    }
    EXPECT_FALSE(history::edit_history_item(fake.app(), "a", "x").value());
    EXPECT_TRUE(kept_aside(fake.data_dir()).empty());  // nothing replaced yet

    ASSERT_TRUE(history::add_history_item(fake.app(), "neu", 0).ok());
    auto aside = kept_aside(fake.data_dir());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::read_file(aside[0]), content);
    auto items = *history::load_history(fake.app());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "neu");
    ASSERT_TRUE(history::add_history_item(fake.app(), "zwei", 0).ok());
    EXPECT_EQ(kept_aside(fake.data_dir()).size(), 1u);
    EXPECT_EQ(history::load_history(fake.app())->size(), 2u);
  }
}

TEST(History, AnUndecodableFileThatCannotBeKeptAsideIsNeitherReplacedNorAddedTo) {
  const std::string content = R"({"history":[{"id":"a","text":"kept","timestamp":1.5}]})";
  test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) { test::write_file(dir / "history.json", content); });
  ASSERT_FALSE(history::load_history(fake.app()).ok());
  const std::string refusal = "history.json could not be kept aside: cannot keep aside " +
                              (fake.data_dir() / "history.json").string() + ": Permission denied";
  test::run_without_write_access(fake.data_dir(), [&] {
    auto added = history::add_history_item(fake.app(), "neu", 0);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), refusal);
    // The command reports it as any failed add.
    auto reply = fake.backend().invoke("main", "save_transcription", {{"text", "neu"}, {"durationMs", 5}});
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->error(), refusal);
  });
  // Nothing was added, in memory or on disk.
  EXPECT_FALSE(history::load_history(fake.app()).ok());
  EXPECT_EQ(test::read_file(fake.data_dir() / "history.json"), content);
  EXPECT_EQ(std::distance(fs::directory_iterator(fake.data_dir()), fs::directory_iterator()), 1);
  // Once it can be kept aside, the next add goes through.
  ASSERT_TRUE(history::add_history_item(fake.app(), "zwei", 0).ok());
  auto aside = kept_aside(fake.data_dir());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_file(aside[0]), content);
  EXPECT_EQ(history::load_history(fake.app())->size(), 1u);
}

TEST(History, AFailedSaveFailsWithTheStoresErrorAndKeepsAnAddButNoEditInMemory) {
  // A file where the data directory should be: every save fails, even for root.
  test::FakeApp fake([](shell::FakeBackend&, const fs::path& dir) { test::write_file(dir, "in the way"); });
  auto store = shell::store_open(fake.app(), history::kHistoryFile);
  ASSERT_TRUE(store.ok());
  const std::string save_error = (*store)->save().error();
  ASSERT_THAT(save_error, HasSubstr(fake.data_dir().string()));

  auto added = history::add_history_item(fake.app(), "im Speicher", 0);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), save_error);
  auto items = history::load_history(fake.app());
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().text, "im Speicher");

  auto edited = history::edit_history_item(fake.app(), items->front().id, "geändert");
  ASSERT_FALSE(edited.ok());
  EXPECT_EQ(edited.error(), save_error);
  // The edit is refused as a whole: no later save may write it.
  EXPECT_EQ(history::load_history(fake.app())->front().text, "im Speicher");
  EXPECT_EQ(test::read_file(fake.data_dir()), "in the way");
}

TEST(History, TextsOverTheStoredLimitAreRefusedAndNothingIsWritten) {
  const std::string fits(kMaxStoredTextBytes / 2, '\n');  // two bytes each as stored
  const std::string too_long = fits + "\n";
  test::FakeApp fake;
  ASSERT_TRUE(history::add_history_item(fake.app(), fits, 0).ok());
  const std::string file = test::read_file(fake.data_dir() / "history.json");
  const std::string id = history::load_history(fake.app())->front().id;

  auto added = history::add_history_item(fake.app(), too_long, 0);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "the text is longer than 256 KiB (262144 bytes) as stored");
  auto edited = history::edit_history_item(fake.app(), id, too_long);
  ASSERT_FALSE(edited.ok());
  EXPECT_EQ(edited.error(), added.error());
  EXPECT_EQ(test::read_file(fake.data_dir() / "history.json"), file);
  auto items = *history::load_history(fake.app());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, fits);
}

std::vector<fs::path> kept_uncut(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("history.json.uncut-", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

// Three items of 9 MiB each (a file an earlier version wrote and can still read), and one
// that fits.
HistoryList long_old_history() {
  HistoryList old;
  for (int i = 0; i < 3; ++i) {
    old.push_back({"long-" + std::to_string(i), std::string(9u << 20, static_cast<char>('a' + i)) + "Ende", 10u + i,
                   5, 1});
  }
  old.push_back({"short", "kurz", 1, 5, 1});
  return old;
}

TEST(History, LongTextsOfAnEarlierVersionAreReadWholeAndCutWhenNextWrittenAfterTheFileIsKept) {
  const HistoryList old = long_old_history();
  const std::string old_file = Json{{"history", history::encode_history_list(old)}}.dump();
  test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) { test::write_file(dir / "history.json", old_file); });
  auto loaded = history::load_history(fake.app());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, old);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(history::add_history_item(fake.app(), "neu", 0).ok());
  std::string err = testing::internal::GetCapturedStderr();
  auto uncut = kept_uncut(fake.data_dir());
  ASSERT_EQ(uncut.size(), 1u);
  EXPECT_EQ(err, "history.json: 3 stored text(s) longer than 256 KiB (262144 bytes) as stored were cut to that length; "
                 "the file as it was is kept as " +
                     uncut[0].string() + "\n");
  EXPECT_EQ(test::read_file(uncut[0]), old_file);
  auto stored = history::decode_history_list(Json::parse(test::read_file(fake.data_dir() / "history.json"))["history"]);
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), 5u);
  EXPECT_EQ((*stored)[0].text, "neu");
  for (std::size_t i = 0; i < 3; ++i) {
    HistoryItem expected = old[i];
    expected.text.resize(kMaxStoredTextBytes);
    EXPECT_EQ((*stored)[i + 1], expected);
  }
  EXPECT_EQ((*stored)[4], old[3]);
  EXPECT_EQ(*history::load_history(fake.app()), *stored);

  // Nothing is left to cut at the next write.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(history::edit_history_item(fake.app(), "short", "kürzer").value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(kept_uncut(fake.data_dir()).size(), 1u);
}

TEST(History, LongTextsAreNotCutWhileTheFileCannotBeKeptAndARefusedEditLeavesThemWhole) {
  const HistoryList old = long_old_history();
  const std::string old_file = Json{{"history", history::encode_history_list(old)}}.dump();
  test::FakeApp fake([&](shell::FakeBackend&, const fs::path& dir) { test::write_file(dir / "history.json", old_file); });
  const fs::path file = fake.data_dir() / "history.json";
  ASSERT_EQ(*history::load_history(fake.app()), old);  // read before the folder is closed
  test::run_without_write_access(fake.data_dir(), [&] {
    auto added = history::add_history_item(fake.app(), "neu", 0);
    ASSERT_FALSE(added.ok());
    EXPECT_THAT(added.error(), HasSubstr("history.json was not saved: its texts longer than 256 KiB (262144 bytes) as "
                                         "stored could not be kept whole before they are cut: "));
    auto edited = history::edit_history_item(fake.app(), "short", "kürzer");
    ASSERT_FALSE(edited.ok());
    EXPECT_EQ(edited.error(), added.error());
  });
  // Nothing of either is in memory or on disk, and the long texts are whole.
  EXPECT_EQ(*history::load_history(fake.app()), old);
  EXPECT_EQ(test::read_file(file), old_file);
  EXPECT_TRUE(kept_uncut(fake.data_dir()).empty());

  // Once it can be kept, the next write cuts; a refused edit after that keeps nothing of it.
  ASSERT_TRUE(history::add_history_item(fake.app(), "zwei", 0).ok());
  ASSERT_EQ(kept_uncut(fake.data_dir()).size(), 1u);
  EXPECT_EQ(test::read_file(kept_uncut(fake.data_dir())[0]), old_file);
}

}  // namespace
}  // namespace quillo
