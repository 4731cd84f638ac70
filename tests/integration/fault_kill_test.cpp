// The process killed with SIGKILL in the middle of its saves: a fixture runs the real
// settings, history and model saves in a loop and is killed at many points. What is left
// on disk must always load (the old or the new content, never part of one), and the next
// start must not trip over the leftovers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "backend_stand_in.h"
#include "config/app_context.h"
#include "history/history_codec.h"
#include "support/child_process.h"
#include "support/header_only_model.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kModelObject[] = "/storage/v1/object/public/models/ggml-large-v3-turbo-q5_0.bin";

// The generation of a text the fixture wrote, or nullopt when it is not whole.
std::optional<unsigned> generation_of(const std::string& text, std::size_t size) {
  unsigned n = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "gen %u:%n", &n, &used) != 1 || used == 0) return std::nullopt;
  std::string rest = text.substr(static_cast<std::size_t>(used));
  if (rest != std::string(size, static_cast<char>('a' + n % 26))) return std::nullopt;
  return n;
}

// Failures as text: empty when `file` holds a whole save (or is absent).
using Check = std::function<std::string(const fs::path& file)>;
// The generation of the last save that `file` holds, or nullopt.
using Generation = std::function<std::optional<unsigned>(const fs::path& file)>;

std::optional<unsigned> settings_generation(const fs::path& file) {
  Json parsed = Json::parse(read_file(file), nullptr, false);
  if (!parsed.is_object() || !parsed["vocab"].is_string()) return std::nullopt;
  return generation_of(parsed["vocab"], 256 * 1024);
}

// The newest item is the last one added.
std::optional<unsigned> history_generation(const fs::path& file) {
  Json parsed = Json::parse(read_file(file), nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto items = history::decode_history_list(parsed["history"]);
  if (!items || items->empty()) return std::nullopt;
  return generation_of(items->front().text, 8 * 1024);
}

std::string check_settings(const fs::path& file) {
  if (!fs::exists(file)) return "";
  Json parsed = Json::parse(read_file(file), nullptr, false);
  if (!parsed.is_object()) return "settings.json is not a JSON object";
  if (!parsed.contains("vocab")) return "";
  if (!parsed["vocab"].is_string() || !generation_of(parsed["vocab"], 256 * 1024)) return "the vocab is cut";
  return "";
}

std::string check_history(const fs::path& file) {
  if (!fs::exists(file)) return "";
  Json parsed = Json::parse(read_file(file), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("history")) return "history.json holds no history";
  auto items = history::decode_history_list(parsed["history"]);
  if (!items) return "the history does not decode: " + items.error();
  if (items->empty() || items->size() > 50) return "the history holds " + std::to_string(items->size()) + " items";
  for (const auto& item : *items) {
    auto n = generation_of(item.text, 8 * 1024);
    if (!n || *n != item.duration_ms) return "an item is cut";
  }
  return "";
}

class FaultKill : public ::testing::Test {
 protected:
  fs::path data_dir() const { return home_.path() / config::kIdentifier; }

  Environment env() const {
    Environment changes = {{"XDG_DATA_HOME", home_.path().string()}};
    if (server_) changes["FAULT_SAVER_MODEL_URL"] = server_->base() + kModelObject;
    return environment_with(changes);
  }

  // Files in `dir` whose names start with `prefix`.
  static std::vector<fs::path> named(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

  // Kills the fixture 24 times, checking the file after every kill. Two kills in three
  // come at spread-out moments while it saves in a loop (most land inside a write); every
  // third comes while it holds inside a save just before the rename, which must leave
  // that save's temporary file behind and the file as the save before left it
  // (`generation` reads which one that was, where the kind tells).
  void kill_repeatedly(const std::string& kind, const fs::path& file, const std::string& temp_prefix,
                       const Check& check, const Generation& generation = {}) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> delay_ms(0, 80);
    std::set<fs::path> seen;  // temporary names are random: a new one is this kill's
    int random_mid_save = 0;
    for (int kill = 0; kill < 24; ++kill) {
      const bool held = kill % 3 == 2;
      const unsigned hold_at = 1 + kill / 3 % 3;  // the first, second or third save
      fs::path log = home_.path() / "saver.log";
      std::vector<std::string> argv = {QUILLO_FIXTURE_DIR "/fault-saver", kind, "loop"};
      if (held) argv = {QUILLO_FIXTURE_DIR "/fault-saver", kind, "hold", std::to_string(hold_at)};
      ChildProcess saver(argv, env(), log);
      ASSERT_TRUE(wait_until([&] { return saver.output().find(held ? "holding" : "ready") != std::string::npos; },
                             60s))
          << saver.output();
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
      ::kill(saver.pid(), SIGKILL);
      ASSERT_EQ(saver.wait_for_exit(10s), std::optional<int>(128 + SIGKILL)) << saver.output();
      ASSERT_EQ(saver.output().find("error"), std::string::npos) << saver.output();

      std::string failure = check(file);
      ASSERT_EQ(failure, "") << "after kill " << kill;
      bool left_one = false;
      for (auto& temp : named(file.parent_path(), temp_prefix)) left_one |= seen.insert(temp).second;
      if (held) {
        EXPECT_TRUE(left_one) << "kill " << kill << " inside save " << hold_at << " left no temporary file";
        if (generation && hold_at > 1) {
          EXPECT_EQ(generation(file), std::optional<unsigned>(hold_at - 1)) << "after kill " << kill;
        }
      } else if (left_one) {
        ++random_mid_save;
      }
      // Nothing the fixture found on start was damaged enough to be kept aside.
      ASSERT_TRUE(named(data_dir(), file.filename().string() + ".corrupt-").empty()) << "after kill " << kill;
    }
    RecordProperty(kind + "_random_kills_inside_a_save", random_mid_save);
  }

  // A start after the kills, with the leftovers in place, saves normally.
  void next_start_saves(const std::string& kind) {
    ChildProcess once({QUILLO_FIXTURE_DIR "/fault-saver", kind, "once"}, env(), home_.path() / "once.log");
    EXPECT_EQ(once.wait_for_exit(60s), std::optional<int>(0)) << once.output();
    EXPECT_EQ(once.output(), "ok\n");
  }

  TempDir home_;
  std::unique_ptr<BackendStandIn> server_;
};

TEST_F(FaultKill, SettingsFileIsAlwaysWhole) {
  fs::path file = data_dir() / "settings.json";
  kill_repeatedly("settings", file, "settings.json.tmp-", check_settings, settings_generation);
  next_start_saves("settings");
  EXPECT_EQ(check_settings(file), "");
  EXPECT_EQ(generation_of(Json::parse(read_file(file))["vocab"], 256 * 1024), std::optional<unsigned>(0));
}

TEST_F(FaultKill, HistoryFileIsAlwaysWhole) {
  fs::path file = data_dir() / "history.json";
  kill_repeatedly("history", file, "history.json.tmp-", check_history, history_generation);
  ASSERT_TRUE(fs::exists(file));
  auto before = history::decode_history_list(Json::parse(read_file(file))["history"]);
  ASSERT_TRUE(before.ok());
  next_start_saves("history");
  EXPECT_EQ(check_history(file), "");
  auto after = history::decode_history_list(Json::parse(read_file(file))["history"]);
  ASSERT_TRUE(after.ok());
  // The new item went on top of everything that was whole before.
  ASSERT_EQ(after->size(), std::min<std::size_t>(before->size() + 1, 50));
  EXPECT_EQ(after->front().duration_ms, 0u);
  EXPECT_EQ(after->at(1).id, before->front().id);
}

TEST_F(FaultKill, ModelIsAbsentOrWhole) {
  TempDir storage;
  fs::create_directories(storage.path() / "models");
  std::mt19937 random(5);
  std::string content = header_only_model();
  while (content.size() < 24 * 1024 * 1024) content += static_cast<char>(random());
  write_file(storage.path() / "models" / "ggml-large-v3-turbo-q5_0.bin", content);
  server_ = std::make_unique<BackendStandIn>(storage.path());

  fs::path model = data_dir() / "models" / "ggml-large-v3-turbo-q5_0.bin";
  Check whole_model = [&](const fs::path& file) -> std::string {
    if (!fs::exists(file)) return "";
    if (fs::file_size(file) != content.size()) return "the model has " + std::to_string(fs::file_size(file)) + " bytes";
    return read_file(file) == content ? "" : "the model's bytes differ";
  };
  fs::create_directories(model.parent_path());
  kill_repeatedly("model", model, "ggml-large-v3-turbo-q5_0.bin.part-", whole_model);

  // The next start's download clears the parts of the killed ones and leaves a whole model.
  fs::remove(model);
  next_start_saves("model");
  EXPECT_EQ(whole_model(model), "");
  EXPECT_TRUE(fs::exists(model));
  EXPECT_TRUE(named(model.parent_path(), "ggml-large-v3-turbo-q5_0.bin.part-").empty());
}

}  // namespace
}  // namespace quillo::test
