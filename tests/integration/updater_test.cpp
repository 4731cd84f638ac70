// The updater plug-in against the local backend stand-in: release manifest and archive
// served from its public storage, signed with a key pair made for the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "backend_stand_in.h"
#include "config/app_context.h"
#include "platform/linux/curl_http_client.h"
#include "platform/services.h"
#include "shell/builder.h"
#include "shell/fake/fake_backend.h"
#include "shell/plugins/updater_plugin.h"
#include "support/minisign_signer.h"
#include "support/tar_writer.h"
#include "support/temp_dir.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto kReplyTimeout = std::chrono::seconds(20);
constexpr std::uint64_t kChannel = 42;

std::string random_bytes(std::size_t size) {
  std::mt19937 random(11);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(root).string();
    out[name] = it->is_directory() ? "<dir>" : test::read_file(it->path());
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The release a test publishes: what the archive holds and how its signature is made.
struct Release {
  std::string version = "1.2.0";
  std::vector<TarEntry> entries;
  std::function<void(test::SignatureFile&)> tamper_signature = [](test::SignatureFile&) {};
  // Served instead of the signed archive, when set.
  std::optional<std::vector<TarEntry>> served_entries = std::nullopt;
};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(storage_.path() / "releases");
    fs::create_directories(install_ / "lib");
    test::write_file(install_ / "quillo", "version 1.1.3");
    test::write_file(install_ / "lib" / "old.txt", "only in 1.1.3");
    stand_in_.emplace(storage_.path());
    start_app(signer_.public_key_base64());
  }

  void start_app(const std::string& pubkey) {
    auto backend = std::make_unique<shell::FakeBackend>();
    fake_ = backend.get();
    shell::Builder builder(std::move(backend));
    builder.plugin(std::make_shared<shell::UpdaterPlugin>(install_));
    platform::Services services;
    services.http_client = std::make_shared<platform::CurlHttpClient>();
    builder.manage<platform::Services>(std::move(services));
    auto context = config::build_app_context();
    context.plugin_settings["updater"] = {
        {"endpoints", {stand_in_->base() + "/storage/v1/object/public/releases/latest.json"}}, {"pubkey", pubkey}};
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    app_.emplace(std::move(*app));
    shell::run_app(*app_);
  }

  // Writes the archive and latest.json into the storage folder; returns the archive served.
  std::string publish(const Release& release) {
    std::string signed_archive = test::make_tar_gz(release.entries);
    std::string served = release.served_entries ? test::make_tar_gz(*release.served_entries) : signed_archive;
    auto signature = signer_.sign(signed_archive);
    release.tamper_signature(signature);
    std::string object = "quillo-" + release.version + ".tar.gz";
    test::write_file(storage_.path() / "releases" / object, served);
    Json manifest = {{"version", release.version},
                     {"notes", "Release notes of " + release.version},
                     {"pub_date", "2024-06-01T12:00:00Z"},
                     {"platforms",
                      {{"darwin-aarch64", {{"url", "https://example.invalid/mac.tar.gz"}, {"signature", "x"}}},
                       {"linux-x86_64",
                        {{"url", stand_in_->base() + "/storage/v1/object/public/releases/" + object},
                         {"signature", signature.base64()}}}}}};
    test::write_file(storage_.path() / "releases" / "latest.json", manifest.dump());
    return served;
  }

  Result<Json> invoke(const std::string& command, Json args = Json::object()) {
    auto reply = fake_->invoke("main", command, std::move(args), kReplyTimeout);
    if (!reply) return make_error("no reply");
    return *reply;
  }

  // The messages sent on the download channel, in order.
  std::vector<Json> channel_messages() const {
    std::vector<Json> messages;
    std::string prefix = "call_page_callback main " + std::to_string(kChannel) + " ";
    for (const auto& call : fake_->calls()) {
      if (call.rfind(prefix, 0) == 0) messages.push_back(Json::parse(call.substr(prefix.size())));
    }
    return messages;
  }

  std::vector<TarEntry> good_entries() const {
    return {{"./quillo", TarEntry::kFile, "version 1.2.0", 0755},
            {"./bin/whisper-cli", TarEntry::kFile, payload_, 0755},
            {"./bin/current", TarEntry::kSymlink, "whisper-cli"}};
  }

  test::TempDir storage_;
  test::TempDir root_;
  fs::path install_ = root_.path() / "quillo";
  test::MinisignSigner signer_;
  std::string payload_ = random_bytes(700 * 1024);
  std::optional<test::BackendStandIn> stand_in_;
  shell::FakeBackend* fake_ = nullptr;
  std::optional<shell::App> app_;
};

TEST_F(Updater, AGoodSignatureInstallsTheRelease) {
  std::string archive = publish({.entries = good_entries()});
  auto update = invoke("plugin:updater|check");
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(update->is_object()) << update->dump();
  EXPECT_EQ((*update)["version"], "1.2.0");
  EXPECT_EQ((*update)["body"], "Release notes of 1.2.0");
  ASSERT_TRUE((*update)["rid"].is_number_unsigned());

  auto installed = invoke("plugin:updater|download_and_install", {{"rid", (*update)["rid"]}, {"onEvent", kChannel}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, Json(nullptr));
  EXPECT_EQ(
      snapshot(install_),
      (std::map<std::string, std::string>{
          {"bin", "<dir>"}, {"bin/current", payload_}, {"bin/whisper-cli", payload_}, {"quillo", "version 1.2.0"}}));
  EXPECT_TRUE(fs::is_symlink(install_ / "bin" / "current"));
  EXPECT_THAT(names_in(root_.path()), ElementsAre("quillo"));

  auto messages = channel_messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", archive.size()}}}}));
  EXPECT_EQ(messages.back(), (Json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i]["event"], "Progress") << messages[i].dump();
    received += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, archive.size());
}

TEST_F(Updater, AnUnknownLengthIsStartedWithNull) {
  publish({.entries = good_entries()});
  stand_in_->set({{"op", "storage"}, {"mode", "chunked"}});
  auto update = invoke("plugin:updater|check");
  ASSERT_TRUE(update && update->is_object());
  auto installed = invoke("plugin:updater|download_and_install", {{"rid", (*update)["rid"]}, {"onEvent", kChannel}});
  ASSERT_TRUE(installed) << installed.error();
  auto messages = channel_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  EXPECT_EQ(test::read_file(install_ / "quillo"), "version 1.2.0");
}

TEST_F(Updater, RefusedReleasesInstallNothing) {
  test::MinisignSigner other;
  struct Case {
    const char* name;
    Release release;
    const char* error;
  };
  std::vector<Case> cases = {
      {"tampered archive",
       {.entries = good_entries(), .served_entries = std::vector<TarEntry>{{"quillo", TarEntry::kFile, "evil", 0755}}},
       "does not match"},
      {"wrong key id",
       {.entries = good_entries(), .tamper_signature = [&](test::SignatureFile& s) { s.key_id = other.key_id(); }},
       "different key"},
      {"tampered trusted comment",
       {.entries = good_entries(),
        .tamper_signature = [](test::SignatureFile& s) { s.trusted_comment = "timestamp:1\tfile:other.tar.gz"; }},
       "trusted comment"},
      {"path-escaping entry",
       {.entries = {{"quillo", TarEntry::kFile, "version 1.2.0", 0755}, {"../escaped.txt", TarEntry::kFile, "x"}}},
       "outside the installation"},
  };
  const auto before = snapshot(install_);
  for (auto& c : cases) {
    publish(c.release);
    auto update = invoke("plugin:updater|check");
    ASSERT_TRUE(update && update->is_object()) << c.name;
    auto installed = invoke("plugin:updater|download_and_install", {{"rid", (*update)["rid"]}, {"onEvent", kChannel}});
    ASSERT_FALSE(installed) << c.name;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(snapshot(install_), before) << c.name;
    EXPECT_THAT(names_in(root_.path()), ElementsAre("quillo")) << c.name;
  }
}

TEST_F(Updater, CheckAnswersNullWhenNoNewerReleaseIsPublished) {
  for (const char* version : {"1.1.3", "1.1.2", "1.0.10", "1.1.3-rc.1", "1.1.3+build.7"}) {
    publish({.version = version, .entries = good_entries()});
    auto update = invoke("plugin:updater|check");
    ASSERT_TRUE(update) << version << ": " << update.error();
    EXPECT_EQ(*update, Json(nullptr)) << version;
  }
  publish({.version = "1.1.4-rc.1", .entries = good_entries()});
  auto update = invoke("plugin:updater|check");
  ASSERT_TRUE(update && update->is_object());
  EXPECT_EQ((*update)["version"], "1.1.4-rc.1");
}

TEST_F(Updater, WithoutASigningKeyNothingIsTrusted) {
  publish({.entries = good_entries()});
  start_app("");
  auto update = invoke("plugin:updater|check");
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "no update signing key is configured");
}

TEST_F(Updater, DownloadNeedsARidFromCheckAndAChannel) {
  publish({.entries = good_entries()});
  auto update = invoke("plugin:updater|check");
  ASSERT_TRUE(update && update->is_object());
  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {{{"onEvent", kChannel}}, "`rid`"},
      {{{"rid", "1"}, {"onEvent", kChannel}}, "`rid`"},
      {{{"rid", (*update)["rid"]}}, "`onEvent`"},
      {{{"rid", (*update)["rid"]}, {"onEvent", -1}}, "`onEvent`"},
      {{{"rid", (*update)["rid"].get<std::uint64_t>() + 1}, {"onEvent", kChannel}}, "no update with resource id"},
  };
  for (const auto& c : cases) {
    auto installed = invoke("plugin:updater|download_and_install", c.args);
    ASSERT_FALSE(installed) << c.args.dump();
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.args.dump();
  }
  EXPECT_EQ(test::read_file(install_ / "quillo"), "version 1.1.3");
  EXPECT_TRUE(channel_messages().empty());
}

}  // namespace
}  // namespace quillo
