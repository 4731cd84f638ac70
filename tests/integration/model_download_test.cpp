// The speech model check and download against the local backend stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <random>
#include <thread>

#include "backend_stand_in.h"
#include "model/speech_model.h"
#include "platform/linux/curl_http_client.h"
#include "platform/services.h"
#include "support/fake_app.h"
#include "support/header_only_model.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kObject[] = "/storage/v1/object/public/models/ggml-large-v3-turbo-q5_0.bin";

platform::Services real_http() {
  platform::Services services;
  services.http_client = std::make_shared<platform::CurlHttpClient>();
  return services;
}

std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

class ModelDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(storage_.path() / "models");
    content_ = test::header_only_model() + random_bytes(3 * 1024 * 1024 + 17);
    test::write_file(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin", content_);
  }

  // Events the download's worker posted hold the application until the main thread runs them.
  void TearDown() override { fake_.backend().drain(); }

  std::string url() const { return server_.base() + kObject; }
  fs::path model() const { return fake_.data_dir() / "models" / "ggml-large-v3-turbo-q5_0.bin"; }
  std::vector<double> progress() {
    fake_.backend().drain();  // events from the download's worker wait for the main thread
    std::vector<double> found;
    for (auto& [name, payload] : fake_.backend().events()) {
      if (name == "model-download-progress") found.push_back(payload.get<double>());
    }
    return found;
  }
  std::size_t transfers() { return server_.requests("/storage/").size(); }
  // Nothing but a complete model may be left in models/.
  std::vector<std::string> models_dir_entries() { return test::entry_names(fake_.data_dir() / "models"); }

  test::TempDir storage_;
  std::string content_;
  test::BackendStandIn server_{storage_.path()};
  test::FakeApp fake_{{}, real_http()};
};

TEST_F(ModelDownload, APresentModelMeansNoRequestAndNoEvent) {
  test::TempDir elsewhere;
  const std::function<void(const fs::path&)> makers[] = {
      [](const fs::path& p) { test::write_header_only_model(p); },
      [&](const fs::path& p) {  // a link is followed
        test::write_header_only_model(elsewhere.path() / "model.bin");
        fs::create_symlink(elsewhere.path() / "model.bin", p);
      },
  };
  for (const auto& make : makers) {
    fs::remove_all(fake_.data_dir());
    fs::create_directories(model().parent_path());
    make(model());
    EXPECT_TRUE(model::check_model_status(fake_.app()).value());
    EXPECT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  }
  EXPECT_EQ(transfers(), 0u);
  EXPECT_THAT(progress(), IsEmpty());
}

// Whatever else lies at the model path counts as absent, and the next download replaces it.
TEST_F(ModelDownload, WhatIsNotAModelCountsAsAbsentAndIsReplaced) {
  std::string magic_only = test::header_only_model().substr(0, 48);
  std::string bad_magic = test::header_only_model();
  bad_magic[0] = 'x';
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool replaced = true;
  };
  const Case cases[] = {
      {"empty", [](const fs::path& p) { test::write_file(p, ""); }},
      {"a captive portal's page", [](const fs::path& p) { test::write_file(p, "<html>Please sign in</html>"); }},
      {"the magic and hyper-parameters only", [&](const fs::path& p) { test::write_file(p, magic_only); }},
      {"another magic", [&](const fs::path& p) { test::write_file(p, bad_magic); }},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a directory", [](const fs::path& p) { fs::create_directories(p); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fake_.data_dir());
    fs::create_directories(model().parent_path());
    c.make(model());
    EXPECT_FALSE(model::check_model_status(fake_.app()).value());
    auto done = model::download_model_from(fake_.app(), url());
    if (c.replaced) {
      ASSERT_TRUE(done.ok()) << done.error();
      EXPECT_EQ(test::read_file(model()), content_);
      EXPECT_TRUE(model::check_model_status(fake_.app()).value());
    } else {
      EXPECT_FALSE(done.ok());
      EXPECT_TRUE(fs::is_directory(model()));
      EXPECT_EQ(models_dir_entries(), std::vector<std::string>{"ggml-large-v3-turbo-q5_0.bin"});
    }
  }
}

TEST_F(ModelDownload, AKnownLengthReachesOneHundredAndCreatesTheDirectories) {
  ASSERT_FALSE(fs::exists(fake_.data_dir()));
  EXPECT_FALSE(model::check_model_status(fake_.app()).value());
  auto done = model::download_model_from(fake_.app(), url());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(test::read_file(model()), content_);
  EXPECT_TRUE(model::check_model_status(fake_.app()).value());
  auto events = progress();
  ASSERT_GE(events.size(), 2u);  // several chunks
  EXPECT_GT(events.front(), 0.0);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end()));
  EXPECT_EQ(events.back(), 100.0);
  EXPECT_EQ(models_dir_entries(), std::vector<std::string>{"ggml-large-v3-turbo-q5_0.bin"});
  // Present now: a second call makes no request.
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(transfers(), 1u);
}

TEST_F(ModelDownload, AChunkedReplyGivesNoProgressEvent) {
  server_.set({{"op", "storage"}, {"mode", "chunked"}});
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), content_);
  EXPECT_THAT(progress(), IsEmpty());
}

// Replies that are not a whole model, as a lying or intercepting server gives them.
TEST_F(ModelDownload, RepliesThatAreNotAWholeModelInstallNothing) {
  const std::string start = content_.substr(0, 1000);
  const std::string ok_head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  auto length = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; };
  char chunk_size[16];
  std::snprintf(chunk_size, sizeof chunk_size, "%zx", start.size());
  const std::string portal = "<html>Please sign in</html>";
  const std::string tiny = content_.substr(0, 100);
  struct Case {
    const char* name;
    std::string reply;
    std::string error;  // a part of it
    bool before_writing = false;
  };
  const Case cases[] = {
      {"no length, closed after 1000 bytes", ok_head + "Connection: close\r\n\r\n" + start, "declared no length"},
      {"Content-Length 0", ok_head + length(0) + "\r\n", "is not a speech model (0 bytes"},
      {"a captive portal's page",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + length(portal.size()) + "\r\n" + portal,
       "is not a speech model (27 bytes"},
      {"a model's start only", ok_head + length(tiny.size()) + "\r\n" + tiny, "is not a speech model (100 bytes"},
      {"two lengths", ok_head + length(start.size()) + length(start.size() + 10) + "\r\n" + start,
       "conflicting Content-Length headers"},
      {"a chunked body without its last chunk",
       ok_head + "Transfer-Encoding: chunked\r\n\r\n" + chunk_size + "\r\n" + start + "\r\n", "error sending request"},
      {"more than the disk holds", ok_head + length(std::size_t{1} << 60) + "\r\n" + start,
       "not enough disk space for the model: it needs 1152921504607 MB, ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t events_before = progress().size();
    server_.set({{"op", "storage"}, {"mode", "raw"}, {"bodyBase64", test::BackendStandIn::encode_base64(c.reply)}});
    auto done = model::download_model_from(fake_.app(), url());
    ASSERT_FALSE(done.ok());
    EXPECT_THAT(done.error(), HasSubstr(c.error));
    EXPECT_THAT(models_dir_entries(), IsEmpty());
    EXPECT_FALSE(model::check_model_status(fake_.app()).value());
    if (c.before_writing) {
      EXPECT_EQ(progress().size(), events_before);
    }
  }
  server_.set({{"op", "storage"}, {"mode", "off"}});
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), content_);
}

TEST_F(ModelDownload, StatusTableLeavesNoFile) {
  const std::pair<Json, std::string> cases[] = {
      {nullptr, "Failed to download model: 404 Not Found"},  // no such object
      {{{"mode", "error"}, {"status", 500}, {"body", "boom"}}, "Failed to download model: 500 Internal Server Error"},
      {{{"mode", "error"}, {"status", 599}, {"body", ""}}, "Failed to download model: 599 <unknown status code>"},
      {{{"mode", "426"}}, "Failed to download model: 426 Upgrade Required"},
  };
  for (const auto& [rule, message] : cases) {
    SCOPED_TRACE(message);
    if (rule.is_null()) {
      fs::remove(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin");
    } else {
      Json r = rule;
      r["op"] = "storage";
      server_.set(r);
    }
    auto done = model::download_model_from(fake_.app(), url());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), message);
    EXPECT_THAT(models_dir_entries(), IsEmpty());
    EXPECT_FALSE(model::check_model_status(fake_.app()).value());
  }
  EXPECT_THAT(progress(), IsEmpty());
}

TEST_F(ModelDownload, ABodyCutOffLeavesNoModelFile) {
  server_.set({{"op", "storage"}, {"mode", "truncate"}, {"times", 1}});
  auto done = model::download_model_from(fake_.app(), url());
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(models_dir_entries(), IsEmpty());
  EXPECT_FALSE(model::check_model_status(fake_.app()).value());
  // The next try starts afresh and completes.
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), content_);
}

TEST_F(ModelDownload, RedirectsOnlyToHttpsOrLoopback) {
  test::write_header_only_model(storage_.path() / "models" / "mirror.bin");
  server_.set({{"op", "storage"}, {"mode", "redirect"}, {"body", "/storage/v1/object/public/models/mirror.bin"}, {"times", 1}});
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), test::header_only_model());

  fs::remove(model());
  server_.set({{"op", "storage"}, {"mode", "redirect"}, {"body", "http://example.com/model.bin"}});
  auto done = model::download_model_from(fake_.app(), url());
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(done.error(), HasSubstr("refused redirect to http://example.com/model.bin"));
  EXPECT_THAT(models_dir_entries(), IsEmpty());
}

TEST_F(ModelDownload, TwoConcurrentCallsMakeOneTransfer) {
  server_.set({{"op", "storage"}, {"mode", "chunked"}});
  std::optional<Result<void>> first, second;
  std::thread a([&] { first = model::download_model_from(fake_.app(), url()); });
  std::thread b([&] { second = model::download_model_from(fake_.app(), url()); });
  a.join();
  b.join();
  EXPECT_TRUE(first->ok() && second->ok());
  EXPECT_EQ(transfers(), 1u);
  EXPECT_EQ(test::read_file(model()), content_);
}

// A page reloaded during a slow download asks again and again: those calls wait without a
// worker, so the run time still runs other tasks, and all share the one result.
TEST_F(ModelDownload, WaitingCallsHoldNoWorkerAndShareTheResult) {
  fs::remove(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin");
  server_.set({{"op", "storage"}, {"mode", "stall"}, {"times", 1}});
  constexpr int kCalls = 12;  // twice the run time's workers
  std::vector<std::promise<Result<void>>> results(kCalls);
  model::download_model_from(fake_.app(), url(), [&](Result<void> r) { results[0].set_value(std::move(r)); });
  while (transfers() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 1; i < kCalls; ++i) {
    model::download_model_from(fake_.app(), url(), [&, i](Result<void> r) { results[i].set_value(std::move(r)); });
  }
  std::promise<void> other_task;
  fake_.app().runtime().spawn([&] { other_task.set_value(); });
  // Bounded only so that a failure ends; it runs at once when no worker is held.
  bool ran = other_task.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  server_.admin("POST", "reset");  // drops the stalled connection
  EXPECT_TRUE(ran) << "the waiting calls hold the run time's workers";
  std::optional<std::string> first_error;
  for (auto& result : results) {
    auto r = result.get_future().get();
    ASSERT_FALSE(r.ok());
    if (!first_error) first_error = r.error();
    EXPECT_EQ(r.error(), *first_error);
  }
  EXPECT_EQ(transfers(), 0u);  // no waiting call made a request of its own after the reset
}

// models/ may be a link to a bigger disk. Clearing leftovers there removes only regular
// files with the download's own temporary names, never a link or anything else.
TEST_F(ModelDownload, LeftoversAreClearedOnlyWhenTheyAreOurOwnFiles) {
  test::TempDir bigger_disk;
  fs::create_directories(fake_.data_dir());
  fs::create_symlink(bigger_disk.path(), fake_.data_dir() / "models");
  const fs::path dir = bigger_disk.path();
  const std::string part = "ggml-large-v3-turbo-q5_0.bin.part-";
  test::write_file(dir / (part + "a1B2c3"), "a killed download");
  test::write_file(bigger_disk.path() / "victim", "someone's file");
  fs::create_symlink(bigger_disk.path() / "victim", dir / (part + "Zz9Zz9"));
  test::write_file(dir / (part + "notes"), "not one of ours");
  fs::create_directories(dir / (part + "d1r3ct"));

  auto done = model::download_model_from(fake_.app(), url());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(test::read_file(dir / "ggml-large-v3-turbo-q5_0.bin"), content_);
  EXPECT_FALSE(fs::exists(dir / (part + "a1B2c3")));
  EXPECT_TRUE(fs::is_symlink(dir / (part + "Zz9Zz9")));
  EXPECT_EQ(test::read_file(bigger_disk.path() / "victim"), "someone's file");
  EXPECT_TRUE(fs::exists(dir / (part + "notes")));
  EXPECT_TRUE(fs::is_directory(dir / (part + "d1r3ct")));
}

TEST_F(ModelDownload, AModelsPathThatIsNoDirectoryIsAClearError) {
  const std::function<void(const fs::path&)> makers[] = {
      [](const fs::path& p) { test::write_file(p, "a file"); },
      [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); },
  };
  for (const auto& make : makers) {
    fs::remove_all(fake_.data_dir());
    fs::create_directories(fake_.data_dir());
    make(fake_.data_dir() / "models");
    auto done = model::download_model_from(fake_.app(), url());
    ASSERT_FALSE(done.ok());
    EXPECT_FALSE(done.error().empty());
    EXPECT_FALSE(fs::is_directory(fake_.data_dir() / "models"));
  }
}

TEST_F(ModelDownload, ARefusedUrlCreatesNoDirectory) {
  auto done = model::download_model_from(fake_.app(), "http://example.com/model.bin");
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(done.error(), HasSubstr("refused model URL \"http://example.com/model.bin\""));
  EXPECT_FALSE(fs::exists(fake_.data_dir()));
}

}  // namespace
}  // namespace quillo
